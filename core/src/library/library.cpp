/*
 * Keeps a list of import jobs and runs each one's task on a detached thread. start_job lists the
 * job and starts its thread, where run_import_job runs the task, passes its progress to
 * report_job_progress and ends the job through finish_job or complete_job. A worker knows its job
 * only by id and looks it up again under the jobs lock each time, because the record may have been
 * moved or removed meanwhile. Events go out after that lock is released, and readers get copies
 * through job_snapshots, which also drops old Done jobs.
 */
#include "library/library.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include "epub/segment_text.h"
#include "library/library_tasks.h"
#include "library/stored_copy.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/thread_guard.h"

namespace corvanel {

namespace {

constexpr std::string_view WAITING_STATUS = "Waiting…";
constexpr std::string_view IMPORTED_STATUS = "Imported";
// Written by both cancel_job and run_import_job, so the text is the same whichever marks the job
// first.
constexpr std::string_view CANCELLED_STATUS = "Cancelled";
// A Done job stays listed this many whole seconds, so the windows can show it complete.
constexpr std::chrono::seconds DONE_JOB_LINGER{2};

// Relies on the order of the enum: true for Failed and Cancelled, false for Running and Done. A
// new state has to be placed with this test in mind.
bool has_ended_badly(ImportJobState state) {
  return state >= ImportJobState::Failed;
}

// Filled by position, so the order must follow the fields of ImportJobSnapshot. title and status
// are both strings, and swapping them would still compile.
ImportJobSnapshot snapshot_of(const ImportJob& job) {
  return {job.id,       job.title, job.status,     job.catalog_entry,
          job.progress, job.state, job.version_id, job.finished_at};
}

// What a task's unexpected exception leaves as the job's status.
std::string failure_text(const std::exception_ptr& failure) {
  // An exception_ptr does not show what it holds; throwing it again is the way to reach its
  // message.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

Result<std::string> run_task_guarded(Library& library, ImportTask& task,
                                     const ProgressCallback& progress,
                                     const std::atomic<bool>& cancel) {
  try {
    return task.run(library, progress, cancel);
  } catch (...) {
    // Logged as an internal failure, but the job still ends Failed instead of staying Running.
    std::exception_ptr failure = std::current_exception();
    // The location passed is this handler, not the place where the task threw.
    report_internal_failure(describe_failure(failure, std::source_location::current()));
    return fail(CoreError::message("The import stopped unexpectedly: " + failure_text(failure)));
  }
}

// Stands in when no fetcher was handed over, so a download fails instead of crashing.
class OfflineFetcher : public UrlFetcher {
 public:
  Result<std::string> get(const std::string&, const DownloadProgressCallback&,
                          const std::atomic<bool>&) override {
    return fail(CoreError::message("Downloads are not available."));
  }
  bool head_ok(const std::string&) override { return false; }
};

}  // namespace

// make_shared also sets up the link that shared_from_this in start_job depends on. A Library not
// owned by a shared_ptr would throw there.
std::shared_ptr<Library> Library::create(DataFolder data_folder, SharedStore store,
                                         std::shared_ptr<UrlFetcher> fetcher,
                                         MonotonicClock clock) {
  return std::make_shared<Library>(Token{}, std::move(data_folder), std::move(store),
                                   std::move(fetcher), std::move(clock));
}

// A null fetcher and an empty clock are replaced here, so fetcher() and the calls of clock_ need
// no check of their own.
Library::Library(Token, DataFolder data_folder, SharedStore store,
                 std::shared_ptr<UrlFetcher> fetcher, MonotonicClock clock)
    : data_folder_(std::move(data_folder)),
      store_(std::move(store)),
      fetcher_(fetcher ? std::move(fetcher) : std::make_shared<OfflineFetcher>()),
      clock_(clock ? std::move(clock) : MonotonicClock(&std::chrono::steady_clock::now)) {}

void Library::set_listener(LibraryListener listener) {
  auto replacement = std::make_shared<const LibraryListener>(std::move(listener));
  std::shared_ptr<const LibraryListener> previous;
  {
    std::lock_guard lock(listener_mutex_);
    previous = std::exchange(listener_, std::move(replacement));
  }
  // previous goes here, outside the lock: its captures may call back into the Library.
}

void Library::notify(const LibraryEvent& event) {
  // The copy keeps the listener alive if set_listener replaces it during the call. An event that
  // took its copy just before the swap still goes to the old listener.
  std::shared_ptr<const LibraryListener> listener;
  {
    std::lock_guard lock(listener_mutex_);
    listener = listener_;
  }
  // set_listener stores even an empty function behind a non-null pointer, so both the pointer and
  // the function are tested.
  if (listener && *listener) (*listener)(event);
}

// The caller must hold state_mutex_. The pointer is good only until the lock is released or the
// vector changes, since adding or erasing a job can move the others.
ImportJob* Library::find_job_locked(std::uint64_t job_id) {
  auto it = std::ranges::find(state_.jobs, job_id, &ImportJob::id);
  return it == state_.jobs.end() ? nullptr : &*it;
}

std::uint64_t Library::start_job(std::string title, std::optional<CatalogEntry> entry,
                                 std::unique_ptr<ImportTask> task) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_mutex_);
    id = ++state_.next_job_id;
    ImportJob job;
    job.id = id;
    job.title = title;
    job.status = WAITING_STATUS;
    job.catalog_entry = std::move(entry);
    job.cancel = cancel;
    // The job is listed before its thread starts. The other way round, a quick worker would find
    // no job, its result would be ignored, and the job would then stay Running.
    state_.jobs.push_back(std::move(job));
  }
  try {
    // The guard keeps a throwing listener from taking the process down with this thread.
    std::thread worker = start_guarded_thread(
        fmt::format("import-{}", id), [title = std::move(title), library = shared_from_this(),
                                       task = std::move(task), cancel, id]() mutable {
          // The thread owns the task and a shared handle on the Library, so the Library lives at
          // least until the job's body returns.
          run_import_job(std::move(title), std::move(library), std::move(task),
                         std::move(cancel), id);
        });
    // Read before detach, after which get_id returns the id of no thread.
    std::thread::id worker_id = worker.get_id();
    worker.detach();
    std::lock_guard lock(state_mutex_);
    // The worker is already running, so the job may have ended or been removed by now.
    if (ImportJob* job = find_job_locked(id)) job->thread = worker_id;
  } catch (const std::system_error& e) {
    // No worker exists to end the job in this case, so it is ended here. finish_job sends its own
    // event ahead of the one below.
    finish_job(id, ImportJobState::Failed, "Couldn't start the import: " + e.code().message());
  }
  // The worker may have sent events for this id already, so a listener cannot take the first one
  // it sees as the start of the job.
  notify({LibraryEvent::JobChanged{id}});
  return id;
}

