/*
 * Checks how child processes are described and run: Windows command-line quoting first, then real
 * child processes. The quoting tests compare exact strings and also read a built line back with a
 * small parser, so quoting and parsing must agree. The process tests use a helper executable whose
 * actions come from a script in an environment variable: they fill a ProcessCommand, start it,
 * take the pipe ends out of the Process and judge the run by its output and exit code.
 */
#include "util/process.h"

#include <gtest/gtest.h>

#include "ai/fake_claude_support.h"
#include "test_support.h"

namespace corvanel {
namespace {

// How CommandLineToArgvW (and the C runtime) read the arguments after the program back.
std::vector<std::string> parse_windows_args(std::string_view line) {
  std::vector<std::string> args;
  // The search starts at index 1 to skip the opening quote, so it finds the closing one. The line
  // must begin with a quoted program, whose path cannot hold a quote itself.
  std::size_t i = line.find('"', 1) + 1;  // past the quoted program
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (c == '\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == '\\') ++count, ++i;
        // Backslashes are special only in front of a quote: each pair gives one backslash, and an
        // odd one left over makes the quote literal. In x\\\"y the three backslashes give one
        // backslash and a literal quote; in dir\\" the two give one backslash and leave the quote
        // to close the argument on the next turn.
        if (i < line.size() && line[i] == '"') {
          arg.append(count / 2, '\\');
          if (count % 2) arg += '"', ++i;
        } else {
          arg.append(count, '\\');
        }
      } else if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if ((c == ' ' || c == '\t') && !quoted) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    // Pushed even when empty, so a bare pair of quotes comes back as an empty argument.
    args.push_back(std::move(arg));
  }
}

TEST(ProcessCommandLine, ArgumentsSurviveQuoting) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\dir\)", R"(C:\dir\)"},
      {R"(C:\my dir\)", R"("C:\my dir\\")"},
      {R"(x\"y)", R"("x\\\"y")"},
      {R"(" --model evil ")", R"("\" --model evil \"")"},
      {"tab\there", "\"tab\there\""},
      {"Psalm 23 ▸ é", "\"Psalm 23 ▸ é\""},
  };
  std::vector<std::string> all;
  for (const auto& c : cases) {
    EXPECT_EQ(quote_windows_arg(c.arg), c.quoted) << c.arg;
    all.push_back(c.arg);
  }
  EXPECT_EQ(parse_windows_args(windows_command_line("C:\\p\\tool.exe", all, false)), all);
}

TEST(ProcessCommandLine, CmdScriptTailIsOneQuotedCommand) {
  EXPECT_EQ(windows_command_line("C:\\Windows\\System32\\cmd.exe",
                                 {"/d", "/c", "C:\\npm&x\\claude.cmd", "--version"}, true),
            R"("C:\Windows\System32\cmd.exe" /d /s /c ""C:\npm&x\claude.cmd" --version")");
}

TEST(Process, StartsWithEnvironmentFolderAndPipes) {
  testing::TempDir dir("corvanel-process");
  ProcessCommand command;
  command.program = testing::fake_claude_path();
  command.set_env("FAKE_CLAUDE_SCRIPT", "echo-env KEPT\necho-env GONE\necho-cwd\necho-stdin\nexit 7");
  command.set_env("KEPT", "yes");
  command.set_env("GONE", "soon");
  command.remove_env("GONE");
  command.working_folder = dir.path();
  command.stdin_mode = command.stdout_mode = Stdio::Pipe;
  auto process = Process::start(command);
  ASSERT_TRUE(process) << process.error().message;
  Pipe in = process->take_stdin();
  ASSERT_TRUE(in.write_all("from parent"));
  // Closing the parent's end gives the child end of input; a child that reads until then would
  // otherwise keep waiting.
  in.close();
  Pipe out = process->take_stdout();
  std::string text;
  char buffer[512];
  for (;;) {
    auto got = out.read_some(buffer, 5000);
    if (got.status != Pipe::Read::Data) {
      EXPECT_EQ(got.status, Pipe::Read::Eof);
      break;
    }
    text.append(buffer, got.size);
  }
  EXPECT_EQ(process->wait(), 7);
  EXPECT_NE(text.find(R"("text":"KEPT=yes")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("text":"GONE unset")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("text":"from parent")"), std::string::npos) << text;
}

TEST(Process, TakingWaitingOutputNeverWaitsForTheWriter) {
  auto start = [](const char* script) {
    ProcessCommand command;
    command.program = testing::fake_claude_path();
    command.set_env("FAKE_CLAUDE_SCRIPT", script);
    command.stdout_mode = Stdio::Pipe;
    return Process::start(command);
  };
  // Ended: everything it wrote is taken, though nothing read while it ran.
  auto ended = start("out first\nout second\nexit 3");
  ASSERT_TRUE(ended) << ended.error().message;
  Pipe out = ended->take_stdout();
  // Waiting before reading works only because the output is small enough for the pipe's buffer; a
  // child with more to write would block and never exit.
  EXPECT_EQ(ended->wait(), 3);
  // The existing text shows that take_waiting appends instead of overwriting.
  std::string text = "kept:";
  out.take_waiting(text, 1 << 20);
  std::erase(text, '\r');  // Windows text mode
  EXPECT_EQ(text, "kept:first\nsecond\n");
  // Still running and silent: nothing is waiting, and the call returns instead of blocking.
  auto silent = start("hang");
  ASSERT_TRUE(silent) << silent.error().message;
  Pipe open = silent->take_stdout();
  std::string none;
  open.take_waiting(none, 1 << 20);
  EXPECT_EQ(none, "");
  // The limit holds.
  auto limited = start("out 0123456789\nexit 0");
  ASSERT_TRUE(limited) << limited.error().message;
  Pipe some = limited->take_stdout();
  limited->wait();
  std::string four;
  some.take_waiting(four, 4);
  EXPECT_EQ(four, "0123");
}

TEST(Process, MissingProgramIsNotFound) {
  ProcessCommand command;
  command.program = testing::fake_claude_path().parent_path() / "no-such-program.exe";
  auto process = Process::start(command);
  ASSERT_FALSE(process);
  EXPECT_EQ(process.error().kind, ProcessErrorKind::NotFound);
}

}  // namespace
}  // namespace corvanel
