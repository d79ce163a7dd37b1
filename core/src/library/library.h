// The Library: the core's one service for changing the set of installed translations. It runs
// every import, catalogue download and re-import as a job on a thread of its own, keeps the job
// list that the windows read through snapshots, and reports every change of a job or of an
// installed version to the one registered listener.
//
// Locks: the jobs lock guards LibraryState, the listener lock the listener slot. The two are never
// held together, and neither is held while the Store is used, a thread is started, a task runs or
// the listener is called, so a listener may call straight back into the Library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "library/catalog.h"
#include "epub/import_progress.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/url_fetcher.h"
#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

class Library;

// Ordered: a state below Failed still accepts progress and results.
enum class ImportJobState : std::uint8_t { Running = 0, Done = 1, Failed = 2, Cancelled = 3 };

using MonotonicInstant = std::chrono::steady_clock::time_point;
// Tests replace the clock to age finished jobs without waiting.
using MonotonicClock = std::function<MonotonicInstant()>;

// Shared by the job record, its worker and its task; setting it needs no lock.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ImportJob {
  std::uint64_t id = 0;
  std::string title;
  // "Waiting…", then each progress message, finally "Imported", the error text or "Cancelled".
  std::string status;
  std::optional<CatalogEntry> catalog_entry;  // downloads only
  double progress = 0.0;
  ImportJobState state = ImportJobState::Running;
  std::optional<std::string> version_id;  // set when Done
  CancelFlag cancel;
  std::optional<MonotonicInstant> finished_at;  // set when Done
  // The worker is detached at once and never joined; its id is kept for diagnostics.
  std::optional<std::thread::id> thread;
};

// A job as callers see it: everything but the cancel flag and the thread.
struct ImportJobSnapshot {
  std::uint64_t id = 0;
  std::string title;
  std::string status;
  std::optional<CatalogEntry> catalog_entry;
  double progress = 0.0;
  ImportJobState state = ImportJobState::Running;
  std::optional<std::string> version_id;
  std::optional<MonotonicInstant> finished_at;
};

struct LibraryState {
  std::vector<ImportJob> jobs;    // creation order
  std::uint64_t next_job_id = 0;  // the last id handed out; ids start at 1, never reused
  std::uint64_t revision = 0;     // one more for every installed-version change
};

struct LibraryEvent {
  // Read the job snapshots again: the job was added, changed or removed.
  struct JobChanged {
    std::uint64_t job_id = 0;
    bool operator==(const JobChanged&) const = default;
  };
  // The installed version with this id was added, replaced or removed.
  struct VersionChanged {
    std::string version_id;
    bool operator==(const VersionChanged&) const = default;
  };

  std::variant<JobChanged, VersionChanged> value;
  bool operator==(const LibraryEvent&) const = default;
};

// Called on whichever thread made the change, with no Library lock held; the event is valid only
// during the call.
using LibraryListener = std::function<void(const LibraryEvent&)>;

// The work of one job, run once on the job's thread and released when it returns.
class ImportTask {
 public:
  virtual ~ImportTask() = default;
  // The installed version's id; CoreError::Cancelled when it stopped because cancel was set.
  virtual Result<std::string> run(Library& library, const ProgressCallback& progress,
                                  const std::atomic<bool>& cancel) = 0;
};

class Library : public std::enable_shared_from_this<Library> {
  struct Token {};

 public:
  // Jobs run on detached threads that share the Library, so it only exists as a shared handle.
  static std::shared_ptr<Library> create(DataFolder data_folder, SharedStore store,
                                         std::shared_ptr<UrlFetcher> fetcher,
                                         MonotonicClock clock = {});
  Library(Token, DataFolder data_folder, SharedStore store, std::shared_ptr<UrlFetcher> fetcher,
          MonotonicClock clock);
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const DataFolder& data_folder() const { return data_folder_; }
  const SharedStore& store() const { return store_; }
  UrlFetcher& fetcher() const { return *fetcher_; }

