// One of our pages in a WebView2 control inside a window. The control starts asynchronously;
// what the owner asks for before it exists is kept and applied when it arrives.
//
// Per host: created -> control requested [environment known] -> control ready
// [on_controller_created] -> page ready ["ready" message] -> control ready again on a process
// failure or a navigation of the page until the new document is ready -> closed [close]. A failed
// start stays failed with its text in last_error; nothing retries. Per UI thread: not started ->
// started (hosts wait) -> environment made, or failed for good. Everything runs on the UI thread;
// the environment is thread-local.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview2/com.h"
#include "platform/webview2/webview2_api.h"
#include "shell/page_view.h"
#include "util/json.h"

namespace corvanel::web {

namespace wv2 = corvanel::webview2;

using shell::PageMessageCallback;
// A script's result as JSON text, or the error text.
using ScriptResult = std::expected<std::string, std::string>;
using ScriptCompletion = std::function<void(ScriptResult)>;

// What the host reaches outside itself; tests replace these.
struct WebHostSeams {
  std::function<HRESULT(const std::wstring& user_data_folder, wv2::ICoreWebView2EnvironmentOptions*,
                        wv2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>
      create_environment;
  std::function<void(const std::string& url)> shell_open;
  std::function<void(HWND window, WPARAM command)> post_command;
  std::function<HACCEL()> accelerator_table;
  std::function<bool(int virtual_key)> key_down;
  std::function<ULONGLONG()> tick_count;  // milliseconds, as GetTickCount64
};
WebHostSeams default_web_host_seams();
// Returns the seams in force before.
WebHostSeams set_web_host_seams(WebHostSeams seams);
// Forgets this thread's environment, so a test starts from "not started".
void reset_webview_environment();

// An address and the tick it arrived at: a link the user activated, or a navigation waiting for
// its link.
struct LinkClaim {
  std::string uri;
  ULONGLONG at = 0;
};

// The shell's panes hold it as their PageView.
class WebViewHost : public shell::PageView, public std::enable_shared_from_this<WebViewHost> {
 public:
  static std::shared_ptr<WebViewHost> create(HWND parent, std::string page_name,
                                             PageMessageCallback callback);
  WebViewHost(HWND parent, std::string page_name, PageMessageCallback callback);
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  void set_bounds(RECT bounds) override;
  void set_visible(bool visible) override;
  void set_background_color(COLORREF color) override;
  void notify_parent_moved() override;
  void focus() override;
  void set_callback(PageMessageCallback callback);
  void set_failure_listener(std::function<void()> listener) override;
  void close() override;

  // Runs now when the page is ready, else waits for "ready".
  void eval(std::string script) override;
  // Never queued: fails at once with "page not ready" before "ready".
  void eval_with_result(std::string script, ScriptCompletion completion);
  void execute_script(const std::string& script, ScriptCompletion completion = {});
  void flush_pending_scripts() override;

  const std::string& page_name() const { return page_name_; }
  bool ready() const override { return ready_; }
  bool has_control() const { return static_cast<bool>(controller_); }
  const std::optional<std::string>& last_error() const override { return last_error_; }
  std::size_t pending_script_count() const { return pending_scripts_.size(); }

  // Runtime events, called by the handlers registered in setup.
  void on_controller_created(HRESULT error, wv2::ICoreWebView2Controller* controller,
                             wv2::ComPtr<wv2::ICoreWebView2Environment> environment);
  void on_web_message_received(std::string_view message_json);
  HRESULT on_navigation_starting(wv2::ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT on_new_window_requested(wv2::ICoreWebView2NewWindowRequestedEventArgs* args);
  void on_process_failed();
  void reload();

 private:
  friend void request_controller(const std::shared_ptr<WebViewHost>& host,
                                 const wv2::ComPtr<wv2::ICoreWebView2Environment>& environment);
  friend void give_failure(WebViewHost& host, const std::string& text);
  HRESULT set_up(wv2::ICoreWebView2Controller* controller,
                 const wv2::ComPtr<wv2::ICoreWebView2Environment>& environment,
                 wv2::ComPtr<wv2::ICoreWebView2>& web_view);
  void fail(std::string text);
  void note_link_activation(std::string_view href);
  bool claim_link(std::string_view uri);
  void open_when_clicked(std::string uri);

  std::string page_name_;
  HWND parent_;
  wv2::ComPtr<wv2::ICoreWebView2Controller> controller_;
  wv2::ComPtr<wv2::ICoreWebView2> web_view_;
  std::vector<std::string> pending_scripts_;
  RECT bounds_{0, 0, 0, 0};
  PageMessageCallback callback_;
  std::function<void()> failure_listener_;
  std::optional<std::string> last_error_;
  bool visible_ = true;
  bool ready_ = false;
  // The host asked for a load of its page (the first, a reload after a failure) that has not
  // started yet. A page loading itself again unasked is refused.
  bool load_asked_ = false;
  // The browser gets only an address whose link the user activated: WebView2 calls anything a
  // page starts within seconds of a click the user's. The links the bridge script saw activated
  // wait here for their navigation, and navigations flagged as the user's wait for their link
  // (the two arrive in either order), each for a few seconds.
  std::vector<LinkClaim> activated_links_;
  std::vector<LinkClaim> unclaimed_opens_;
  BYTE background_[3] = {255, 255, 255};
};

// Makes WebViewHosts for the shell's panes; the program's entry hands it to the shell.
shell::PageViewFactory page_view_factory();

// The text shown when the environment cannot start.
std::string webview2_error_text(HRESULT code);
// The system's description of a failed call and its code: "Text (0x80004005)".
std::string hresult_error_text(HRESULT code);
// The command of the first table entry for this key and the modifiers now down.
std::optional<WORD> find_accelerator_command(HACCEL table, UINT virtual_key);
// The WebView2 profile folder (CORVANEL_DATA_DIR, else LOCALAPPDATA, else the temp folder).
std::wstring webview2_user_data_folder();

}  // namespace corvanel::web
