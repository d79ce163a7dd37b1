// Restore from a backup, second phase, at start-up before the database is opened: the staged
// database and assets replace the current ones, which are kept in a library-before-restore
// folder. Any failure puts the current library back as it was, or says where it stayed when a
// move back failed.
//
// restore-pending without library.sqlite, or marked -> removed [attempt step 1]
// restore-pending whose database fails its checks -> removed, reported [check_staged_database]
// restore-pending with library.sqlite -> applied, then discarded [apply_staged_restore]
// every attempt failed -> library unchanged, restore-pending kept for the next start, or
//   discarded [discard_staged_restore] by a start that tells the user
// discarded -> removed, database first; when the database can't go yet (a scan holds it), marked
//   with DISCARDED_RESTORE_MARKER and removed by a later start. A new staging replaces the whole
//   folder, marker and all [stage_restore].
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

// The points at which an attempt, or the removal of the staged database, can fail, for tests
// that inject a failure.
enum class ApplyStep { CopyIn, MoveAside, MoveIn, CreateSubfolders, MoveBack, RemoveStaged };

struct ApplyRestoreOptions {
  int attempts = 40;
  std::chrono::milliseconds pause{250};
  // Waits between attempts; tests record instead of waiting.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Called before each step with the item it concerns; a failure fails the step.
  std::function<Status(ApplyStep, std::string_view item)> fault;
};

struct StagedRestoreOutcome {
  enum class Kind { NothingStaged, Applied, Failed };
  Kind kind = Kind::NothingStaged;
  int attempts = 0;
  std::filesystem::path kept_folder;  // Applied: where the previous library now is
  // Failed: "The backup could not be restored: {reason}. Your library was left as it was.", or
  // where part of it could not be put back, the folder that holds it; for the start-up to show
  // once the first window exists.
  std::string message_for_user;
};

StagedRestoreOutcome apply_staged_restore(const DataFolder& folder,
                                          const ApplyRestoreOptions& options = {});

// Removes a staged restore once it was applied, or once a start has shown that it could not be:
// the user is told to try again and stages it anew, and one left behind would replace whatever
// they did in between at some later start, without a word. A database that can't be removed yet
// is marked instead; fails only when neither could be done.
Status discard_staged_restore(const DataFolder& folder, const ApplyRestoreOptions& options = {});

}  // namespace corvanel
