// The reader pane of a main window with the real web view host over the fake runtime: the page it
// opens, the bounds and visibility it follows, and what it shows when the runtime is missing.
#include "shell/main_panes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/win.h"
#include "scripture/reader_settings.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "shell_test_support.h"
#include "web/asset_server.h"
#include "web/fake_webview_runtime.h"
#include "web/webview_host.h"

namespace corvanel::shell {
namespace {

// The literal is above the largest signed 32-bit value, so it needs the cast to become an HRESULT.
// The result is negative, which is what marks a failure.
constexpr HRESULT RUNTIME_MISSING = static_cast<HRESULT>(0x80070002);

// Each test creates its own window, then completes the environment and the controller by hand, so
// it can look at the pane between the asynchronous steps of a web view's start.
class ReaderPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_thread();
    set_app(fixture.app);
    web::reset_webview_environment();
    // The earlier seams and factory are kept for TearDown. Both replacements must be in place
    // before a test creates its window, or the pane would not reach the fake.
    previous_seams_ = web::set_web_host_seams(runtime.seams());
    previous_factory_ = set_page_view_factory(web::page_view_factory());
  }
  void TearDown() override {
    // A test may have destroyed the window already, so IsWindow guards against a second destroy.
    // The window goes first and its messages are drained while the app, the seams and the factory
    // are still set.
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    testing::pump_messages();
    set_ui_task_target(nullptr);
    set_page_view_factory(std::move(previous_factory_));
    web::set_web_host_seams(std::move(previous_seams_));
    web::reset_webview_environment();
    set_app(nullptr);
  }

