// Finding the installed WebView2 runtime: the one lookup that the loader, About and the
// self-test share, so none of them names a runtime the program would not start.
#include "platform/webview2/loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/windows_version.h"
#include "test_support.h"

namespace corvanel::webview2 {
namespace {

constexpr wchar_t UPDATE_KEY[] = L"Software\\Microsoft\\EdgeUpdate";
constexpr wchar_t STATE_KEY[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t CLIENTS_KEY[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

void set_text(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// A per-user install as the runtime's updater records it.
TEST(WebView2Loader, OnlyARecordedRuntimeWhoseBrowserIsThereCounts) {
  if (find_installed_runtime()) GTEST_SKIP() << "a runtime is installed in this prefix";
  corvanel::testing::TempDir dir;
  std::filesystem::path application = dir.path() / "Application";
  set_text(STATE_KEY, L"EBWebView", application.wstring());
  set_text(CLIENTS_KEY, L"pv", L"131.0.2903.70");
  // Recorded, but the browser is gone: no runtime, as the loader would find none to start.
  EXPECT_EQ(installed_runtime_version(), std::nullopt);

  std::filesystem::path version_folder = application / "131.0.2903.70";
  std::filesystem::create_directories(version_folder / "EBWebView" / "x64");
  std::ofstream(version_folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "dll";
  EXPECT_EQ(installed_runtime_version(), "131.0.2903.70");
  auto found = find_installed_runtime();
  ASSERT_TRUE(found);
  EXPECT_EQ(std::filesystem::path(found->version_folder), version_folder);

  set_text(CLIENTS_KEY, L"pv", L"0.0.0.0");  // the updater's mark of a removed runtime
  EXPECT_EQ(installed_runtime_version(), std::nullopt);
  RegDeleteTreeW(HKEY_CURRENT_USER, UPDATE_KEY);
}

TEST(WindowsVersion, ValuesAreReadAndAMissingOneIsNothing) {
  EXPECT_TRUE(read_windows_version_value("ProductName").has_value());
  EXPECT_EQ(read_windows_version_value("NoSuchValue"), std::nullopt);
}

}  // namespace
}  // namespace corvanel::webview2
