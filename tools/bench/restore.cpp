// corvanel-bench restore --data DIR ARCHIVE: checks and stages the archive, then applies it as
// the next start would, and prints {"keptFolder", "attempts", "seconds"}. The database is not
// opened here: the apply step needs it closed.
#include "upkeep/restore.h"

#include <chrono>
#include <cstdio>

#include "command.h"
#include "upkeep/staged_restore.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

struct NoRelaunch : ProgramLauncher {
  Status start_again(std::span<const std::string>) override { return {}; }
};

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  std::string dir = take_option(args, "--data");
  if (dir.empty() || args.size() != 1) {
    std::fprintf(stderr, "usage: restore --data DIR ARCHIVE\n");
    return 2;
  }
  DataFolder folder{path_from_utf8(dir)};
  auto start = std::chrono::steady_clock::now();
  NoRelaunch launcher;
  if (auto staged = restore_from_backup(folder, path_from_utf8(args.front()), launcher); !staged) {
    std::fprintf(stderr, "%s\n", restore_failure_text(staged.error()).c_str());
    return 1;
  }
  auto outcome = apply_staged_restore(folder);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (outcome.kind != StagedRestoreOutcome::Kind::Applied) {
    std::fprintf(stderr, "%s\n", outcome.message_for_user.c_str());
    return 1;
  }
  json::OrderedValue line;
  line["keptFolder"] = path_to_utf8(outcome.kept_folder);
  line["attempts"] = outcome.attempts;
  line["seconds"] = seconds;
  std::printf("%s\n", json::dump(line).c_str());
  return 0;
}

const Registrar reg{{"restore", "restore --data DIR ARCHIVE", run}};

}  // namespace
}  // namespace corvanel::bench
