/*
 * Runs one WebView2 control per host on the UI thread. create asks for the thread's shared
 * environment once and lets hosts wait for it; each then gets a controller, and set_up hooks the
 * events before the first navigation. From there requests under the page origin are answered by
 * the asset server, and scripts given to eval wait until the page posts "ready". Navigations are
 * cancelled unless they are a load the host asked for, a jump within the page or a claimed link to
 * it. An outside address opens in the browser only when a user-started navigation and a reported
 * link activation match.
 */
#include "web/webview_host.h"

#include <fmt/format.h>
#include <shlwapi.h>

#include <algorithm>
#include <utility>

#include "kit/win.h"
#include "platform/webview2/loader.h"
#include "shell/message_loop.h"
#include "shell/served_folders.h"
#include "shell/ui_queue.h"
#include "util/log.h"
#include "util/utf8.h"
#include "web/asset_server.h"
#include "web/page_bridge.h"

namespace corvanel::web {
namespace {

using namespace corvanel::webview2;

// WEBVIEW_ENVIRONMENT: one per UI thread.
struct WebViewEnvironment {
  // Set before the environment is asked for, so a thread asks once. While neither environment nor
  // failure is filled, the request is still running and new hosts join the waiting list.
  bool started = false;
  std::vector<std::weak_ptr<WebViewHost>> waiting;
  ComPtr<ICoreWebView2Environment> environment;
  // Kept, so later hosts on this thread fail at once with the same text instead of trying again.
  std::optional<std::string> failure;
};
thread_local WebViewEnvironment WEBVIEW_ENVIRONMENT;

WebHostSeams& seams() {
  static WebHostSeams current = default_web_host_seams();
  return current;
}

constexpr char RUNTIME_DOWNLOAD_PAGE[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

std::optional<std::wstring> environment_value(const wchar_t* name) {
  // The first call returns the size with the terminator, the second the length without it: for
  // "abc" 4 and then 3, so the resize cuts the extra zero. A variable set to nothing gives an
  // empty string, not nullopt.
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  std::wstring value(size, L'\0');
  DWORD written = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(written);
  return value;
}

std::wstring to_wide(std::string_view text) {
  return utf8::to_wide(text);
}

void fail_environment(const std::string& text) {
  log_message("ERROR", "WebView2: " + text);
  auto& env = WEBVIEW_ENVIRONMENT;
  env.failure = text;
  // The failure is stored and the list moved out first, because a failure listener may create
  // another host: that one must see the failure and must not change the list being walked.
  auto waiting = std::move(env.waiting);
  env.waiting.clear();
  for (auto& weak : waiting) {
    if (auto host = weak.lock()) give_failure(*host, text);
  }
}

HRESULT on_environment_created(HRESULT error, ICoreWebView2Environment* created) {
  auto& env = WEBVIEW_ENVIRONMENT;
  if (FAILED(error) || !created) {
    fail_environment(FAILED(error) ? webview2_error_text(error)
                                   : "WebView2 returned no environment");
    return S_OK;
  }
  // Stored before the waiting hosts are served, so a host created from now on goes straight to
  // request_controller.
  env.environment = ComPtr<ICoreWebView2Environment>::share(created);
  auto waiting = std::move(env.waiting);
  env.waiting.clear();
  for (auto& weak : waiting) {
    if (auto host = weak.lock()) request_controller(host, env.environment);
  }
  return S_OK;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (auto prefix : prefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return false;
}

// Whether a top-level navigation loads the host's own page again (its first load, a reload).
// Anything else of our origin would replace the page with a document that never posts "ready".
bool loads_own_page(std::string_view uri, std::string_view page_name) {
  if (!uri.starts_with(APP_BASE_URL)) return false;
  uri.remove_prefix(APP_BASE_URL.size());
  // For a page named "a.html", "a.html" and "a.html#x" pass, while "a.html?x" and "a.html2" do
  // not.
  if (!uri.starts_with(page_name)) return false;
  uri.remove_prefix(page_name.size());
  return uri.empty() || uri.front() == '#';
}

// Only what the user started goes to the browser: a page, or stored chapter HTML, may navigate or
// open windows by itself (a refresh, a script) and must not reach any address on its own. The flag
// alone is not enough (it is set for seconds after any click), so a link the user activated must
// claim the address too. A flag that cannot be read counts as not the user's.
template <class Args>
bool started_by_user(Args* args) {
  BOOL user = FALSE;
  return SUCCEEDED(args->get_IsUserInitiated(&user)) && user;
}

// How long a link the user activated waits for its navigation, and a navigation for its link:
// the two come from the page by different ways, in either order, well within it.
constexpr ULONGLONG LINK_CLAIM_MS = 3000;
// A page posting activations cannot grow the lists without end.
constexpr std::size_t LINK_CLAIMS_KEPT = 16;

// A jump within a document keeps its address for this purpose, and WebView2 may report a
// navigation without the fragment its link had.
std::string_view without_fragment(std::string_view uri) {
  return uri.substr(0, uri.find('#'));
}

void keep_claim(std::vector<LinkClaim>& claims, std::string uri, ULONGLONG now) {
  // Claims are appended in time order, so the front one is the oldest; the 17th pushes it out.
  if (claims.size() >= LINK_CLAIMS_KEPT) claims.erase(claims.begin());
  claims.push_back({std::move(uri), now});
}

// Takes the oldest fresh claim of the same address out of the list; stale ones go first.
std::optional<std::string> take_claim(std::vector<LinkClaim>& claims, std::string_view uri,
                                      ULONGLONG now) {
  // An age of exactly 3000 ms still counts, 3001 does not. The subtraction is unsigned, so `now`
  // must not lie before a stored time.
  std::erase_if(claims, [now](const LinkClaim& c) { return now - c.at > LINK_CLAIM_MS; });
  auto found = std::find_if(claims.begin(), claims.end(), [uri](const LinkClaim& c) {
    return without_fragment(c.uri) == without_fragment(uri);
  });
  if (found == claims.end()) return std::nullopt;
  // The kept address is returned, not the one asked for, because the two may differ in their
  // fragment.
  std::string taken = std::move(found->uri);
  claims.erase(found);
  return taken;
}

// Keys pressed in the page go to the web view's own window, so the program's shortcuts are looked
// up here. Each early return leaves the key to the page.
HRESULT on_accelerator_key_pressed(HWND top_window,
                                   ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  KeyEventKind kind{};
  if (FAILED(args->get_KeyEventKind(&kind))) return S_OK;
  if (kind != KEY_EVENT_KEY_DOWN && kind != KEY_EVENT_SYSTEM_KEY_DOWN) return S_OK;
  HACCEL table = seams().accelerator_table();
  if (!table) return S_OK;
  UINT key = 0;
  if (FAILED(args->get_VirtualKey(&key))) return S_OK;
  bool ctrl = seams().key_down(VK_CONTROL);
  bool alt = seams().key_down(VK_MENU);
  bool shift = seams().key_down(VK_SHIFT);
  bool function_key = key >= VK_F1 && key <= VK_F24;
  // Plain and shifted keys are typing; function keys are let through to the lookup on their own.
  if (!ctrl && !alt && !function_key) return S_OK;
  bool editing_key =
      key == 'A' || key == 'C' || key == 'V' || key == 'X' || key == 'Y' || key == 'Z';
  // Ctrl with A, C, V, X, Y or Z stays with the page for editing. With Shift added it is looked up
  // like any other shortcut.
  if (ctrl && editing_key && !shift) return S_OK;
  auto command = find_accelerator_command(table, key);
  if (!command) return S_OK;
  // If the key cannot be marked as handled, no command is posted, since the page would act on the
  // same key too.
  if (FAILED(args->put_Handled(TRUE))) return S_OK;
  // A high word of 1 marks the command as coming from an accelerator. Posting lets this event
  // handler return before the command runs.
  seams().post_command(top_window, MAKEWPARAM(*command, 1));
  return S_OK;
}

std::string resource_uri(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return {};
  LPWSTR raw = nullptr;
  if (FAILED(request->get_Uri(&raw))) return {};
  return utf8::from_wide(take_co_string(raw));
}

HRESULT on_web_resource_requested(ICoreWebView2Environment* environment,
                                  ICoreWebView2WebResourceRequestedEventArgs* args) {
  ResourceAnswer answer = answer_resource_request(resource_uri(args), shell::served_folders());
  const std::string& body = *answer.body;
  // SHCreateMemStream copies the bytes, so the stream does not depend on `answer` living on.
  auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                                         static_cast<UINT>(body.size())));
  if (!stream) return S_OK;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (FAILED(environment->CreateWebResourceResponse(
          stream.get(), answer.status, to_wide(answer.reason).c_str(),
          to_wide(answer.headers).c_str(), response.put()))) {
    return S_OK;
  }
  args->put_Response(response.get());
  return S_OK;
}

}  // namespace

// The page stays on itself; links out that the user followed go to the user's browser. A
// navigation let through makes a new document, so scripts wait for its "ready".
HRESULT WebViewHost::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  std::string uri = utf8::from_wide(take_co_string(raw));
  bool blank = uri == "about:blank";
  if (loads_own_page(uri, page_name_) || blank) {
    // Stored chapter HTML can refresh the page by itself: reloaded, it would render the same
    // chapter and refresh again, for ever; blanked, it would never post "ready" again. A jump
    // within the page is no new document and stays as it was. Only the host's own loads use up
    // what it asked for.
    bool within_page = uri.find('#') != std::string::npos;
    // The order of the tests matters: a jump within the page or a blank load stops the expression
    // before the exchange, so load_asked_ stays set for the load it was meant for.
    bool asked = !blank && !within_page && std::exchange(load_asked_, false);
    if (within_page || asked || (started_by_user(args) && claim_link(uri))) {
      ready_ = false;
      return S_OK;
    }
  }
  // What is left is refused. An address of the page origin ends here; a web or mail address may
  // still go to the browser once a link claims it.
  args->put_Cancel(TRUE);
  if (uri.starts_with(APP_BASE_URL)) return S_OK;
  if (starts_with_any(uri, {"https://", "http://", "mailto:"}) && started_by_user(args)) {
    open_when_clicked(std::move(uri));
  }
  return S_OK;
}

