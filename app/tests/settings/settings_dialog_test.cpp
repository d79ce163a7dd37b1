// The Settings dialog in a main window: the menu commands open it on their pages, the page switch
// shows one page's controls, and the General, Reader and Data pages store what they are told.
// Each test looks at the open dialog from the frame's shown hook and then ends it.
#include "settings/settings_dialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "ask/ask_panel.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"
#include "settings/general_page.h"
#include "settings/reader_page.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/file_commands.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "shell/updater.h"
#include "upkeep/update_settings.h"
#include "util/utf8.h"

namespace corvanel::settings {
namespace {

// A page standing in for one that another module registers.
class StandInPage final : public SettingsPageModule {
 public:
  // Control 999 is what the tests look for. The frame shows and hides a page through the windows
  // returned here.
  std::vector<HWND> create(SettingsFrame& frame) override {
    label = make_static(frame, "stand-in", StaticKind::Line, 999);
    return {label};
  }
  void layout(SettingsFrame&, const SettingsGeometry& g, bool) override {
    place(label, {g.left, g.top, g.W, g.px(20)});
  }
  // Set by create(), which has to run before layout() places it.
  HWND label = nullptr;
};

// Searches the menu and its submenus, depth first, for an item whose whole text equals `text`; an
// ampersand or a shortcut in the item counts as part of it. GetMenuItemCount gives -1 for a menu
// that is not valid, so the loop is skipped and the answer is false.
bool menu_has_text(HMENU menu, std::string_view text) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // Holds 255 characters and the closing null; a longer item is cut and would not match its full
    // text.
    wchar_t buffer[256]{};
    GetMenuStringW(menu, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION);
    if (utf8::from_wide(buffer) == text) return true;
    if (HMENU sub = GetSubMenu(menu, i); sub && menu_has_text(sub, text)) return true;
  }
  return false;
}

// Opens the dialog the way a user does, by a command sent to a real main window. Handlers, pages,
// the message box sink and the UI target are shared by the whole process, so TearDown clears or
// restores each of them for the next test.
class SettingsDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The thread and the app are set before the window is created, and the commands are installed
    // before a test sends one.
    shell::set_ui_thread();
    shell::set_app(fixture.app);
    install_settings_commands();
    // Answers OK to whatever is asked, so no box waits for a user. A test that cares about the
    // text puts its own sink in place for a while.
    previous_boxes_ = win::set_message_box_sink([](const win::MessageBoxRequest&) { return IDOK; });
    window = shell::MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
  }
  void TearDown() override {
    set_settings_shown_hook({});
    // A test may already have closed a window, hence the check before each DestroyWindow. The
    // pointers are released before the remaining messages are pumped.
    for (auto& extra : extra_windows) {
      if (IsWindow(extra->hwnd())) DestroyWindow(extra->hwnd());
    }
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    extra_windows.clear();
    shell::testing::pump_messages();
    for (int id : {shell::cmd::SETTINGS, shell::cmd::CUSTOMIZE, shell::cmd::BIBLE_LIBRARY}) {
      shell::set_command_handler(id, id, {});
    }
    register_settings_page(SettingsPage::Library, {});
    register_settings_page(SettingsPage::Assistant, {});
    win::set_message_box_sink(std::move(previous_boxes_));
    shell::set_ui_task_target(nullptr);
    shell::set_app(nullptr);
  }

  // Runs the command on the window; `look` sees the open dialog, which is then closed.
  void open_with(int command, const std::function<void(win::Dialog&, SettingsFrame&)>& look) {
    // Without this a command that opens nothing would pass, since the expectations inside `look`
    // would never run.
    bool looked = false;
    set_settings_shown_hook([&](win::Dialog& dialog, SettingsFrame& frame) {
      look(dialog, frame);
      looked = true;
      // A look may have ended the dialog itself, as Restore does; ending it again would overwrite
      // its result.
      if (!dialog.done) dialog.end(IDOK);
    });
    // SendMessage returns after the dialog has closed, so the locals the hook refers to are alive
    // for as long as it can run here.
    SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    EXPECT_TRUE(looked);
  }

  static HWND item(win::Dialog& dialog, int id) { return GetDlgItem(dialog.hwnd, id); }
  // Sends the notification a control would send to its dialog: id and code packed in one word, the
  // control's window in the other. The control's own state stays as it was, so a check box is not
  // toggled by this.
  static void command(win::Dialog& dialog, int id, WORD code) {
    SendMessageW(dialog.hwnd, WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(item(dialog, id)));
  }
  // CB_SETCURSEL moves the selection silently; the page learns of it from the CBN_SELCHANGE that
  // follows.
  static void select(win::Dialog& dialog, int id, int position) {
    SendMessageW(item(dialog, id), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    command(dialog, id, CBN_SELCHANGE);
  }
  // True needs the dialog itself to be visible as well. An id that has no control gives false, the
  // same as a hidden one.
  static bool visible(win::Dialog& dialog, int id) {
    return IsWindowVisible(item(dialog, id)) != FALSE;
  }
  // Returns the stored JSON text as it is, so a string comes with its quotes. A key that is absent
  // and a read that fails both give nullopt.
  std::optional<std::string> stored(std::string_view key) {
    auto value = load_setting(*fixture.app->store(), key);
    return value ? *value : std::nullopt;
  }

  shell::testing::AppFixture fixture;
  std::shared_ptr<shell::MainWindow> window;
  std::vector<std::shared_ptr<shell::MainWindow>> extra_windows;
  win::MessageBoxSink previous_boxes_;
};

