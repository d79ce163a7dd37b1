// The WebView host against the in-process fake runtime, and against no runtime at all.
#include "web/webview_host.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_webview_runtime.h"
#include "shell/ui_queue.h"
#include "web/page_bridge.h"

namespace corvanel::web {
namespace {

using testing::FakeRuntime;
using namespace corvanel::webview2;

// The environment, the seams, the UI poster and the UI queue are shared by the whole process. Each
// test therefore starts and ends with a reset environment and puts back the seams and poster it
// found.
class WebViewHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::set_ui_thread();
    // This poster wakes nobody, so queued UI tasks wait until a test calls drain_ui_tasks and can
    // look at the state before and after.
    previous_poster_ = shell::set_ui_poster([](HWND) {});
    reset_webview_environment();
    previous_ = set_web_host_seams(seams());
  }
  void TearDown() override {
    // First of all, while the fake seams are still in place: a task left over would otherwise run
    // in a later test.
    shell::drain_ui_tasks();
    set_web_host_seams(std::move(previous_));
    shell::set_ui_poster(std::move(previous_poster_));
    reset_webview_environment();
  }
  WebHostSeams seams() {
    // Every function reads the fixture's members when it is called, so a test can change table_,
    // down_ or now_ at any time without installing the seams again.
    WebHostSeams s = runtime_.seams();
    s.shell_open = [this](const std::string& url) { opened_.push_back(url); };
    s.post_command = [this](HWND window, WPARAM command) { posted_.emplace_back(window, command); };
    s.accelerator_table = [this] { return table_; };
    s.key_down = [this](int key) {
      return std::find(down_.begin(), down_.end(), key) != down_.end();
    };
    s.tick_count = [this] { return now_; };
    return s;
  }
  // What the bridge script posts when the user clicks a link (or presses Enter on it).
  void click_link(const std::string& href, std::size_t control = 0) {
    // The handler name "host" is what makes this a click report; the same body under another name
    // counts for nothing.
    runtime_.send_message(
        control, json::dump(json::Value{{"handler", "host"},
                                        {"body", {{"type", "linkActivated"}, {"href", href}}}}));
  }
  // Long after anything before: no click or navigation waits any more.
  void later() { now_ += 60000; }
  // A host whose control is ready.
  std::shared_ptr<WebViewHost> ready_control(std::vector<std::string>* seen = nullptr) {
    auto host = WebViewHost::create(HWND_MESSAGE, "reader.html",
                                    [seen](const std::string& handler, json::Value body) {
                                      // Each message becomes one string, for example: viewer
                                      // "ready". The vector is held by pointer, so it has to
                                      // outlive the host.
                                      if (seen) seen->push_back(handler + " " + json::dump(body));
                                    });
    runtime_.complete_environment();
    // A new control goes to the end of the list, so the last one belongs to the host just created.
    runtime_.complete_controller(runtime_.controls.size() - 1);
    EXPECT_TRUE(host->has_control()) << host->last_error().value_or("");
    return host;
  }

  FakeRuntime runtime_;
  WebHostSeams previous_;
  shell::UiPoster previous_poster_;
  std::vector<std::string> opened_;
  std::vector<std::pair<HWND, WPARAM>> posted_;
  HACCEL table_ = nullptr;
  std::vector<int> down_;
  // Milliseconds, and they stand still unless a test adds to them.
  ULONGLONG now_ = 1000000;
};