  const ReaderPane& reader() const { return *window->panes().reader; }
  // Where the layout put the pane, in the main window's client area.
  RECT pane_rect() const {
    RECT r{};
    GetWindowRect(reader().surface, &r);
    // GetWindowRect gives screen coordinates, and a null source window means the screen. The RECT
    // is passed as its two corner points, hence the count of 2.
    MapWindowPoints(nullptr, window->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // The page fills the pane's window, its parent.
  RECT page_bounds() const {
    RECT r = pane_rect();
    // A child's bounds count from its parent's client corner, so only the size remains: a pane at
    // 250,40,900,700 gives 0,0,650,660.
    return RECT{0, 0, r.right - r.left, r.bottom - r.top};
  }
  static std::string bounds_call(const RECT& r) {
    return "put_Bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom);
  }
  // The last call of this setter the control saw, or "" when none.
  std::string last_call(std::string_view setter) const {
    const auto& calls = runtime.controls.at(0)->calls;
    // Searches from the newest call back and compares only the start, so the arguments of the call
    // come back with it.
    auto found = std::find_if(calls.rbegin(), calls.rend(),
                              [setter](const std::string& c) { return c.starts_with(setter); });
    return found == calls.rend() ? std::string() : *found;
  }

  testing::AppFixture fixture;
  web::testing::FakeRuntime runtime;
  std::shared_ptr<MainWindow> window;

 private:
  web::WebHostSeams previous_seams_;
  PageViewFactory previous_factory_;
};

TEST_F(ReaderPaneTest, ThePaneOpensTheReaderPageInTheMainWindowAndFollowsTheLayout) {
  ASSERT_TRUE(choose_theme_in(fixture.app->reader_settings(), 1, false));  // sepia, not white
  window = MainWindow::create(fixture.app);
  ASSERT_TRUE(window);
  ASSERT_EQ(runtime.environment_requests, 1);
  // The fake holds the request until this call. The control appears only now, and its host is
  // looked at after complete_controller.
  runtime.complete_environment();
  ASSERT_EQ(runtime.controls.size(), 1u);
  EXPECT_EQ(runtime.controls[0]->parent, reader().surface);
  EXPECT_EQ(GetAncestor(reader().surface, GA_PARENT), window->hwnd());
  runtime.complete_controller(0);
  ASSERT_TRUE(reader().host);
  EXPECT_FALSE(reader().host->last_error()) << *reader().host->last_error();
  EXPECT_TRUE(reader().web_view_failure.empty());

  EXPECT_EQ(last_call("Navigate"), "Navigate " + std::string(web::APP_BASE_URL) + "reader.html");
  COLORREF sepia = theme_background_color(ReaderTheme::Sepia);
  // The arguments are alpha first, 255 for opaque, then red, green and blue.
  EXPECT_EQ(last_call("put_DefaultBackgroundColor"),
            "put_DefaultBackgroundColor 255," + std::to_string(GetRValue(sepia)) + "," +
                std::to_string(GetGValue(sepia)) + "," + std::to_string(GetBValue(sepia)));
  // The layout ran before the control existed: the control starts at the size it gave.
  RECT first = page_bounds();
  EXPECT_GT(first.right, 100);
  EXPECT_GT(first.bottom, 100);
  EXPECT_EQ(last_call("put_Bounds"), bounds_call(first));

  RECT pane = pane_rect();
  SetWindowPos(window->hwnd(), nullptr, 0, 0, 1000, 700,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // These two checks prove that the resize really changed the pane. Without them the bounds check
  // that follows could pass on the call made at the start. SetWindowPos sends its size messages
  // before it returns, so nothing has to be pumped.
  EXPECT_NE(bounds_call(pane_rect()), bounds_call(pane));
  EXPECT_NE(bounds_call(page_bounds()), bounds_call(first));
  EXPECT_EQ(last_call("put_Bounds"), bounds_call(page_bounds()));

  window->select_view(ViewTab::Search);
  EXPECT_EQ(last_call("put_IsVisible"), "put_IsVisible 0");
  window->select_view(ViewTab::Read);
  EXPECT_EQ(last_call("put_IsVisible"), "put_IsVisible 1");
  EXPECT_EQ(last_call("MoveFocus"), "MoveFocus 0");  // programmatic: the page takes the focus

  // The window object is still held here, so the control must be closed by the destruction of the
  // window and not by the release of its owner.
  DestroyWindow(window->hwnd());
  EXPECT_TRUE(runtime.controls[0]->closed);
}

TEST_F(ReaderPaneTest, WithoutARuntimeThePaneShowsTheRuntimeMissingTextUnderTheImportHint) {
  struct Case {
    const char* name;
    bool refused_at_once;  // else the environment completes with the failure later
  };
  for (Case c : {Case{"refused at once", true}, Case{"completed with the failure", false}}) {
    SCOPED_TRACE(c.name);
    // The fixture's reset covers only the first round. Each case needs its own, so that the second
    // does not start from the environment the first one left failed.
    web::reset_webview_environment();
    runtime.start_result = c.refused_at_once ? RUNTIME_MISSING : S_OK;
    window = MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
    if (!c.refused_at_once) {
      // The start was accepted, so there is no failure to show until the completion delivers one.
      EXPECT_TRUE(reader().web_view_failure.empty());
      runtime.complete_environment(RUNTIME_MISSING);
    }
    EXPECT_EQ(reader().web_view_failure, web::webview2_error_text(RUNTIME_MISSING));
    EXPECT_TRUE(reader().web_view_failure.starts_with(
        "The Microsoft Edge WebView2 Runtime is not installed."));
    // The failure text is held apart from the message: the surface's own text stays the import
    // hint in both cases.
    EXPECT_EQ(reader().message, IMPORT_HINT);
    EXPECT_EQ(win::get_window_text(reader().surface), IMPORT_HINT);
    EXPECT_TRUE(IsWindowVisible(reader().surface));
    EXPECT_TRUE(runtime.controls.empty());
    // TearDown sees only the last window, so each round removes its own and drains its messages
    // before the next is created.
    DestroyWindow(window->hwnd());
    window.reset();
    testing::pump_messages();
  }
}

}  // namespace
}  // namespace corvanel::shell
