// The main window's modes and chrome: which panes each mode shows, full screen and back, the
// window title, the dropped files and the import status line.
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/win.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/entry.h"
#include "shell/file_import.h"
#include "shell/library_events.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "shell_test_support.h"
#include "util/utf8.h"

namespace corvanel::shell {
namespace {

// A reader that shows whatever the test puts in it.
class ScriptedReader : public ReaderPane {
 public:
  // A test sets these fields and then calls refresh_chrome(); the window reads them back through
  // the overrides below.
  std::string title;
  std::optional<VersionRecord> version;
  bool back = false, forward = false, previous = false, next = false, favorite = false;

  bool can_go_back() const override { return back; }
  bool can_go_forward() const override { return forward; }
  bool has_previous_chapter() const override { return previous; }
  bool has_next_chapter() const override { return next; }
  bool is_current_chapter_favorite() const override { return favorite; }
  std::string current_chapter_title() const override { return title; }
  std::optional<VersionRecord> current_version() const override { return version; }
};

// Opens real main windows on the test's thread, with a scripted reader pane and with message boxes
// recorded. The pane factory and the box sink are shared by the whole process, so SetUp keeps the
// previous ones and TearDown puts them back.
class ViewModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_thread();
    set_app(fixture.app);
    previous_readers_ = set_reader_pane_factory([] { return std::make_shared<ScriptedReader>(); });
    // A real box would wait for a click; this one is recorded and answered with OK at once.
    previous_boxes_ = win::set_message_box_sink([this](const win::MessageBoxRequest& request) {
      boxes.push_back(request);
      return IDOK;
    });
  }
  void TearDown() override {
    // The windows go first, while the app and both replacements are still in place. A test may
    // have closed a window already, hence the IsWindow check.
    for (auto& window : windows) {
      if (IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    }
    windows.clear();
    // Messages still waiting are handled before the UI queue loses its target and the app pointer
    // is cleared.
    testing::pump_messages();
    set_ui_task_target(nullptr);
    win::set_message_box_sink(std::move(previous_boxes_));
    set_reader_pane_factory(std::move(previous_readers_));
    set_app(nullptr);
  }

  // The fixture holds a shared pointer to each window, so the returned reference stays valid until
  // TearDown, also after further windows are opened.
  MainWindow& open() {
    windows.push_back(MainWindow::create(fixture.app));
    return *windows.back();
  }
  ScriptedReader& reader(MainWindow& window) {
    // Casting to a reference throws if the pane isn't the scripted one, so a window built by
    // another factory fails here and not in a later check.
    return dynamic_cast<ScriptedReader&>(*window.panes().reader);
  }
  // IsWindowVisible also asks for visible parents, so a control inside a hidden pane counts as not
  // shown.
  static bool shown(HWND control) { return IsWindowVisible(control) != FALSE; }

  testing::AppFixture fixture;
  std::vector<std::shared_ptr<MainWindow>> windows;
  std::vector<win::MessageBoxRequest> boxes;

 private:
  ReaderPaneFactory previous_readers_;
  win::MessageBoxSink previous_boxes_;
};

// What is on screen after each step, in order.
struct PaneView {
  bool reader, ask, note, inspector_control, search;
  friend bool operator==(const PaneView&, const PaneView&) = default;
};
// GoogleTest prints both sides of a failed comparison with this, so one message shows all five
// panes as 1 or 0.
std::ostream& operator<<(std::ostream& out, const PaneView& v) {
  return out << "reader " << v.reader << " ask " << v.ask << " note " << v.note << " inspector "
             << v.inspector_control << " search " << v.search;
}

TEST_F(ViewModesTest, EachModeShowsItsPanes) {
  MainWindow& w = open();
  HWND hwnd = w.hwnd();
  auto view = [&] {
    // The Ask panel is read from its own flag, the other four from the visibility of their
    // windows.
    return PaneView{shown(w.panes().reader->surface), w.panes().ask.visible,
                    shown(GetDlgItem(hwnd, ids::NOTE_EDITOR)), shown(GetDlgItem(hwnd, 901)),
                    shown(GetDlgItem(hwnd, ids::SEARCH_RESULTS))};
  };
  auto view_control = [&] {
    return SendMessageW(GetDlgItem(hwnd, ids::VIEW), TCM_GETCURSEL, 0, 0);
  };
  // TCM_SETCURSEL moves the tab without telling the parent, so the TCN_SELCHANGE that a click
  // would cause is sent by hand. Without it the window would keep its old view.
  auto pick_view = [&](int selection) {
    HWND control = GetDlgItem(hwnd, ids::VIEW);
    SendMessageW(control, TCM_SETCURSEL, static_cast<WPARAM>(selection), 0);
    NMHDR header{control, ids::VIEW, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(hwnd, WM_NOTIFY, ids::VIEW, reinterpret_cast<LPARAM>(&header));
  };
  // The same two steps for the inspector's tab control, where tab 0 is the Ask page.
  auto pick_inspector = [&](int selection) {
    HWND control = GetDlgItem(hwnd, ids::INSPECTOR);
    SendMessageW(control, TCM_SETCURSEL, static_cast<WPARAM>(selection), 0);
    NMHDR header{control, ids::INSPECTOR, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(hwnd, WM_NOTIFY, ids::INSPECTOR, reinterpret_cast<LPARAM>(&header));
  };

  // A new window starts with the reader alone.
  EXPECT_EQ(view(), (PaneView{true, false, false, false, false}));

  // Ask AI shows the inspector's Ask page with the question focused; again hides it.
  w.toggle_inspector(InspectorMode::Ask);
  EXPECT_EQ(view(), (PaneView{true, true, false, true, false}));
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, 1304));
  EXPECT_EQ(SendMessageW(GetDlgItem(hwnd, 901), TCM_GETCURSEL, 0, 0), 0);
  w.toggle_inspector(InspectorMode::Ask);
  EXPECT_EQ(view(), (PaneView{true, false, false, false, false}));
  w.toggle_inspector(InspectorMode::Ask);

  // The note editor while Ask shows switches the page and keeps the inspector; the editor
  // takes the focus.
  w.toggle_inspector(InspectorMode::Note);
  EXPECT_EQ(view(), (PaneView{true, false, true, true, false}));
  EXPECT_TRUE(w.layout_state().inspector_visible);
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, ids::NOTE_EDITOR));
  EXPECT_EQ(SendMessageW(GetDlgItem(hwnd, 901), TCM_GETCURSEL, 0, 0), 1);

  // The inspector control's own switch.
  pick_inspector(0);
  EXPECT_EQ(view(), (PaneView{true, true, false, true, false}));

  // Focus on Answers from the Search view: back to Read, the Ask panel in the reader's place,
  // no inspector control.
  pick_view(2);
  // Tab 2 is the Search view: the results replace the reader while the inspector keeps its Ask
  // page.
  EXPECT_EQ(view(), (PaneView{false, true, false, true, true}));
  w.toggle_answers_focus();
  EXPECT_EQ(w.layout_state().view, ViewTab::Read);
  EXPECT_EQ(view_control(), 0);
  // Ask is visible without the inspector control here, which tells this layout apart from Read
  // with the inspector open.
  EXPECT_EQ(view(), (PaneView{false, true, false, false, false}));

  // Switching the view control ends Focus on Answers.
  pick_view(2);
  EXPECT_FALSE(w.layout_state().answers_focus);
  pick_view(0);
  // Back in Read, the inspector control returns with its Ask page; leaving the focused layout
  // doesn't close the inspector.
  EXPECT_EQ(view(), (PaneView{true, true, false, true, false}));

  // show_inspector never hides: asked for the page it shows, it stays.
  w.show_inspector(InspectorMode::Ask);
  // toggle_inspector() with the same page would have hidden the inspector at this point.
  EXPECT_EQ(view(), (PaneView{true, true, false, true, false}));
}

