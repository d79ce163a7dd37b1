// The self-test's "Windows" group: the WebView2 runtime, the embedded page files, the fonts the
// pages ask for and the system's app theme. They ask the window system, so they run on the UI
// thread after the core checks.
#pragma once

#include <string>
#include <vector>

#include "selftest/selftest_report.h"

namespace corvanel::selftest {

inline constexpr std::string_view WINDOWS_GROUP = "Windows";
inline constexpr std::string_view RUNTIME_CHECK = "WebView2 runtime installed";
// Where the vendor offers the Evergreen runtime.
inline constexpr std::string_view RUNTIME_DOWNLOAD_URL =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// Four untimed rows: runtime, embedded web resources, fonts, app theme.
std::vector<SelfTestCheck> check_windows_environment();

// "29 files, 5.8 MB (1.7 MB compressed)" for the embedded asset table.
std::string embedded_assets_summary();

}  // namespace corvanel::selftest