TEST_F(SettingsDialogTest, EachCommandOpensOnItsPageAndAbsentPagesHaveNoSegment) {
  struct Case {
    int command;
    SettingsPage page;
    // A control that belongs to the expected page; its being visible shows that the page is on
    // screen and not merely marked as current.
    int shown_id;
  };
  // Without a Library page, Bible Library… opens the first page.
  for (Case c : {Case{shell::cmd::SETTINGS, SettingsPage::General, 110},
                 Case{shell::cmd::CUSTOMIZE, SettingsPage::Reader, 120},
                 Case{shell::cmd::BIBLE_LIBRARY, SettingsPage::General, 110}}) {
    SCOPED_TRACE(c.command);
    open_with(c.command, [&](win::Dialog& dialog, SettingsFrame& frame) {
      EXPECT_EQ(frame.current_page(), c.page);
      EXPECT_TRUE(visible(dialog, c.shown_id));
      HWND segments = item(dialog, SETTINGS_SWITCH_ID);
      // General, Reader and Data. Library and Assistant have no factory registered at this point
      // and get no segment.
      EXPECT_EQ(SendMessageW(segments, TCM_GETITEMCOUNT, 0, 0), 3);
      EXPECT_EQ(SendMessageW(segments, TCM_GETCURSEL, 0, 0),
                segment_of_page(present_settings_pages(), c.page));
    });
  }
  // The new page takes its place in the fixed order, not at the end: four segments, with Library
  // at index 2 after General and Reader.
  register_settings_page(SettingsPage::Library, [] { return std::make_unique<StandInPage>(); });
  open_with(shell::cmd::BIBLE_LIBRARY, [&](win::Dialog& dialog, SettingsFrame& frame) {
    EXPECT_EQ(frame.current_page(), SettingsPage::Library);
    EXPECT_EQ(SendMessageW(item(dialog, SETTINGS_SWITCH_ID), TCM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(SendMessageW(item(dialog, SETTINGS_SWITCH_ID), TCM_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(visible(dialog, 999));
    EXPECT_FALSE(visible(dialog, 110));
  });
}

TEST_F(SettingsDialogTest, SwitchingShowsOnlyThatPagesControls) {
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame& frame) {
    struct Page {
      SettingsPage page;
      std::vector<int> ids;
    };
    // Ids taken from each page. Each one is expected to be visible once, on its own page, so an id
    // without a control would fail there and not pass as hidden.
    const std::vector<Page> pages = {{SettingsPage::General, {110, 111, 112, 113, 114, 115}},
                                     {SettingsPage::Reader, {120, 123, 126, 130, 134, 140, 145}},
                                     {SettingsPage::Data, {180, 181, 182, 183}}};
    for (const Page& shown : pages) {
      SCOPED_TRACE(static_cast<int>(shown.page));
      ASSERT_TRUE(switch_settings_page(shown.page));
      EXPECT_EQ(frame.current_page(), shown.page);
      for (const Page& other : pages) {
        for (int id : other.ids) EXPECT_EQ(visible(dialog, id), other.page == shown.page) << id;
      }
      // The page switch and the IDOK button belong to the frame, so no page change may hide them.
      EXPECT_TRUE(visible(dialog, SETTINGS_SWITCH_ID));
      EXPECT_TRUE(visible(dialog, IDOK));
    }
  });
}

TEST_F(SettingsDialogTest, TheDialogCannotShrinkBelow700By600) {
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame&) {
    // The dialog is asked for its limits just as Windows asks before a resize. The values are in
    // the dialog's DPI: at 144 DPI, 700 becomes 1050.
    MINMAXINFO info{};
    SendMessageW(dialog.hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, dialog.scale(700));
    EXPECT_EQ(info.ptMinTrackSize.y, dialog.scale(600));
    // The opening size is measured inside the borders, while the smallest size above counts the
    // whole window.
    RECT client{};
    GetClientRect(dialog.hwnd, &client);
    EXPECT_EQ(client.right, dialog.scale(860));
    EXPECT_EQ(client.bottom, dialog.scale(680));
  });
}