void Library::report_job_progress(std::uint64_t job_id, double fraction,
                                  const std::string& message) {
  {
    std::lock_guard lock(state_mutex_);
    ImportJob* job = find_job_locked(job_id);
    // A message that arrives after cancel_job is dropped, so the status stays "Cancelled".
    if (!job || has_ended_badly(job->state)) return;
    job->progress = fraction;
    job->status = message;
  }
  notify({LibraryEvent::JobChanged{job_id}});
}

// The first bad outcome stands: if cancel_job has already marked the job, the worker's own report
// changes nothing and sends no second event. finished_at stays empty, so a failed or cancelled job
// does not age out of the list.
void Library::finish_job(std::uint64_t job_id, ImportJobState state, std::string status) {
  {
    std::lock_guard lock(state_mutex_);
    ImportJob* job = find_job_locked(job_id);
    if (!job || has_ended_badly(job->state)) return;
    job->state = state;
    job->status = std::move(status);
  }
  notify({LibraryEvent::JobChanged{job_id}});
}

void Library::complete_job(std::uint64_t job_id, const std::string& version_id) {
  {
    std::lock_guard lock(state_mutex_);
    ImportJob* job = find_job_locked(job_id);
    if (!job || job->state == ImportJobState::Failed) return;
    job->state = ImportJobState::Done;
    job->progress = 1.0;
    job->status = IMPORTED_STATUS;
    job->version_id = version_id;
    // The clock runs while the jobs lock is held, so a replacement clock must not call back into
    // the Library.
    job->finished_at = clock_();
  }
  notify({LibraryEvent::JobChanged{job_id}});
}