TEST_F(ViewModesTest, FullScreenTwiceRestoresStyleMenuAndRectangle) {
  MainWindow& w = open();
  HWND hwnd = w.hwnd();
  HMENU bar = GetMenu(hwnd);
  ASSERT_NE(bar, nullptr) << "the window's own menu bar";
  // A position and size set by hand, so that the rectangle checked at the end has to come from
  // what the window remembered.
  SetWindowPos(hwnd, nullptr, 40, 30, 900, 640, SWP_NOZORDER);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  RECT before{};
  GetWindowRect(hwnd, &before);

  w.toggle_full_screen();
  EXPECT_TRUE(w.full_screen());
  LONG_PTR full = GetWindowLongPtrW(hwnd, GWL_STYLE);
  EXPECT_TRUE(full & WS_POPUP);
  // The mask gives zero only when the caption, sizing border and system menu bits are all gone.
  EXPECT_FALSE(full & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
  EXPECT_EQ(GetMenu(hwnd), nullptr);
  MONITORINFO monitor{};
  // GetMonitorInfoW fails unless the size is filled in first.
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT covering{};
  GetWindowRect(hwnd, &covering);
  // rcMonitor is the whole screen, not the work area, so the window must cover the taskbar as
  // well.
  EXPECT_TRUE(EqualRect(&covering, &monitor.rcMonitor));

  w.toggle_full_screen();
  EXPECT_FALSE(w.full_screen());
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), style);
  // The same handle comes back: the menu bar was detached for full screen, not destroyed and built
  // again.
  EXPECT_EQ(GetMenu(hwnd), bar);
  RECT after{};
  GetWindowRect(hwnd, &after);
  EXPECT_TRUE(EqualRect(&after, &before));
}

