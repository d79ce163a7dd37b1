// The Library's catalogue operations: installing a catalogue entry, retrying a download,
// re-importing an installed version and the welcome dialog's choice of edition.
#include <fmt/format.h>

#include <algorithm>

#include "library/library.h"
#include "library/library_tasks.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"
#include "util/log.h"

namespace corvanel {

namespace {

bool is_job_of_entry(const ImportJob& job, std::string_view entry_id) {
  return job.catalog_entry && job.catalog_entry->id == entry_id;
}

}  // namespace

std::optional<std::uint64_t> Library::start_catalog_install(const CatalogEntry& entry) {
  {
    std::lock_guard lock(state_mutex_);
    bool downloading = std::ranges::any_of(state_.jobs, [&](const ImportJob& job) {
      return is_job_of_entry(job, entry.id) && job.state == ImportJobState::Running;
    });
    if (downloading) return std::nullopt;
  }
  // A downloaded entry is installed under its catalogue id. A database error is no reason to
  // refuse the download.
  auto installed = version_by_id(*store_, entry.id);
  if (installed && *installed) return std::nullopt;
  {
    std::lock_guard lock(state_mutex_);
    std::erase_if(state_.jobs,
                  [&](const ImportJob& job) { return is_job_of_entry(job, entry.id); });
  }
  return start_job(fmt::format("{} — {}", entry.abbrev, entry.title), entry,
                   std::make_unique<CatalogDownloadTask>(entry));
}

void Library::retry_job(std::uint64_t job_id) {
  std::optional<CatalogEntry> entry;
  {
    std::lock_guard lock(state_mutex_);
    ImportJob* job = find_job_locked(job_id);
    if (!job || !job->catalog_entry) return;
    entry = job->catalog_entry;
  }
  // A download left running would install the entry beside the new one's attempt.
  if (!remove_job(job_id, true)) return;
  notify({LibraryEvent::JobChanged{job_id}});
  start_catalog_install(*entry);
}

std::uint64_t Library::start_reimport(const VersionRecord& version) {
  return start_job(fmt::format("Re-import {}", version.abbrev), std::nullopt,
                   std::make_unique<ReimportTask>(version));
}

std::optional<std::uint64_t> Library::choose_welcome_edition(bool with_deuterocanon) {
  return choose_welcome_edition(with_deuterocanon, load_builtin_catalog());
}

std::optional<std::uint64_t> Library::choose_welcome_edition(bool with_deuterocanon,
                                                             const Catalog& catalog) {
  (void)save_bool_setting(*store_, WELCOME_WEB_WITH_DC_KEY, with_deuterocanon);
  if (auto other = catalog.web_entry(!with_deuterocanon)) {
    auto job = find_job_for_entry(other->id);
    if (job && job->state == ImportJobState::Running) {
      cancel_job(job->id);
      if (remove_job(job->id, false)) notify({LibraryEvent::JobChanged{job->id}});
    }
  }
  auto chosen = catalog.web_entry(with_deuterocanon);
  if (!chosen) return std::nullopt;
  auto saved = save_default_version(*store_, chosen->id);
  if (!saved) log_error_context("Setting the default version", saved.error());
  return start_catalog_install(*chosen);
}

}  // namespace corvanel
