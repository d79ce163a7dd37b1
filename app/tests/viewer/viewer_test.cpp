// The viewer pane over the fake runtime, in a real main window: what it sends the page, what it
// does with the page's messages, and that the scripts it really runs and the members it really
// reads agree with the page's message table.
#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "kit/dialogs.h"
#include "log_capture.h"
#include "kit/win.h"
#include "scripture/reader_settings.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "util/utf8.h"
#include "web/asset_server.h"
#include "web/fake_webview_runtime.h"
#include "web/page_bridge.h"
#include "web/webview_host.h"

namespace corvanel::viewer {
namespace {

// The directory macro must expand to a string literal, because it is joined to the file name at
// compile time. The table is read from disk on each call, so an edit to the JSON changes what the
// agreement test demands without touching this code.
json::Value message_table() {
  std::ifstream file(CORVANEL_WEB_DIR "/viewer-protocol.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return json::Value::parse(text.str());
}

// Splits the declared type at each "|" and accepts the value if one alternative fits:
// "string|null" takes "a" and null but refuses 3. The pieces are compared exactly, without
// trimming spaces, and a word outside the five known kinds matches nothing. A list value therefore
// never passes.
bool has_type(const json::Value& value, const std::string& declared) {
  std::stringstream kinds(declared);
  for (std::string kind; std::getline(kinds, kind, '|');) {
    if ((kind == "string" && value.is_string()) || (kind == "null" && value.is_null()) ||
        (kind == "boolean" && value.is_boolean()) || (kind == "number" && value.is_number()) ||
        (kind == "object" && value.is_object()))
      return true;
  }
  return false;
}

// Joins a real main window to a scripted web runtime and records what leaves the viewer: messages
// for its owner in extra, references in opened_refs, addresses in browsed and menu requests in
// menus. Tests play the page through page_posts and read the answers from scripts().
class ViewerTest : public ::testing::Test {
 protected:
  // The fakes go in before the window and any viewer exist, so both are built on them. A failed
  // ASSERT here skips the test body but still runs TearDown, which is why that method tests viewer
  // and window before using them.
  void SetUp() override {
    shell::set_ui_thread();
    shell::set_app(fixture.app);
    web::reset_webview_environment();
    previous_seams_ = web::set_web_host_seams(runtime.seams());
    // These lambdas capture the fixture, so they must be swapped out again before it is destroyed.
    previous_viewer_seams_ = set_viewer_seams(ViewerSeams{
        [this](shell::MainWindow&, const std::string& ref) { opened_refs.push_back(ref); },
        [this](const win::PageContextMenuRequest& r) { menus.push_back(r); }});
    // Only the first shell call gets a replacement; it records the address as UTF-8 instead of
    // opening it. The other two are left empty.
    previous_shell_ = win::set_shell_calls(win::ShellCalls{
        [this](const std::wstring& target) { browsed.push_back(utf8::from_wide(target)); }, {}, {}});
    window = shell::MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
  }
  // Undoes SetUp from the inside out. The viewer is closed first, and the tasks it left are
  // drained while the window, the app and the recording lambdas still exist. The real seams come
  // back only after the window's last messages are pumped. IsWindow covers a test that has already
  // destroyed the window itself.
  void TearDown() override {
    if (viewer) viewer->host()->close();
    viewer.reset();
    shell::drain_ui_tasks();
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    shell::testing::pump_messages();
    shell::set_ui_task_target(nullptr);
    win::set_shell_calls(std::move(previous_shell_));
    set_viewer_seams(std::move(previous_viewer_seams_));
    web::set_web_host_seams(std::move(previous_seams_));
    web::reset_webview_environment();
    shell::set_app(nullptr);
  }

  // A viewer whose control is ready and whose page has posted "ready" once.
  void open_viewer() {
    // The owner's callback stores handler and body as one string, such as: viewer
    // {"type":"ready"}. Nothing is posted here; a test sends "ready" itself through page_posts.
    viewer = Viewer::create(window, window->hwnd(), [this](const std::string& handler, json::Value body) {
      extra.push_back(handler + " " + json::dump(body));
    });
    // The fake finishes creation only when told to: first the environment, after which the new
    // control is the last in the list, then its controller. The index has to be taken between the
    // two. The ASSERT below leaves only this helper, not the calling test.
    runtime.complete_environment();
    index = runtime.controls.size() - 1;
    runtime.complete_controller(index);
    ASSERT_TRUE(viewer->host()->has_control());
  }
  // The body is pasted in as raw JSON, so a string needs its own quotes and 42 or null can be sent
  // as they are. Draining afterwards runs what the message queued, so its effects can be checked
  // as soon as this returns.
  void page_posts(const std::string& handler, const std::string& body) {
    runtime.send_message(index, R"({"handler":")" + handler + R"(","body":)" + body + "}");
    shell::drain_ui_tasks();
  }
  const std::vector<std::string>& scripts() const { return runtime.controls.at(index)->scripts; }
  // Counts the setup held back until the first "ready" as well, so the total is one more than the
  // number of "ready" messages answered.
  std::size_t setups() const {
    return std::count_if(scripts().begin(), scripts().end(),
                         [](const std::string& s) { return s.starts_with("window.viewer.setup("); });
  }

  // Members are destroyed in reverse order, so the viewer goes before the window, and both before
  // the runtime and the app they use.
  shell::testing::AppFixture fixture;
  web::testing::FakeRuntime runtime;
  std::shared_ptr<shell::MainWindow> window;
  std::shared_ptr<Viewer> viewer;
  // The control that page_posts and scripts() work on; a test that opens a viewer without
  // open_viewer must set it.
  std::size_t index = 0;
  std::vector<std::string> extra, opened_refs, browsed;
  std::vector<win::PageContextMenuRequest> menus;

 private:
  // What was installed before SetUp, handed back by TearDown so that later tests don't inherit
  // this fixture's fakes.
  web::WebHostSeams previous_seams_;
  ViewerSeams previous_viewer_seams_;
  win::ShellCalls previous_shell_;
};

TEST_F(ViewerTest, SetupWaitsForTheFirstReadyAndEveryReadySendsItAgain) {
  ASSERT_TRUE(shell::choose_theme_in(fixture.app->reader_settings(), 4, false));  // midnight
  open_viewer();
  // Rendered before the page is ready, so it must wait in the queue. The text has an asset address
  // both inside an image and bare, and both are expected to be rewritten to the app's base URL.
  viewer->render_markdown("![map](asset://maps/x.png) and asset://y", "Nothing yet");
  EXPECT_TRUE(scripts().empty());
  COLORREF midnight = theme_background_color(ReaderTheme::Midnight);
  const auto& calls = runtime.controls[index]->calls;
  // Searches from the end, because the latest colour set is the one in force.
  auto background = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& c) {
    return c.starts_with("put_DefaultBackgroundColor");
  });
  ASSERT_NE(background, calls.rend());
  EXPECT_EQ(*background,
            "put_DefaultBackgroundColor 255," + std::to_string(GetRValue(midnight)) + "," +
                std::to_string(GetGValue(midnight)) + "," + std::to_string(GetBValue(midnight)));