// No second window ever opens. An address of our origin means nothing outside the program, so it
// never goes to the browser.
HRESULT WebViewHost::on_new_window_requested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Set before the address is read, so a failed read opens no window either.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  if (FAILED(args->get_Uri(&raw))) return S_OK;
  std::string uri = utf8::from_wide(take_co_string(raw));
  if (uri.starts_with(APP_BASE_URL)) return S_OK;
  if (starts_with_any(uri, {"https://", "http://"}) && started_by_user(args)) {
    open_when_clicked(std::move(uri));
  }
  return S_OK;
}

// The page's report and the navigation may come in either order. If the navigation came first, its
// address waits in unclaimed_opens_ and is opened here; otherwise the report is kept for
// claim_link. With a navigation at tick 1000, a report at 1040 opens it; one at 4001 finds it 3001
// ms old, drops it and is itself kept.
void WebViewHost::note_link_activation(std::string_view href) {
  ULONGLONG now = seams().tick_count();
  if (auto waiting = take_claim(unclaimed_opens_, href, now)) {
    seams().shell_open(*waiting);
    return;
  }
  keep_claim(activated_links_, std::string(href), now);
}

// Taking the claim removes it, so one activation lets through one navigation or one open at most.
bool WebViewHost::claim_link(std::string_view uri) {
  return take_claim(activated_links_, uri, seams().tick_count()).has_value();
}