TEST_F(SettingsDialogTest, GeneralPageStoresCopyFormatAndDefaultVersion) {
  // A default version that is no longer installed.
  ASSERT_TRUE(save_default_version(*fixture.app->store(), "gone"));
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame&) {
    EXPECT_EQ(SendMessageW(item(dialog, 110), CB_GETCURSEL, 0, 0), 0);  // nothing stored: plain
    // Row 2 is Markdown. The choice is stored at once, without waiting for the dialog to close.
    select(dialog, 110, 2);
    EXPECT_EQ(stored(COPY_FORMAT_KEY), "\"markdown\"");
    EXPECT_EQ(SendMessageW(item(dialog, 111), CB_GETCURSEL, 0, 0), 0);  // "(automatic)"
    // The list shows "(automatic)" because it has no row for "gone", but opening the page must not
    // erase the stored id. Only the user's own choice on the next line does, even though that row
    // is already the selected one.
    EXPECT_EQ(stored(DEFAULT_VERSION_KEY), "\"gone\"");
    select(dialog, 111, 0);
    EXPECT_EQ(stored(DEFAULT_VERSION_KEY), std::nullopt);
  });
  EXPECT_EQ(copy_format(*fixture.app->store()), CopyFormat::Markdown);
}

TEST_F(SettingsDialogTest, UpdateSwitchesAreStoredAndTheSecondFollowsTheFirst) {
  // Makes the folder count as not writable, which brings up the sentence about updates offered as
  // a download, wherever the test runs.
  auto previous = set_folder_writable_probe([] { return false; });
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame&) {
    // These texts are looked up by window class and exact wording, so no control id is needed.
    EXPECT_TRUE(FindWindowExW(dialog.hwnd, nullptr, L"Static", L"Last check: Never"));
    EXPECT_TRUE(FindWindowExW(dialog.hwnd, nullptr, L"Static",
                              L"Corvanel can't replace itself in its current folder, so updates "
                              L"are offered as a download."));
    EXPECT_TRUE(IsWindowEnabled(item(dialog, 114)));
    // Only the notification is sent, so the box itself does not change first; the page has to turn
    // the setting over. Control 113 stands for autoCheck and 114 for autoDownload.
    command(dialog, 113, BN_CLICKED);
    EXPECT_FALSE(shell::updater_settings_copy().autoCheck);
    EXPECT_FALSE(IsWindowEnabled(item(dialog, 114)));
    // Disabled but still checked: the second switch keeps its value for when the first is turned
    // on again.
    EXPECT_EQ(SendMessageW(item(dialog, 114), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(load_update_settings(*fixture.app->store()).autoCheck);
  });
  set_folder_writable_probe(std::move(previous));
}