  page_posts("viewer", R"({"type":"ready"})");
  ASSERT_EQ(scripts().size(), 3u);  // the queued setup and render, then setup again for "ready"
  EXPECT_EQ(scripts()[0], web::page_call("viewer", "setup", {viewer_options(4)}));
  EXPECT_EQ(scripts()[1], std::string("window.viewer.renderMarkdown(\"![map](") +
                              std::string(web::APP_BASE_URL) + "asset/maps/x.png) and " +
                              std::string(web::APP_BASE_URL) +
                              "asset/y\", {\"baseURL\":null,\"placeholder\":\"Nothing yet\"})");
  EXPECT_EQ(scripts()[2], scripts()[0]);

  // A reload starts the page over in its light look: "ready" again brings the theme back.
  ASSERT_TRUE(shell::choose_theme_in(fixture.app->reader_settings(), 1, false));  // sepia
  page_posts("viewer", R"({"type":"ready"})");
  // One setup from the queue and one for each of the two "ready" messages.
  EXPECT_EQ(setups(), 3u);
  EXPECT_EQ(scripts().back(), web::page_call("viewer", "setup", {viewer_options(1)}));
  EXPECT_EQ(extra.size(), 2u) << "the owner's handler still sees ready";
}

TEST_F(ViewerTest, OpenUrlHandsOnlyWebAndMailAddressesToTheShell) {
  open_viewer();
  const std::string origin(web::APP_BASE_URL);
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"("https://example.org/a")", true},
      {R"("http://example.org/")", true},
      {R"("mailto:a@b.c")", true},
      {R"("http://")", true},  // seven characters, the shortest allowed
      {R"("https:/")", false},
      {R"("file:///C:/Windows/notepad.exe")", false},
      {"\"javascript:alert(1)\"", false},
      {R"("ftp://example.org/")", false},
      {R"("HTTPS://EXAMPLE.ORG/")", false},
      {"\"" + origin + "viewer.html\"", false},
      {"\"" + origin + "asset/x.png\"", false},
      {"42", false},
      {"null", false},
  };
  for (const auto& [url, opens] : cases) {
    // Cleared for each case so the count is 0 or 1; extra is left to grow and must end with one
    // entry per case.
    browsed.clear();
    page_posts("viewer", R"({"type":"openURL","url":)" + url + "}");
    EXPECT_EQ(browsed.size(), opens ? 1u : 0u) << url;
  }
  EXPECT_EQ(extra.size(), cases.size()) << "the owner sees every openURL";
}

TEST_F(ViewerTest, ContextMenuGoesToTheShellMenuAndNeverToTheExtraHandler) {
  open_viewer();
  // A member of the wrong type counts as absent: the number in img gives no image and the text
  // "yes" gives no selection, yet the menu still opens with its link.
  page_posts("host", R"({"type":"contextMenu","href":"https://example.org/","img":7,"hasSelection":"yes","verse":null})");
  page_posts("host", R"({"type":"contextMenu","img":"https://corvanel.localhost/asset/a.png","hasSelection":true})");
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].link, "https://example.org/");
  EXPECT_EQ(menus[0].image, std::nullopt);
  EXPECT_FALSE(menus[0].has_selection);
  EXPECT_EQ(menus[1].link, std::nullopt);
  EXPECT_EQ(menus[1].image, "https://corvanel.localhost/asset/a.png");
  EXPECT_TRUE(menus[1].has_selection);
  // The window, origin and data folder are filled in on the host side; the page's message carries
  // none of them.
  EXPECT_EQ(menus[1].main_window, window->hwnd());
  EXPECT_EQ(menus[1].page_origin, web::APP_BASE_URL);
  EXPECT_EQ(menus[1].data_folder, fixture.app->data_folder().path);
  EXPECT_TRUE(extra.empty());

  // Under another handler the same body is not the bridge's menu and reaches the owner.
  page_posts("viewer", R"({"type":"contextMenu"})");
  EXPECT_EQ(menus.size(), 2u);
  EXPECT_EQ(extra, std::vector<std::string>({R"(viewer {"type":"contextMenu"})"}));
}

TEST_F(ViewerTest, NavigateOpensTheReferenceAfterTheMessageAndOthersOnlyReachTheOwner) {
  open_viewer();
  // Sent straight to the runtime, since page_posts would drain the queue before the first check
  // could see it empty.
  runtime.send_message(index, R"({"handler":"viewer","body":{"type":"navigate","ref":"JHN.3.16"}})");
  EXPECT_TRUE(opened_refs.empty()) << "queued, not run inside the web view event";
  shell::drain_ui_tasks();
  EXPECT_EQ(opened_refs, std::vector<std::string>({"JHN.3.16"}));
  // Neither a numeric ref nor, further down, a body that is a bare string opens anything, but both
  // still reach the owner. With the first navigate that makes five entries in extra.
  page_posts("viewer", R"({"type":"navigate","ref":3})");
  page_posts("viewer", R"({"type":"rendered","height":120})");
  page_posts("viewer", R"({"type":"exchangeAction","action":"save","id":"e1"})");
  page_posts("viewer", R"("navigate")");
  EXPECT_EQ(opened_refs.size(), 1u);
  EXPECT_EQ(extra.size(), 5u);
}

TEST_F(ViewerTest, WithTheMainWindowGoneEveryMessageIsIgnored) {
  open_viewer();
  // The weak pointer proves that the viewer does not keep the main window alive; otherwise the
  // messages below would test nothing.
  std::weak_ptr<shell::MainWindow> link = window;
  DestroyWindow(window->hwnd());
  window.reset();
  shell::testing::pump_messages();
  ASSERT_TRUE(link.expired());
  page_posts("viewer", R"({"type":"ready"})");
  page_posts("viewer", R"({"type":"openURL","url":"https://example.org/"})");
  page_posts("viewer", R"({"type":"navigate","ref":"JHN.3.16"})");
  page_posts("host", R"({"type":"contextMenu","hasSelection":true})");
  EXPECT_EQ(setups(), 1u) << "only the first setup, queued while the window lived";
  EXPECT_TRUE(browsed.empty());
  EXPECT_TRUE(opened_refs.empty());
  EXPECT_TRUE(menus.empty());
  EXPECT_TRUE(extra.empty());
}

// A script the pane ran, split into the page function it calls and its arguments as a list.
std::optional<std::pair<std::string, json::Value>> page_call_of(const std::string& script) {
  static constexpr std::string_view PREFIX = "window.viewer.";
  // The first parenthesis ends the function name, and the last character must be the closing one.
  // Anything else gives nullopt, which the caller reports together with the script.
  std::size_t open = script.find('(');
  if (!script.starts_with(PREFIX) || open == std::string::npos || !script.ends_with(")")) {
    return std::nullopt;
  }
  // Brackets turn the argument text into one JSON list. For "window.viewer.f(1,2)" the parenthesis
  // is at 15 and the length is 20, so the 3 characters from 16 on give [1,2] and the name is "f".
  // Parsing does not throw here; bad text yields a value that is not an array.
  json::Value arguments = json::Value::parse(
      "[" + script.substr(open + 1, script.size() - open - 2) + "]", nullptr, false);
  if (!arguments.is_array()) return std::nullopt;
  return std::pair{script.substr(PREFIX.size(), open - PREFIX.size()), std::move(arguments)};
}

TEST_F(ViewerTest, WhatThePaneSendsAndReadsAgreesWithThePagesMessageTable) {
  json::Value table = message_table();
  ASSERT_TRUE(table.is_object()) << "viewer-protocol.json is missing or not JSON";
  corvanel::testing::LogCapture log;
  open_viewer();

  // Sent: every script the pane runs calls a function the page declares, with its arguments, and
  // options the page reads, of their declared types; in every reader theme.
  viewer->render_markdown("# Note", "Nothing yet");
  // Six themes with one "ready" each, plus the queued setup, make the seven expected below. The
  // first "ready" also releases the queued render, so the loop over the scripts checks
  // renderMarkdown too.
  for (int theme = 0; theme < 6; ++theme) {
    ASSERT_TRUE(shell::choose_theme_in(fixture.app->reader_settings(), theme, false));
    page_posts("viewer", R"({"type":"ready"})");
  }
  ASSERT_EQ(setups(), 7u);
  for (const std::string& script : scripts()) {
    auto call = page_call_of(script);
    ASSERT_TRUE(call) << script;
    const auto& [function, arguments] = *call;
    // Checked before the entry is looked up, so an undeclared function stops the test with its
    // script shown.
    ASSERT_TRUE(table["hostToPage"].contains(function)) << script;
    const json::Value& declared = table["hostToPage"][function];
    ASSERT_EQ(arguments.size(), declared["args"].size()) << script;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      // Only an argument the table calls "options" has members to compare; for the others the
      // count alone is checked.
      if (declared["args"][i] != "options") continue;
      for (const auto& [key, value] : arguments[i].items()) {
        ASSERT_TRUE(declared["options"].contains(key)) << function << " sends " << key;
        EXPECT_TRUE(has_type(value, declared["options"][key].get<std::string>()))
            << function << " " << key;
      }
    }
    if (function == "setup") {
      const json::Value& themes = table["themes"];
      EXPECT_NE(std::find(themes.begin(), themes.end(), arguments[0]["theme"]), themes.end())
          << script;
      EXPECT_EQ(arguments[0]["bookNames"].size(), 85u);
      EXPECT_EQ(arguments[0]["bookNames"]["JHN"], "John");
    }
  }

  // Read: each message the pane acts on, built from the members the table gives it, has its
  // effect; a member the pane reads under another name than the page sends finds no value here.
  const json::Value samples = {{"url", "https://example.org/a"},
                               {"ref", "JHN.3.16"},
                               {"message", "boom"},
                               {"line", 3},
                               {"href", "https://example.org/b"},
                               {"img", "https://corvanel.localhost/asset/a.png"},
                               {"hasSelection", true},
                               {"verse", nullptr}};
  auto message = [&](const char* direction, const char* type) {
    json::Value body = {{"type", type}};
    for (const auto& [member, declared] : table[direction][type].items()) {
      EXPECT_TRUE(samples.contains(member)) << type << "." << member << " has no sample";
      if (!samples.contains(member)) continue;
      EXPECT_TRUE(has_type(samples[member], declared.get<std::string>())) << type << "." << member;
      body[member] = samples[member];
    }
    return json::dump(body);
  };
  page_posts("viewer", message("pageToHost", "ready"));
  EXPECT_EQ(setups(), 8u);
  page_posts("viewer", message("pageToHost", "openURL"));
  EXPECT_EQ(browsed, std::vector<std::string>({"https://example.org/a"}));
  page_posts("viewer", message("pageToHost", "navigate"));
  EXPECT_EQ(opened_refs, std::vector<std::string>({"JHN.3.16"}));
  page_posts("viewer", message("pageToHost", "jsError"));
  // A jsError shows up only in the log, so the prefix and the page's own text must be found on the
  // same line.
  auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("viewer JS error: ") != std::string::npos &&
           line.find("boom") != std::string::npos;
  }));
  page_posts("host", message("bridgeToHost", "contextMenu"));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].link, "https://example.org/b");
  EXPECT_EQ(menus[0].image, "https://corvanel.localhost/asset/a.png");
  EXPECT_TRUE(menus[0].has_selection);
}

