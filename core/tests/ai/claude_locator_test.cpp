/*
 * Checks how the command-line tool is looked up and how the file found is classified, mostly
 * against an in-memory system, so the machine's own PATH and disk have no say. A test fills a
 * FakeSystem with variables, file texts and an optional answer from where, then hands it to
 * locate_claude_cli through found(), or to resolve_claude_cli or detect_claude_cli directly.
 * Expected paths are built by at() and results are normalized before comparing, so the same tables
 * serve Windows and Linux. Later tests use the real environment, real files or real child
 * processes and change variables through ScopedEnv.
 */
#include "ai/claude_locator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "ai/claude_search_path.h"
#include "ai/fake_claude_support.h"
#include "ai/worker_thread.h"
#include "test_support.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// A root that is absolute on both builds.
#ifdef _WIN32
const std::string ROOT = "C:\\fake";
// Kept as a string so that it can be joined with + to other text; at() takes its first character.
const std::string S = "\\";
#else
const std::string ROOT = "/fake";
const std::string S = "/";
#endif
const char SEP = PATH_LIST_SEPARATOR;

// Builds the absolute, platform-style text that FakeSystem uses as a key: "p1/claude.exe" becomes
// C:\fake\p1\claude.exe on Windows and /fake/p1/claude.exe on Linux. Lookups compare whole texts,
// so a key written with the wrong separator would not match.
std::string at(const std::string& relative) {
  std::string out = ROOT + S + relative;
  for (auto& c : out) {
    if (c == '/') c = S[0];
  }
  return out;
}

// Answers the locator's questions from plain containers. Names and paths match by exact text,
// upper and lower case included, even on Windows.
class FakeSystem final : public LocatorSystem {
 public:
  std::map<std::string, std::string> vars;
  std::set<std::string> folders;
  std::map<std::string, std::string> files;  // path text -> content
  // No value stands for a where command that gave no answer, which is also the state of a test
  // that does not set it.
  std::optional<std::string> where_output;
  std::optional<std::string> cwd;
  // Mutable because where_claude() is const; lets a test prove that the search ended before this
  // last resort.
  mutable int where_runs = 0;

