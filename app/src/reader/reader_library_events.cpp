// How a reader follows a change of the installed versions. Every open here records no history,
// so a library change never adds a Back entry.
#include <algorithm>

#include "reader/reader_view.h"
#include "scripture/positions.h"
#include "scripture/start_version.h"

namespace corvanel::reader {

void ReaderView::open_after_library_change(ReadingPosition at) {
  std::optional<std::int64_t> verse = at.verse;
  open_position(std::move(at), verse, false, false);
}

// A new default version takes over a reader that has not been moved by hand yet.
bool ReaderView::move_to_default_version(Store& shared, const std::string& version_id) {
  if (!position_ || position_->versionId == version_id || !history_.back.empty()) return false;
  if (read_default_version(shared) != version_id) return false;
  auto mapped = location_in_version(shared, *position_, version_id);
  if (!mapped || !*mapped) return false;
  open_after_library_change(std::move(**mapped));
  return true;
}

void ReaderView::on_version_changed(const std::string& version_id) {
  // Clears the position when the shown version is gone.
  ReaderPane::on_version_changed(version_id);
  SharedStore shared = store();
  if (!shared) return;
  if (move_to_default_version(*shared, version_id)) return;
  if (position_) {
    // The shown version may have been replaced: its text is read again, at the same verse.
    open_after_library_change(*position_);
    return;
  }
  bool installed = std::ranges::any_of(
      versions_, [&](const VersionRecord& record) { return record.id == version_id; });
  if (installed) {
    auto first = first_location(*shared, version_id);
    if (first && *first) open_after_library_change(std::move(**first));
    return;
  }
  open_start_position(*shared);
}

}  // namespace corvanel::reader