TEST_F(WebViewHostTest, HostsWaitingForTheEnvironmentGetControlsInCreationOrder) {
  // Made-up handles: they only mark which control belongs to which host and are never used as
  // windows.
  HWND parents[] = {reinterpret_cast<HWND>(1), reinterpret_cast<HWND>(2),
                    reinterpret_cast<HWND>(3)};
  std::vector<std::shared_ptr<WebViewHost>> hosts;
  for (HWND parent : parents) hosts.push_back(WebViewHost::create(parent, "viewer.html", {}));
  // Three hosts share one request for the environment; the second and third join the wait instead
  // of starting another.
  EXPECT_EQ(runtime_.environment_requests, 1);
  EXPECT_TRUE(runtime_.controls.empty());
  runtime_.complete_environment();
  ASSERT_EQ(runtime_.controls.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(runtime_.controls[i]->parent, parents[i]);
  // Later hosts use the environment at once.
  auto later = WebViewHost::create(reinterpret_cast<HWND>(4), "viewer.html", {});
  EXPECT_EQ(runtime_.environment_requests, 1);
  EXPECT_EQ(runtime_.controls.size(), 4u);
}

TEST_F(WebViewHostTest, SetupAppliesSettingsAndStoredStateInOrder) {
  auto host = WebViewHost::create(HWND_MESSAGE, "reader.html", {});
  // No control exists yet, so these three values have to be stored and applied during setup.
  host->set_bounds({10, 20, 300, 400});
  host->set_visible(false);
  host->set_background_color(RGB(1, 2, 3));
  runtime_.complete_environment();
  runtime_.complete_controller(0);
  ASSERT_TRUE(host->has_control());
  // The order matters towards the end. The bridge script only reaches documents created after it
  // is added, and a handler misses events from before its registration, so Navigate comes last.
  // Bounds and visibility come just before it, so the page loads at its stored size.
  const std::vector<std::string> expected{
      "get_CoreWebView2",
      "get_Settings",
      "put_IsStatusBarEnabled 0",
      "put_IsZoomControlEnabled 0",
      "put_AreDevToolsEnabled 0",
      "put_AreDefaultContextMenusEnabled 0",
      "put_IsBuiltInErrorPageEnabled 0",
      "put_AreBrowserAcceleratorKeysEnabled 0",
      "put_IsGeneralAutofillEnabled 0",
      "put_IsPasswordAutosaveEnabled 0",
      "put_DefaultBackgroundColor 255,1,2,3",
      "AddWebResourceRequestedFilter https://corvanel.localhost/* 0",
      "add_WebResourceRequested",
      "add_NavigationStarting",
      "add_NewWindowRequested",
      "add_WebMessageReceived",
      "add_AcceleratorKeyPressed",
      "add_ProcessFailed",
      "AddScriptToExecuteOnDocumentCreated",
      "put_Bounds 10,20,300,400",
      "put_IsVisible 0",
      "Navigate https://corvanel.localhost/reader.html"};
  EXPECT_EQ(runtime_.controls[0]->calls, expected);
  EXPECT_EQ(runtime_.controls[0]->document_script, BRIDGE_SCRIPT);
}

TEST_F(WebViewHostTest, FailingSetupStepLeavesTheHostWithoutControl) {
  // Fails the fourth recorded call, after get_CoreWebView2, get_Settings and the status bar setter
  // have succeeded.
  runtime_.failing_call = "put_IsZoomControlEnabled";
  auto host = WebViewHost::create(HWND_MESSAGE, "reader.html", {});
  runtime_.complete_environment();
  runtime_.complete_controller(0);
  EXPECT_FALSE(host->has_control());
  ASSERT_TRUE(host->last_error());
  EXPECT_TRUE(host->last_error()->starts_with("WebView2 setup failed: ")) << *host->last_error();
  // The code is E_FAIL, which is what FakeRuntime::record returns for the chosen call.
  EXPECT_TRUE(host->last_error()->ends_with("(0x80004005)")) << *host->last_error();
  host->execute_script("1", [](ScriptResult r) { EXPECT_EQ(r.error(), "no web view"); });
}

TEST_F(WebViewHostTest, ControllerFailureAndDroppedHost) {
  auto host = WebViewHost::create(HWND_MESSAGE, "reader.html", {});
  auto dropped = WebViewHost::create(HWND_MESSAGE, "viewer.html", {});
  runtime_.complete_environment();
  // Dropped when its controller has been asked for but not delivered, so the completion has to
  // notice that its host is gone.
  dropped.reset();
  runtime_.complete_controller(0, E_ACCESSDENIED);
  runtime_.complete_controller(1);
  // Control 0 fails and control 1 succeeds, so each path is tried on its own host.
  EXPECT_TRUE(host->last_error()->starts_with("Could not create a WebView2 control: "));
  // The dropped host's controller never got set up: no page was loaded.
  EXPECT_TRUE(runtime_.controls[1]->calls.empty());
}

TEST_F(WebViewHostTest, EnvironmentFailureReachesWaitingAndLaterHosts) {
  auto first = WebViewHost::create(HWND_MESSAGE, "reader.html", {});
  runtime_.complete_environment(E_FAIL);
  // Created after the failure, this host gets the same text at once. The failure is remembered, as
  // the request count below shows by staying at 1.
  auto later = WebViewHost::create(HWND_MESSAGE, "viewer.html", {});
  EXPECT_EQ(first->last_error(), "Could not start the WebView2 runtime (HRESULT(0x80004005))");
  EXPECT_EQ(later->last_error(), first->last_error());
  EXPECT_EQ(runtime_.environment_requests, 1);
}

TEST_F(WebViewHostTest, NavigationStaysOnThePageItself) {
  auto host = ready_control();
  // cancelled is the answer to the runtime; opened tells whether the address went on to the user's
  // browser or mail program. Cancelled without opened means that nothing happens at all, as for
  // file: addresses.
  struct Case {
    std::string uri;
    bool cancelled;
    bool opened;
  };
  // The host shows reader.html: another address of our origin would replace it with a document
  // that never posts "ready".
  const std::vector<Case> cases{
      {"https://corvanel.localhost/reader.html", false, false},
      {"https://corvanel.localhost/reader.html#fn1", false, false},
      {"about:blank", false, false},
      {"https://corvanel.localhost/viewer.html", true, false},
      {"https://corvanel.localhost/reader.html?x", true, false},
      {"https://corvanel.localhost/reader.html.bak", true, false},
      {"https://corvanel.localhost/session/1/page.html", true, false},
      {"https://corvanel.localhost/", true, false},
      {"about:srcdoc", true, false},
      {"https://example.org/page", true, true},
      {"http://example.org/", true, true},
      {"mailto:someone@example.org", true, true},
      {"file:///C:/secret.txt", true, false},
      {"https://corvanel.localhost.example.org/", true, true},
  };
  // Each a link the user followed.
  for (const auto& c : cases) {
    // Lets the click of the case before expire, so it can't open anything in this one.
    later();
    opened_.clear();
    click_link(c.uri);
    EXPECT_EQ(runtime_.navigate(0, c.uri), c.cancelled) << c.uri;
    EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u) << c.uri;
  }
  later();
  opened_.clear();
  for (std::string uri : {"https://example.org/", "javascript:alert(1)",
                          "https://corvanel.localhost/reader.html#"}) {  // a middle click
    click_link(uri);
    // Each request is marked handled, whether or not something opens, so the runtime never makes a
    // window of its own.
    EXPECT_TRUE(runtime_.new_window(0, uri)) << uri;
  }
  EXPECT_EQ(opened_, std::vector<std::string>({"https://example.org/"}));
}

