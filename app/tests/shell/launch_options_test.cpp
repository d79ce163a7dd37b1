/*
 * These tests follow a launch from the raw command line to the options the program acts on. The
 * line is first split into arguments, these are read into files and self-test switches, and the
 * environment can then add a file or turn a switch on. Arguments and paths stay wide strings
 * throughout, so a name that is not valid Unicode still reaches the file system unchanged.
 */
#include "shell/launch_options.h"

#include <gtest/gtest.h>

#include "util/platform.h"

namespace corvanel::shell {
namespace {

using Args = std::vector<std::wstring>;

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
  struct Case {
    std::wstring line;
    Args expected;
  };
  const Case cases[] = {
      {L"corvanel.exe", {L"corvanel.exe"}},
      {LR"("C:\Program Files\Corvanel\corvanel.exe" a.epub)",
       {LR"(C:\Program Files\Corvanel\corvanel.exe)", L"a.epub"}},
      // The program path knows no escapes: a backslash before its closing quote stays.
      {LR"("C:\dir\"x y)", {LR"(C:\dir\x)", L"y"}},
      {L"p  a\t\tb  ", {L"p", L"a", L"b"}},
      {LR"(p "my books\a b.epub")", {L"p", LR"(my books\a b.epub)"}},
      {LR"(p C:\books\ "x")", {L"p", LR"(C:\books\)", L"x"}},
      {LR"(p a\\"b c")", {L"p", LR"(a\b c)"}},
      {LR"(p a\"b)", {L"p", LR"(a"b)"}},
      {LR"(p a\\\"b)", {L"p", LR"(a\"b)"}},
      {LR"(p "")", {L"p", L""}},
      {LR"(p "a""b" c)", {L"p", LR"(a"b)", L"c"}},
      // A quote left open runs to the end of the line.
      {LR"(p "open ended)", {L"p", L"open ended"}},
      {L"", {L""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_command_line(c.line), c.expected)
        << std::string(c.line.begin(), c.line.end());
  }
}

TEST(SplitCommandLine, KeepsUnpairedSurrogatesSoThePathStillOpens) {
  std::wstring line = L"p a";
  // Half of a surrogate pair on its own, which Windows allows in file names but a strict
  // conversion to UTF-8 can't carry.
  line += static_cast<wchar_t>(0xD800);
  line += L".epub";
  Args args = split_command_line(line);
  ASSERT_EQ(args.size(), 2u);
  // One letter, the surrogate and the five characters of .epub make seven.
  EXPECT_EQ(args[1].size(), 7u);
  EXPECT_EQ(args[1][1], static_cast<wchar_t>(0xD800));
}

std::vector<std::wstring> file_names(const LaunchOptions& options) {
  std::vector<std::wstring> names;
  for (const auto& file : options.files) names.push_back(file.native());
  return names;
}

TEST(LaunchArguments, ReadsEachArgumentWholeAndWithCase) {
  struct Case {
    Args args;
    Args files;
    bool selftest = false;
    bool headless = false;
    bool live = false;
    std::optional<std::wstring> out;
  };
  // A switch that takes a value takes the next argument whatever it looks like, so --out can be a
  // file after --import, and --headless the output path after --out. A last --out with no value
  // leaves the path unset, even when an earlier one gave r1.txt. Unknown arguments starting with
  // two dashes are dropped, while -x and /x count as files.
  const Case cases[] = {
      {{L"--import", L"a.epub", L"b.epub", L"--foo", L"c"}, {L"a.epub", L"b.epub", L"c"}},
      {{L"--Import", L"x"}, {L"x"}},
      {{L"--import", L"--out"}, {L"--out"}},
      {{L"a", L"--import"}, {L"a"}},
      {{L"-x", L"/x", L"", L"--apply-restore", L"--"}, {L"-x", L"/x", L""}},
      {{L"/selftest"}, {}, true},
      {{L"--self-test", L"--headless", L"--live", L"--out", L"r.txt"}, {}, true, true, true, L"r.txt"},
      {{L"/selftest", L"--out", L"--headless"}, {}, true, false, false, L"--headless"},
      {{L"/selftest", L"--out"}, {}, true},
      {{L"/selftest", L"--out", L"r1.txt", L"--out"}, {}, true},
      {{L"/SelfTest"}, {L"/SelfTest"}},
      // Without the self-test these shape nothing: the normal window opens.
      {{L"--headless", L"--live", L"--out", L"r.txt"}, {}},
  };
  for (const Case& c : cases) {
    LaunchOptions options = parse_launch_arguments(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args.size()) + " arguments, first " +
                 std::string(c.args[0].begin(), c.args[0].end()));
    EXPECT_EQ(file_names(options), c.files);
    EXPECT_EQ(options.selftest, c.selftest);
    EXPECT_EQ(options.headless, c.headless);
    EXPECT_EQ(options.live, c.live);
    EXPECT_EQ(options.out ? std::optional(options.out->native()) : std::nullopt, c.out);
  }
}

// Sets a variable for one test and restores it.
class EnvOverride {
 public:
  EnvOverride(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), previous_(env_text(name_)) {
    set_env(name_, value);
  }
  // A variable that was not set before is held as nullopt, which keeps it apart from one set to an
  // empty text.
  ~EnvOverride() { set_env(name_, previous_); }

 private:
  // Must stay above previous_: members are initialised in this order, and previous_ is read using
  // name_.
  std::string name_;
  std::optional<std::string> previous_;
};

TEST(LaunchEnvironment, ImportOnLaunchAddsItsWholeValueAfterTheArguments) {
  struct Case {
    std::optional<std::string> value;
    Args files;
  };
  // The value is one path, neither trimmed nor split: " b.epub" keeps its space and
  // "c.epub;d.epub" stays a single file. An empty value adds nothing, like an unset one.
  const Case cases[] = {
      {std::nullopt, {L"a.epub"}},
      {"", {L"a.epub"}},
      {" b.epub", {L"a.epub", L" b.epub"}},
      {"c.epub;d.epub", {L"a.epub", L"c.epub;d.epub"}},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so the old value is back before the next case.
    EnvOverride env(std::string(IMPORT_ON_LAUNCH_ENV), c.value);
    Args args = {L"a.epub"};
    LaunchOptions options = parse_launch_arguments(args);
    add_import_on_launch(options);
    EXPECT_EQ(file_names(options), c.files) << c.value.value_or("(unset)");
  }
}

TEST(LaunchEnvironment, SwitchesActOnlyOnExactlyOne) {
  // The whole text must be 1, so even " 1" with its leading space leaves the switch off.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"1", true}, {"true", false}, {"yes", false}, {" 1", false},
      {"0", false},
  };
  for (const auto& [value, on] : cases) {
    EnvOverride env(std::string(NO_UPDATE_CHECK_ENV), value);
    EXPECT_EQ(env_switch_on(NO_UPDATE_CHECK_ENV), on) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace corvanel::shell
