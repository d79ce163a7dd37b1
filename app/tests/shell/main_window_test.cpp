/*
 * Drives real main windows by sending them the messages Windows would send, then reads the result
 * back from the controls, the window object or the settings store. The MainWindowTest fixture
 * makes one App current for the UI thread, and open() creates windows for it whose handles are
 * destroyed after the test. Layout text has to be stored before a window opens, since the window
 * takes its placement from there. SendMessageW returns after the message is handled, so checks can
 * follow directly; closing is also tested through the message loop. Helpers read pictures from GDI
 * and theme names from window properties.
 */
#include "shell/main_window.h"

#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "kit/buttons.h"
#include "kit/theme.h"
#include "kit/toolbar_glyphs.h"
#include "kit/win.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/menu_bar.h"
#include "shell/message_loop.h"
#include "shell/ui_queue.h"
#include "shell_test_support.h"

namespace corvanel::shell {
namespace {

class MainWindowTest : public ::testing::Test {
 protected:
  // Both calls come before the first window: open() builds windows for the app set here, on the
  // thread marked here.
  void SetUp() override {
    set_ui_thread();
    set_app(fixture.app);
  }
  // Windows go first, while the app is still set; their last messages are then taken out of the
  // queue, and the task target and the app are cleared at the end.
  void TearDown() override {
    for (HWND hwnd : opened) {
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    testing::pump_messages();  // takes the last window's quit message out too
    set_ui_task_target(nullptr);
    set_app(nullptr);
  }

  // Keeps the handle and not the shared pointer, so a test that drops its pointer really gives up
  // its hold on the window. The result is null when creation fails, which callers check first.
  std::shared_ptr<MainWindow> open() {
    auto window = MainWindow::create(fixture.app);
    if (window) opened.push_back(window->hwnd());
    return window;
  }
  void store_layout(std::string_view text) {
    ASSERT_TRUE(save_setting(*fixture.app->store(), LAYOUT_SETTING_KEY, text));
  }
  // Reads the store again on each call and not the window's own state, so it tells what has been
  // saved from what has merely changed.
  LayoutState stored_layout() { return load_layout_state(*fixture.app->store()); }

  // Gives the restored rectangle even while the window is maximised, which GetWindowRect would
  // not. GetWindowPlacement needs the length field filled in beforehand.
  static RECT normal_rect(HWND hwnd) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(hwnd, &placement);
    return placement.rcNormalPosition;
  }