// Stored chapter HTML is inserted as it is: a <meta http-equiv="refresh">, a script or a form in
// it must not open the user's browser (or mail program) at an address of its choosing, and
// WebView2 calls what a page starts within seconds of any click the user's. Only an address whose
// link the user activated opens.
TEST_F(WebViewHostTest, OnlyALinkTheUserActivatedOpensItsAddress) {
  using testing::Started;
  auto host = ready_control();
  ASSERT_TRUE(host);
  const std::string page = "https://example.org/page";
  struct Case {
    std::string uri;
    Started started;
    std::optional<std::string> clicked;  // the link the user activated just before
    bool opened;
  };
  // Two things have to agree: the runtime calls it the user's, and a recent click names the same
  // address. A matching click doesn't help a navigation started by the page, and a flag that can't
  // be read counts as not the user's.
  const std::vector<Case> cases{
      {page, Started::ByUser, page, true},
      {page + "#part", Started::ByUser, page + "#part", true},
      {page, Started::ByUser, page + "#part", true},  // reported without its fragment
      {"mailto:someone@example.org", Started::ByUser, "mailto:someone@example.org", true},
      // A refresh or a script soon after a click on something else: a passage, a verse.
      {page, Started::ByUser, std::nullopt, false},
      {page, Started::ByUser, "https://corvanel.localhost/reader.html#", false},
      {page, Started::ByUser, "https://example.org/other", false},
      {"mailto:someone@example.org", Started::ByUser, std::nullopt, false},
      {page, Started::ByPage, page, false},
      {page, Started::Unknown, page, false},
      {"http://example.org/", Started::ByPage, std::nullopt, false},
      {"mailto:someone@example.org", Started::Unknown, "mailto:someone@example.org", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri + " started " + std::to_string(static_cast<int>(c.started)) +
                 " after a click on " + c.clicked.value_or("nothing"));
    later();
    opened_.clear();
    if (c.clicked) click_link(*c.clicked);
    EXPECT_TRUE(runtime_.navigate(0, c.uri, c.started));
    // What opens is the address the runtime reports. When the link was page#part and the
    // navigation says page, page opens.
    EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{c.uri} : std::vector<std::string>{});
    if (c.uri.starts_with("mailto:")) continue;  // a new window never opens a mail program
    later();
    opened_.clear();
    // The navigation above may have used up the first click, so the new window gets one of its
    // own.
    if (c.clicked) click_link(*c.clicked);
    EXPECT_TRUE(runtime_.new_window(0, c.uri, c.started));
    EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{c.uri} : std::vector<std::string>{});
  }
  // Only the bridge script speaks for the user's clicks.
  later();
  opened_.clear();
  // The same report under the handler name "reader", which a script in the page could send, so it
  // must not count as a click.
  runtime_.send_message(
      0, R"({"handler":"reader","body":{"type":"linkActivated","href":")" + page + R"("}})");
  runtime_.navigate(0, page, Started::ByUser);
  EXPECT_TRUE(opened_.empty());
}