  // Returns the object so that calls can be chained. A file with empty text still exists for
  // is_file(); the text matters where a shim is read.
  FakeSystem& file(const std::string& relative, std::string content = "") {
    files[at(relative)] = std::move(content);
    return *this;
  }
  // Keeps a variable that is set but empty apart from one that is not set. Tests rely on this: an
  // empty override or an empty USERPROFILE must reach the locator as "", not as absent.
  std::optional<std::string> env(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  // Normalizes the path asked for, so a spelling with "./" or doubled separators still meets the
  // plain key.
  bool is_file(const fs::path& path) const override {
    return files.contains(path_to_utf8(path.lexically_normal()));
  }
  std::optional<std::string> read_text(const fs::path& path) const override {
    auto it = files.find(path_to_utf8(path.lexically_normal()));
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> where_claude() const override {
    ++where_runs;
    return where_output;
  }
  std::optional<fs::path> working_folder() const override {
    if (!cwd) return std::nullopt;
    return path_from_utf8(*cwd);
  }
};

// Normalizes the result so that it can be compared with text from at(), whatever way the locator
// joined its parts. No value means that nothing usable was found.
std::optional<std::string> found(const FakeSystem& system,
                                 const std::optional<std::string>& cli_path = std::nullopt) {
  auto path = locate_claude_cli(cli_path, system);
  if (!path) return std::nullopt;
  return path_to_utf8(path->lexically_normal());
}

// A runnable file lies on PATH the whole time, so each empty result shows that a set but unusable
// override does not fall through to the search.
TEST(ClaudeLocator, OverrideDecidesAlone) {
  FakeSystem system;
  system.file("path/claude.exe").file("tool.ps1").file("dir.exe");
  system.vars["PATH"] = at("path");
  system.folders.insert(at("folder"));

  system.vars["CORVANEL_CLAUDE_CLI"] = "none";
  EXPECT_EQ(found(system), std::nullopt);
  system.vars["CORVANEL_CLAUDE_CLI"] = " none";
  EXPECT_EQ(found(system), std::nullopt) << "taken as a path, which is not runnable";
  system.vars["CORVANEL_CLAUDE_CLI"] = at("missing.exe");
  EXPECT_EQ(found(system), std::nullopt);
  system.vars["CORVANEL_CLAUDE_CLI"] = at("tool.ps1");
  EXPECT_EQ(found(system), std::nullopt);
  system.vars["CORVANEL_CLAUDE_CLI"] = at("dir.exe");
  EXPECT_EQ(found(system), at("dir.exe"));
  system.vars["CORVANEL_CLAUDE_CLI"] = "";
  EXPECT_EQ(found(system), at("path/claude.exe")) << "an empty override searches normally";
  // Covers the last case too: the PATH hit ends the search before where is asked.
  EXPECT_EQ(system.where_runs, 0);
}

// Each row offers the candidates of one ranking question and names the winner. No row sets an
// answer from where, so a result can come only from the configured path, the known folders or
// PATH.
TEST(ClaudeLocator, Precedence) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::map<std::string, std::string> vars;
    std::optional<std::string> cli_path;
    std::optional<std::string> expected;
  };
  const std::string path_value = at("p1") + SEP + at("p2");
  // The first row shows the steps for a configured path: surrounding blanks are removed, the
  // missing extension is noticed, and .exe is tried before .cmd. On PATH the folder order comes
  // first and the extension order applies inside one folder, so p1/claude.bat beats p2/claude.exe.
  // In the last row the semicolon is the list separator on Windows, and the quotes keep that entry
  // whole.
  const std::vector<Case> cases = {
      {"configured without extension prefers exe", {"tools/claude.exe", "tools/claude.cmd"}, {},
       "  " + at("tools/claude") + " ", at("tools/claude.exe")},
      {"configured without extension falls to cmd", {"tools/claude.cmd"}, {}, at("tools/claude"),
       at("tools/claude.cmd")},
      {"configured blank is skipped", {"p1/claude.exe"}, {{"PATH", path_value}}, "   ",
       at("p1/claude.exe")},
      {"configured other extension is skipped", {"tools/claude.txt", "p1/claude.exe"},
       {{"PATH", path_value}}, at("tools/claude.txt"), at("p1/claude.exe")},
      {"home local bin beats PATH", {"home/.local/bin/claude.exe", "p1/claude.exe"},
       {{"USERPROFILE", at("home")}, {"PATH", path_value}}, std::nullopt,
       at("home/.local/bin/claude.exe")},
      {"HOME when USERPROFILE is empty", {"h2/.claude/local/claude.cmd"},
       {{"USERPROFILE", ""}, {"HOME", at("h2")}}, std::nullopt, at("h2/.claude/local/claude.cmd")},
      {"npm shim beats exe on PATH", {"appdata/npm/claude.cmd", "p1/claude.exe"},
       {{"APPDATA", at("appdata")}, {"PATH", path_value}}, std::nullopt,
       at("appdata/npm/claude.cmd")},
      {"local programs", {"local/Programs/claude/claude.exe"}, {{"LOCALAPPDATA", at("local")}},
       std::nullopt, at("local/Programs/claude/claude.exe")},
      {"exe over cmd over bat in one folder", {"p2/claude.bat", "p2/claude.cmd", "p2/claude.exe"},
       {{"PATH", path_value}}, std::nullopt, at("p2/claude.exe")},
      {"cmd over bat", {"p2/claude.bat", "p2/claude.cmd"}, {{"PATH", path_value}}, std::nullopt,
       at("p2/claude.cmd")},
      {"earlier folder wins whatever the file", {"p1/claude.bat", "p2/claude.exe"},
       {{"PATH", path_value}}, std::nullopt, at("p1/claude.bat")},
      {"quoted PATH entry with separator", {"a;b/claude.exe"},
       {{"PATH", "\"" + at("a;b") + "\""}}, std::nullopt, at("a;b/claude.exe")},
  };
  for (const auto& c : cases) {
    // A new system for each row, so files and variables of one row cannot decide the next.
    FakeSystem system;
    for (const auto& f : c.files) system.file(f);
    system.vars = c.vars;
    EXPECT_EQ(found(system, c.cli_path), c.expected) << c.name;
  }
}

