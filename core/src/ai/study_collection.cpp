#include "ai/study_collection.h"

#include <filesystem>

#include "ai/workspace.h"
#include "util/uuid.h"

namespace corvanel {

namespace fs = std::filesystem;

Result<Asset> asset_from_row(Statement& row) {
  Asset asset;
  std::string* required[] = {&asset.id, &asset.filename, &asset.mime};
  for (int i = 0; i < 3; ++i) {
    auto text = row.column_text(i);
    if (!text) return fail(std::move(text.error()));
    *required[i] = std::move(*text);
  }
  auto source = row.column_optional_text(3);
  if (!source) return fail(std::move(source.error()));
  asset.sourceUrl = std::move(*source);
  auto attribution = row.column_optional_text(4);
  if (!attribution) return fail(std::move(attribution.error()));
  asset.attribution = std::move(*attribution);
  auto created = row.column_text(5);
  if (!created) return fail(std::move(created.error()));
  asset.createdAt = std::move(*created);
  return asset;
}

Status StudyCollection::reload() {
  auto loaded = load_studies(*store);
  if (!loaded) return fail(std::move(loaded.error()));
  studies = std::move(*loaded);
  auto all_refs = store->read([](Connection& c) { return all_study_refs(c); });
  if (!all_refs) return fail(std::move(all_refs.error()));
  refs = std::move(*all_refs);
  if (selected) {
    bool found = false;
    for (const auto& study : studies) found = found || study.id == *selected;
    if (!found) selected.reset();
  }
  return {};
}

Status StudyCollection::delete_study(std::string_view id) {
  fs::path assets_folder = dataFolder.path / "assets";
  auto removed = store->transaction([&](Connection& c) -> Result<std::vector<Asset>> {
    if (auto done = c.run("DELETE FROM study WHERE id = ?", id); !done) {
      return fail(std::move(done.error()));
    }
    auto orphans = c.prepare(
        "SELECT id, filename, mime, sourceUrl, attribution, createdAt FROM asset "
        "WHERE id NOT IN (SELECT assetId FROM study_asset)");
    if (!orphans) return fail(std::move(orphans.error()));
    auto assets = orphans->collect(asset_from_row);
    if (!assets) return fail(std::move(assets.error()));
    for (const auto& asset : *assets) {
      if (auto done = c.run("DELETE FROM asset WHERE id = ?", asset.id); !done) {
        return fail(std::move(done.error()));
      }
    }
    return assets;
  });
  if (!removed) return fail(std::move(removed.error()));
  for (const auto& asset : *removed) {
    // A file name that leads out of the assets folder loses its row but touches no file.
    auto file = resolve_inside_folder(assets_folder, asset.filename);
    if (!file) continue;
    std::error_code ignored;
    fs::remove(*file, ignored);
  }
  if (selected && *selected == id) selected.reset();
  return reload();
}

std::vector<StudyRef> refs_of_study(const std::vector<StudyRef>& refs, std::string_view study_id) {
  std::vector<StudyRef> found;
  for (const auto& ref : refs) {
    if (ref.studyId == study_id) found.push_back(ref);
  }
  return found;
}

std::string study_markdown(const Study& study) {
  std::string text = "# Study: " + study.title + "\n\n## Question\n\n" + study.question +
                     "\n\n## Answer\n\n" + study.answerMarkdown + "\n";
  if (!study.userNotesMarkdown.empty()) {
    text += "\n## My notes\n\n" + study.userNotesMarkdown + "\n";
  }
  return text;
}

AskContextItem study_context_item(const Study& study) {
  return {new_uuid_v4(), AskContextKind::Study, "Study: " + study.title, study_markdown(study),
          std::nullopt};
}

}  // namespace corvanel