  testing::AppFixture fixture;
  std::vector<HWND> opened;
};

// The buffer starts as zeros, so an edit control without a cue gives an empty string.
std::string cue_of(HWND edit) {
  wchar_t cue[256] = {};
  SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 256);
  std::wstring wide(cue);
  return std::string(wide.begin(), wide.end());  // the cues checked here are ASCII
}

// The program's manifest for one scope, so controls come from the common controls the program
// itself gets (cue banners need them); the test executable has no manifest of its own.
class ProgramControls {
 public:
  ProgramControls() {
    // The empty wide literal in front makes the whole joined literal wide. The string has to live
    // until CreateActCtxW returns, as the context structure holds just a pointer into it.
    std::wstring path = L"" CORVANEL_SOURCE_DIR "/app/res/corvanel.manifest";
    ACTCTXW context{};
    context.cbSize = sizeof(context);
    context.lpSource = path.c_str();
    handle_ = CreateActCtxW(&context);
    if (handle_ != INVALID_HANDLE_VALUE) ActivateActCtx(handle_, &cookie_);
  }
  // Undoes the constructor in reverse: the context is deactivated before its handle is released.
  // CreateActCtxW reports failure with INVALID_HANDLE_VALUE and not null, hence the test for that
  // value.
  ~ProgramControls() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    DeactivateActCtx(0, cookie_);
    ReleaseActCtx(handle_);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  ULONG_PTR cookie_ = 0;
};

TEST_F(MainWindowTest, EveryControlIsADirectChildWithItsTextCueAndName) {
  std::map<HWND, std::string> names;
  // Names are announced while the controls are being created, so the sink has to be in place
  // before open().
  auto previous = win::set_accessibility_sink([&names](const win::AccessibleProperty& property) {
    if (property.kind == win::AccessibleProperty::Kind::Name) names[property.window] = property.name;
  });
  std::shared_ptr<MainWindow> window;
  {
    // A control is bound to its class when it is created, so the manifest has to be active just
    // for the duration of open().
    ProgramControls controls;
    window = open();
  }
  // Put back before the first assertion that can leave the test, because the sink refers to the
  // local map.
  win::set_accessibility_sink(previous);
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();

  std::vector<int> all = {900, 901, 1001, 1002, 1003, 1004, 1201};
  for (int id = 910; id <= 918; ++id) all.push_back(id);
  for (int id = 1301; id <= 1316; ++id) all.push_back(id);
  for (int id = 1401; id <= 1407; ++id) all.push_back(id);
  for (int id = 1501; id <= 1511; ++id) all.push_back(id);
  for (int id = 1601; id <= 1609; ++id) all.push_back(id);
  for (int id = 1700; id <= 1704; ++id) all.push_back(id);
  for (int id : all) {
    HWND control = GetDlgItem(hwnd, id);
    ASSERT_NE(control, nullptr) << id;
    EXPECT_EQ(GetAncestor(control, GA_PARENT), hwnd) << id;
  }

  // The escapes that begin with E are private-use characters, which show as pictures in an icon
  // font and say nothing to a screen reader. That is why these buttons also have their names
  // checked further down.
  const std::pair<int, const char*> texts[] = {
      {917, "Cancel"},
      {918, "\uE8A0"},
      {910, "\uE72B"},
      {914, "\uE734"},
      {915, "\uE8BD"},
      {1003, "Chapters"},
      {1302, "New"},
      {1310, "Claude Code \u25BE"},
      {1308, "Reading: \u2014"},
      {1309, "+ Context"},
      {1305, "Send"},
      {1314, "Check Again"},
      {1316, "Keep OpenRouter"},
      {1401, "No note selected"},
      {1402, "Edit"},
      {1405, "Delete Note"},
      {1506, "Edit\u2026"},
      {1510, "Continue in Ask"},
      {1605, "Whole words"},
      {1700, ""},
  };
  for (auto [id, text] : texts) EXPECT_EQ(win::get_window_text(GetDlgItem(hwnd, id)), text) << id;

  EXPECT_EQ(cue_of(GetDlgItem(hwnd, 1201)), "Go to (e.g. Jn 3:16)   Ctrl+L");
  EXPECT_EQ(cue_of(GetDlgItem(hwnd, 1501)), "Filter Studies");
  // Just the first 36 characters are compared; what follows them is left open.
  EXPECT_EQ(cue_of(GetDlgItem(hwnd, 1601)).substr(0, 36), "Search scripture, notes and Studies ");

  // The book range starts at the first and the fifth book.
  EXPECT_EQ(SendMessageW(GetDlgItem(hwnd, 1608), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(GetDlgItem(hwnd, 1609), CB_GETCURSEL, 0, 0), 4);
  // Entry n of the combo box is entry n of book_ids, so index 4 has to be Deuteronomy.
  EXPECT_EQ(window->panes().search.book_ids.at(4), "DEU");
  EXPECT_EQ(SendMessageW(GetDlgItem(hwnd, 1603), CB_GETCOUNT, 0, 0), 7);

  const std::pair<int, const char*> accessible[] = {
      {918, "Sidebar"},       {910, "Back"},          {914, "Favorite"},
      {915, "Ask AI"},        {1001, "Bible version"}, {1002, "Navigator"},
      {1201, "Go to reference"}, {1310, "Answering model"}, {1404, "Note text (Markdown)"},
      {1602, "Search in"},    {1609, "To book"},
  };
  for (auto [id, name] : accessible) EXPECT_EQ(names[GetDlgItem(hwnd, id)], name) << id;
  EXPECT_EQ(names[window->panes().update_bar.label], "Software update");

  // Progress and cancel start hidden; the Ask, note and studies panes too.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 916)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 917)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 1305)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 1404)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, 1505)));
  // IsWindowVisible also answers false when a parent is hidden. A visible navigator shows that the
  // window itself is up, which gives the five checks above their meaning.
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, 1002)));
}