  // Replaces the registered listener; a call already running on the old one finishes.
  void set_listener(LibraryListener listener);

  // Always returns the new job's id; a job whose thread could not start ends Failed.
  std::uint64_t start_job(std::string title, std::optional<CatalogEntry> entry,
                          std::unique_ptr<ImportTask> task);
  // Drops Done jobs that finished more than two whole seconds ago, then copies the rest in order.
  std::vector<ImportJobSnapshot> job_snapshots();
  std::vector<ImportJobSnapshot> running_jobs();
  // Running, failed and cancelled jobs: every job but a complete Done one.
  std::vector<ImportJobSnapshot> incomplete_jobs();
  // The newest job of that catalogue entry.
  std::optional<ImportJobSnapshot> find_job_for_entry(std::string_view entry_id);
  // Sets the flag and marks the job Cancelled. Only a Running job changes: an ended job keeps
  // its outcome.
  void cancel_job(std::uint64_t job_id);
  // Installed under that id (a database error counts as not installed), or its newest job is Done.
  bool is_installed_or_done(std::string_view entry_id);
  // Deletes the version's rows and its stored EPUB copy (when it lies in the epubs folder).
  Status remove_version(std::string_view version_id);
  std::uint64_t revision();

  // Catalogue downloads and re-imports (library_catalog.cpp).
  // Nothing when the entry is already downloading or installed; earlier jobs of the entry go.
  std::optional<std::uint64_t> start_catalog_install(const CatalogEntry& entry);
  // Downloads again: only a job with a catalogue entry. A running one is cancelled first.
  void retry_job(std::uint64_t job_id);
  std::uint64_t start_reimport(const VersionRecord& version);
  // The welcome dialog's choice between the two WEB editions: saves it, stops the other
  // edition's running download and starts the chosen one unless it is downloading or installed.
  std::optional<std::uint64_t> choose_welcome_edition(bool with_deuterocanon);
  std::optional<std::uint64_t> choose_welcome_edition(bool with_deuterocanon,
                                                      const Catalog& catalog);

  // Job bookkeeping for the workers. Each ignores a job that is gone or has ended Failed or
  // Cancelled, and sends JobChanged after a change.
  void report_job_progress(std::uint64_t job_id, double fraction, const std::string& message);
  void finish_job(std::uint64_t job_id, ImportJobState state, std::string status);
  // Worker success: Done with the version id, unless the job is gone or has Failed. A job
  // cancelled after its store committed becomes Done too: the version is installed.
  void complete_job(std::uint64_t job_id, const std::string& version_id);
  // revision + 1, then VersionChanged.
  void note_version_changed(std::string_view version_id);
  void notify(const LibraryEvent& event);

 private:
  ImportJob* find_job_locked(std::uint64_t job_id);
  // Removes a job from the list; the flag is set first when it is still running.
  bool remove_job(std::uint64_t job_id, bool cancel_running);

  const DataFolder data_folder_;
  const SharedStore store_;
  const std::shared_ptr<UrlFetcher> fetcher_;
  const MonotonicClock clock_;

  std::mutex state_mutex_;  // the jobs lock
  LibraryState state_;

  std::mutex listener_mutex_;  // the listener lock
  std::shared_ptr<const LibraryListener> listener_;
};

using SharedLibrary = std::shared_ptr<Library>;

// The body of the job thread "import-{id}": runs the task, then records its outcome in the job
// (failures also in the log) and publishes it.
void run_import_job(std::string title, SharedLibrary library, std::unique_ptr<ImportTask> task,
                    CancelFlag cancel, std::uint64_t job_id);

// Whether the path's extension is "epub" in any letter case.
bool is_epub_path(const std::filesystem::path& path);

// Starts a file import for the first path whose extension is "epub" (any case) and leaves paths
// after it; nothing when no such path remains. Called again on the same span for the next file.
std::optional<std::uint64_t> start_import_of_first_epub(
    Library& library, std::span<const std::filesystem::path>& paths);

}  // namespace corvanel
