#include "util/process.h"

#include <algorithm>
#include <array>

#include "util/platform.h"

namespace corvanel {

namespace {

bool same_env_name(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return std::ranges::equal(a, b, [](char x, char y) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return up(x) == up(y);
  });
#else
  return a == b;
#endif
}

}  // namespace

void ProcessCommand::set_env(std::string name, std::string value) {
  env.emplace_back(std::move(name), std::move(value));
}

void ProcessCommand::remove_env(std::string_view name) {
  env.emplace_back(name, std::nullopt);
}

const std::optional<std::string>* ProcessCommand::env_change(std::string_view name) const {
  for (auto it = env.rbegin(); it != env.rend(); ++it) {
    if (same_env_name(it->first, name)) return &it->second;
  }
  return nullptr;
}

void Pipe::take_waiting(std::string& into, std::size_t limit) {
  std::array<char, 4096> buffer;
  for (std::size_t taken = 0; taken < limit;) {
    auto outcome = read_some(std::span(buffer).first(std::min(buffer.size(), limit - taken)), 0);
    if (outcome.status != Read::Data) return;
    into.append(buffer.data(), outcome.size);
    taken += outcome.size;
  }
}

void Pipe::read_to_end(std::string& into, const std::atomic<bool>& stop, std::size_t keep) {
  constexpr std::size_t MAX_BYTES_AFTER_STOP = 1 << 20;
  // Cut only once twice the kept size has gathered, so each byte is moved about once.
  auto keep_tail = [&](std::size_t above) {
    if (into.size() > above) into.erase(0, into.size() - keep);
  };
  std::size_t cut_above = keep > into.max_size() / 2 ? into.max_size() : keep * 2;
  std::array<char, 4096> buffer;
  while (!stop.load()) {
    auto outcome = read_some(buffer, 50);
    if (outcome.status == Read::Data) {
      into.append(buffer.data(), outcome.size);
      keep_tail(cut_above);
    } else if (outcome.status != Read::Timeout) {
      keep_tail(keep);
      return;
    }
  }
  take_waiting(into, MAX_BYTES_AFTER_STOP);
  keep_tail(keep);
}

ProcessCommand taskkill_command(std::uint32_t pid) {
  ProcessCommand command;
  command.program = system_program_path("taskkill.exe");
  command.working_folder = system_program_folder();
  command.args = {"/PID", std::to_string(pid), "/T", "/F"};
  command.remove_env(OPENROUTER_KEY_ENV);
  return command;
}

Pipe& Pipe::operator=(Pipe&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::exchange(other.native_, -1);
  }
  return *this;
}

std::string quote_windows_arg(std::string_view arg, bool force) {
  bool needs = force || arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
  if (!needs) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and the quote escaped.
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote must not be escaped by trailing backslashes.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args,
                                 bool cmd_script) {
  // A program path cannot hold a quote, and the first token is read up to the next quote.
  std::string line = "\"" + std::string(program) + "\"";
  std::size_t i = 0;
  if (cmd_script) {
    for (; i < args.size(); ++i) {
      bool is_c = args[i] == "/c" || args[i] == "/C";
      line += is_c ? " /s /c" : " " + args[i];
      if (is_c) {
        ++i;
        break;
      }
    }
    // With /s cmd drops the outer quotes and runs the rest as one command line.
    std::string tail;
    for (std::size_t j = i; j < args.size(); ++j) {
      if (!tail.empty()) tail += ' ';
      tail += quote_windows_arg(args[j], j == i);
    }
    line += " \"" + tail + "\"";
    return line;
  }
  for (; i < args.size(); ++i) line += " " + quote_windows_arg(args[i]);
  return line;
}

}  // namespace corvanel