TEST_F(MainWindowTest, WithNoVersionInstalledTheReaderShowsTheImportHint) {
  auto window = open();
  ASSERT_TRUE(window);
  const ReaderPane& reader = *window->panes().reader;
  EXPECT_EQ(reader.message, IMPORT_HINT);
  EXPECT_EQ(win::get_window_text(reader.surface), IMPORT_HINT);
  EXPECT_TRUE(IsWindowVisible(reader.surface));
  EXPECT_FALSE(IsWindowEnabled(window->toolbar_button(910)));
  EXPECT_FALSE(IsWindowEnabled(window->toolbar_button(913)));
}

TEST_F(MainWindowTest, LaterWindowsCascadeBy28PixelsEach) {
  // The five values are left, top, width, height and whether the window is maximised.
  store_layout("{\"placement\":[100,80,900,640,false]}");
  auto first = open();
  auto second = open();
  auto third = open();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(normal_rect(first->hwnd()).left, 100);
  EXPECT_EQ(normal_rect(first->hwnd()).top, 80);
  EXPECT_EQ(normal_rect(second->hwnd()).left, 128);
  EXPECT_EQ(normal_rect(second->hwnd()).top, 108);
  EXPECT_EQ(normal_rect(third->hwnd()).left, 156);
  EXPECT_EQ(normal_rect(third->hwnd()).right, 156 + 900);
}

TEST_F(MainWindowTest, WithoutASavedPlacementWindowsAreCentredAndKeptOnTheWorkArea) {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first && second);
  // The L suffix gives both arguments the type long, as in RECT; std::min does not accept mixed
  // types.
  int width = std::min(1280L, work.right - work.left);
  int height = std::min(820L, work.bottom - work.top);
  // On a work area 1040 high starting at 0, the first top is (1040 - 820) / 2 = 110 and the second
  // 138. A work area 820 high or less leaves no room, and both windows start at its top.
  int top = work.top + (work.bottom - work.top - height) / 2;
  RECT a = normal_rect(first->hwnd());
  RECT b = normal_rect(second->hwnd());
  EXPECT_EQ(a.right - a.left, width);
  EXPECT_EQ(a.bottom - a.top, height);
  EXPECT_EQ(a.top, top);
  // The cascade moves the second window down; a full-width window cannot move right.
  EXPECT_EQ(b.top, std::min<long>(top + 28, work.bottom - height));
  EXPECT_GE(b.left, work.left);
  EXPECT_LE(b.right, work.right);
}

TEST_F(MainWindowTest, ReactivationReturnsTheFocusAndTheSearchViewTakesIt) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  HWND go_to = GetDlgItem(hwnd, 1201);
  SetFocus(go_to);
  ASSERT_EQ(GetFocus(), go_to);
  // Deactivation is when the window notes which control had the focus. The focus is then moved on
  // purpose, so that the check can tell a restored focus from one that never moved.
  SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
  SetFocus(GetDlgItem(hwnd, 1002));
  SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(GetFocus(), go_to);

  HWND query = GetDlgItem(hwnd, 1601);
  win::set_window_text(query, "living water");
  window->select_view(ViewTab::Search);
  EXPECT_EQ(GetFocus(), query);
  DWORD start = 0, end = 0;
  SendMessageW(query, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  // The twelve characters of "living water" are all selected, so typing replaces the old query.
  EXPECT_EQ(end, 12u);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, 1606)));
  EXPECT_FALSE(IsWindowVisible(window->panes().reader->surface));
  EXPECT_EQ(SendMessageW(GetDlgItem(hwnd, 900), TCM_GETCURSEL, 0, 0), 2);
}

TEST_F(MainWindowTest, SwitchingBackToReadTakesTheFocusOutOfTheHiddenSearchEdit) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND query = GetDlgItem(window->hwnd(), 1601);
  window->select_view(ViewTab::Search);
  ASSERT_EQ(GetFocus(), query);
  window->select_view(ViewTab::Read);
  EXPECT_FALSE(IsWindowVisible(query));
  EXPECT_EQ(GetFocus(), window->panes().reader->surface);
}