void Library::note_version_changed(std::string_view version_id) {
  {
    std::lock_guard lock(state_mutex_);
    // Raised before the event goes out, so a listener that calls revision() sees the new number.
    ++state_.revision;
  }
  notify({LibraryEvent::VersionChanged{std::string(version_id)}});
}

std::vector<ImportJobSnapshot> Library::job_snapshots() {
  std::vector<ImportJobSnapshot> snapshots;
  std::lock_guard lock(state_mutex_);
  MonotonicInstant now = clock_();
  // Old jobs are dropped only when somebody asks for snapshots; no timer runs and no event is sent
  // for them.
  std::erase_if(state_.jobs, [&](const ImportJob& job) {
    if (!job.finished_at) return false;
    // A clock that reads earlier than finished_at counts as no time passed.
    auto elapsed = std::max(now - *job.finished_at, MonotonicInstant::duration::zero());
    // The cast cuts off fractions: at 2.9 seconds the count is 2 and the job stays, at 3.0 it is 3
    // and the job goes.
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed) > DONE_JOB_LINGER;
  });
  snapshots.reserve(state_.jobs.size());
  for (const ImportJob& job : state_.jobs) snapshots.push_back(snapshot_of(job));
  return snapshots;
}

std::vector<ImportJobSnapshot> Library::running_jobs() {
  auto jobs = job_snapshots();
  std::erase_if(jobs, [](const auto& job) { return job.state != ImportJobState::Running; });
  return jobs;
}

std::vector<ImportJobSnapshot> Library::incomplete_jobs() {
  auto jobs = job_snapshots();
  std::erase_if(jobs, [](const auto& job) {
    return job.state == ImportJobState::Done && job.progress >= 1.0;
  });
  return jobs;
}

std::optional<ImportJobSnapshot> Library::find_job_for_entry(std::string_view entry_id) {
  auto jobs = job_snapshots();
  // The list is in creation order, so the first match from the back is the newest job.
  auto newest = std::ranges::find_if(jobs.rbegin(), jobs.rend(), [&](const auto& job) {
    return job.catalog_entry && job.catalog_entry->id == entry_id;
  });
  if (newest == jobs.rend()) return std::nullopt;
  return std::move(*newest);
}

void Library::cancel_job(std::uint64_t job_id) {
  {
    std::lock_guard lock(state_mutex_);
    ImportJob* job = find_job_locked(job_id);
    // An ended job keeps its outcome: a Done job's version is installed whatever the user
    // clicks, and a failure's text must stay readable.
    if (!job || job->state != ImportJobState::Running) return;
    // Only asks the task to stop. The job shows as Cancelled at once, while its thread may run on
    // until the task looks at the flag.
    job->cancel->store(true);
    job->state = ImportJobState::Cancelled;
    job->status = CANCELLED_STATUS;
  }
  notify({LibraryEvent::JobChanged{job_id}});
}

// Erasing a job under a running worker works because the worker holds its own share of the flag,
// and its later reports find no such id and do nothing. No event is sent from here. Returns false
// when the id is not listed.
bool Library::remove_job(std::uint64_t job_id, bool cancel_running) {
  std::lock_guard lock(state_mutex_);
  auto it = std::ranges::find(state_.jobs, job_id, &ImportJob::id);
  if (it == state_.jobs.end()) return false;
  if (cancel_running && it->state == ImportJobState::Running) it->cancel->store(true);
  state_.jobs.erase(it);
  return true;
}

