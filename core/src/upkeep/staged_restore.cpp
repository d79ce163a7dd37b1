#include "upkeep/staged_restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "scripture/migrations.h"
#include "upkeep/backup_database.h"
#include "upkeep/folder_tree.h"
#include "upkeep/restore.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/timestamp.h"
#include "util/uuid.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LIBRARY_ITEMS[] = {"library.sqlite", "library.sqlite-wal",
                                              "library.sqlite-shm", "assets"};
// The staged copies wait under these names until the current library has been moved aside.
constexpr std::string_view INCOMING_SUFFIX = ".restoring";

CoreError io_error(const std::error_code& ec) {
  return CoreError::io_os(ec.value(), ec.message());
}

fs::path kept_folder_path(const fs::path& data) {
  std::string stamp = log_timestamp_now();
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  fs::path plain = data / path_from_utf8("library-before-restore-" + stamp);
  if (!path_exists(plain)) return plain;
  return data / path_from_utf8(
                    fmt::format("library-before-restore-{}-{}", stamp, new_uuid_v4().substr(0, 8)));
}

struct Move {
  fs::path from;
  fs::path to;
};

Status rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(io_error(ec));
  return {};
}

// One attempt. Whatever it changed is undone before it returns a failure.
class Attempt {
 public:
  Attempt(const DataFolder& folder, const ApplyRestoreOptions& options)
      : data_(folder.path),
        folder_(folder),
        options_(options),
        pending_(data_ / path_from_utf8(RESTORE_PENDING_FOLDER)) {}
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;
  ~Attempt() {
    if (!done_) roll_back();
  }

  // Undoes what a failed run changed. Returns the aside folder when part of the current library
  // could not be put back and is still there.
  std::optional<fs::path> undo() {
    done_ = true;
    return roll_back();
  }

  Result<fs::path> run() {
    if (auto copied = copy_in(); !copied) return fail(std::move(copied.error()));
    kept_ = kept_folder_path(data_);
    if (auto made = create_dir_all_owned(kept_); !made) return fail(std::move(made.error()));
    for (std::string_view item : LIBRARY_ITEMS) {
      fs::path source = data_ / path_from_utf8(item);
      if (!path_exists(source)) continue;
      Status moved = step(ApplyStep::MoveAside, item);
      if (moved) moved = rename_path(source, kept_ / path_from_utf8(item));
      if (!moved) {
        return fail(CoreError::message(fmt::format(
            "Couldn't move the current library aside ({}). Close Corvanel's other windows and "
            "try again.",
            moved.error().format_message())));
      }
      aside_.push_back({source, kept_ / path_from_utf8(item)});
    }
    for (const auto& [incoming, item] : incoming_) {
      Status moved = step(ApplyStep::MoveIn, item);
      if (moved) moved = rename_path(incoming, data_ / path_from_utf8(item));
      if (!moved) return fail(std::move(moved.error()));
      moved_in_.push_back(data_ / path_from_utf8(item));
    }
    Status made = step(ApplyStep::CreateSubfolders, "");
    if (made) made = folder_.create_subfolders();
    if (!made) return fail(std::move(made.error()));
    done_ = true;
    return kept_;
  }

 private:
  Status step(ApplyStep which, std::string_view item) {
    return options_.fault ? options_.fault(which, item) : Status{};
  }

  // The staged database is copied and flushed before anything of the current library moves.
  Status copy_in() {
    for (std::string_view item : {std::string_view("library.sqlite"), std::string_view("assets")}) {
      fs::path staged = pending_ / path_from_utf8(item);
      fs::path incoming = data_ / path_from_utf8(std::string(item) + std::string(INCOMING_SUFFIX));
      remove_tree_quietly(incoming);  // left by an attempt that was cut off
      std::error_code ec;
      bool is_database = item == "library.sqlite";
      if (!is_database && !fs::is_directory(fs::symlink_status(staged, ec))) continue;
      incoming_.push_back({incoming, std::string(item)});
      if (auto fault = step(ApplyStep::CopyIn, item); !fault) return fault;
      Status copied =
          is_database ? copy_file_flushed(staged, incoming) : copy_folder_tree(staged, incoming);
      if (!copied) return copied;
    }
    return {};
  }

  std::optional<fs::path> roll_back() {
    for (const fs::path& path : moved_in_) remove_tree_quietly(path);
    bool all_back = true;
    for (auto it = aside_.rbegin(); it != aside_.rend(); ++it) {
      std::string item = path_to_utf8(it->from.filename());
      Status back = step(ApplyStep::MoveBack, item);
      if (back) back = rename_path(it->to, it->from);
      all_back = all_back && back;
    }
    for (const auto& [incoming, item] : incoming_) remove_tree_quietly(incoming);
    if (!kept_.empty()) {
      std::error_code ignored;
      fs::remove(kept_, ignored);  // only when empty
    }
    if (all_back) return std::nullopt;
    return kept_;
  }

  fs::path data_;
  const DataFolder& folder_;
  const ApplyRestoreOptions& options_;
  fs::path pending_;
  fs::path kept_;
  std::vector<std::pair<fs::path, std::string>> incoming_;
  std::vector<Move> aside_;
  std::vector<fs::path> moved_in_;
  bool done_ = false;
};