// A navigation whose link has not been reported yet waits for it; one that no link claims in
// time opens nothing.
void WebViewHost::open_when_clicked(std::string uri) {
  if (claim_link(uri)) {
    seams().shell_open(uri);
    return;
  }
  keep_claim(unclaimed_opens_, std::move(uri), seams().tick_count());
}

void give_failure(WebViewHost& host, const std::string& text) {
  host.fail(text);
}

void request_controller(const std::shared_ptr<WebViewHost>& host,
                        const ComPtr<ICoreWebView2Environment>& environment) {
  // Held weakly, so a host dropped while its controller is being made is not kept alive by the
  // request.
  std::weak_ptr<WebViewHost> weak = host;
  auto completion = make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  HRESULT, ICoreWebView2Controller*>(
      [weak, environment](HRESULT error, ICoreWebView2Controller* controller) -> HRESULT {
        if (auto alive = weak.lock()) {
          alive->on_controller_created(error, controller, environment);
        }
        return S_OK;
      });
  HRESULT hr = environment->CreateCoreWebView2Controller(host->parent_, completion.get());
  if (FAILED(hr)) host->fail("Could not create a WebView2 control: " + hresult_error_text(hr));
}

WebHostSeams default_web_host_seams() {
  WebHostSeams s;
  s.create_environment = [](const std::wstring& folder, ICoreWebView2EnvironmentOptions* options,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return create_environment_with_options(nullptr, folder.c_str(), options, handler);
  };
  // Through the kit, whose seam every other open of the program also passes.
  s.shell_open = [](const std::string& url) { win::shell_open(url); };
  s.post_command = [](HWND window, WPARAM command) {
    PostMessageW(window, WM_COMMAND, command, 0);
  };
  s.accelerator_table = [] { return shell::accelerator_table().table; };
  // The high bit means the key is down. GetKeyState answers for the message being handled, not for
  // the instant of the call.
  s.key_down = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
  s.tick_count = [] { return GetTickCount64(); };
  return s;
}