// How Wine's uxtheme keeps the name given to SetWindowTheme: an atom in a window property.
std::string window_theme_name(HWND window) {
  // A property that is not set reads as null, which becomes atom 0 and then an empty name.
  auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(window, L"ux_subapp")));
  wchar_t name[64] = {};
  if (!atom || GetAtomNameW(atom, name, 64) == 0) return {};
  std::wstring wide(name);
  return std::string(wide.begin(), wide.end());
}

TEST_F(MainWindowTest, ASystemLightDarkSwitchReThemesTheToolbarTooltips) {
  bool windows_dark = false;
  // Replaces the question to Windows with a local flag, set before the window opens so that it
  // starts light.
  fixture.app->system_dark = [&windows_dark] { return windows_dark; };
  auto window = open();
  ASSERT_TRUE(window && window->tooltip());
  ASSERT_EQ(window_theme_name(window->tooltip()), "Explorer");
  // Windows names this area in WM_SETTINGCHANGE when its light or dark colours change.
  const wchar_t area[] = L"ImmersiveColorSet";
  for (bool dark : {true, false}) {
    windows_dark = dark;
    SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
    EXPECT_EQ(win::current_palette().is_dark, dark);
    EXPECT_EQ(window_theme_name(window->tooltip()), dark ? "DarkMode_Explorer" : "Explorer");
  }
}

// A theme name written by a newer version makes the stored text unreadable: the program runs on
// the defaults, and Windows switching between light and dark must not store them over the text.
TEST_F(MainWindowTest, AColourBroadcastLeavesUnreadableStoredReaderSettingsAsTheyAre) {
  Store& store = *fixture.app->store();
  const std::string unreadable =
      R"({"appearance":"system","lightTheme":"parchment","darkTheme":"dark","presetId":"c1",)"
      R"("layout":{"fontSize":22},"customPresets":[{"id":"c1","name":"Mine","layout":{}}]})";
  // Has to be in the store before the App below is built, because the settings are loaded for its
  // constructor.
  ASSERT_TRUE(save_setting(store, READER_SETTINGS_KEY, unreadable));
  auto started = std::make_shared<App>(fixture.app->data_folder(), fixture.app->store(),
                                       fixture.app->library(), load_reader_settings(store));
  ASSERT_EQ(started->reader_settings(), ReaderSettings::defaults());
  bool windows_dark = false;
  started->system_dark = [&windows_dark] { return windows_dark; };
  set_app(started);
  // open() would use the fixture's app, so the window is made here and its handle handed to the
  // cleanup.
  auto window = MainWindow::create(started);
  ASSERT_TRUE(window);
  opened.push_back(window->hwnd());

  const wchar_t area[] = L"ImmersiveColorSet";
  for (bool dark : {true, false, true}) {
    windows_dark = dark;
    SendMessageW(window->hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(area));
    EXPECT_EQ(win::current_palette().is_dark, dark);
    EXPECT_EQ(load_setting(store, READER_SETTINGS_KEY).value(), unreadable) << "dark " << dark;
  }

  // The user's own choice is stored as before.
  started->choose_theme(1);
  EXPECT_EQ(load_setting(store, READER_SETTINGS_KEY).value(), started->reader_settings().to_json());
}

TEST_F(MainWindowTest, TheWindowCannotBeMadeSmallerThan820By560) {
  auto window = open();
  ASSERT_TRUE(window);
  MINMAXINFO info{};
  SendMessageW(window->hwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 820);
  EXPECT_EQ(info.ptMinTrackSize.y, 560);
}