// Settings open in two windows: a switch the other window changed since the last tick keeps its
// value when this page's other switch is clicked, and the next tick shows it.
TEST_F(SettingsDialogTest, GeneralPageSwitchesKeepWhatAnotherWindowChanged) {
  // The updater's state belongs to the process, not to the fixture, so it is put back at the end.
  UpdateSettings before = shell::updater_settings_copy();
  {
    // The block ends the access before the dialog opens, because the page asks for the same state.
    shell::UpdaterAccess state = shell::updater_state();
    state->settings.autoCheck = true;
    state->settings.autoDownload = true;
  }
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame&) {
    // Changed behind the page's back, as a second window would do it. The boxes on this page still
    // show the old values.
    shell::updater_state()->settings.autoDownload = false;
    fixture.app->reader_settings().showDeuterocanon = false;
    fixture.app->apply_reader_settings();
    // Turns autoCheck off. If the page saved both switches from its boxes, the outdated 114 would
    // bring autoDownload back to true.
    command(dialog, 113, BN_CLICKED);
    EXPECT_FALSE(shell::updater_settings_copy().autoCheck);
    EXPECT_FALSE(shell::updater_settings_copy().autoDownload);
    EXPECT_FALSE(load_update_settings(*fixture.app->store()).autoDownload);
    // The dialog's tick, sent by hand instead of waiting for the timer; here the page takes over
    // the other window's values.
    SendMessageW(dialog.hwnd, WM_TIMER, SETTINGS_TIMER_ID, 0);
    EXPECT_EQ(SendMessageW(item(dialog, 114), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(item(dialog, 112), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  });
  shell::updater_state()->settings = before;
}

// After a failed read at start the switches show the defaults: a click holds for the run, but
// stored it would put the defaults over the rest of what the user chose, so it is refused aloud.
TEST_F(SettingsDialogTest, UpdateSwitchesLeaveARecordThatCouldNotBeReadAndSaySo) {
  // The skipped version is something the defaults do not have, so a save of the defaults over this
  // record would show as a lost value.
  const std::string record = R"({"autoCheck":false,"autoDownload":false,"skipped":"1.3.0"})";
  ASSERT_TRUE(save_setting(*fixture.app->store(), UPDATE_SETTINGS_KEY, record));
  UpdateSettings before = shell::updater_settings_copy();
  {
    shell::UpdaterAccess state = shell::updater_state();
    state->settings = UpdateSettings{};  // the defaults a failed read leaves in force
    // The record itself is readable; this flag is what makes the page treat the settings as not
    // read.
    state->settings_unread = true;
  }
  std::vector<win::MessageBoxRequest> boxes;
  // The call returns the sink that was in force before, so despite its name `recording` holds the
  // old one. It has to go back before `boxes` leaves scope.
  auto recording = win::set_message_box_sink([&](const win::MessageBoxRequest& request) {
    boxes.push_back(request);
    return IDOK;
  });
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame&) {
    command(dialog, 114, BN_CLICKED);
    // The switch was on by default, and the click turns it off in memory. The refusal concerns the
    // store alone, and the box is owned by the dialog so that it appears over it.
    EXPECT_FALSE(shell::updater_settings_copy().autoDownload);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string(UPDATE_SETTINGS_NOT_READ));
    EXPECT_EQ(boxes[0].owner, dialog.hwnd);
  });
  win::set_message_box_sink(std::move(recording));
  {
    shell::UpdaterAccess state = shell::updater_state();
    state->settings = before;
    state->settings_unread = false;
  }
  // Compared as text, so a save that merely rewrote the same values in another form would fail as
  // well.
  EXPECT_EQ(stored(UPDATE_SETTINGS_KEY), record);
}