// An empty or relative PATH entry names the current folder, which must never be searched.
TEST(ClaudeLocator, SkipsEmptyAndRelativePathEntries) {
  FakeSystem system;
  // These files exist for the fake, so only the rule against relative folders can reject them. A
  // lookup of ./claude.exe normalizes to this bare key.
  system.files["claude.exe"] = "";
  system.files[path_to_utf8(fs::path("rel") / "claude.exe")] = "";
  system.files[path_to_utf8(fs::path(".") / "claude.exe")] = "";
  // Yields three entries: an empty one before the first separator, then "rel" and ".". The
  // separator is made a string first because adding a char to a literal would move a pointer
  // instead of joining text.
  system.vars["PATH"] = std::string(1, SEP) + "rel" + SEP + ".";
  EXPECT_EQ(found(system), std::nullopt);
  EXPECT_EQ(found(system, "claude"), std::nullopt) << "a configured bare name";
  EXPECT_EQ(found(system, path_to_utf8(fs::path("rel") / "claude.exe")), std::nullopt);
}

// A claude.exe lying beside a double-clicked EPUB must never be what where finds for us.
TEST(ClaudeLocator, WhereNeverTakesTheWorkingFolder) {
  FakeSystem system;
  system.cwd = at("Downloads");
  system.file("Downloads/claude.exe").file("Downloads/claude.cmd").file("tools/claude.cmd");
  system.files["claude.exe"] = "";
  // Windows' where looks in its current folder before PATH, so these hits come first in the
  // output.
  const std::string in_cwd = at("Downloads/claude.exe") + "\r\n" + at("Downloads/claude.cmd");
  // All the listed files exist, and the .exe hits would outrank the .cmd if they counted. The .cmd
  // wins only because the working folder's files and the bare relative name are dropped first.
  system.where_output = in_cwd + "\r\nclaude.exe\r\n" + at("tools/claude.cmd") + "\r\n";
  EXPECT_EQ(found(system), at("tools/claude.cmd")) << "an absolute PATH folder is still found";
  // The "./" spelling names the same folder with different text, so the folders have to be
  // compared after normalizing.
  system.where_output = in_cwd + "\r\n" + at("Downloads/./claude.exe") + "\r\nclaude.exe\r\n";
  EXPECT_EQ(found(system), std::nullopt);

  // The helper is named by its full path and started in the system folder, so neither the search
  // for where.exe nor the search it makes itself begins in the folder the application was opened
  // from.
  ProcessCommand where = where_claude_command();
  EXPECT_EQ(where.program, system_program_path("where.exe"));
  EXPECT_EQ(where.working_folder, system_program_folder());
  EXPECT_TRUE(system_program_folder().is_absolute());
  // The command is only built here, not run, so 42 need not be a real process.
  ProcessCommand taskkill = taskkill_command(42);
  EXPECT_EQ(taskkill.program, system_program_path("taskkill.exe"));
  EXPECT_EQ(taskkill.working_folder, system_program_folder());
}

