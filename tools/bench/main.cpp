/*
 * Keeps one list of commands for the whole program and passes the words after argv[1] to the entry
 * with that name, whose result becomes the exit code. A missing or unknown name prints the sorted
 * list to stderr and gives 2. Commands pull their own options out of the argument list with a
 * shared helper.
 */
#include <algorithm>
#include <cstdio>

#include "command.h"

namespace corvanel::bench {

// The list is created on the first call, so it is ready even for static objects in other files
// that use it before main.
std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}

std::string take_option(std::vector<std::string>& args, std::string_view name,
                        std::string fallback) {
  // Only a name followed by another word matches; as the last word it stays in args. Name and
  // value are both erased, so what remains is what the command has not yet consumed.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) {
      std::string value = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      return value;
    }
  }
  return fallback;
}

}  // namespace corvanel::bench

namespace {

int print_usage() {
  auto& all = corvanel::bench::commands();
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::fputs("usage: corvanel-bench COMMAND [ARGS...]\n\ncommands:\n", stderr);
  if (all.empty()) std::fputs("  (none yet)\n", stderr);
  for (const auto& command : all) std::fprintf(stderr, "  %s\n", command.usage.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return print_usage();
  std::string name = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  for (const auto& command : corvanel::bench::commands()) {
    if (command.name == name) return command.run(args);
  }
  std::fprintf(stderr, "unknown command: %s\n", name.c_str());
  return print_usage();
}
