/*
 * These tests check how a theme index turns into reader settings, and how the app's window list,
 * target window and UI task target change as windows open and close. The first test runs the free
 * function against a table. The next two go through a whole App and compare its settings in memory
 * with what the store holds. The window test works on process-wide state (UI thread, current app,
 * task target), which it sets before creating a window and clears at the end.
 */
#include "shell/app.h"

#include <gtest/gtest.h>

#include "scripture/setting_store.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "shell_test_support.h"

namespace corvanel::shell {
namespace {

TEST(ChooseTheme, KeepsFollowingWindowsForAThemeOfItsKindAndForcesTheOtherKind) {
  struct Case {
    std::size_t index;
    bool windows_dark;
    Appearance appearance;
    ReaderTheme light;
    ReaderTheme dark;
  };
  // Index 2 on a dark Windows picks a theme of the light kind, so the appearance is forced to
  // Light and Paper goes in the light slot, while the dark slot keeps Dark. Index 3 on the same
  // Windows matches its kind, so the appearance is System.
  const Case cases[] = {
      {0, false, Appearance::System, ReaderTheme::Light, ReaderTheme::Dark},
      {1, false, Appearance::System, ReaderTheme::Sepia, ReaderTheme::Dark},
      {2, true, Appearance::Light, ReaderTheme::Paper, ReaderTheme::Dark},
      {1, true, Appearance::Light, ReaderTheme::Sepia, ReaderTheme::Dark},
      {3, true, Appearance::System, ReaderTheme::Light, ReaderTheme::Dark},
      {4, false, Appearance::Dark, ReaderTheme::Light, ReaderTheme::Midnight},
      {5, true, Appearance::System, ReaderTheme::Light, ReaderTheme::Contrast},
  };
  for (const Case& c : cases) {
    ReaderSettings settings = ReaderSettings::defaults();
    settings.appearance = Appearance::Dark;  // every choice sets it anew
    EXPECT_TRUE(choose_theme_in(settings, c.index, c.windows_dark));
    SCOPED_TRACE(::testing::Message() << "theme " << c.index << " dark " << c.windows_dark);
    EXPECT_EQ(settings.appearance, c.appearance);
    EXPECT_EQ(settings.lightTheme, c.light);
    EXPECT_EQ(settings.darkTheme, c.dark);
    EXPECT_EQ(theme_in_force(settings, c.windows_dark), static_cast<ReaderTheme>(c.index));
  }
}

TEST(ChooseTheme, MidnightThenLightOnALightWindowsReturnsToFollowingWindows) {
  testing::AppFixture fixture;
  App& app = *fixture.app;
  app.choose_theme(4);
  EXPECT_EQ(app.reader_settings().appearance, Appearance::Dark);
  EXPECT_EQ(app.current_theme_id(), ReaderTheme::Midnight);
  app.choose_theme(0);
  EXPECT_EQ(app.reader_settings().appearance, Appearance::System);
  EXPECT_EQ(app.current_theme_id(), ReaderTheme::Light);
  auto stored = load_setting(*app.store(), READER_SETTINGS_KEY);
  // The outer value says the read worked, the inner one that something is stored.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, app.reader_settings().to_json());
}

TEST(ChooseTheme, AnIndexOutOfRangeChangesAndStoresNothing) {
  testing::AppFixture fixture;
  App& app = *fixture.app;
  ReaderSettings before = app.reader_settings();
  // The table above uses indexes 0 to 5, so 6 is one past it; a preset index equal to the list's
  // size is likewise one too far.
  app.choose_theme(6);
  app.apply_reader_preset(app.reader_presets().size());
  EXPECT_EQ(app.reader_settings(), before);
  auto stored = load_setting(*app.store(), READER_SETTINGS_KEY);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FALSE(stored->has_value());
}

TEST(AppWindows, TheQueueFollowsTheOldestWindowAndTheLastOneQuits) {
  testing::AppFixture fixture;
  set_ui_thread();
  set_app(fixture.app);
  auto first = MainWindow::create(fixture.app);
  auto second = MainWindow::create(fixture.app);
  ASSERT_TRUE(first && second);
  HWND first_hwnd = first->hwnd();
  HWND second_hwnd = second->hwnd();
  EXPECT_EQ(ui_task_target(), first_hwnd);
  EXPECT_EQ(fixture.app->target_window(), second_hwnd);  // the one created last
  // The test gives up its own references, so it keeps neither window object alive through the
  // checks below.
  first.reset();
  second.reset();

  DestroyWindow(first_hwnd);
  // False means no quit message came, because one window is still open.
  EXPECT_FALSE(testing::pump_messages());
  EXPECT_EQ(ui_task_target(), second_hwnd);
  EXPECT_EQ(fixture.app->windows().size(), 1u);
  // The remembered window has gone: App-level boxes fall back to the first open one.
  fixture.app->remember_window(first_hwnd);
  EXPECT_EQ(fixture.app->target_window(), second_hwnd);

  fixture.app->close_all_windows();
  EXPECT_TRUE(testing::pump_messages());  // WM_CLOSE, then the quit message
  EXPECT_TRUE(fixture.app->windows().empty());
  EXPECT_FALSE(IsWindow(second_hwnd));
  set_ui_task_target(nullptr);
  set_app(nullptr);
}

}  // namespace
}  // namespace corvanel::shell