TEST(ClaudeLocator, WhereOutputPrefersExe) {
  FakeSystem system;
  system.file("a/claude").file("b/claude.cmd").file("c/claude.exe");
  // The lines hold a file without an extension, a blank line, a padded .cmd and an .exe in last
  // place. Blank lines and padding must be tolerated, and the extension outranks the position in
  // the list.
  system.where_output = at("a/claude") + "\r\n\r\n  " + at("b/claude.cmd") + "  \r\n" +
                        at("c/claude.exe") + "\r\n";
  EXPECT_EQ(found(system), at("c/claude.exe"));
  system.where_output = at("a/claude") + "\r\n" + at("b/claude.cmd") + "\r\n";
  EXPECT_EQ(found(system), at("b/claude.cmd"));
  // A file without an extension is not runnable for the locator, even as the only hit.
  system.where_output = at("a/claude") + "\n";
  EXPECT_EQ(found(system), std::nullopt);
  system.where_output = std::nullopt;  // could not run or ran out of time
  EXPECT_EQ(found(system), std::nullopt);
}

TEST(ClaudeLocator, ShimClassification) {
  // Mimics the batch file npm writes. It names its own folder both as %~dp0 and as %dp0%, and
  // mentions node.exe before the script, so taking the first reference would pick the wrong file.
  const std::string npm_shim =
      "@ECHO off\r\nIF EXIST \"%~dp0\\node.exe\" (\r\n  SET \"_prog=%~dp0\\node.exe\"\r\n)\r\n"
      "\"%_prog%\" \"%dp0%\\node_modules\\@anthropic-ai\\claude-code\\cli.js\" %*\r\n";
  auto run = [&](const std::string& shim, const std::vector<std::string>& files,
                 const std::map<std::string, std::string>& vars) {
    FakeSystem system;
    system.file("npm/claude.cmd", shim);
    for (const auto& f : files) system.file(f);
    system.vars = vars;
    // With APPDATA at the root, the npm folder below it is where the shim was just placed. It must
    // be set after vars is replaced, or the assignment would drop it.
    system.vars["APPDATA"] = ROOT;
    return resolve_claude_cli(std::nullopt, system);
  };
  const std::string cli = at("npm/node_modules/@anthropic-ai/claude-code/cli.js");

  // The next three cases move node.exe from beside the shim to a PATH folder and then to nodejs
  // below ProgramFiles. Each place must do when the others have none.
  auto node = run(npm_shim, {"npm/node_modules/@anthropic-ai/claude-code/cli.js", "npm/node.exe"}, {});
  ASSERT_TRUE(node);
  auto* n = std::get_if<ClaudeCliCommand::Node>(&node->kind);
  ASSERT_TRUE(n) << "the node.exe reference is skipped";
  EXPECT_EQ(path_to_utf8(n->node.lexically_normal()), at("npm/node.exe"));
  EXPECT_EQ(path_to_utf8(n->script.lexically_normal()), cli);

  auto via_path = run(npm_shim, {"npm/node_modules/@anthropic-ai/claude-code/cli.js", "nodejs/node.exe"},
                      {{"PATH", at("nodejs")}});
  ASSERT_TRUE(via_path);
  n = std::get_if<ClaudeCliCommand::Node>(&via_path->kind);
  ASSERT_TRUE(n);
  EXPECT_EQ(path_to_utf8(n->node.lexically_normal()), at("nodejs/node.exe"));

  auto program_files = run(npm_shim, {"npm/node_modules/@anthropic-ai/claude-code/cli.js", "pf/nodejs/node.exe"},
                           {{"ProgramFiles", at("pf")}});
  ASSERT_TRUE(program_files);
  EXPECT_TRUE(std::holds_alternative<ClaudeCliCommand::Node>(program_files->kind));

  // Node and script are needed together. If either is missing the result stays a plain Shim, which
  // build_claude_command refuses unless it is told to go through cmd.exe.
  auto no_node = run(npm_shim, {"npm/node_modules/@anthropic-ai/claude-code/cli.js"}, {});
  ASSERT_TRUE(no_node);
  EXPECT_TRUE(std::holds_alternative<ClaudeCliCommand::Shim>(no_node->kind));

  auto missing_script = run(npm_shim, {"npm/node.exe"}, {});
  ASSERT_TRUE(missing_script);
  EXPECT_TRUE(std::holds_alternative<ClaudeCliCommand::Shim>(missing_script->kind));

  // Mixes upper and lower case and both slashes. The variable and the extension match in any case,
  // yet the file name keeps its spelling, because the fake would not find claude.exe under the key
  // claude.EXE.
  auto exe = run("\"%~DP0\\bin/claude.EXE\" %*", {"npm/bin/claude.EXE"}, {});
  ASSERT_TRUE(exe);
  auto* shim_exe = std::get_if<ClaudeCliCommand::ShimExe>(&exe->kind);
  ASSERT_TRUE(shim_exe);
  EXPECT_EQ(path_to_utf8(shim_exe->target.lexically_normal()), at("npm/bin/claude.EXE"));
  // The path still names the shim that was found; only the target names the program to start.
  EXPECT_EQ(path_to_utf8(exe->path.lexically_normal()), at("npm/claude.cmd"));

  // Of the two scripts named, the last one is taken, and .mjs counts as a script. The backslashes
  // have to become folder separators on Linux too, where they are otherwise ordinary characters in
  // a name.
  auto last_wins = run("\"%~dp0\\a.js\" \"%~dp0\\b\\c.mjs\"", {"npm/b/c.mjs", "npm/node.exe"}, {});
  ASSERT_TRUE(last_wins);
  n = std::get_if<ClaudeCliCommand::Node>(&last_wins->kind);
  ASSERT_TRUE(n);
  EXPECT_EQ(path_to_utf8(n->script.lexically_normal()), at("npm/b/c.mjs"));

  // The bytes 0xFF and 0xFE cannot occur in UTF-8, so the reference to x.js behind them is not
  // used.
  auto not_utf8 = run("\xff\xfe\"%~dp0\\x.js\"",
                      {"npm/node_modules/@anthropic-ai/claude-code/cli.js", "npm/node.exe"}, {});
  ASSERT_TRUE(not_utf8);
  n = std::get_if<ClaudeCliCommand::Node>(&not_utf8->kind);
  ASSERT_TRUE(n) << "an unreadable shim falls back to the package's cli.js";
  EXPECT_EQ(path_to_utf8(n->script.lexically_normal()), cli);
}

