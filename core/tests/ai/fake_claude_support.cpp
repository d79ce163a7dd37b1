/*
 * Counts the running fake tools and fails the test run if one is left at the end. Windows is
 * searched by program name, other systems through the executable links under /proc. The count is
 * polled because a killed process lingers briefly.
 */
#include "ai/fake_claude_support.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <tlhelp32.h>
#include <cwctype>
#else
#include <unistd.h>
#endif

namespace corvanel::testing {

int running_fake_claudes() {
  int count = 0;
#ifdef _WIN32
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Not zero, so a failed snapshot is polled again and cannot pass for "none left".
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    std::wstring name = entry.szExeFile;
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (name == L"fake-claude.exe") ++count;
  }
  CloseHandle(snapshot);
#else
  std::error_code ec;
  // The links in /proc hold resolved paths, so the target must be resolved too.
  auto target = std::filesystem::canonical(fake_claude_path(), ec);
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::error_code link_ec;
    // A zombie has no executable link, so only live processes count.
    auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
    if (!link_ec && exe == target) ++count;
  }
#endif
  return count;
}

int fake_claudes_after(std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  int count = running_fake_claudes();
  while (count != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    count = running_fake_claudes();
  }
  return count;
}

namespace {

// At the end of the whole run no fake tool may be left, whichever test started it.
class NoFakeClaudeLeft : public ::testing::Environment {
 public:
  void TearDown() override {
    EXPECT_EQ(fake_claudes_after(std::chrono::seconds(5)), 0)
        << "fake-claude processes outlived the tests";
  }
};

// Registered during static initialization, before the tests run; GoogleTest takes ownership and
// deletes it.
[[maybe_unused]] ::testing::Environment* const NO_FAKE_CLAUDE_LEFT =
    ::testing::AddGlobalTestEnvironment(new NoFakeClaudeLeft);

}  // namespace

}  // namespace corvanel::testing