TEST_F(MainWindowTest, ASplitterDragReleasedOutsideTheWindowEndsAndIsSaved) {
  // A width of 1280 leaves the sidebar at its default of 250, with the splitter from 250 to 256,
  // so x = 252 hits it.
  store_layout("{\"placement\":[10,20,1280,820,false]}");
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  // The casts to WORD keep the low 16 bits of a negative coordinate: -40 is packed as 0xFFD8,
  // which reads back as -40 when it is taken as signed.
  auto at = [](int x, int y) {
    return static_cast<LPARAM>(MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  };
  EXPECT_EQ(window->splitter_at(252, 300), SplitterKind::Sidebar);
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(252, 300));
  EXPECT_EQ(window->drag(), SplitterKind::Sidebar);
  // Capture sends the mouse messages to this window even outside its area; without it a real
  // release out there would go elsewhere and the drag would not end.
  EXPECT_EQ(GetCapture(), hwnd);
  SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(300, 310));
  EXPECT_EQ(window->layout_state().sidebar_w, 300);
  SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(-40, 310));  // left of the window
  EXPECT_EQ(window->layout_state().sidebar_w, 180);
  SendMessageW(hwnd, WM_LBUTTONUP, 0, at(-40, -30));
  EXPECT_EQ(window->drag(), SplitterKind::None);
  EXPECT_NE(GetCapture(), hwnd);
  LayoutState stored = stored_layout();
  EXPECT_EQ(stored.sidebar_w, 180);
  ASSERT_TRUE(stored.placement);
  EXPECT_EQ(*stored.placement, (WindowPlacement{10, 20, 1280, 820, false}));

  // A double-click on the splitter resets it, and is stored only with the next save.
  SendMessageW(hwnd, WM_LBUTTONDBLCLK, 0, at(181, 300));
  // The splitter stood at 180 after the drag, so x = 181 is on it.
  EXPECT_EQ(window->layout_state().sidebar_w, 250);
  EXPECT_EQ(stored_layout().sidebar_w, 180);
}

TEST_F(MainWindowTest, AMaximisedWindowReopensMaximisedOverItsRestoredRectangle) {
  store_layout("{\"placement\":[40,30,1000,700,true]}");
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  EXPECT_TRUE(IsZoomed(hwnd));
  RECT normal = normal_rect(hwnd);
  EXPECT_EQ(normal.left, 40);
  // Top 30 plus height 700 is 730, so the restored rectangle survives opening maximised.
  EXPECT_EQ(normal.bottom, 730);
  // Closing saves the restored rectangle together with the maximised flag; saving the maximised
  // size instead would lose the place to return to.
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  LayoutState stored = stored_layout();
  ASSERT_TRUE(stored.placement);
  EXPECT_EQ(*stored.placement, (WindowPlacement{40, 30, 1000, 700, true}));
  auto again = open();
  ASSERT_TRUE(again);
  EXPECT_TRUE(IsZoomed(again->hwnd()));
}

// LOGFONT stores a character height as a negative number, so the sign is dropped before sizes are
// compared.
int font_height(HFONT font) {
  LOGFONTW log{};
  GetObjectW(font, sizeof(log), &log);
  return std::abs(static_cast<int>(log.lfHeight));
}

TEST_F(MainWindowTest, ADpiChangeRescalesFontsAndDeletesTheReplacedOnes) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  // Plays the part of Windows when a window reaches a monitor of another DPI: the DPI in both
  // words of wParam and a suggested rectangle, 1920 by 1230 for 144 DPI.
  auto change = [hwnd](int dpi) {
    RECT suggested{0, 0, 1280 * dpi / 96, 820 * dpi / 96};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  };
  auto font_of = [hwnd](int id) {
    return reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(hwnd, id), WM_GETFONT, 0, 0));
  };
  HFONT old_ui = window->ui_font();
  HFONT old_icon = window->icon_font();
  int ui_96 = font_height(old_ui);
  // 11 * 96 / 72 is 14.67, cut to 14; at 144 DPI the same sum gives exactly 22.
  EXPECT_EQ(font_height(old_icon), 14);  // 11 points, truncated
  change(144);
  // WM_GETFONT tells what a control really holds. These checks belong with the deletion checks
  // below, because a control left with the old font would draw with a dead handle.
  EXPECT_EQ(font_of(1201), window->ui_font());
  EXPECT_EQ(font_of(1305), window->ui_font());
  EXPECT_EQ(font_of(910), window->icon_font());
  EXPECT_EQ(font_of(918), window->icon_font());
  EXPECT_EQ(font_height(window->icon_font()), 22);
  EXPECT_GT(font_height(window->ui_font()), ui_96);
  EXPECT_EQ(GetObjectType(old_ui), 0u);  // deleted, and no control holds it any more
  EXPECT_EQ(GetObjectType(old_icon), 0u);

  // Every change deletes the fonts it replaces, so repeated changes leave no GDI objects behind.
  // (Counting GDI objects proves nothing here: Wine answers GetGuiResources with 0.)
  for (int i = 0; i < 10; ++i) {
    HFONT replaced_ui = window->ui_font();
    HFONT replaced_icon = window->icon_font();
    // The DPI is 144 on entry, so each step is a real change: 96 for even i, 144 for odd i. The
    // last step, i = 9, leaves 144 and an icon height of 22.
    change(i % 2 == 0 ? 96 : 144);
    EXPECT_EQ(GetObjectType(replaced_ui), 0u) << i;
    EXPECT_EQ(GetObjectType(replaced_icon), 0u) << i;
  }
  EXPECT_EQ(font_height(window->icon_font()), 22);
}