// The click's report and the navigation reach the host by different ways, in either order; one
// click opens its address once, and only for a few seconds.
TEST_F(WebViewHostTest, AClickedLinkOpensOnceWhicheverArrivesFirst) {
  using testing::Started;
  auto host = ready_control();
  const std::string page = "https://example.org/page";

  // Cancelled at once, but remembered for a while in case the report of the click is still on its
  // way.
  EXPECT_TRUE(runtime_.navigate(0, page, Started::ByUser));
  EXPECT_TRUE(opened_.empty()) << "no link claimed it yet";
  now_ += 500;
  click_link(page);
  EXPECT_EQ(opened_, std::vector<std::string>{page});
  // This click waits until the new window below spends it. The navigation after that finds none
  // left, so two clicks make two opens, not three.
  click_link(page);
  EXPECT_TRUE(runtime_.new_window(0, page, Started::ByUser));
  EXPECT_TRUE(runtime_.navigate(0, page, Started::ByUser)) << "one click, one open";
  EXPECT_EQ(opened_.size(), 2u);

  later();
  opened_.clear();
  click_link(page);
  // 500 ms above was in time; 3001 ms is too late, whichever of the two came first.
  now_ += 3001;
  runtime_.navigate(0, page, Started::ByUser);
  EXPECT_TRUE(opened_.empty()) << "a click long before";
  // The navigation just refused has itself been waiting for a click since then, and it expires in
  // the same way.
  now_ += 3001;
  click_link(page);
  EXPECT_TRUE(opened_.empty()) << "a navigation long before";
  // A page posting clicks by the thousand keeps only the latest few.
  later();
  click_link(page);
  for (int i = 0; i < 1000; ++i) click_link("https://example.org/" + std::to_string(i));
  // The clock hasn't moved since this address was clicked, so it is the thousand later clicks that
  // pushed it out, not its age.
  runtime_.navigate(0, page, Started::ByUser);
  EXPECT_TRUE(opened_.empty());
  runtime_.navigate(0, "https://example.org/999", Started::ByUser);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://example.org/999"});
}

