// A Markdown pane: the viewer page in a WebViewHost, plus what the page reports. Its owners (note
// preview, studies, the Ask transcript, release notes, the licence texts) decide what to show;
// the pane keeps theme and book names in step with the reader, opens scripture links in the
// reader and hands outside links to the browser.
//
// UI thread only. The host's callback reaches the Viewer through a weak link, so the page never
// keeps its pane alive; a pane whose main window has gone ignores every message.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/dialog.h"
#include "kit/webview_menu.h"
#include "shell/page_view.h"
#include "util/json.h"
#include "web/webview_host.h"

namespace corvanel::shell {
class MainWindow;
}

namespace corvanel::viewer {

// What the pane reaches outside itself; tests replace these.
struct ViewerSeams {
  // Opens a passage in the main window's reader, flashing it.
  std::function<void(shell::MainWindow& window, const std::string& ref)> open_reference;
  std::function<void(const win::PageContextMenuRequest& request)> show_context_menu;
};
// Empty members fall back to the defaults. Returns the seams in force before.
ViewerSeams set_viewer_seams(ViewerSeams seams);

class Viewer {
 public:
  // Creates the host on "viewer.html" in `parent` and sends the first setup (it waits in the
  // host's queue until the page is ready). `extra` sees every message the pane does not consume.
  static std::shared_ptr<Viewer> create(std::weak_ptr<shell::MainWindow> owner, HWND parent,
                                        shell::PageMessageCallback extra = {});
  Viewer(std::shared_ptr<web::WebViewHost> host, std::weak_ptr<shell::MainWindow> owner);
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  const std::shared_ptr<web::WebViewHost>& host() const { return host_; }

  // Theme and book names; also after the reader settings change.
  static void setup(web::WebViewHost& host, const std::weak_ptr<shell::MainWindow>& owner);
  void setup() { setup(*host_, owner_); }
  // One document; a blank one shows the placeholder.
  static void render_markdown(web::WebViewHost& host, std::string_view markdown,
                              std::string_view placeholder);
  void render_markdown(std::string_view markdown, std::string_view placeholder) {
    render_markdown(*host_, markdown, placeholder);
  }

 private:
  std::shared_ptr<web::WebViewHost> host_;
  std::weak_ptr<shell::MainWindow> owner_;
};

// The pane's side of the page messages: the callback the host is given.
void on_viewer_page_message(const std::weak_ptr<Viewer>& self,
                            const std::weak_ptr<shell::MainWindow>& owner,
                            const shell::PageMessageCallback& extra, const std::string& handler,
                            json::Value body);
// The UI task queued for "navigate".
void navigate_task(const std::string& ref, const std::weak_ptr<shell::MainWindow>& owner);

// The setup argument: the theme's name and every book's display name.
json::Value viewer_options(int theme_id);
// Whether "openURL" may hand this address to the browser.
bool is_openable_url(std::string_view url);

// The licence texts in a window of their own, shown in a viewer (the About dialog's Licenses):
// the window made and laid out but not yet shown, and the modal form the About dialog uses.
struct LicensesWindow {
  std::shared_ptr<win::Dialog> dialog;
  std::shared_ptr<Viewer> viewer;
};
LicensesWindow open_licenses_window(HWND owner, std::string_view markdown);
void show_licenses_viewer(HWND owner, std::string_view markdown);

}  // namespace corvanel::viewer