// Detection returns its answer and also stores it in a value shared by the whole process. Running
// it twice shows that a later miss replaces an earlier hit.
TEST(ClaudeLocator, PresenceFollowsDetection) {
  FakeSystem system;
  system.file("x/claude.exe");
  system.vars["CORVANEL_CLAUDE_CLI"] = at("x/claude.exe");
  EXPECT_TRUE(detect_claude_cli(std::nullopt, system));
  EXPECT_EQ(CLAUDE_CLI_PRESENCE.load(), CLAUDE_PRESENCE_FOUND);
  system.vars["CORVANEL_CLAUDE_CLI"] = "none";
  EXPECT_FALSE(detect_claude_cli(std::nullopt, system));
  EXPECT_EQ(CLAUDE_CLI_PRESENCE.load(), CLAUDE_PRESENCE_MISSING);
}

// The real environment and file system: the override reaches the fake tool.
TEST(ClaudeLocator, OverrideFindsRealFile) {
  testing::TempDir dir("corvanel-locator");
#ifdef _WIN32
  fs::path tool = testing::fake_claude_path();
#else
  // Linux programs carry no extension, and only runnable extensions count.
  fs::path tool = dir / "claude.exe";
  fs::create_symlink(testing::fake_claude_path(), tool);
#endif
  testing::ScopedEnv env;
  env.set("CORVANEL_CLAUDE_CLI", path_to_utf8(tool));
  auto command = resolve_claude_cli(std::nullopt);
  ASSERT_TRUE(command);
  // The path comes back as it was given: on Linux that is the link, not the program it points to.
  EXPECT_EQ(command->path, tool);
  EXPECT_TRUE(std::holds_alternative<ClaudeCliCommand::Exe>(command->kind));
  env.set("CORVANEL_CLAUDE_CLI", path_to_utf8(dir.path()));
  EXPECT_FALSE(resolve_claude_cli(std::nullopt)) << "a folder is not runnable";
}

