/*
 * Turns finished check rows and gathered system facts into text, and writes that text to disk. The
 * report is built in memory with bare line feeds, and carriage returns are added only when it is
 * written, so the same string can be used elsewhere. Missing facts become placeholder words or
 * blanks instead of errors, which keeps the header's shape constant. Nothing here runs a check or
 * reads the platform.
 */
#include "selftest/selftest_report.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "util/data_folder.h"
#include "util/platform.h"

namespace corvanel {

std::string_view check_status_label(CheckStatus status) {
  switch (status) {
    case CheckStatus::Pass: return "PASS";
    case CheckStatus::Fail: return "FAIL";
    case CheckStatus::Skip: return "SKIP";
    case CheckStatus::Warn: return "WARN";
  }
  // Reached only by a value outside the enum, which is shown as a failure.
  return "FAIL";
}

SelfTestCheck SelfTestCheck::make(std::string group, std::string name, CheckStatus status,
                                  std::string detail) {
  // The braces follow the struct's field order, which puts detail before the time and the status
  // last, unlike the parameters. The time starts at 0 and callers that measure set it afterwards.
  return SelfTestCheck{std::move(group), std::move(name), std::move(detail), 0, status};
}

SelfTestCheck SelfTestCheck::with_text(std::string_view group, std::string_view name,
                                       CheckStatus status, std::string_view detail) {
  return make(std::string(group), std::string(name), status, std::string(detail));
}

std::string build_selftest_report(const std::vector<std::string>& header_lines,
                                  const std::vector<SelfTestCheck>& checks) {
  constexpr std::string_view TITLE = "Corvanel self-test";
  std::string out;
  out += TITLE;
  out += '\n';
  // The underline takes its length from the title, so the two stay equally wide.
  out.append(TITLE.size(), '=');
  out += '\n';
  for (const auto& line : header_lines) {
    out += line;
    out += '\n';
  }
  out += '\n';
  std::string_view previous_group;
  int counts[4] = {0, 0, 0, 0};
  for (const auto& check : checks) {
    // Only the row just before is compared, so a group that returns after another one gets a
    // second heading.
    if (check.group != previous_group) out += fmt::format("\n[{}]\n", check.group);
    previous_group = check.group;
    out += fmt::format("  {}  {}", check_status_label(check.status), check.name);
    // Untimed and sub-millisecond rows show no time. Rounding first sends halves away from zero:
    // 2.5 prints as 3 ms, where the format alone would print 2.
    if (check.ms >= 1.0) out += fmt::format(" ({:.0f} ms)", std::round(check.ms));
    if (!check.detail.empty()) out += fmt::format(" \xE2\x80\x94 {}", check.detail);
    out += '\n';
    // The status value is the index, so the enum's order must match the order of the totals below.
    // The mask keeps the index inside the four slots.
    ++counts[static_cast<int>(check.status) & 3];
  }
  out += fmt::format("\nResult: {} passed, {} failed, {} skipped, {} warnings\n", counts[0],
                     counts[1], counts[2], counts[3]);
  return out;
}

namespace {

// Decimal digits with an optional leading "+", within 32 bits unsigned.
std::optional<std::uint32_t> whole_build_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return {};
  std::uint32_t value = 0;
  // The parse takes no spaces or signs and reports overflow as an error. The end test rejects
  // trailing text, so "22631a" gives nothing.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // isn't replaced again. The searched text must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string arch_name(std::optional<std::uint16_t> arch) {
  if (!arch) return "arch 65535";
  switch (*arch) {
    case 0: return "x86";
    case 9: return "x64";
    case 12: return "ARM64";
    default: return fmt::format("arch {}", *arch);
  }
}

}  // namespace

std::vector<std::string> system_info_lines(const SystemFacts& facts) {
  std::string product = facts.product_name.value_or("Windows");
  std::string build = facts.current_build.value_or("");
  // Windows 11 still stores "Windows 10" in its product name, and its builds start at 22000.
  // "Windows 10 Pro" with build 22631 becomes "Windows 11 Pro", while build 19045 or an unreadable
  // build leaves the name alone.
  if (auto number = whole_build_number(build); number && *number >= 22000) {
    product = replace_all(std::move(product), "Windows 10", "Windows 11");
  }
  // Bytes to units of 1024 x 1024: 5242880 prints as 5.0 MB, and an unknown size as 0.0 MB.
  double size_mb = static_cast<double>(facts.executable_size.value_or(0)) / 1048576.0;
  return {
      fmt::format("App:        Corvanel {} ({} build)", facts.version, facts.build_arch),
      fmt::format("Executable: {} ({:.1f} MB)", facts.executable_path, size_mb),
      fmt::format("Windows:    {} {} (build {})", product, facts.display_version.value_or(""),
                  build),
      fmt::format("CPU arch:   {}", arch_name(facts.native_arch)),
      fmt::format("WebView2:   {}", facts.webview2_version.value_or("NOT INSTALLED")),
      fmt::format("Data:       {}", facts.data_folder),
      fmt::format("Time:       {}", facts.time),
  };
}

std::string selftest_log_file_name(std::string_view log_timestamp) {
  std::string stamp(log_timestamp);
  for (char& c : stamp) {
    // Windows file names can't hold a colon. The date's own hyphens stay, so the names sort by
    // time.
    if (c == ':' || c == 'T') c = '-';
  }
  while (!stamp.empty() && stamp.back() == 'Z') stamp.pop_back();
  return fmt::format("selftest-{}.log", stamp);
}

std::vector<std::filesystem::path> write_selftest_log(
    const std::filesystem::path& logs_folder, std::string_view report,
    const std::optional<std::filesystem::path>& out, std::string_view log_timestamp) {
  std::string content;
  // The extra room is only an estimate of one line end per 32 bytes; the string still grows if
  // there are more.
  content.reserve(report.size() + report.size() / 32);
  for (char c : report) {
    // Expects bare line feeds: a report that already had CRLF would end up with two carriage
    // returns.
    if (c == '\n') content += '\r';
    content += c;
  }
  std::vector<std::filesystem::path> written;
  auto log_path = logs_folder / path_from_utf8(selftest_log_file_name(log_timestamp));
  // --out names a file of the user's, and a run in the same second finds the earlier log: either
  // is replaced only once the new report is on the disk.
  if (write_file_atomically(log_path, content)) written.push_back(log_path);
  // Tried even when the log could not be written, so one bad folder doesn't cost both copies.
  if (out && write_file_atomically(*out, content)) written.push_back(*out);
  return written;
}

}  // namespace corvanel
