// The File menu's library commands as the window runs them: Back Up, Restore from Backup and the
// Markdown export. Each asks for its file on the UI thread, runs the work on a thread of its own
// and reports on the window that started it, if that window is still open.
//
// UI thread only, except the workers, which touch no window.
#pragma once

#include <memory>

#include "upkeep/restore.h"

namespace corvanel::shell {

// How a restore starts the program again: the running program with the given arguments by
// default; tests put a recorder in its place. Returns the previous launcher.
std::shared_ptr<ProgramLauncher> set_program_launcher(std::shared_ptr<ProgramLauncher> launcher);

// The work the commands run off the UI thread: on a new named thread by default; tests may run
// it in place. Returns the previous runner.
using WorkerRunner = std::function<void(std::string name, std::function<void()> work)>;
WorkerRunner set_worker_runner(WorkerRunner runner);

}  // namespace corvanel::shell