TEST_F(ViewerTest, TheLicencesWindowShowsItsMarkdownInAViewerOfItsOwn) {
  auto [dialog, licences] = open_licenses_window(window->hwnd(), "# Licences\n\nMIT");
  ASSERT_TRUE(dialog && licences);
  runtime.complete_environment();
  // The dialog makes its own control, so the index is pointed at it by hand in place of
  // open_viewer.
  index = runtime.controls.size() - 1;
  EXPECT_EQ(runtime.controls[index]->parent, dialog->hwnd);
  runtime.complete_controller(index);
  const auto& calls = runtime.controls[index]->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "Navigate " + std::string(web::APP_BASE_URL) + "viewer.html"),
            calls.end());
  // Takes the newest bounds that start at the window's top left corner; the size is not compared.
  auto bounds = std::find_if(calls.rbegin(), calls.rend(),
                             [](const std::string& c) { return c.starts_with("put_Bounds 0,0,"); });
  EXPECT_NE(bounds, calls.rend()) << "the page fills the window above its Close button";
  page_posts("viewer", R"({"type":"ready"})");
  // The queued setup and render come first, in that order. No theme was chosen in this test, so
  // the options are those of theme 0.
  ASSERT_GE(scripts().size(), 2u);
  EXPECT_EQ(scripts()[0], web::page_call("viewer", "setup", {viewer_options(0)}));
  EXPECT_EQ(scripts()[1], web::page_call("viewer", "renderMarkdown",
                                         {"# Licences\n\nMIT",
                                          {{"baseURL", nullptr},
                                           {"placeholder", std::string(win::LICENSES_PLACEHOLDER)}}}));
  // This viewer is not the fixture's member, so TearDown would not close it; the host is closed
  // before its parent window is destroyed.
  licences->host()->close();
  DestroyWindow(dialog->hwnd);
}

}  // namespace
}  // namespace corvanel::viewer