TEST_F(SettingsDialogTest, JustifyKeepsThePresetAndTextSizeClearsIt) {
  ASSERT_EQ(fixture.app->reader_settings().presetId, "comfortable");
  open_with(shell::cmd::CUSTOMIZE, [&](win::Dialog& dialog, SettingsFrame&) {
    // Position and size differ by 12: position 6 is 18 px, and position 7, set below, is 19 px.
    EXPECT_EQ(SendMessageW(item(dialog, 130), TBM_GETPOS, 0, 0), 6);
    command(dialog, 140, BN_CLICKED);
    EXPECT_TRUE(fixture.app->reader_settings().layout.justify);
    EXPECT_EQ(fixture.app->reader_settings().presetId, "comfortable");
    // Row 0 is "(custom)", followed by Compact and Comfortable, so the preset still stands at row
    // 2 after justify was switched.
    EXPECT_EQ(SendMessageW(item(dialog, 123), CB_GETCURSEL, 0, 0), 2);  // Compact, Comfortable

    // TBM_SETPOS does not tell the dialog, so WM_HSCROLL is sent after it. The message carries no
    // position of its own, which means that the page has to read it from the slider.
    SendMessageW(item(dialog, 130), TBM_SETPOS, TRUE, 7);
    SendMessageW(dialog.hwnd, WM_HSCROLL, TB_THUMBPOSITION,
                 reinterpret_cast<LPARAM>(item(dialog, 130)));
    EXPECT_EQ(fixture.app->reader_settings().layout.fontSize, 19.0);
    // Text size is part of what a preset fixes. Another size no longer matches it, so the id is
    // cleared and the list falls back to "(custom)".
    EXPECT_EQ(fixture.app->reader_settings().presetId, std::nullopt);
    EXPECT_EQ(SendMessageW(item(dialog, 123), CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(FindWindowExW(dialog.hwnd, nullptr, L"Static", L"19 px"));
  });
}

// Another window's View menu chooses a theme and a text-size preset while the Reader page is
// open. A change on the page then writes only its own control, and the next tick shows the rest.
TEST_F(SettingsDialogTest, ReaderPageKeepsWhatAnotherWindowChangedMeanwhile) {
  struct Case {
    std::string name;
    std::function<void(win::Dialog&)> change;
    // True where the change touches a value the preset fixes, as the margins do; the preset's id
    // is then cleared while its other values stay.
    bool leaves_preset;
  };
  const std::vector<Case> cases = {
      {"a switch", [](win::Dialog& d) { command(d, 140, BN_CLICKED); }, false},
      {"the font", [](win::Dialog& d) { select(d, 126, 2); }, false},
      {"the dark theme", [](win::Dialog& d) { select(d, 122, 4); }, false},
      {"a slider",
       [](win::Dialog& d) {
         SendMessageW(item(d, 134), TBM_SETPOS, TRUE, 30);  // margins 68 px
         SendMessageW(d.hwnd, WM_HSCROLL, TB_THUMBPOSITION, reinterpret_cast<LPARAM>(item(d, 134)));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one app, so each starts from the defaults again, in the store as well as in
    // memory.
    fixture.app->reader_settings() = ReaderSettings::defaults();
    fixture.app->apply_reader_settings();
    open_with(shell::cmd::CUSTOMIZE, [&](win::Dialog& dialog, SettingsFrame&) {
      // Made through the App while the page is open, so the page's controls are out of date when
      // the change below arrives.
      fixture.app->choose_theme(1);         // Sepia
      fixture.app->apply_reader_preset(2);  // Large
      c.change(dialog);
      const ReaderSettings& now = fixture.app->reader_settings();
      EXPECT_EQ(now.lightTheme, ReaderTheme::Sepia);
      // The values of the Large preset. A page that wrote its whole state back would restore the
      // sizes it was opened with.
      EXPECT_EQ(now.layout.fontSize, 21.0);
      EXPECT_EQ(now.layout.lineHeight, 1.65);
      EXPECT_EQ(now.layout.maxWidth, 40.0);
      EXPECT_EQ(now.presetId, c.leaves_preset ? std::nullopt : std::optional<std::string>("large"));
      // After the tick the controls agree with the App: position 9 is 9 + 12 = 21 px, and Large is
      // row 3 of the presets.
      SendMessageW(dialog.hwnd, WM_TIMER, SETTINGS_TIMER_ID, 0);
      EXPECT_EQ(SendMessageW(item(dialog, 121), CB_GETCURSEL, 0, 0), 1);
      EXPECT_EQ(SendMessageW(item(dialog, 130), TBM_GETPOS, 0, 0), 9);  // 21 px
      EXPECT_EQ(SendMessageW(item(dialog, 123), CB_GETCURSEL, 0, 0), c.leaves_preset ? 0 : 3);
    });
    // Read after the dialog has closed, so neither the change nor the closing may leave the store
    // behind the App.
    EXPECT_EQ(stored(READER_SETTINGS_KEY), fixture.app->reader_settings().to_json());
  }
}

// After an unreadable stored text the App holds the defaults; a scroll or a choice that changes
// nothing must not save them over the user's presets and layout.
TEST_F(SettingsDialogTest, ReaderPageEventsThatChangeNothingLeaveTheStoredTextAsItWas) {
  // Written after the app has started, so the App still holds its defaults and the store has
  // something else to lose.
  const std::string unreadable =
      R"({"appearance":"dusk","lightTheme":"sepia","customPresets":[{"id":"mine","name":"Mine"}]})";
  struct Event {
    std::string name;
    std::function<void(win::Dialog&)> send;
  };
  // Each of these reaches the page as an ordinary notification with the control still at its old
  // value. TB_ENDTRACK, for one, arrives whenever a drag ends, whether or not the slider moved.
  const std::vector<Event> events = {
      {"end of tracking",
       [](win::Dialog& d) {
         SendMessageW(d.hwnd, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(item(d, 130)));
       }},
      {"the same appearance", [](win::Dialog& d) { command(d, 120, CBN_SELCHANGE); }},
      {"the same font", [](win::Dialog& d) { command(d, 126, CBN_SELCHANGE); }},
      {"the same preset", [](win::Dialog& d) { command(d, 123, CBN_SELCHANGE); }},
  };
  for (const Event& event : events) {
    SCOPED_TRACE(event.name);
    // Written anew for each event, so a case that overwrites the text does not make the following
    // ones fail.
    ASSERT_TRUE(save_setting(*fixture.app->store(), READER_SETTINGS_KEY, unreadable));
    open_with(shell::cmd::CUSTOMIZE,
              [&](win::Dialog& dialog, SettingsFrame&) { event.send(dialog); });
    EXPECT_EQ(stored(READER_SETTINGS_KEY), unreadable);
  }
  // A change of the user's own is saved.
  open_with(shell::cmd::CUSTOMIZE,
            [&](win::Dialog& dialog, SettingsFrame&) { command(dialog, 140, BN_CLICKED); });
  // The counterpart to the loop: without it, a page that never saves would pass.
  EXPECT_NE(stored(READER_SETTINGS_KEY), unreadable);
}

TEST_F(SettingsDialogTest, SavingAndDeletingAPresetChangeEveryWindowsViewMenu) {
  // A second window is needed to tell an update of every menu from an update of the window that
  // opened the dialog.
  extra_windows.push_back(shell::MainWindow::create(fixture.app));
  ASSERT_TRUE(extra_windows.back());
  // Takes the place of the name prompt. The spaces around the name are there to be trimmed;
  // "Reading Room" is what gets stored.
  auto previous = win::set_popup_seams(
      {.prompt = [](HWND, std::string_view, std::string_view, std::string_view) {
        return std::optional<std::string>("  Reading Room  ");
      }});
  open_with(shell::cmd::CUSTOMIZE, [&](win::Dialog& dialog, SettingsFrame&) {
    // Control 125 deletes the chosen preset and is enabled for a preset of the user's own, not for
    // a built-in one. Control 124 saves the current settings as a new one.
    EXPECT_FALSE(IsWindowEnabled(item(dialog, 125)));
    command(dialog, 124, BN_CLICKED);
    EXPECT_TRUE(IsWindowEnabled(item(dialog, 125)));
  });
  win::set_popup_seams(std::move(previous));
  const ReaderSettings& settings = fixture.app->reader_settings();
  ASSERT_EQ(settings.customPresets.size(), 1u);
  EXPECT_EQ(settings.customPresets[0].name, "Reading Room");
  // The new preset is also the active one, which is why the second dialog can delete it without
  // choosing it first.
  EXPECT_EQ(settings.presetId, settings.customPresets[0].id);
  for (const auto& each : fixture.app->windows()) {
    EXPECT_TRUE(menu_has_text(each->menu_bar(), "Reading Room"));
  }

  open_with(shell::cmd::CUSTOMIZE, [&](win::Dialog& dialog, SettingsFrame&) {
    command(dialog, 125, BN_CLICKED);
    EXPECT_EQ(SendMessageW(item(dialog, 123), CB_GETCURSEL, 0, 0), 0);
    // Six rows are "(custom)" and five built-in presets, so the deleted name has left the list
    // too.
    EXPECT_EQ(SendMessageW(item(dialog, 123), CB_GETCOUNT, 0, 0), 6);  // "(custom)" + built-ins
    EXPECT_FALSE(IsWindowEnabled(item(dialog, 125)));
  });
  EXPECT_TRUE(fixture.app->reader_settings().customPresets.empty());
  for (const auto& each : fixture.app->windows()) {
    EXPECT_FALSE(menu_has_text(each->menu_bar(), "Reading Room"));
  }
}

TEST_F(SettingsDialogTest, RestoreFromBackupHidesTheDialogFirst) {
  bool asked = false;
  // Starts as true, so the last expectation fails as well if the file dialog is never reached.
  bool dialog_visible_when_asked = true;
  HWND dialog_window = nullptr;
  // Reports a cancelled file dialog, so nothing is restored and the test sees just the order of
  // events. It stands in for both the open and the save dialog.
  auto ask = [&](OPENFILENAMEW&) {
    asked = true;
    dialog_visible_when_asked = IsWindowVisible(dialog_window) != FALSE;
    return false;  // cancelled
  };
  auto previous = win::set_shell_calls(win::ShellCalls{{}, ask, ask});
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame&) {
    // Noted before the click, because `ask` runs during the command and needs the window by then.
    dialog_window = dialog.hwnd;
    ASSERT_TRUE(switch_settings_page(SettingsPage::Data));
    command(dialog, 181, BN_CLICKED);
    // Restore ends the dialog itself, so open_with() must not end it again.
    EXPECT_TRUE(dialog.done);
  });
  win::set_shell_calls(std::move(previous));
  EXPECT_TRUE(asked);
  EXPECT_FALSE(dialog_visible_when_asked);
}

TEST_F(SettingsDialogTest, BackUpAndExportRunTheWindowsOwnCommandsWithTheDialogOpen) {
  std::vector<std::string> titles;
  auto ask = [&](OPENFILENAMEW& dialog) {
    // A file dialog may come without a title, and a null pointer must not reach the conversion.
    titles.push_back(utf8::from_wide(dialog.lpstrTitle ? dialog.lpstrTitle : L""));
    return false;
  };
  auto previous = win::set_shell_calls(win::ShellCalls{{}, ask, ask});
  open_with(shell::cmd::SETTINGS, [&](win::Dialog& dialog, SettingsFrame&) {
    // The Data page is not the current one here. Its controls exist while hidden, and their
    // commands work without a switch.
    command(dialog, 180, BN_CLICKED);
    command(dialog, 182, BN_CLICKED);
    // Unlike Restore, these two leave the dialog open, and here a cancelled file dialog does not
    // end it either.
    EXPECT_FALSE(dialog.done);
  });
  win::set_shell_calls(std::move(previous));
  EXPECT_EQ(titles, (std::vector<std::string>{
                        "Back Up Library", "Choose where to export (a file name is not needed)"}));
}

TEST_F(SettingsDialogTest, TheAskPanelsOpenRouterItemOpensTheAssistantPageOnceThereIsOne) {
  // Registering the Assistant page is what fills this seam, and taking the page away empties it
  // again. The panel can thus tell from the seam whether there is a page to open.
  EXPECT_FALSE(ask::ask_panel_seams().open_openrouter_settings);
  register_settings_page(SettingsPage::Assistant, [] { return std::make_unique<StandInPage>(); });
  // An ASSERT, since calling an empty function further down would throw.
  ASSERT_TRUE(ask::ask_panel_seams().open_openrouter_settings);
  focus_openrouter_key() = false;
  bool looked = false;
  set_settings_shown_hook([&](win::Dialog& dialog, SettingsFrame& frame) {
    looked = true;
    EXPECT_EQ(frame.current_page(), SettingsPage::Assistant);
    // The flag was cleared above, so it is the `true` passed to the seam that set it, and it is
    // set by the time the page is shown.
    EXPECT_TRUE(focus_openrouter_key());
    dialog.end(IDOK);
  });
  ask::ask_panel_seams().open_openrouter_settings(*window, true);
  EXPECT_TRUE(looked);
  register_settings_page(SettingsPage::Assistant, {});
  EXPECT_FALSE(ask::ask_panel_seams().open_openrouter_settings);
  focus_openrouter_key() = false;
}

}  // namespace
}  // namespace corvanel::settings