TEST_F(MainWindowTest, ProgressFractionsAreClampedAndNotANumberIsEmpty) {
  auto window = open();
  ASSERT_TRUE(window);
  HWND bar = GetDlgItem(window->hwnd(), 916);
  // The bar counts in hundredths. 0.999 gives 99, so the fraction is cut and not rounded. NaN
  // compares false with any number, so it needs a case of its own beside the limits.
  const std::pair<double, int> cases[] = {{0.5, 50},  {1.7, 100}, {-0.2, 0},
                                          {0.999, 99}, {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (auto [fraction, position] : cases) {
    window->set_progress("Importing", true, fraction, false);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), position) << fraction;
  }
  EXPECT_TRUE(IsWindowVisible(bar));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window->hwnd(), 917)));
  EXPECT_EQ(window->status_text(), "Importing");
  window->set_progress("Done", false, 0, true);
  EXPECT_FALSE(IsWindowVisible(bar));
}

TEST_F(MainWindowTest, ClosingTheLastWindowEndsTheLoopWithZero) {
  auto window = open();
  ASSERT_TRUE(window);
  // Posted and not sent, so that the loop itself takes the message out and closes the window.
  PostMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  // Gives up the test's own hold, so that the window does not live on through this pointer.
  window.reset();
  EXPECT_EQ(run_message_loop(), 0);
  EXPECT_TRUE(fixture.app->windows().empty());
}

// The button as the window draws it, pixel by pixel.
std::vector<std::uint32_t> picture_of(HWND button) {
  RECT rect = win::get_client_rect(button);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = rect.right;
  // A negative height makes the rows run from the top down, so the first pixel is the top left
  // corner.
  info.bmiHeader.biHeight = -rect.bottom;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a row needs no padding, and the pixels can be read as one run of width times
  // height.
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  // The same structure WM_DRAWITEM would bring. Its state stays 0, so the button is drawn neither
  // pressed nor focused.
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_BUTTON;
  item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = button;
  item.hDC = dc;
  item.rcItem = rect;
  win::draw_owner_drawn_button(item);
  // GDI may still hold drawing back in a batch, and the bits are read directly, past GDI.
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  std::vector<std::uint32_t> picture(pixels, pixels + rect.right * rect.bottom);
  // A bitmap should not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return picture;
}

// Without an icon font (Wine, older Windows) each toolbar button still shows a picture of its
// own: a drawing of its glyph, never the same empty box on every button. The machine's fonts are
// hidden so the drawings are what is checked wherever the test runs.
TEST_F(MainWindowTest, EveryToolbarButtonShowsAPictureOfItsOwn) {
  win::choose_icon_face([](std::string_view) { return false; });
  // A destructor puts the machine's fonts back even when an ASSERT leaves the test early.
  struct MachineFonts {
    ~MachineFonts() { win::choose_icon_face({}); }
  } restore;
  ASSERT_EQ(win::icon_face(), win::IconFace::None);
  auto window = open();
  ASSERT_TRUE(window);
  std::map<std::vector<std::uint32_t>, int> seen;
  for (int id : {ids::SIDEBAR, ids::BACK, ids::FORWARD, ids::PREVIOUS_CHAPTER, ids::NEXT_CHAPTER,
                 ids::FAVORITE, ids::ASK}) {
    HWND button = window->toolbar_button(id);
    EnableWindow(button, TRUE);  // the same colour for all
    std::vector<std::uint32_t> picture = picture_of(button);
    ASSERT_FALSE(picture.empty()) << id;
    // The corner pixel stands for the background, and any other colour counts as ink.
    auto inked = std::count_if(picture.begin(), picture.end(),
                               [&](std::uint32_t pixel) { return pixel != picture.front(); });
    EXPECT_GT(inked, 10) << id;
    // The picture is the key, so emplace() fails for a repeated picture and hands back the earlier
    // button, which the message then names.
    auto [other, fresh] = seen.emplace(picture, id);
    EXPECT_TRUE(fresh) << id << " looks like " << other->second;
  }
}