// A refresh in stored chapter HTML that reloads the page would render the chapter and refresh
// again for ever, and one to about:blank would leave a page that never posts "ready". Only the
// host's own loads and the links the user followed go through.
TEST_F(WebViewHostTest, APageThatReloadsOrBlanksItselfIsRefusedAndStaysReady) {
  using testing::Started;
  const std::string own = "https://corvanel.localhost/reader.html";
  auto host = ready_control();
  // Setup called Navigate and the fake raised no event for it; this delivers that event. It passes
  // although the runtime says the page started it, because the host has a load of its own
  // outstanding.
  EXPECT_FALSE(runtime_.navigate(0, own, Started::ByPage)) << "the host's first load";
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  struct Case {
    std::string uri;
    Started started;
    bool cancelled;
  };
  const std::vector<Case> cases{
      {own, Started::ByPage, true},
      {own, Started::Unknown, true},
      {"about:blank", Started::ByPage, true},
      {"about:blank", Started::Unknown, true},
      {own + "#v16", Started::ByPage, false},  // a jump within the page
      // Soon after a click elsewhere the runtime calls a refresh the user's.
      {own, Started::ByUser, true},
      {"about:blank", Started::ByUser, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri + " started " + std::to_string(static_cast<int>(c.started)));
    // Sent before every case, because a navigation that was let through has cleared the ready
    // state.
    runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
    EXPECT_EQ(runtime_.navigate(0, c.uri, c.started), c.cancelled);
    // A refused navigation leaves the page where it is, so it stays ready. One that goes through
    // puts the host back to waiting.
    EXPECT_EQ(host->ready(), c.cancelled);
  }
  // A link to the page the user followed.
  for (const std::string& uri : {own, std::string("about:blank")}) {
    runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
    // The click makes the difference: the same two addresses, also reported as the user's, were
    // refused in the cases above.
    click_link(uri);
    EXPECT_FALSE(runtime_.navigate(0, uri, Started::ByUser)) << uri;
    EXPECT_FALSE(host->ready());
  }
  EXPECT_TRUE(opened_.empty());

  // A reload the host asks for goes through once; the page cannot reload itself after it.
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  host->reload();
  // Uses up the pass that reload() gave. The fake's Reload raises no event, so the test delivers
  // it.
  EXPECT_FALSE(runtime_.navigate(0, own, Started::ByPage));
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  // The same navigation again, now with no load by the host behind it: refused, and the page stays
  // ready.
  EXPECT_TRUE(runtime_.navigate(0, own, Started::ByPage));
  EXPECT_TRUE(host->ready());
}

TEST_F(WebViewHostTest, AcceleratorsReachTheTopWindowOnlyForOurShortcuts) {
  // Ctrl+C is in the table as well, yet the host has to leave it to the page. The modifiers held
  // must fit the entry: with Shift down C gives 40101, never 40100.
  ACCEL entries[] = {{FVIRTKEY | FCONTROL | FSHIFT, 'C', 40101},
                     {FVIRTKEY | FCONTROL, 'C', 40100},
                     {FVIRTKEY, VK_F5, 40200}};
  HACCEL table = CreateAcceleratorTableW(entries, 3);
  table_ = table;
  auto host = ready_control();
  struct Case {
    std::vector<int> down;
    UINT key;
    KeyEventKind kind;
    std::optional<WORD> command;
  };
  const std::vector<Case> cases{
      {{VK_CONTROL, VK_SHIFT}, 'C', KEY_EVENT_KEY_DOWN, 40101},
      {{VK_CONTROL}, 'C', KEY_EVENT_KEY_DOWN, std::nullopt},  // the page copies
      {{}, 'C', KEY_EVENT_KEY_DOWN, std::nullopt},            // typing
      {{}, VK_ESCAPE, KEY_EVENT_KEY_DOWN, std::nullopt},
      {{}, VK_F5, KEY_EVENT_KEY_DOWN, 40200},
      {{}, VK_F5, KEY_EVENT_KEY_UP, std::nullopt},
      {{VK_CONTROL, VK_SHIFT}, 'C', KEY_EVENT_SYSTEM_KEY_DOWN, 40101},
  };
  for (const auto& c : cases) {
    down_ = c.down;
    posted_.clear();
    bool handled = runtime_.press_key(0, c.kind, c.key);
    // Handled exactly when a command was posted, so a key never acts twice and never gets lost.
    EXPECT_EQ(handled, c.command.has_value()) << c.key;
    if (c.command) {
      ASSERT_EQ(posted_.size(), 1u);
      // The high word 1 marks a WM_COMMAND that comes from an accelerator.
      EXPECT_EQ(posted_[0].second, MAKEWPARAM(*c.command, 1));
    } else {
      EXPECT_TRUE(posted_.empty()) << c.key;
    }
  }
  // The seam reads table_ on each call, so from here the host finds no table and leaves the very
  // keys that worked above to the page. It also has to be null before the table is destroyed.
  table_ = nullptr;
  down_ = {VK_CONTROL, VK_SHIFT};
  EXPECT_FALSE(runtime_.press_key(0, KEY_EVENT_KEY_DOWN, 'C'));
  DestroyAcceleratorTable(table);
}