bool is_staged(const fs::path& pending) {
  std::error_code ec;
  return fs::is_regular_file(pending / DATABASE_FILE_NAME, ec) &&
         !path_exists(pending / path_from_utf8(DISCARDED_RESTORE_MARKER));
}

std::string without_final_period(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The staged database as the staging left it: sound, brought to this version's migrations and
// free of schema objects of its own. Anything else (a staging cut off by an older version, a
// file damaged since) must not replace the library.
Status check_staged_database(const fs::path& path) {
  auto damaged = [](std::string_view why) {
    return fail(CoreError::message(fmt::format("The staged restore is damaged ({})", why)));
  };
  auto db = BackupDatabase::open(path);
  if (!db) return damaged("the database can't be opened");
  auto sound = db->passes_integrity_check();
  if (db->limit_reached()) return damaged(CHECK_TOO_LONG_REASON);
  if (!sound || !*sound) return damaged("database failed its integrity check");
  auto recorded = db->recorded_migrations();
  if (!recorded) return damaged("the database can't be opened");
  for (std::string_view identifier : MIGRATIONS) {
    if (std::find(recorded->begin(), recorded->end(), identifier) == recorded->end()) {
      return damaged("its database is incomplete");
    }
  }
  if (recorded->size() != MIGRATIONS.size()) {
    return fail(CoreError::message(std::string(NEWER_VERSION_TEXT)));
  }
  auto ours = db->has_only_our_triggers_and_views();
  if (!ours) return damaged("the database can't be opened");
  if (!*ours) return damaged(FOREIGN_SCHEMA_REASON);
  return {};
}

// stranded: the aside folder that still holds part of the current library, when an attempt could
// not put it back; the user must not then be told the library is as it was.
StagedRestoreOutcome failed(StagedRestoreOutcome outcome, const CoreError& error,
                            const std::optional<fs::path>& stranded = std::nullopt) {
  log_error_context("apply restore", error);
  outcome.kind = StagedRestoreOutcome::Kind::Failed;
  std::string reason = without_final_period(error.format_message());
  if (stranded) {
    outcome.message_for_user = fmt::format(
        "The backup could not be restored: {}. Your library could not be put back in place; it "
        "was kept in {}.",
        reason, path_to_utf8(*stranded));
  } else {
    outcome.message_for_user = fmt::format(
        "The backup could not be restored: {}. Your library was left as it was.", reason);
  }
  return outcome;
}

}  // namespace

StagedRestoreOutcome apply_staged_restore(const DataFolder& folder,
                                          const ApplyRestoreOptions& options) {
  fs::path pending = folder.path / path_from_utf8(RESTORE_PENDING_FOLDER);
  StagedRestoreOutcome outcome;
  if (is_staged(pending)) {
    if (auto sound = check_staged_database(pending / DATABASE_FILE_NAME); !sound) {
      remove_tree_quietly(pending);
      return failed(outcome, sound.error());
    }
  }
  std::optional<CoreError> last_error;
  for (int attempt = 0; attempt < std::max(options.attempts, 1); ++attempt) {
    if (!is_staged(pending)) {
      if (path_exists(pending)) (void)discard_staged_restore(folder, options);
      return outcome;
    }
    if (attempt > 0) {
      if (options.sleep) {
        options.sleep(options.pause);
      } else {
        std::this_thread::sleep_for(options.pause);
      }
    }
    outcome.attempts = attempt + 1;
    Attempt run(folder, options);
    auto kept = run.run();
    if (kept) {
      if (auto discarded = discard_staged_restore(folder, options); !discarded) {
        log_error_context("discard staged restore", discarded.error());
      }
      log_info_owned("Restored staged backup; previous library kept at " + path_to_utf8(*kept));
      outcome.kind = StagedRestoreOutcome::Kind::Applied;
      outcome.kept_folder = *kept;
      return outcome;
    }
    last_error = std::move(kept.error());
    // With part of the library stranded aside, another attempt would spread it over a second
    // folder, and a success would then name only that one.
    if (auto left_aside = run.undo()) return failed(outcome, *last_error, left_aside);
  }
  return failed(outcome, *last_error);
}

Status discard_staged_restore(const DataFolder& folder, const ApplyRestoreOptions& options) {
  fs::path pending = folder.path / path_from_utf8(RESTORE_PENDING_FOLDER);
  // The database first: without it nothing is pending, whatever else stays behind.
  Status removed =
      options.fault ? options.fault(ApplyStep::RemoveStaged, DATABASE_FILE_NAME) : Status{};
  if (removed) removed = remove_tree(pending / DATABASE_FILE_NAME);
  if (!removed) {
    // Held, by a scan or an indexer: the marker keeps every later start from applying it.
    if (!write_file_flushed(pending / path_from_utf8(DISCARDED_RESTORE_MARKER), "")) {
      return removed;
    }
    return {};
  }
  remove_tree_quietly(pending);
  return {};
}

}  // namespace corvanel
