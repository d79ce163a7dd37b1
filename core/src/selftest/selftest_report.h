// Self-test results and the plain-text report built from them: one row per check, grouped in
// the order the checks ran, with a header that describes the installation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

enum class CheckStatus : std::uint8_t { Pass = 0, Fail = 1, Skip = 2, Warn = 3 };

// "PASS", "FAIL", "SKIP", "WARN": four characters each so report lines align.
std::string_view check_status_label(CheckStatus status);

struct SelfTestCheck {
  std::string group;
  std::string name;
  std::string detail;  // may be empty
  double ms = 0;       // 0 when not timed
  CheckStatus status = CheckStatus::Pass;

  static SelfTestCheck make(std::string group, std::string name, CheckStatus status,
                            std::string detail);
  static SelfTestCheck with_text(std::string_view group, std::string_view name,
                                 CheckStatus status, std::string_view detail);
};

// LF line ends; groups are blocks of consecutive rows with the same group text.
std::string build_selftest_report(const std::vector<std::string>& header_lines,
                                  const std::vector<SelfTestCheck>& checks);

// What the header describes; gathered by the caller, which knows the platform.
struct SystemFacts {
  std::string version;             // the program's version
  std::string build_arch = "x64";  // what the program was built for
  std::string executable_path;     // empty when unknown
  std::optional<std::uint64_t> executable_size;
  std::optional<std::string> product_name;     // ProductName
  std::optional<std::string> display_version;  // DisplayVersion
  std::optional<std::string> current_build;    // CurrentBuild
  std::optional<std::uint16_t> native_arch;    // GetNativeSystemInfo's processor architecture
  std::optional<std::string> webview2_version;
  std::string data_folder;
  std::string time;  // log_timestamp_now()
};

// Exactly seven lines: App, Executable, Windows, CPU arch, WebView2, Data, Time.
std::vector<std::string> system_info_lines(const SystemFacts& facts);

// The running program's path, file size and the machine's architecture, where the platform
// tells them; the other facts are left as they are.
void gather_process_facts(SystemFacts& facts);

// "selftest-2025-06-28-14-00-48.log" for the log time stamp "2025-06-28T14:00:48Z".
std::string selftest_log_file_name(std::string_view log_timestamp);

// Writes the report with CRLF line ends into logs_folder (named from the time stamp) and, when
// given, to out. Returns the paths written, the logs copy first; write failures are silent.
std::vector<std::filesystem::path> write_selftest_log(const std::filesystem::path& logs_folder,
                                                      std::string_view report,
                                                      const std::optional<std::filesystem::path>& out,
                                                      std::string_view log_timestamp);

}  // namespace corvanel