TEST_F(ViewModesTest, TheChromeFollowsTheReader) {
  MainWindow& w = open();
  ScriptedReader& r = reader(w);
  auto version = [](std::string abbrev, std::string title) {
    VersionRecord record;
    record.id = "v";
    record.abbrev = std::move(abbrev);
    record.title = std::move(title);
    return record;
  };
  // A reader state and the chrome it must give: title is the window's text, while heading and
  // subheading are the first two entries of chrome().
  struct Case {
    std::string heading;
    std::optional<VersionRecord> version;
    std::string title, subheading;
  };
  // John 3 with KJV gives "John 3 (KJV)" before the program name. An empty abbreviation drops the
  // brackets, an empty version title makes the subheading fall back to the abbreviation, and
  // without a heading the program name stands alone.
  const Case cases[] = {
      {"", std::nullopt, "Corvanel", ""},
      {"John 3", version("KJV", "King James Version"), "John 3 (KJV) \u2014 Corvanel",
       "King James Version"},
      {"John 3", version("", "Plain Bible"), "John 3 \u2014 Corvanel", "Plain Bible"},
      {"Psalm 23", version("WEB", ""), "Psalm 23 (WEB) \u2014 Corvanel", "WEB"},
  };
  for (const Case& c : cases) {
    // One window serves all the cases, so a refresh must also clear what the case before left
    // behind.
    r.title = c.heading;
    r.version = c.version;
    w.refresh_chrome();
    EXPECT_EQ(win::get_window_text(w.hwnd()), c.title);
    EXPECT_EQ(w.chrome()[0], c.heading);
    EXPECT_EQ(w.chrome()[1], c.subheading) << c.title;
  }

  // One flag of each pair is set and the other left false, so buttons wired to the wrong flag
  // would show.
  r.back = r.next = r.favorite = true;
  w.refresh_chrome();
  EXPECT_TRUE(IsWindowEnabled(w.toolbar_button(ids::BACK)));
  EXPECT_FALSE(IsWindowEnabled(w.toolbar_button(ids::FORWARD)));
  EXPECT_FALSE(IsWindowEnabled(w.toolbar_button(ids::PREVIOUS_CHAPTER)));
  EXPECT_TRUE(IsWindowEnabled(w.toolbar_button(ids::NEXT_CHAPTER)));
  // The button shows its state by its glyph, which changes with the flag.
  EXPECT_EQ(win::get_window_text(w.toolbar_button(ids::FAVORITE)), "\uE735");
  r.favorite = false;
  w.refresh_chrome();
  EXPECT_EQ(win::get_window_text(w.toolbar_button(ids::FAVORITE)), "\uE734");
}