TEST_F(WebViewHostTest, ScriptsWaitForReadyAndRunBeforeTheCallbackSeesIt) {
  std::vector<std::string> seen;
  auto host = ready_control(&seen);
  host->eval("window.reader.a()");
  host->eval("window.reader.b()");
  host->eval("window.reader.c()");
  std::optional<ScriptResult> early;
  // Unlike eval, a call that wants a result isn't queued: before "ready" it is answered at once
  // with an error.
  host->eval_with_result("1", [&](ScriptResult r) { early = r; });
  ASSERT_TRUE(early);
  EXPECT_EQ(early->error(), "page not ready");
  EXPECT_TRUE(runtime_.controls[0]->scripts.empty());

  host->set_callback([&, host](const std::string& handler, json::Value body) {
    // Each entry starts with the number of scripts already run. The 3 expected below proves that
    // the whole queue had gone out before the callback saw "ready".
    seen.push_back(std::to_string(runtime_.controls[0]->scripts.size()) + " " + handler + " " +
                   json::dump(body));
  });
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  EXPECT_EQ(
      runtime_.controls[0]->scripts,
      std::vector<std::string>({"window.reader.a()", "window.reader.b()", "window.reader.c()"}));
  EXPECT_EQ(seen.back(), R"(3 reader {"type":"ready"})");
  host->eval("window.reader.d()");
  EXPECT_EQ(runtime_.controls[0]->scripts.size(), 4u);

  std::optional<ScriptResult> result;
  host->eval_with_result("2", [&](ScriptResult r) { result = r; });
  // Number 4, because a, b, c and d took 0 to 3. The result reaches the caller as JSON text, not
  // parsed.
  runtime_.complete_script(0, 4, S_OK, "{\"x\":1}");
  EXPECT_EQ(result->value(), "{\"x\":1}");
}

TEST_F(WebViewHostTest, APageThatNavigatesIsNotReadyUntilTheNewDocumentSaysSo) {
  auto host = ready_control();
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  ASSERT_TRUE(host->ready());
  EXPECT_TRUE(runtime_.navigate(0, "https://corvanel.localhost/session/1/x.html"));
  // Refused navigations must not clear the ready state: no new document would come to set it
  // again, and scripts would wait for good.
  EXPECT_TRUE(host->ready());  // cancelled: the page is still there
  click_link("https://corvanel.localhost/reader.html");
  EXPECT_FALSE(runtime_.navigate(0, "https://corvanel.localhost/reader.html"));
  EXPECT_FALSE(host->ready());
  // The old document is on its way out, so this is queued for the next one and goes out with its
  // "ready".
  host->eval("again()");
  EXPECT_TRUE(runtime_.controls[0]->scripts.empty());
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  EXPECT_EQ(runtime_.controls[0]->scripts, std::vector<std::string>({"again()"}));
}

TEST_F(WebViewHostTest, MessageShapes) {
  std::vector<std::string> seen;
  auto host = ready_control(&seen);
  runtime_.send_message(0, "not json");
  runtime_.send_message(0, R"({"body":{"type":"x"}})");
  runtime_.send_message(0, R"({"handler":"viewer","body":"ready"})");
  runtime_.send_message(0, R"([1,2])");
  // Text that isn't JSON never reaches the callback, hence three entries for four messages. A
  // missing handler becomes an empty name and a missing body null, so the array arrives as "
  // null".
  EXPECT_EQ(seen, std::vector<std::string>({R"( {"type":"x"})", "viewer \"ready\"", " null"}));
  // The body "ready" was a plain string; the host looks for an object whose type is "ready".
  EXPECT_FALSE(host->ready());
}

TEST_F(WebViewHostTest, MessageDuringTheCallbackIsDroppedAndTheCallbackComesBack) {
  int calls = 0;
  std::shared_ptr<WebViewHost> host;
  host = WebViewHost::create(HWND_MESSAGE, "reader.html", [&](const std::string&, json::Value) {
    // Sends a second message while the first is still being handled. The callback isn't entered
    // again, so calls stays 1, but the host's own work for "ready" is done and the queued script
    // goes out.
    if (++calls == 1) runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  });
  runtime_.complete_environment();
  runtime_.complete_controller(0);
  host->eval("queued()");
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"a"}})");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(host->ready());  // the host's own step still ran for the nested message
  EXPECT_EQ(runtime_.controls[0]->scripts, std::vector<std::string>({"queued()"}));
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"b"}})");
  EXPECT_EQ(calls, 2);
}

