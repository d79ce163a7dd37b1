// The File menu's library commands as the window runs them: Back Up, Restore from Backup and the
// Markdown export. Each asks for its file on the UI thread, runs the work on a thread of its own
// and reports on the window that started it, or on another main window once that one has closed.
//
// UI thread only, except the workers, which touch no window. Running backups and exports are
// listed (under a lock: each worker takes itself off when it ends) so that the last window's
// close can ask before it cuts one short: listed [start] -> stop asked [stop_file_work] ->
// off the list [the worker's end].
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "upkeep/restore.h"

namespace corvanel::shell {

// How a restore starts the program again: the running program with the given arguments by
// default; tests put a recorder in its place. Returns the previous launcher.
std::shared_ptr<ProgramLauncher> set_program_launcher(std::shared_ptr<ProgramLauncher> launcher);

// The work the commands run off the UI thread: on a new named thread by default; tests may run
// it in place. A runner that cannot start the work throws std::system_error, as std::thread
// does. Returns the previous runner.
using WorkerRunner = std::function<void(std::string name, std::function<void()> work)>;
WorkerRunner set_worker_runner(WorkerRunner runner);

// Closing the last window ends the process, and with it a backup or export still being written.
// The question to ask first when one is ("A backup is still being written. Stop it and
// close?"), nothing when none is.
std::optional<std::string> unfinished_file_work_question();
// Asks every running backup and export to stop: a backup stops after the entry it is zipping
// and removes its unfinished archive; an export stops before its next file or study, each file
// it wrote whole.
void stop_file_work();
// Waits until no backup or export that was asked to stop still runs, at most `limit`, so the
// program's end does not cut their clean-up short. True when none is left.
bool wait_for_stopped_file_work(std::chrono::milliseconds limit);

}  // namespace corvanel::shell