// A drop handle as the shell makes one: DROPFILES, then the wide paths, each ended, and one more
// end. The window frees it.
HDROP drop_of(const std::vector<std::wstring>& paths) {
  // One closing end plus, for each path, its length and its own end: "ab" and "c" need 1 + 3 + 2 =
  // 6 characters.
  std::size_t chars = 1;
  for (const auto& path : paths) chars += path.size() + 1;
  // GHND zero-fills the block, so every end is already in place and the loop below copies just the
  // characters.
  HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  // pFiles is the offset from the start of the block to the first path, which follows the header
  // directly.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  auto* out = reinterpret_cast<wchar_t*>(header + 1);
  for (const auto& path : paths) {
    std::copy(path.begin(), path.end(), out);
    // The extra step leaves the zero after the path standing as its end.
    out += path.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TEST_F(ViewModesTest, DroppedFilesStartOneJobPerBookOrShowTheHint) {
  MainWindow& w = open();
  std::wstring folder = fixture.dir.path().wstring();
  SendMessageW(w.hwnd(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(drop_of({folder, folder + L"\\notes.txt"})), 0);
  // A folder and a text file hold no book, so the hint appears. SendMessageW returns after the
  // handler has run, so the checks need no pumping.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Drop EPUB files (.epub) here to add them to your library.");
  EXPECT_EQ(boxes[0].caption, "Corvanel");
  EXPECT_EQ(boxes[0].owner, w.hwnd());
  // The mask picks the icon out of flags that also carry the buttons.
  EXPECT_EQ(boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_TRUE(fixture.app->library()->job_snapshots().empty());

  SendMessageW(w.hwnd(), WM_DROPFILES,
               reinterpret_cast<WPARAM>(drop_of({folder + L"\\a.txt", folder + L"\\B.EPUB"})), 0);
  // A mixed drop takes the book and passes over the other file without a hint. The extension
  // counts in either case, and the job is listed although no such file was created.
  EXPECT_EQ(boxes.size(), 1u);
  auto jobs = fixture.app->library()->job_snapshots();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].title, "B.EPUB");

  // Handed only other files, the import says so to the window last used.
  import_epub_files(*fixture.app, {fixture.dir.path() / "readme.md"});
  // The wording differs from the drop hint: the import itself speaks here, without a drop.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Those files could not be imported. Choose EPUB (.epub) files.");
  EXPECT_EQ(boxes[1].owner, w.hwnd());
}

ImportJobSnapshot job(std::string title, ImportJobState state, double progress,
                      std::string status) {
  ImportJobSnapshot snapshot;
  snapshot.title = std::move(title);
  snapshot.state = state;
  snapshot.progress = progress;
  snapshot.status = std::move(status);
  return snapshot;
}

TEST(ImportStatusLine, TheFirstRunningJobThenTheLastFailedThenTheLastLeft) {
  using S = ImportJobState;
  // The expected values are the text, whether a job is running, and the progress. Progress is 0
  // once nothing runs, even for the last case's finished neighbour, B.epub at 0.9.
  struct Case {
    std::vector<ImportJobSnapshot> jobs;
    ImportStatus expected;
  };
  // In the first case A has failed but B and C run, so B gives the text and its 0.4, and "+1 more"
  // counts C and not A. With nothing running, the last failure wins: C over A, although the
  // cancelled B lies between. Without a failure, the last job in the list is shown; an empty list
  // gives empty text.
  const Case cases[] = {
      {{job("A.epub", S::Failed, 0.1, "bad zip"), job("B.epub", S::Running, 0.4, "Reading"),
        job("C.epub", S::Running, 0.0, "Queued")},
       {"B.epub \u2014 Reading  (+1 more)", true, 0.4}},
      {{job("B.epub", S::Running, 0.25, "Parsing"), job("C.epub", S::Running, 0.0, "Queued"),
        job("D.epub", S::Running, 0.0, "Queued")},
       {"B.epub \u2014 Parsing  (+2 more)", true, 0.25}},
      {{job("A.epub", S::Running, 1.0, "Storing")}, {"A.epub \u2014 Storing", true, 1.0}},
      {{job("A.epub", S::Failed, 0.0, "first"), job("B.epub", S::Cancelled, 0.0, "Cancelled"),
        job("C.epub", S::Failed, 0.0, "not an EPUB")},
       {"C.epub: not an EPUB", false, 0.0}},
      {{job("A.epub", S::Cancelled, 0.3, "Cancelled"), job("B.epub", S::Done, 0.9, "Done")},
       {"B.epub \u2014 Done", false, 0.0}},
      {{}, {"", false, 0.0}},
  };
  for (const Case& c : cases) EXPECT_EQ(import_status(c.jobs), c.expected) << c.expected.text;
}

TEST_F(ViewModesTest, AFailedImportReachesTheStatusOfEveryWindow) {
  MainWindow& first = open();
  MainWindow& second = open();
  // This listener carries library events to the windows; it is set before the import so that the
  // failure can't be missed.
  fixture.app->library()->set_listener(&app_library_listener);
  auto missing = fixture.dir.path() / "gone.epub";
  import_epub_files(*fixture.app, {missing});
  // A running and a failed job both start their text with the file name, so this holds however far
  // the job's thread has got.
  EXPECT_TRUE(first.status_text().starts_with("gone.epub")) << first.status_text();
  // The job fails on its thread; its event brings the error to both windows.
  for (int i = 0; i < 500 && fixture.app->library()->running_jobs().size() == 1; ++i) Sleep(10);
  // A job that has stopped running isn't yet known to the windows: its event still has to come
  // through the message queue, hence the pumping. A colon and space mark the failed form, since
  // the running form joins its parts with a dash. Both waits are bounded, at about 5 seconds for
  // the job and half a second for the text.
  for (int i = 0; i < 50 && first.status_text().find(": ") == std::string::npos; ++i) {
    testing::pump_messages();
    Sleep(10);
  }
  fixture.app->library()->set_listener(nullptr);
  auto jobs = fixture.app->library()->job_snapshots();
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].state, ImportJobState::Failed);
  // Built from the job's own status, so the wording of the error is left open.
  EXPECT_EQ(first.status_text(), "gone.epub: " + jobs[0].status);
  EXPECT_EQ(second.status_text(), first.status_text());
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(first.hwnd(), ids::PROGRESS)));
}

}  // namespace
}  // namespace corvanel::shell
