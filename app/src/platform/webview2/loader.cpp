/*
 * Locates the installed WebView2 runtime through the registry and asks it to create an
 * environment. A lookup walks three registry places in turn, and a place counts only if the
 * browser DLL exists under the folder it records, so a stale record is passed over. Creation
 * repeats that lookup when the caller names no browser folder, then loads the DLL and calls its
 * entry point. WebView2Loader.dll takes over when a folder was named or no entry point could be
 * reached. The options object given to the runtime is reference counted and hands out copies of
 * its strings.
 */
#include "platform/webview2/loader.h"

#include <objbase.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <vector>

#include "util/utf8.h"

namespace corvanel::webview2 {
namespace {

// The Evergreen runtime's product code in Edge's updater.
constexpr wchar_t RUNTIME_CLIENT_STATE[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The 32-bit registry view, spelled out in the path so that a 64-bit process reads it without a
// view flag.
constexpr wchar_t RUNTIME_CLIENT_STATE_WOW[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t RUNTIME_CLIENTS_WOW[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t RUNTIME_CLIENTS[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Asks for the size first and the data second. A missing value, another registry type and an empty
// string all come back as none.
std::optional<std::wstring> read_string(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD size = 0;
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return std::nullopt;
  }
  // The size is in bytes and counts the terminator: "124.0" gives 12 bytes, so 6 characters. If
  // the value grows before the second call, that call fails and the result is none.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(root, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second call rewrites size with what it stored, which may be less than the buffer; the
  // terminators are then stripped so that comparisons and path joins see only the text.
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

// The x64 folder is fixed, so the DLL found here loads only into an x64 process.
std::filesystem::path browser_dll(const std::filesystem::path& version_folder) {
  return version_folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

// The updater records the install folder (EBWebView) and the version (pv); older records put
// the version folder itself in EBWebView.
std::optional<RuntimeInstall> install_at(HKEY root, const wchar_t* state_key,
                                         const wchar_t* clients_key) {
  auto location = read_string(root, state_key, L"EBWebView");
  if (!location) return std::nullopt;
  auto version = read_string(root, clients_key, L"pv");
  if (version && *version == L"0.0.0.0") version.reset();  // the mark of a removed runtime
  // The error_code overloads keep exists() from throwing; a path that cannot be examined counts as
  // absent.
  std::error_code ec;
  std::filesystem::path folder(*location);
  // Current layout: a recorded folder F with pv 124.0.2478.67 is tested as
  // F\124.0.2478.67\EBWebView\x64. If that fails, F itself is tested as the version folder.
  if (version && std::filesystem::exists(browser_dll(folder / *version), ec)) {
    folder /= *version;
  } else if (!std::filesystem::exists(browser_dll(folder), ec)) {
    return std::nullopt;
  }
  // In the older layout the last path component is the version, which stands in when pv gave none.
  std::wstring name = folder.filename().wstring();
  return RuntimeInstall{folder.wstring(), utf8::from_wide(version ? *version : name)};
}

class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give(target_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = sso_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    sso_ = allow;
    return S_OK;
  }

 private:
  // The runtime frees what it reads with CoTaskMemFree.
  static HRESULT give(const std::wstring& text, LPWSTR* out) {
    // A getter returns a fresh copy that the caller owns; *out is written only on success.
    if (!out) return E_POINTER;
    // One extra character for the terminator: "en" needs (2 + 1) * 2 = 6 bytes.
    auto bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::copy(text.c_str(), text.c_str() + text.size() + 1, copy);
    *out = copy;
    return S_OK;
  }

  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_ = TARGET_COMPATIBLE_BROWSER_VERSION;
  BOOL sso_ = FALSE;
};

// The browser DLL's entry point: (check for a running browser, runtime kind 0 = installed
// Evergreen, user data folder, options, completion).
using InternalCreate = HRESULT(STDMETHODCALLTYPE*)(
    bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using LoaderCreate = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, 260 to
    // 520 and so on, until the terminator fits too.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

}  // namespace

// The first place that passes wins; versions are not compared between places.
std::optional<RuntimeInstall> find_installed_runtime() {
  const std::array<std::tuple<HKEY, const wchar_t*, const wchar_t*>, 3> places{{
      {HKEY_LOCAL_MACHINE, RUNTIME_CLIENT_STATE_WOW, RUNTIME_CLIENTS_WOW},
      {HKEY_LOCAL_MACHINE, RUNTIME_CLIENT_STATE, RUNTIME_CLIENTS},
      {HKEY_CURRENT_USER, RUNTIME_CLIENT_STATE, RUNTIME_CLIENTS},
  }};
  for (const auto& [root, state, clients] : places) {
    if (auto install = install_at(root, state, clients)) return install;
  }
  return std::nullopt;
}

std::optional<std::string> installed_runtime_version() {
  auto install = find_installed_runtime();
  if (!install) return std::nullopt;
  return install->version;
}

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options() {
  // The object is born with one reference, so adopt is right here; share would add a second one
  // that nobody releases.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
}

HRESULT create_environment_with_options(
    const wchar_t* browser_folder, const wchar_t* user_data_folder,
    ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The module stays loaded for the process: the environment's objects live in it.
  if (!browser_folder) {
    // The internal entry point has no parameter for a browser folder, so a folder named by the
    // caller goes straight to the loader DLL below.
    if (auto install = find_installed_runtime()) {
      auto dll = browser_dll(install->version_folder);
      if (HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
        auto create = reinterpret_cast<InternalCreate>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
        // The result is returned even when it is a failure: once the handler has been passed on,
        // there is no second attempt through the loader DLL.
        if (create) return create(true, 0, user_data_folder, options, handler);
      }
    }
  }
  auto loader = program_folder() / L"WebView2Loader.dll";
  if (HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
    auto create = reinterpret_cast<LoaderCreate>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (create) return create(browser_folder, user_data_folder, options, handler);
  }
  // Here the handler was passed to nobody, so the caller learns of the failure only from this
  // return value.
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

}  // namespace corvanel::webview2