// A reader thread that cannot start ends the run as any failed run ends: an error, and the command
// not left running behind it.
TEST(ClaudeLocator, TimedRunWhoseReaderCannotStartFailsAndEndsTheCommand) {
  // The refusal is global, and a failed ASSERT leaves the test early. Lifting it in a destructor
  // keeps it from reaching later tests.
  struct AllowThreads {
    ~AllowThreads() { refuse_worker_thread_for_tests(std::nullopt); }
  } allow;
  testing::ScopedEnv env;
  // The child writes a line and then sleeps for 20 s, so it is surely still alive when the reader
  // fails.
  env.unset("FAKE_CLAUDE_SCRIPT_FILE").set("FAKE_CLAUDE_SCRIPT", "out partial\nsleep 20000");
  for (const char* reader : {"cmd-stdout", "cmd-stderr"}) {
    SCOPED_TRACE(reader);
    refuse_worker_thread_for_tests(reader);
    ProcessCommand command;
    command.program = testing::fake_claude_path();
    auto started = std::chrono::steady_clock::now();
    // The limit of 60 s and the 20 s sleep both lie beyond the 10 s bound below, so only an early
    // end can pass.
    auto output = run_with_timeout(std::move(command), 60);
    // The bound only guards against waiting for the sleeper.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_FALSE(output);
    // Other, not TimedOut, tells this failure apart from a command that used up its time.
    EXPECT_EQ(output.error().kind, ProcessErrorKind::Other);
    EXPECT_FALSE(output.error().message.empty());
    EXPECT_EQ(testing::fake_claudes_after(std::chrono::seconds(5)), 0);
  }
}

TEST(ClaudeSearchPath, OrderAndSplitting) {
  // Splits into A, an empty entry, and B and C joined by the separator, since quotes protect it.
  // The empty entry is kept at this stage; users of the list have to reject it themselves.
  const std::string path_value = std::string("A") + SEP + SEP + "\"B" + SEP + "C\"";
  auto dirs = claude_search_dirs(path_value, fs::path(at("home")), at("appdata"));
  std::vector<fs::path> expected = {"A", "", "B" + std::string(1, SEP) + "C",
                                    fs::path(at("home")) / ".local" / "bin",
                                    fs::path(at("appdata")) / "npm"};
  EXPECT_EQ(dirs, expected);
  EXPECT_EQ(claude_search_dirs(std::nullopt, std::nullopt, std::nullopt), std::vector<fs::path>{});
  // An empty APPDATA must add nothing; joined as it is, it would give the relative folder "npm".
  EXPECT_EQ(claude_search_dirs("X", std::nullopt, ""), std::vector<fs::path>{"X"});
}

TEST(ClaudeSearchPath, HomeFolder) {
  testing::ScopedEnv env;
  // USERPROFILE comes first on both platforms, and an empty value counts as not set.
  env.set("USERPROFILE", at("profile")).set("HOME", at("home"));
  EXPECT_EQ(home_folder(), fs::path(at("profile")));
  env.set("USERPROFILE", "");
  EXPECT_EQ(home_folder(), fs::path(at("home")));
  env.unset("USERPROFILE").unset("HOME");
  EXPECT_EQ(home_folder(), std::nullopt);
}

TEST(ClaudeSearchPath, ChildListIsFixedAtFirstUse) {
  // Must come before PATH is changed. The list is built by the first call in the process, so
  // asking afterwards could build it with the changed folder and fail the count below.
  const auto& first = claude_child_search_dirs();
  testing::ScopedEnv env;
  env.set("PATH", at("changed"));
  EXPECT_EQ(&claude_child_search_dirs(), &first);
  EXPECT_EQ(std::ranges::count(first, fs::path(at("changed"))), 0);
}

}  // namespace
}  // namespace corvanel
