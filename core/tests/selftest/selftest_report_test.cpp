/*
 * Pins the exact text of the self-test report, its system information lines and the log copies
 * written to disk. A report is the title, the caller's header lines, the rows in their given order
 * with a heading at each change of group, and the totals. The system lines are tested by position,
 * so their order matters as much as their wording. The log test writes real files and swaps in a
 * process-wide write failure hook, which it must put back before it ends.
 */
#include "selftest/selftest_report.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

using testing::TempDir;

// The factory takes no duration, so it is set afterwards. The default of 0 leaves the time out of
// the printed row.
SelfTestCheck row(std::string group, std::string name, CheckStatus status, std::string detail = {},
                  double ms = 0) {
  auto check = SelfTestCheck::make(std::move(group), std::move(name), status, std::move(detail));
  check.ms = ms;
  return check;
}

TEST(SelfTestReport, EmptyListHasTitleHeaderAndZeroTotals) {
  std::vector<std::string> header = {"h1", "h2", "h3", "h4", "h5", "h6", "h7"};
  // The blank line after the header and the one before the totals are both written even without
  // rows, which gives two in succession here.
  EXPECT_EQ(build_selftest_report(header, {}),
            "Corvanel self-test\n==================\nh1\nh2\nh3\nh4\nh5\nh6\nh7\n\n\n"
            "Result: 0 passed, 0 failed, 0 skipped, 0 warnings\n");
}

TEST(SelfTestReport, GroupsOpenABlockWheneverTheGroupChanges) {
  // Durations are rounded to whole milliseconds: 12.6 prints as 13 ms, while 0.4 prints no time at
  // all. An empty detail drops the dash as well, and a line break inside a detail goes out as it
  // is, without indentation.
  std::vector<SelfTestCheck> checks = {
      row("A", "one", CheckStatus::Pass, "ok", 0.4),
      row("A", "two", CheckStatus::Fail, "", 1.0),
      row("B", "three", CheckStatus::Skip, "line\nbreak", 12.6),
      row("A", "four", CheckStatus::Warn, "w"),
  };
  // The second A block gets its own heading: rows are not sorted or merged by group, so the report
  // keeps the order in which the checks ran.
  EXPECT_EQ(build_selftest_report({"head"}, checks),
            "Corvanel self-test\n==================\nhead\n\n"
            "\n[A]\n  PASS  one \xE2\x80\x94 ok\n  FAIL  two (1 ms)\n"
            "\n[B]\n  SKIP  three (13 ms) \xE2\x80\x94 line\nbreak\n"
            "\n[A]\n  WARN  four \xE2\x80\x94 w\n"
            "\nResult: 1 passed, 1 failed, 1 skipped, 1 warnings\n");
}

TEST(SelfTestReport, AFirstCheckWithoutGroupGetsNoGroupHeader) {
  // An empty group name on the first row doesn't count as a change of group, so no empty brackets
  // are printed.
  auto report = build_selftest_report({}, {row("", "bare", CheckStatus::Pass)});
  EXPECT_EQ(report,
            "Corvanel self-test\n==================\n\n  PASS  bare\n"
            "\nResult: 1 passed, 0 failed, 0 skipped, 0 warnings\n");
}

TEST(SelfTestReport, SystemInfoLines) {
  SystemFacts facts;
  facts.version = "1.1.2";
  facts.executable_path = "C:\\Program Files\\Corvanel\\Corvanel.exe";
  // One MB is 1048576 bytes here, so three of them plus 524288 print as 3.5 MB.
  facts.executable_size = 3 * 1048576 + 524288;
  // The product name still says Windows 10, but build 22631 is at or above 22000, so the line is
  // expected to say Windows 11.
  facts.product_name = "Windows 10 Home";
  facts.display_version = "23H2";
  facts.current_build = "22631";
  facts.native_arch = 9;
  facts.webview2_version = "120.0.2210.91";
  facts.data_folder = "C:\\Users\\a\\AppData\\Roaming\\Corvanel";
  facts.time = "2025-06-28T14:00:48Z";
  EXPECT_EQ(system_info_lines(facts),
            (std::vector<std::string>{
                "App:        Corvanel 1.1.2 (x64 build)",
                "Executable: C:\\Program Files\\Corvanel\\Corvanel.exe (3.5 MB)",
                "Windows:    Windows 11 Home 23H2 (build 22631)",
                "CPU arch:   x64",
                "WebView2:   120.0.2210.91",
                "Data:       C:\\Users\\a\\AppData\\Roaming\\Corvanel",
                "Time:       2025-06-28T14:00:48Z",
            }));
}

