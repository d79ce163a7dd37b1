// The program's entry: prepares the process, opens the library, builds the App and runs the
// message loop (or the self-test) until the program ends. Its result is the exit code.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "library/library.h"
#include "util/url_fetcher.h"
#include "upkeep/app_version.h"
#include "upkeep/staged_restore.h"

namespace corvanel::shell {

// Exit codes besides 0 (a normal end).
inline constexpr int EXIT_SELFTEST_FAILED = 1;
inline constexpr int EXIT_STARTUP_FAILED = 2;

// Runs the whole program for this command line (GetCommandLineW's text).
int run_program(std::wstring_view command_line);

// Ends the process with code at once, without the C++ exit handlers or the DLLs' detach calls.
// Worker threads are never joined, so after run_program one may still be importing or answering:
// a normal exit would free the tables it reads under it, or stop it holding a lock a detach
// handler then waits on forever. Nothing is lost: the log writes each line through, the standard
// streams are flushed here, and SQLite's committed transactions are already in the file.
[[noreturn]] void end_process(int code);

// The command-line self-test on a started App, run in place of the main window: the self-test
// layer is built on the shell, so the program's composition root hands it over. Returns 1 when
// a check failed, else 0.
class App;
struct LaunchOptions;
using CommandLineSelfTest = std::function<int(App&, const LaunchOptions&, UrlFetcher&)>;
// Returns the runner in force before.
CommandLineSelfTest set_command_line_selftest(CommandLineSelfTest runner);

// How the start applies a staged restore; tests make its steps fail without the pauses. Returns
// the options in force before. UI thread only, set before run_program.
ApplyRestoreOptions set_staged_restore_options(ApplyRestoreOptions options);

// The Library's listener: queues the event for the windows on the UI thread, from any thread.
void app_library_listener(const LibraryEvent& event);

// What a first start with an empty library runs once the window is up (the welcome flow). The
// composition root provides it; without one the program simply opens.
class MainWindow;
using FirstRunTask = std::function<void(const std::shared_ptr<MainWindow>& window)>;
void set_first_run_task(FirstRunTask task);

}  // namespace corvanel::shell
