#include "shell/launch_options.h"

#include "util/platform.h"

namespace corvanel::shell {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program path: quotes only toggle, backslashes are kept as they are.
std::size_t read_program(std::wstring_view line, std::wstring& out) {
  std::size_t i = 0;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    wchar_t c = line[i];
    if (c == L'"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      out += c;
    }
  }
  return i;
}

// One later argument from i, which is at its first character; returns the index after it.
std::size_t read_argument(std::wstring_view line, std::size_t i, std::wstring& out) {
  bool quoted = false;
  while (i < line.size()) {
    wchar_t c = line[i];
    if (c == L'\\') {
      std::size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++slashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        // 2n backslashes before a quote give n and the quote acts; 2n+1 give n and a literal one.
        out.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          out += L'"';
          ++i;
        }
      } else {
        out.append(slashes, L'\\');
      }
      continue;
    }
    if (c == L'"') {
      // Inside quotes, a doubled quote is a literal quote and the quoting goes on.
      if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
        out += L'"';
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted && is_blank(c)) break;
    out += c;
    ++i;
  }
  return i;
}

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  std::wstring program;
  std::size_t i = read_program(line, program);
  arguments.push_back(std::move(program));
  while (true) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i >= line.size()) break;
    std::wstring argument;
    i = read_argument(line, i, argument);
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

LaunchOptions parse_launch_arguments(std::span<const std::wstring> arguments) {
  LaunchOptions options;
  bool headless = false;
  bool live = false;
  std::optional<std::filesystem::path> out;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    bool has_next = i + 1 < arguments.size();
    if (argument == L"/selftest" || argument == L"--self-test") {
      options.selftest = true;
    } else if (argument == L"--headless") {
      headless = true;
    } else if (argument == L"--live") {
      live = true;
    } else if (argument == L"--out") {
      if (has_next) {
        out = std::filesystem::path(arguments[++i]);
      } else {
        out.reset();
      }
    } else if (argument == L"--import") {
      if (has_next) options.files.emplace_back(arguments[++i]);
    } else if (argument == L"--apply-restore" || argument.starts_with(L"--")) {
      // Carried by a restarted program, or meant for another version: nothing to do.
    } else {
      options.files.emplace_back(argument);
    }
  }
  // These three only shape a self-test run.
  if (options.selftest) {
    options.headless = headless;
    options.live = live;
    options.out = std::move(out);
  }
  return options;
}

void add_import_on_launch(LaunchOptions& options) {
  auto value = env_text(IMPORT_ON_LAUNCH_ENV);
  if (value && !value->empty()) options.files.push_back(path_from_utf8(*value));
}

bool env_switch_on(std::string_view name) { return env_text(name) == std::optional<std::string>("1"); }

}  // namespace corvanel::shell