bool Library::is_installed_or_done(std::string_view entry_id) {
  auto installed = version_by_id(*store_, entry_id);
  if (installed && *installed) return true;
  auto job = find_job_for_entry(entry_id);
  // A Done job counts only while it is still listed; once it has been dropped, the database alone
  // decides.
  return job && job->state == ImportJobState::Done;
}

Status Library::remove_version(std::string_view version_id) {
  std::string context = fmt::format("Removing {}", version_id);
  // Read before the delete, because the row is what tells where the stored copy lies. An id with
  // no row is not an error: the delete then matches nothing and the call still succeeds.
  auto existing = version_by_id(*store_, version_id);
  if (!existing) {
    log_error_context(context, existing.error());
    return fail(std::move(existing.error()));
  }
  // The rows go before the file. If this fails, both the version and its copy are still there; the
  // opposite order could leave a version whose copy is gone.
  auto deleted = store_->write([&](Connection& writer) -> Status {
    return writer.run("DELETE FROM version WHERE id = ?", version_id);
  });
  if (!deleted) {
    log_error_context(context, deleted.error());
    return deleted;
  }
  store_->shrink_log();
  if (*existing && (*existing)->epubPath) {
    if (auto copy = stored_copy_path(data_folder_, *(*existing)->epubPath)) {
      std::error_code ignored;
      // The version is already gone from the database, so a file that cannot be deleted does not
      // turn the removal into a failure.
      std::filesystem::remove(*copy, ignored);
    }
  }
  log_info_owned(fmt::format("Removed version {}", version_id));
  note_version_changed(version_id);
  return {};
}

std::uint64_t Library::revision() {
  std::lock_guard lock(state_mutex_);
  return state_.revision;
}

void run_import_job(std::string title, SharedLibrary library, std::unique_ptr<ImportTask> task,
                    CancelFlag cancel, std::uint64_t job_id) {
  // A plain reference is enough, since the library parameter holds its share until this function
  // returns and the callback is used only within it.
  ProgressCallback progress = [&library = *library, job_id](double fraction,
                                                            const std::string& message) {
    library.report_job_progress(job_id, fraction, message);
  };
  auto result = run_task_guarded(*library, *task, progress, *cancel);
  // The task is destroyed before the outcome is published, so what it owned is released by the
  // time a listener hears that the job ended.
  task.reset();

  if (!result) {
    // Cancelling is the user's choice and not an error, so it is not logged.
    if (result.error().is_cancelled()) {
      library->finish_job(job_id, ImportJobState::Cancelled, std::string(CANCELLED_STATUS));
      return;
    }
    log_error_context(fmt::format("Import {}", title), result.error());
    library->finish_job(job_id, ImportJobState::Failed, result.error().format_message());
    return;
  }
  // A version id means the store committed: the import succeeded, even when Cancel came too
  // late to stop it, and the job says so rather than claiming nothing was installed.
  library->complete_job(job_id, *result);
  // Sent even when the job was removed meanwhile, because the version is stored either way. It
  // follows complete_job, so the job's own change is announced first.
  library->note_version_changed(*result);
}

// "Book.EPUB" passes. A file named just ".epub" does not, since the standard library treats that
// as a name without an extension.
bool is_epub_path(const std::filesystem::path& path) {
  return ascii_lower(path_to_utf8(path.extension())) == ".epub";
}

std::optional<std::uint64_t> start_import_of_first_epub(
    Library& library, std::span<const std::filesystem::path>& paths) {
  while (!paths.empty()) {
    std::filesystem::path path = paths.front();
    // Moved on before the test, so skipped paths are used up too: from a.txt, b.epub, c.epub the
    // first call starts b.epub and leaves c.epub.
    paths = paths.subspan(1);
    if (!is_epub_path(path)) continue;
    std::string title = path.has_filename() ? path_to_utf8(path.filename()) : std::string();
    return library.start_job(std::move(title), std::nullopt,
                             std::make_unique<FileImportTask>(std::move(path)));
  }
  return std::nullopt;
}

}  // namespace corvanel