TEST_F(WebViewHostTest, ProcessFailureReloadsAndKeepsTheQueue) {
  auto host = ready_control();
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  runtime_.fail_process(0);
  EXPECT_TRUE(host->ready());  // the reload waits until the event has returned
  // The failure only queued the reload, and with the fixture's silent poster it runs here.
  shell::drain_ui_tasks();
  EXPECT_FALSE(host->ready());
  EXPECT_EQ(runtime_.controls[0]->calls.back(), "Reload");
  // Nothing may go to the new document before it is ready, so this waits just as before the first
  // load.
  host->eval("after()");
  EXPECT_TRUE(runtime_.controls[0]->scripts.empty());
  runtime_.send_message(0, R"({"handler":"reader","body":{"type":"ready"}})");
  EXPECT_EQ(runtime_.controls[0]->scripts, std::vector<std::string>({"after()"}));
}

TEST_F(WebViewHostTest, CloseReleasesTheControl) {
  auto host = ready_control();
  host->close();
  EXPECT_TRUE(runtime_.controls[0]->closed);
  EXPECT_FALSE(host->has_control());
  std::optional<ScriptResult> result;
  // Answered before the call returns, so a caller isn't left waiting for a control that is gone.
  host->execute_script("1", [&](ScriptResult r) { result = r; });
  EXPECT_EQ(result->error(), "no web view");
}

TEST_F(WebViewHostTest, ResourceRequestsAreAnsweredFromTheTable) {
  auto host = ready_control();
  // Runs the whole way: the registered handler, the lookup, the stream and the headers. The query
  // plays no part in finding the file.
  auto page = runtime_.request_resource(0, "https://corvanel.localhost/reader.html?v=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.reason, "OK");
  EXPECT_NE(page.body.find("reader.js"), std::string::npos);
  EXPECT_EQ(page.headers,
            "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-cache\r\n"
            "Access-Control-Allow-Origin: https://corvanel.localhost");
  // Names are case-sensitive. A miss is still answered by the host itself, which request_resource
  // checks as well.
  auto missing = runtime_.request_resource(0, "https://corvanel.localhost/Reader.html");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Not found");
}

TEST_F(WebViewHostTest, WithoutARuntimeTheHostCarriesTheMissingRuntimeText) {
  WebHostSeams real = runtime_.seams();
  // Puts the default creation function back, so the outcome depends on the machine the test runs
  // on: the text below is the one for ERROR_FILE_NOT_FOUND. No completion is delivered, so the
  // error has to be there as soon as create returns.
  real.create_environment = default_web_host_seams().create_environment;
  set_web_host_seams(real);
  auto host = WebViewHost::create(HWND_MESSAGE, "reader.html", {});
  auto second = WebViewHost::create(HWND_MESSAGE, "viewer.html", {});
  ASSERT_TRUE(host->last_error());
  EXPECT_TRUE(
      host->last_error()->starts_with("The Microsoft Edge WebView2 Runtime is not installed."));
  EXPECT_EQ(second->last_error(), host->last_error());
  EXPECT_EQ(*host->last_error(), webview2_error_text(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
}

TEST(WebViewProfileFolder, FollowsTheDataFolderVariable) {
  wchar_t saved[1024] = {};
  // The call returns 0 when the variable is missing, and the last line then removes it again
  // instead of leaving it empty.
  bool had_local = GetEnvironmentVariableW(L"LOCALAPPDATA", saved, 1024) > 0;
  SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Local");
  SetEnvironmentVariableW(L"CORVANEL_DATA_DIR", L"");
  EXPECT_EQ(webview2_user_data_folder(), L"C:\\Local\\Corvanel\\WebView2");
  SetEnvironmentVariableW(L"CORVANEL_DATA_DIR", L"D:\\Data ");
  // The value is used exactly as set: the space at its end stays part of the folder name, and only
  // \WebView2 is added.
  EXPECT_EQ(webview2_user_data_folder(), L"D:\\Data \\WebView2");
  SetEnvironmentVariableW(L"CORVANEL_DATA_DIR", nullptr);
  SetEnvironmentVariableW(L"LOCALAPPDATA", had_local ? saved : nullptr);
}

TEST(PageCall, ArgumentsAreWrittenAsJson) {
  // The quote inside the first argument comes out escaped, so the text stays one string and its
  // alert(1) never becomes a call. Arguments are joined with a comma and a space.
  EXPECT_EQ(page_call("viewer", "renderMarkdown", {"a\"); alert(1); (\"", json::Value{{"x", 1}}}),
            R"(window.viewer.renderMarkdown("a\"); alert(1); (\"", {"x":1}))");
}

}  // namespace
}  // namespace corvanel::web
