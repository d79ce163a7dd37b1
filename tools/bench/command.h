// Subcommand registry of corvanel-bench: each subcommand file registers itself at start-up.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::bench {

struct Command {
  std::string name;
  std::string usage;  // one line, shown by `corvanel-bench` without arguments
  std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& commands();

struct Registrar {
  explicit Registrar(Command command) { commands().push_back(std::move(command)); }
};

// Reads "--name VALUE" out of args (removing both); returns fallback when absent.
std::string take_option(std::vector<std::string>& args, std::string_view name,
                        std::string fallback = {});

}  // namespace corvanel::bench