WebHostSeams set_web_host_seams(WebHostSeams next) {
  // Replaces the whole set: an empty member is not filled with its default, and calling it would
  // throw.
  return std::exchange(seams(), std::move(next));
}

void reset_webview_environment() {
  // Hosts still in the waiting list are forgotten without being told.
  WEBVIEW_ENVIRONMENT = WebViewEnvironment{};
}

// Returns the host even if it has no control yet. Size, visibility, colour and scripts given
// meanwhile are kept in the host and applied when the control is set up or the page reports
// "ready".
std::shared_ptr<WebViewHost> WebViewHost::create(HWND parent, std::string page_name,
                                                 PageMessageCallback callback) {
  auto host = std::make_shared<WebViewHost>(parent, std::move(page_name), std::move(callback));
  auto& env = WEBVIEW_ENVIRONMENT;
  if (env.environment) {
    request_controller(host, env.environment);
    return host;
  }
  if (env.failure) {
    // No listener can be set yet, so this failure is only kept in last_error_.
    host->fail(*env.failure);
    return host;
  }
  // Joined before the request, since both the completion and an immediate failure walk this list.
  env.waiting.push_back(host);
  if (env.started) return host;
  env.started = true;
  auto options = make_environment_options();
  auto completion = make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                  HRESULT, ICoreWebView2Environment*>(&on_environment_created);
  HRESULT hr =
      seams().create_environment(webview2_user_data_folder(), options.get(), completion.get());
  if (FAILED(hr)) fail_environment(webview2_error_text(hr));
  return host;
}

WebViewHost::WebViewHost(HWND parent, std::string page_name, PageMessageCallback callback)
    : page_name_(std::move(page_name)), parent_(parent), callback_(std::move(callback)) {}

void WebViewHost::set_bounds(RECT bounds) {
  // Remembered as well as applied, since set_up reads it when the control arrives later;
  // visibility and colour work the same way.
  bounds_ = bounds;
  if (controller_) controller_->put_Bounds(bounds);
}

