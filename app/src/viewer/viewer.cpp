/*
 * Hosts viewer.html in a window and answers its messages. Viewer::create makes the page and its
 * Viewer, linked by a weak cell, and runs setup, which sends the theme and book names;
 * render_markdown then hands over the text. Messages from the page arrive in
 * on_viewer_page_message, which acts on the known types and passes all but context menu requests
 * on to the creator's own callback. Menus and navigation are queued on the UI thread, not run
 * inside the page's callback.
 */
#include "viewer/viewer.h"

#include <utility>

#include "canon/canon.h"
#include "kit/win.h"
#include "scripture/reader_settings.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "web/asset_server.h"
#include "web/page_bridge.h"

namespace corvanel::viewer {
namespace {

ViewerSeams& seams() {
  static ViewerSeams current;
  return current;
}

// The opener is looked up at each call, so one registered after the viewer was made is still
// found.
void open_reference(shell::MainWindow& window, const std::string& ref) {
  if (auto& open = seams().open_reference) {
    open(window, ref);
  } else {
    // The reader view registers its opener; until it has, the link goes nowhere.
    shell::log_warn("viewer: no reader to open " + ref);
  }
}

void show_context_menu(const win::PageContextMenuRequest& request) {
  if (auto& show = seams().show_context_menu) {
    show(request);
  } else {
    win::show_page_context_menu(request);
  }
}

// Missing members and those of another type give nothing, so a malformed message is ignored
// instead of throwing.
std::optional<std::string> text_member(const json::Value& body, const char* key) {
  const json::Value* value = json::find_member(body, key);
  if (value && value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

}  // namespace

ViewerSeams set_viewer_seams(ViewerSeams replacement) {
  return std::exchange(seams(), std::move(replacement));
}

// The page has no canon of its own here, so it gets each book's name under its id, beside the name
// of the theme.
json::Value viewer_options(int theme_id) {
  json::Value names = json::Value::object();
  for (const Book& book : global_canon().books) names[book.id] = book.name;
  json::Value options = json::Value::object();
  options["theme"] = std::string(reader_theme_name(static_cast<ReaderTheme>(theme_id)));
  options["bookNames"] = std::move(names);
  return options;
}

bool is_openable_url(std::string_view url) {
  if (url.size() < 7) return false;
  // Comes before the scheme tests, so an address of the app's own pages is never sent to the
  // system's browser.
  if (url.starts_with(web::APP_BASE_URL)) return false;
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
}

Viewer::Viewer(std::shared_ptr<web::WebViewHost> host, std::weak_ptr<shell::MainWindow> owner)
    : host_(std::move(host)), owner_(std::move(owner)) {}

std::shared_ptr<Viewer> Viewer::create(std::weak_ptr<shell::MainWindow> owner, HWND parent,
                                       shell::PageMessageCallback extra) {
  // Filled right after the Viewer is made, so the callback can reach it without keeping it alive.
  auto cell = std::make_shared<std::weak_ptr<Viewer>>();
  // The callback can run before the cell is filled or after the Viewer has gone; locking the cell
  // then gives null, which on_viewer_page_message allows for.
  auto host = web::WebViewHost::create(
      parent, "viewer.html",
      [cell, owner, extra = std::move(extra)](const std::string& handler, json::Value body) {
        on_viewer_page_message(*cell, owner, extra, handler, std::move(body));
      });
  auto viewer = std::make_shared<Viewer>(host, owner);
  *cell = viewer;
  viewer->setup();
  return viewer;
}

// Does nothing once the owner has gone. Called from create and again on the page's "ready"
// message, so it must stay harmless to repeat.
void Viewer::setup(web::WebViewHost& host, const std::weak_ptr<shell::MainWindow>& owner) {
  auto window = owner.lock();
  if (!window) return;
  ReaderTheme theme = window->app() ? window->app()->current_theme_id() : ReaderTheme::Light;
  host.set_background_color(theme_background_color(theme));
  host.eval(web::page_call("viewer", "setup", {viewer_options(static_cast<int>(theme))}));
}

void Viewer::render_markdown(web::WebViewHost& host, std::string_view markdown,
                             std::string_view placeholder) {
  // Stored Markdown names the data folder's images with asset://; the page loads them from
  // the local origin.
  static constexpr std::string_view SCHEME = "asset://";
  std::string text;
  text.reserve(markdown.size());
  std::string local(web::APP_BASE_URL);
  local += "asset/";
  for (std::size_t at = 0;;) {
    std::size_t found = markdown.find(SCHEME, at);
    text.append(markdown.substr(at, found - at));
    if (found == std::string_view::npos) break;
    text += local;
    at = found + SCHEME.size();
  }
  json::Value options = json::Value::object();
  options["baseURL"] = nullptr;
  options["placeholder"] = std::string(placeholder);
  host.eval(web::page_call("viewer", "renderMarkdown", {text, options}));
}

void on_viewer_page_message(const std::weak_ptr<Viewer>& self,
                            const std::weak_ptr<shell::MainWindow>& owner,
                            const shell::PageMessageCallback& extra, const std::string& handler,
                            json::Value body) {
  std::string type = text_member(body, "type").value_or("");
  auto window = owner.lock();
  // Without its main window a message is dropped whole, and the extra callback isn't called
  // either.
  if (!window) return;

  if (handler == "host" && type == "contextMenu") {
    win::PageContextMenuRequest request;
    request.link = text_member(body, "href");
    request.image = text_member(body, "img");
    const json::Value* selection = json::find_member(body, "hasSelection");
    // Only a JSON true counts; a missing member or another type means no selection.
    request.has_selection = selection && selection->is_boolean() && selection->get<bool>();
    request.main_window = window->hwnd();
    // Holds the window until the queued menu is done with the request, so main_window doesn't
    // outlive its object.
    request.keep_alive = window;
    request.page_origin = std::string(web::APP_BASE_URL);
    if (window->app()) request.data_folder = window->app()->data_folder().path;
    std::weak_ptr<web::WebViewHost> host;
    if (auto viewer = self.lock()) host = viewer->host();
    // The page may close while the menu is open, so the copy holds it weakly and then does
    // nothing.
    request.copy_selection = [host] {
      if (auto page = host.lock()) page->eval("document.execCommand(\"copy\")");
    };
    shell::post_to_ui([request = std::move(request)] { show_context_menu(request); });
    return;
  }

  if (type == "ready") {
    if (auto viewer = self.lock()) viewer->setup();
  } else if (type == "openURL") {
    // The address comes from page content, so only the schemes is_openable_url accepts reach the
    // system.
    if (auto url = text_member(body, "url"); url && is_openable_url(*url)) win::shell_open(*url);
  } else if (type == "jsError") {
    shell::log_warn("viewer JS error: " + json::dump(body));
  } else if (type == "navigate") {
    if (auto ref = text_member(body, "ref")) {
      // Captures the weak owner, not the locked window; navigate_task locks it again, and a window
      // closed in between is skipped.
      shell::post_to_ui([ref = *ref, owner] { navigate_task(ref, owner); });
    }
  }

  // Comes last because it moves the body, which the branches above still read. Types handled above
  // are passed on too.
  if (extra) extra(handler, std::move(body));
}

void navigate_task(const std::string& ref, const std::weak_ptr<shell::MainWindow>& owner) {
  if (auto window = owner.lock()) open_reference(*window, ref);
}

}  // namespace corvanel::viewer
