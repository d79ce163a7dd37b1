// What start-up does after an update: report a failed installation, notice a new version, tidy
// the updates folder, remove the previous program file and time the automatic checks.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "scripture/store.h"
#include "upkeep/update_install.h"

namespace corvanel {

inline constexpr std::string_view NO_UPDATE_CHECK_ENV = "CORVANEL_NO_UPDATE_CHECK";
inline constexpr std::chrono::seconds FIRST_UPDATE_CHECK_DELAY{15};
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{86400};
inline constexpr int OLD_PROGRAM_CLEANUP_ATTEMPTS = 60;
inline constexpr std::chrono::milliseconds OLD_PROGRAM_CLEANUP_PAUSE{500};

// The steps that need no thread: settings loaded into the state, the failure marker turned into
// install_failure, lastRunVersion brought up to date (clearing the updates folder after a version
// change; stored only when the record could be read). True when the old-program clean-up has
// something to remove. Runs once per state.
bool run_update_housekeeping_steps(UpdaterState& state, Store& store,
                                   const std::filesystem::path& data_folder);

// Off only when the variable is exactly "1" or an argument is exactly "--self-test".
bool automatic_update_checks_enabled(const std::optional<std::string>& no_update_check,
                                     std::span<const std::string> arguments);

// The clean-up thread's body: deletes the program's .old file, trying every pause for the given
// number of attempts, and logs "removed {path}" once it is gone. True when it deleted it.
using SleepFor = std::function<void(std::chrono::milliseconds)>;
bool remove_old_program(const std::filesystem::path& program,
                        const std::filesystem::path& data_folder, const SleepFor& sleep,
                        int attempts = OLD_PROGRAM_CLEANUP_ATTEMPTS);

// The timer thread's body: waits 15 s, then fires and waits a day, for as long as wait returns
// true (the real wait always does).
void run_update_timer(const std::function<bool(std::chrono::seconds)>& wait,
                      const std::function<void()>& fire);

}  // namespace corvanel
