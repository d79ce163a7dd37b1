// Installing a staged update: the library copied aside, the running program moved to its .old
// path and the staged one put in its place (moved, else copied, else the old one put back), at
// once or when the process ends. Also the updater's UI-thread state the installation reads.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "scripture/store.h"
#include "upkeep/update_download.h"
#include "upkeep/update_settings.h"
#include "util/error.h"

namespace corvanel {

namespace update_status {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Checking {
  bool operator==(const Checking&) const = default;
};
struct Available {
  UpdateRelease release;
  bool operator==(const Available&) const = default;
};
struct Downloading {
  UpdateRelease release;
  bool operator==(const Downloading&) const = default;
};
struct Ready {
  ReadyUpdate update;
  bool operator==(const Ready&) const = default;
};
}  // namespace update_status

using UpdateStatus =
    std::variant<update_status::Idle, update_status::Checking, update_status::Available,
                 update_status::Downloading, update_status::Ready>;

// One per process, reached on the UI thread only.
struct UpdaterState {
  UpdateSettings settings;
  // The stored record could not be read at start: settings are the defaults for this run, and
  // nothing this run records or the user changes is written over the record the user keeps.
  bool settings_unread = false;
  std::optional<std::string> install_failure;
  std::optional<std::filesystem::path> relaunch_path;
  std::optional<std::filesystem::path> program_path;
  UpdateStatus status;
  bool housekeeping_done = false;
  bool install_at_exit = false;
  bool banner_dismissed = false;
};

// The file moves of an installation; tests replace them to make one refuse.
struct UpdateFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename;
  // Flushed to the disk before it succeeds: the earlier program is only kept as .old by then.
  std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
  static UpdateFileOps real();
};

struct UpdateInstallContext {
  std::optional<std::filesystem::path> program_path;
  std::filesystem::path data_folder;
  SharedStore store;
  UpdateFileOps files = UpdateFileOps::real();
};

// Nothing on success, else the text to show or to leave in install-failed.txt. A failure before
// the program file is moved leaves it untouched.
std::expected<void, std::string> install_downloaded_update(const UpdateInstallContext& context,
                                                           const ReadyUpdate& update);

// Starts a program with no arguments and lets it run on its own.
using ProgramStarter = std::function<Status(const std::filesystem::path& program)>;

// After the message loop: starts the program Restart Now installed, or installs a ready update
// the user chose to install at exit (a failure is logged and left in install-failed.txt).
void finish_update_at_exit(UpdaterState& state, const UpdateInstallContext& context,
                           const ProgramStarter& start_program);

// The staged download left by an earlier run, when its archive still matches the release and
// its program is the archive's x86-64 program byte for byte.
std::optional<ReadyUpdate> find_staged_update(const std::filesystem::path& updates_folder,
                                              const UpdateRelease& release);

}  // namespace corvanel
