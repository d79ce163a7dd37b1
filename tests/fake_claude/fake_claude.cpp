// A stand-in for the Claude Code command-line tool, driven by a script so tests can make it
// stream, fail, hang or leave a grandchild behind. The script comes from FAKE_CLAUDE_SCRIPT
// (text) or FAKE_CLAUDE_SCRIPT_FILE (a path), one command a line:
//   out TEXT         write TEXT and a line break to standard output
//   err TEXT         the same on standard error
//   flood N          write N bytes "x" to standard output, no line break
//   flood-err N      the same on standard error
//   sleep MS         wait MS milliseconds
//   read-stdin       read standard input to its end
//   echo-stdin       an assistant message holding what standard input brought
//   echo-args        one assistant message per argument, in order
//   save-args FILE   write the arguments to FILE, each followed by a NUL byte
//   echo-env NAME    an assistant message "NAME=value", or "NAME unset"
//   echo-cwd         an assistant message holding the current folder
//   grandchild MS    start a copy of this program that holds the output pipes for MS ms
//   hang             wait for ever
//   exit CODE        end with CODE
// Without a script it prints "1.2.3" for --version, and otherwise reads standard input and
// answers "Hello" as one streamed session with a cost.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

std::vector<std::string> g_args;
std::string g_stdin;
bool g_stdin_read = false;

void write_line(FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

void assistant_message(const std::string& text) {
  write_line(stdout, R"({"type":"assistant","message":{"content":[{"type":"text","text":)" +
                         json_string(text) + "}]}}");
}

void read_stdin() {
  if (g_stdin_read) return;
  g_stdin.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  g_stdin_read = true;
}

void flood(FILE* stream, unsigned long long count) {
  const std::string chunk(65536, 'x');
  while (count > 0) {
    std::size_t size = count < chunk.size() ? static_cast<std::size_t>(count) : chunk.size();
    if (std::fwrite(chunk.data(), 1, size, stream) != size) return;  // the reader is gone
    count -= size;
  }
  std::fflush(stream);
}

void sleep_ms(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void start_grandchild(long ms) {
  std::string script = "sleep " + std::to_string(ms);
#ifdef _WIN32
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring wide_script(script.begin(), script.end());
  SetEnvironmentVariableW(L"FAKE_CLAUDE_SCRIPT", wide_script.c_str());
  SetEnvironmentVariableW(L"FAKE_CLAUDE_SCRIPT_FILE", nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The handles this process was given are inheritable, so the copy holds the same pipes.
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command_line = L"\"" + std::wstring(self) + L"\"";
  PROCESS_INFORMATION info{};
  if (CreateProcessW(self, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                     nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
#else
  if (fork() == 0) {
    sleep_ms(ms);
    _exit(0);
  }
#endif
}

std::string load_script() {
  if (const char* text = std::getenv("FAKE_CLAUDE_SCRIPT"); text && *text) return text;
  if (const char* path = std::getenv("FAKE_CLAUDE_SCRIPT_FILE"); path && *path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return "";
}

int run_script(const std::string& script) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string op = line.substr(0, line.find(' '));
    std::string rest = line.size() > op.size() ? line.substr(op.size() + 1) : "";
    if (op == "out") {
      write_line(stdout, rest);
    } else if (op == "err") {
      write_line(stderr, rest);
    } else if (op == "flood") {
      flood(stdout, std::strtoull(rest.c_str(), nullptr, 10));
    } else if (op == "flood-err") {
      flood(stderr, std::strtoull(rest.c_str(), nullptr, 10));
    } else if (op == "sleep") {
      sleep_ms(std::atol(rest.c_str()));
    } else if (op == "read-stdin") {
      read_stdin();
    } else if (op == "echo-stdin") {
      read_stdin();
      assistant_message(g_stdin);
    } else if (op == "echo-args") {
      for (const auto& arg : g_args) assistant_message(arg);
    } else if (op == "save-args") {
      std::ofstream file(rest, std::ios::binary);
      for (const auto& arg : g_args) file << arg << '\0';
    } else if (op == "echo-env") {
      const char* value = std::getenv(rest.c_str());
      assistant_message(value ? rest + "=" + value : rest + " unset");
    } else if (op == "echo-cwd") {
      assistant_message(std::filesystem::current_path().string());
    } else if (op == "grandchild") {
      start_grandchild(std::atol(rest.c_str()));
    } else if (op == "hang") {
      for (;;) sleep_ms(1000);
    } else if (op == "exit") {
      return std::atoi(rest.c_str());
    }
  }
  return 0;
}

int run_default() {
  for (const auto& arg : g_args) {
    if (arg == "--version") {
      write_line(stdout, "1.2.3");
      return 0;
    }
  }
  read_stdin();
  write_line(stdout, R"({"type":"system","subtype":"init","session_id":"fake-session"})");
  write_line(stdout, R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hello"}}})");
  assistant_message("Hello");
  write_line(stdout, R"({"type":"result","subtype":"success","is_error":false,"result":"Hello","session_id":"fake-session","total_cost_usd":0.25})");
  return 0;
}

}  // namespace

#ifdef _WIN32
// Arguments as UTF-8, whatever the code page.
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  for (int i = 1; i < argc; ++i) {
    int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
    g_args.push_back(text);
  }
#else
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
#endif
  std::string script = load_script();
  return script.empty() ? run_default() : run_script(script);
}
