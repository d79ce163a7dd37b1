// Finding and starting the installed WebView2 runtime: the Evergreen install recorded by Edge's
// updater (per machine, then per user), started through its browser DLL's own entry point, with
// WebView2Loader.dll beside the program as the fallback.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/webview2/com.h"
#include "platform/webview2/webview2_api.h"

namespace corvanel::webview2 {

// The browser version the environment is asked to be compatible with.
inline constexpr wchar_t TARGET_COMPATIBLE_BROWSER_VERSION[] = L"145.0.3800.47";

struct RuntimeInstall {
  std::wstring version_folder;  // holds EBWebView\<arch>\EmbeddedBrowserWebView.dll
  std::string version;
};

// The newest registered Evergreen runtime whose version folder exists, or none.
std::optional<RuntimeInstall> find_installed_runtime();
// The registered runtime's version text ("124.0.2478.67"), or none when no runtime is installed.
// The program's one answer to "which runtime": About, the self-test and the start all ask here,
// so none of them reports a runtime the loader would not start.
std::optional<std::string> installed_runtime_version();

// Our options object: only the target version is set; every other option keeps its default.
ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options();

// Starts creating an environment; the handler gets the result on this thread's message loop.
// 0x80070002 when no runtime is found.
HRESULT create_environment_with_options(
    const wchar_t* browser_folder, const wchar_t* user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace corvanel::webview2