void WebViewHost::set_visible(bool visible) {
  visible_ = visible;
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebViewHost::set_background_color(COLORREF color) {
  // COLORREF keeps red in the low byte: 0x00332211 is stored as 0x11, 0x22, 0x33. The control
  // wants alpha first, and 255 makes it opaque.
  background_[0] = GetRValue(color);
  background_[1] = GetGValue(color);
  background_[2] = GetBValue(color);
  if (auto second = controller_.query<ICoreWebView2Controller2>()) {
    second->put_DefaultBackgroundColor(Color{255, background_[0], background_[1], background_[2]});
  }
}

void WebViewHost::notify_parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebViewHost::focus() {
  // A control that cannot take the focus leaves it where the caller put it.
  if (controller_) (void)controller_->MoveFocus(wv2::MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebViewHost::set_callback(PageMessageCallback callback) {
  callback_ = std::move(callback);
}

void WebViewHost::set_failure_listener(std::function<void()> listener) {
  failure_listener_ = std::move(listener);
}

// The listener is out of the host while it runs, as the page callback is.
void WebViewHost::fail(std::string text) {
  // Stored first, so the listener can already read it.
  last_error_ = std::move(text);
  auto listener = std::move(failure_listener_);
  failure_listener_ = nullptr;
  if (!listener) return;
  listener();
  // Put back only if the listener did not set another one while it ran.
  if (!failure_listener_) failure_listener_ = std::move(listener);
}

void WebViewHost::close() {
  // Cleared before Close, so nothing that arrives during it reaches the owner.
  callback_ = nullptr;
  failure_listener_ = nullptr;
  if (auto controller = std::move(controller_)) controller->Close();
  web_view_.reset();
}

void WebViewHost::reload() {
  // Both flags change before Reload: scripts must queue for the new document, and
  // on_navigation_starting would cancel a load nobody asked for.
  ready_ = false;
  load_asked_ = true;
  if (auto& view = web_view_) view->Reload();
}

void WebViewHost::eval(std::string script) {
  if (ready_) {
    execute_script(script);
  } else {
    pending_scripts_.push_back(std::move(script));
  }
}

void WebViewHost::eval_with_result(std::string script, ScriptCompletion completion) {
  // Unlike eval, nothing is queued: the caller gets the error at once and has to ask again.
  if (!ready_) {
    if (completion) completion(std::unexpected(std::string("page not ready")));
    return;
  }
  execute_script(script, std::move(completion));
}

void WebViewHost::execute_script(const std::string& script, ScriptCompletion completion) {
  if (!web_view_) {
    if (completion) completion(std::unexpected(std::string("no web view")));
    return;
  }
  ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> handler;
  if (completion) {
    handler = make_callback<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        [completion = std::move(completion)](HRESULT error, LPCWSTR result) -> HRESULT {
          if (FAILED(error)) {
            completion(std::unexpected(hresult_error_text(error)));
          } else {
            // The result is JSON text, so a script returning the string a gives three characters,
            // quotes included; no result counts as "null".
            completion(utf8::from_wide(result ? result : L"null"));
          }
          return S_OK;
        });
  }
  web_view_->ExecuteScript(to_wide(script).c_str(), handler.get());
}

void WebViewHost::flush_pending_scripts() {
  // Moved out first, so a script queued during the loop lands in a new list rather than in the one
  // being walked.
  auto scripts = std::move(pending_scripts_);
  pending_scripts_.clear();
  for (const auto& script : scripts) execute_script(script);
}

void WebViewHost::on_web_message_received(std::string_view message_json) {
  auto message = parse_page_message(message_json);
  if (!message) return;
  // Done before the callback runs, so an owner that reacts to "ready" finds the queued scripts
  // already sent and its own go out directly.
  if (body_has_type(message->body, "ready")) {
    ready_ = true;
    load_asked_ = false;  // whatever the host asked for has loaded
    flush_pending_scripts();
  }
  if (body_has_type(message->body, "jsError")) {
    shell::log_warn("JS error in " + page_name_ + ": " + json::dump(message->body));
  }
  if (message->handler == "host" && body_has_type(message->body, "linkActivated")) {
    const json::Value* href = json::find_member(message->body, "href");
    if (href && href->is_string()) note_link_activation(href->get_ref<const std::string&>());
  }
  // The callback is out of the host while it runs: a message that arrives meanwhile (through a
  // nested message loop) finds none and is dropped.
  auto callback = std::move(callback_);
  callback_ = nullptr;
  if (!callback) return;
  callback(message->handler, std::move(message->body));
  // A callback set during the call wins over the old one.
  if (!callback_) callback_ = std::move(callback);
}

void WebViewHost::on_process_failed() {
  log_message("ERROR", "WebView2 process failed; reloading the page");
  std::weak_ptr<WebViewHost> weak = weak_from_this();
  // The reload is queued, so it runs after this event handler has returned; the weak pointer skips
  // a host that is gone by then.
  shell::post_to_ui([weak] {
    if (auto host = weak.lock()) host->reload();
  });
}

void WebViewHost::on_controller_created(HRESULT error, ICoreWebView2Controller* controller,
                                        ComPtr<ICoreWebView2Environment> environment) {
  if (FAILED(error) || !controller) {
    std::string text = "Could not create a WebView2 control: " +
                       hresult_error_text(FAILED(error) ? error : E_POINTER);
    log_message("ERROR", text);
    fail(std::move(text));
    return;
  }
  ComPtr<ICoreWebView2> web_view;
  HRESULT hr = set_up(controller, environment, web_view);
  if (FAILED(hr)) {
    std::string text = "WebView2 setup failed: " + hresult_error_text(hr);
    log_error(text);
    fail(std::move(text));
    return;
  }
  // Filled only after the whole setup succeeded, so a host whose setup failed stays without a
  // control.
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  web_view_ = std::move(web_view);
}

// Settings, event handlers and the bridge script come first and Navigate last, so the first
// document already meets all of them. The first failing required step ends the setup with its
// error; steps behind an optional interface are skipped when the runtime lacks it.
HRESULT WebViewHost::set_up(ICoreWebView2Controller* controller,
                            const ComPtr<ICoreWebView2Environment>& environment,
                            ComPtr<ICoreWebView2>& web_view) {
  HRESULT hr = controller->get_CoreWebView2(web_view.put());
  if (FAILED(hr)) return hr;
  if (!web_view) return E_POINTER;
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(hr = web_view->get_Settings(settings.put()))) return hr;
  if (!settings) return E_POINTER;
  if (FAILED(hr = settings->put_IsStatusBarEnabled(FALSE))) return hr;
  if (FAILED(hr = settings->put_IsZoomControlEnabled(FALSE))) return hr;
  // Any value counts, even "0" or an empty one.
  bool devtools = environment_value(L"CORVANEL_DEVTOOLS").has_value();
  if (FAILED(hr = settings->put_AreDevToolsEnabled(devtools ? TRUE : FALSE))) return hr;
  if (FAILED(hr = settings->put_AreDefaultContextMenusEnabled(FALSE))) return hr;
  if (FAILED(hr = settings->put_IsBuiltInErrorPageEnabled(FALSE))) return hr;
  // Turns off the browser's own keys such as F5 and Ctrl+F, which would otherwise act on the page
  // beside the program's shortcuts.
  if (auto third = settings.query<ICoreWebView2Settings3>()) {
    third->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  if (auto fourth = settings.query<ICoreWebView2Settings4>()) {
    fourth->put_IsGeneralAutofillEnabled(FALSE);
    fourth->put_IsPasswordAutosaveEnabled(FALSE);
  }
  auto owned = ComPtr<ICoreWebView2Controller>::share(controller);
  if (auto second = owned.query<ICoreWebView2Controller2>()) {
    second->put_DefaultBackgroundColor(Color{255, background_[0], background_[1], background_[2]});
  }
  // WebResourceRequested is raised only for addresses that match a filter; the star covers every
  // path of the origin.
  std::wstring filter = to_wide(fmt::format("{}*", APP_BASE_URL));
  if (FAILED(
          hr = web_view->AddWebResourceRequestedFilter(filter.c_str(), WEB_RESOURCE_CONTEXT_ALL))) {
    return hr;
  }

  EventToken token;
  auto resource = make_callback<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebResourceRequestedEventArgs*>(
      [environment](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return on_web_resource_requested(environment.get(), args);
      });
  if (FAILED(hr = web_view->add_WebResourceRequested(resource.get(), &token))) return hr;
  // The handlers hold the host weakly: the host owns the web view and the web view its handlers,
  // so a strong pointer would form a cycle that only close() breaks.
  std::weak_ptr<WebViewHost> weak = weak_from_this();
  auto navigation = make_callback<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2NavigationStartingEventArgs*>(
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        if (auto host = weak.lock()) return host->on_navigation_starting(args);
        args->put_Cancel(TRUE);
        return S_OK;
      });
  if (FAILED(hr = web_view->add_NavigationStarting(navigation.get(), &token))) return hr;
  auto new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2NewWindowRequestedEventArgs*>(
      [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        if (auto host = weak.lock()) return host->on_new_window_requested(args);
        args->put_Handled(TRUE);
        return S_OK;
      });
  if (FAILED(hr = web_view->add_NewWindowRequested(new_window.get(), &token))) return hr;
  auto message = make_callback<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebMessageReceivedEventArgs*>(
      [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR raw = nullptr;
        if (FAILED(args->get_WebMessageAsJson(&raw))) return S_OK;
        std::string text = utf8::from_wide(take_co_string(raw));
        if (auto host = weak.lock()) host->on_web_message_received(text);
        return S_OK;
      });
  if (FAILED(hr = web_view->add_WebMessageReceived(message.get(), &token))) return hr;
  // Found once here; if the parent later moves under another top window, commands still go to this
  // one.
  HWND top = GetAncestor(parent_, GA_ROOT);
  auto accelerator =
      make_callback<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                    ICoreWebView2AcceleratorKeyPressedEventArgs*>(
          [top](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return on_accelerator_key_pressed(top, args);
          });
  if (FAILED(hr = controller->add_AcceleratorKeyPressed(accelerator.get(), &token))) return hr;
  auto failed = make_callback<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                              ICoreWebView2ProcessFailedEventArgs*>(
      [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) -> HRESULT {
        if (auto host = weak.lock()) {
          host->on_process_failed();
        } else {
          log_message("ERROR", "WebView2 process failed; reloading the page");
        }
        return S_OK;
      });
  if (FAILED(hr = web_view->add_ProcessFailed(failed.get(), &token))) return hr;

  if (FAILED(hr = web_view->AddScriptToExecuteOnDocumentCreated(to_wide(BRIDGE_SCRIPT).c_str(),
                                                                nullptr))) {
    return hr;
  }
  if (FAILED(hr = controller->put_Bounds(bounds_))) return hr;
  if (FAILED(hr = controller->put_IsVisible(visible_ ? TRUE : FALSE))) return hr;
  std::wstring address = to_wide(fmt::format("{}{}", APP_BASE_URL, page_name_));
  // Must be set before Navigate, or on_navigation_starting would cancel this load.
  load_asked_ = true;
  return web_view->Navigate(address.c_str());
}

shell::PageViewFactory page_view_factory() {
  return [](HWND parent, std::string page_name, PageMessageCallback callback) {
    return WebViewHost::create(parent, std::move(page_name), std::move(callback));
  };
}

std::string webview2_error_text(HRESULT code) {
  // This is ERROR_FILE_NOT_FOUND (2) as an HRESULT, reported when no runtime is found.
  if (static_cast<std::uint32_t>(code) == 0x80070002u) {
    return fmt::format(
        "The Microsoft Edge WebView2 Runtime is not installed. It is part of Windows 11 and is "
        "installed automatically on up-to-date Windows 10 PCs; you can also download it from {}",
        RUNTIME_DOWNLOAD_PAGE);
  }
  return fmt::format("Could not start the WebView2 runtime (HRESULT(0x{:08X}))",
                     static_cast<std::uint32_t>(code));
}

std::string hresult_error_text(HRESULT code) {
  std::string hex = fmt::format("0x{:08X}", static_cast<std::uint32_t>(code));
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, hence LocalFree below. Inserts are ignored because no
  // arguments are passed for placeholders such as %1.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string text;
  if (length && buffer) text = utf8::from_wide(std::wstring_view(buffer, length));
  if (buffer) LocalFree(buffer);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (text.empty()) return hex;
  return text + " (" + hex + ")";
}

std::optional<WORD> find_accelerator_command(HACCEL table, UINT virtual_key) {
  int count = CopyAcceleratorTableW(table, nullptr, 0);
  if (count <= 0) return std::nullopt;
  std::vector<ACCEL> entries(static_cast<std::size_t>(count));
  count = CopyAcceleratorTableW(table, entries.data(), count);
  bool ctrl = seams().key_down(VK_CONTROL);
  bool alt = seams().key_down(VK_MENU);
  bool shift = seams().key_down(VK_SHIFT);
  for (int i = 0; i < count; ++i) {
    const ACCEL& entry = entries[static_cast<std::size_t>(i)];
    // Modifiers must match exactly: with Ctrl+Shift held, an entry for Ctrl alone is passed over.
    if (entry.key == virtual_key && ((entry.fVirt & FCONTROL) != 0) == ctrl &&
        ((entry.fVirt & FALT) != 0) == alt && ((entry.fVirt & FSHIFT) != 0) == shift) {
      return entry.cmd;
    }
  }
  return std::nullopt;
}

std::wstring webview2_user_data_folder() {
  std::filesystem::path base;
  auto data_dir = environment_value(L"CORVANEL_DATA_DIR");
  // A data folder set in the environment gets "WebView2" directly below it: D:\x gives
  // D:\x\WebView2. An empty or badly encoded value falls through to LOCALAPPDATA and then the temp
  // folder, where a "Corvanel" level is added.
  if (data_dir && !data_dir->empty() &&
      utf8::is_valid_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(data_dir->data()),
                                               data_dir->size()))) {
    return (std::filesystem::path(*data_dir) / L"WebView2").wstring();
  }
  if (auto local = environment_value(L"LOCALAPPDATA"); local && !local->empty()) {
    base = *local;
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return (base / L"Corvanel" / L"WebView2").wstring();
}

}  // namespace corvanel::web