// Which icon font the toolbar uses, from what is installed; chosen once and kept.
TEST_F(MainWindowTest, TheIconFontIsTheFirstInstalledOfTheTwoOrNone) {
  struct Case {
    std::vector<std::string_view> installed;
    win::IconFace face;
    std::wstring font_face;
  };
  // The first row has both fonts installed and shows their order of preference; the last has
  // neither, and the font then carries an empty face name.
  const Case cases[] = {
      {{"Segoe Fluent Icons", "Segoe MDL2 Assets"},
       win::IconFace::FluentIcons,
       L"Segoe Fluent Icons"},
      {{"Segoe MDL2 Assets"}, win::IconFace::Mdl2Assets, L"Segoe MDL2 Assets"},
      {{}, win::IconFace::None, L""},
  };
  for (const Case& c : cases) {
    win::choose_icon_face([&](std::string_view family) {
      return std::find(c.installed.begin(), c.installed.end(), family) != c.installed.end();
    });
    EXPECT_EQ(win::icon_face(), c.face);
    auto window = open();
    ASSERT_TRUE(window);
    LOGFONTW font{};
    GetObjectW(window->icon_font(), sizeof(font), &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), c.font_face);
  }
  win::choose_icon_face({});  // what this machine has
}

// Writes to a log shared with SessionNote, which makes the order of the two saves visible.
class SessionReader : public ReaderPane {
 public:
  explicit SessionReader(std::vector<std::string>& log) : log_(log) {}
  void save_position() override { log_.push_back("position"); }

 private:
  std::vector<std::string>& log_;
};

class SessionNote : public NoteBehaviour {
 public:
  explicit SessionNote(std::vector<std::string>& log) : log_(log) {}
  void on_command(int, int) override {}
  void set_visible(bool) override {}
  void save() override { log_.push_back("note"); }
  // Logged so that a close during the session messages would show up in the compared lists.
  void close() override { log_.push_back("note closed"); }

 private:
  std::vector<std::string>& log_;
};

// Logoff and shutdown may end the process without a close: the layout, a reading position and a
// note waiting on their timers are saved when Windows asks, and again when the session ends.
TEST_F(MainWindowTest, EndingTheSessionSavesLayoutPositionAndNote) {
  std::vector<std::string> log;
  auto readers = set_reader_pane_factory([&] { return std::make_shared<SessionReader>(log); });
  auto panels = set_panel_factory([&](MainWindow&, MainPanes& panes) {
    panes.note.behaviour = std::make_shared<SessionNote>(log);
  });
  auto window = open();
  // The window has its panes by now, so the factories go back before anything can end the test.
  set_reader_pane_factory(std::move(readers));
  set_panel_factory(std::move(panels));
  ASSERT_TRUE(window);
  HWND hwnd = window->hwnd();
  bool sidebar = window->layout_state().sidebar_visible;
  // The command changes the layout in memory; the stored copy is still the old one, which gives
  // the next message something to save.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(cmd::SIDEBAR, 0), 0);
  ASSERT_EQ(stored_layout().sidebar_visible, sidebar);  // not saved yet
  log.clear();

  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_EQ(stored_layout().sidebar_visible, !sidebar);
  EXPECT_EQ(log, (std::vector<std::string>{"position", "note"}));

  SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0);  // the logoff was cancelled
  EXPECT_EQ(log.size(), 2u);
  SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(log, (std::vector<std::string>{"position", "note", "position", "note"}));
  // Saving for the end of the session must not destroy the window.
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST(MainWindowUtilities, EditControlsAreKnownByClassWhateverItsCase) {
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  EXPECT_TRUE(is_edit_control(edit));
  EXPECT_FALSE(is_edit_control(other));
  EXPECT_FALSE(is_edit_control(nullptr));
  DestroyWindow(edit);
  DestroyWindow(other);
}

}  // namespace
}  // namespace corvanel::shell