TEST(SelfTestReport, WindowsLineRenamesOnlyFromBuild22000) {
  struct Case {
    std::optional<std::string> build;
    const char* expected;
  };
  // The build must parse as a number in full before it is compared with 22000. A leading plus is
  // accepted, a trailing letter spoils it, and 99999999999 is too large for 32 bits and counts as
  // no number. Where parsing fails, the name stays Windows 10 and the build text is still shown as
  // given.
  const Case cases[] = {
      {"22000", "Windows:    Windows 11 Pro 21H2 (build 22000)"},
      {"+22000", "Windows:    Windows 11 Pro 21H2 (build +22000)"},
      {"21999", "Windows:    Windows 10 Pro 21H2 (build 21999)"},
      {"22000a", "Windows:    Windows 10 Pro 21H2 (build 22000a)"},
      {"99999999999", "Windows:    Windows 10 Pro 21H2 (build 99999999999)"},
      {std::nullopt, "Windows:    Windows 10 Pro 21H2 (build )"},
  };
  for (const auto& c : cases) {
    SystemFacts facts;
    facts.product_name = "Windows 10 Pro";
    facts.display_version = "21H2";
    facts.current_build = c.build;
    EXPECT_EQ(system_info_lines(facts)[2], c.expected) << c.build.value_or("none");
  }
}

TEST(SelfTestReport, FallbacksForMissingFacts) {
  // Missing facts leave gaps in their lines but don't remove lines, so the positions used below
  // hold for an empty record too. Only WebView2 gets words for being absent.
  auto lines = system_info_lines(SystemFacts{});
  EXPECT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], "Executable:  (0.0 MB)");
  EXPECT_EQ(lines[2], "Windows:    Windows  (build )");
  EXPECT_EQ(lines[4], "WebView2:   NOT INSTALLED");
  SystemFacts arm;
  arm.native_arch = 12;
  EXPECT_EQ(system_info_lines(arm)[3], "CPU arch:   ARM64");
  // An architecture number without a name of its own is printed as the number, so an unexpected
  // machine can still be recognised in a report.
  arm.native_arch = 5;
  EXPECT_EQ(system_info_lines(arm)[3], "CPU arch:   arch 5");
}

TEST(SelfTestReport, LogCopiesUseCrlfAndOnlyWrittenPathsAreListed) {
  TempDir dir;
  auto logs = dir.path() / "logs";
  std::filesystem::create_directories(logs);
  auto out = dir.path() / "report.txt";
  // The name comes from the UTC time with its separators turned into dashes, because Windows
  // allows no colons in file names. It is exact to the second, so two runs within one second share
  // a name.
  EXPECT_EQ(selftest_log_file_name("2025-06-28T14:00:48Z"), "selftest-2025-06-28-14-00-48.log");

  auto written = write_selftest_log(logs, "a\nb\n", out, "2025-06-28T14:00:48Z");
  ASSERT_EQ(written.size(), 2u);
  // The copy in the log folder is listed first and the requested one second.
  EXPECT_EQ(written[0], logs / "selftest-2025-06-28-14-00-48.log");
  EXPECT_EQ(written[1], out);
  EXPECT_EQ(read_file(written[0]).value(), "a\r\nb\r\n");
  EXPECT_EQ(read_file(out).value(), "a\r\nb\r\n");

  // The same second replaces the earlier copy; an unwritable out is left out silently.
  written = write_selftest_log(logs, "c\n", dir.path() / "missing" / "x.txt", "2025-06-28T14:00:48Z");
  // The folder "missing" doesn't exist and isn't created for the caller, so just the log copy is
  // listed.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(read_file(written[0]).value(), "c\r\n");

  // A write that fails on its way to the disk leaves both earlier files whole and unlisted.
  WriteFailureHook previous = set_write_failure_hook([](WriteStep) { return 28; });
  written = write_selftest_log(logs, "d\n", out, "2025-06-28T14:00:48Z");
  // Put back before the checks: the hook fails each write step in the whole process, so leaving it
  // set would break later tests.
  set_write_failure_hook(previous);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(read_file(out).value(), "a\r\nb\r\n");
  EXPECT_EQ(read_file(logs / "selftest-2025-06-28-14-00-48.log").value(), "c\r\n");
  // An exact listing also shows that the failed write left no temporary file beside the log.
  EXPECT_EQ(testing::entry_names(logs),
            std::vector<std::string>{"selftest-2025-06-28-14-00-48.log"});
}

}  // namespace
}  // namespace corvanel
