// The About dialog's Licenses: the Markdown licence list in a viewer of its own.
#include <memory>

#include "kit/dialog.h"
#include "kit/dialogs.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "viewer/viewer.h"

namespace corvanel::viewer {
namespace {

constexpr int CLOSE_ID = IDOK;

// The owner may be a dialog over a main window, so its root owner is compared as well. An empty
// result is allowed: the viewer then skips its theme setup and drops its page's messages.
std::weak_ptr<shell::MainWindow> main_window_of(HWND owner) {
  auto app = shell::app();
  if (!app) return {};
  for (const auto& window : app->windows()) {
    if (window->hwnd() == owner || window->hwnd() == GetAncestor(owner, GA_ROOTOWNER)) return window;
  }
  return {};
}

}  // namespace

// Opens without running the modal loop. Both members are empty when the dialog can't be made;
// otherwise the caller holds both and must close the host.
LicensesWindow open_licenses_window(HWND owner, std::string_view markdown) {
  auto dialog = win::Dialog::create(owner, "Licenses", 720, 560, true);
  if (!dialog->hwnd) return {};
  auto viewer = Viewer::create(main_window_of(owner), dialog->hwnd);
  viewer->render_markdown(markdown, win::LICENSES_PLACEHOLDER);
  HWND close = win::create_dialog_button(*dialog, "Close", CLOSE_ID, true);
  std::weak_ptr<web::WebViewHost> host = viewer->host();
  // The host is held weakly, so the layout handler doesn't keep the page alive.
  dialog->on_layout = [host, close](win::Dialog& d, int w, int h) {
    int top = win::layout_dialog_button_row(d, w, h, {close});
    if (auto page = host.lock()) page->set_bounds(RECT{0, 0, w, top - d.scale(8)});
  };
  dialog->relayout();
  return {dialog, viewer};
}

void show_licenses_viewer(HWND owner, std::string_view markdown) {
  auto [dialog, viewer] = open_licenses_window(owner, markdown);
  if (!dialog) return;
  dialog->run_modal();
  // Closed only after the modal loop, when the page is no longer in use.
  viewer->host()->close();
}

}  // namespace corvanel::viewer
