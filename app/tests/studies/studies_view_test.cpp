// The Studies view and the study editor in real main windows over the fake page runtime: the
// list and its notifications, the buttons, the editor's Save and the routes that open a Study.
#include "studies/studies_view.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ask/ask_panel.h"
#include "kit/kit_test_support.h"
#include "panels/note_panel.h"
#include "panels/search_view.h"
#include "reader/reader_window_fixture.h"
#include "shell/commands.h"
#include "shell/main_layout.h"
#include "shell/menu_bar.h"
#include "studies/study_editor.h"
#include "util/utf8.h"

namespace corvanel::studies {
namespace {

namespace fs = std::filesystem;
using win::test::find_dialog;
using win::test::post_task;

// Each test starts with two stored Studies: s1, tagged grace and linked to John 3:16–18 and Romans
// 5, and s2, with neither tags nor passages. The tests drive the controls by their numeric ids and
// then check the view, the database, the recorded message boxes and the scripts sent to the page.
class StudiesViewTest : public reader::testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    // The factories wrap one another so that a single window has the Studies view, the Ask panel
    // and the plain panels, which the last test uses together. The replacement is made before the
    // base SetUp and before any test opens a window; the factory it displaces is kept for
    // TearDown.
    previous_factory_ = shell::set_panel_factory(
        studies_panel_factory(ask::ask_panel_factory(panels::panel_factory())));
    register_studies_commands();
    ReaderWindowTest::SetUp();
    install("kjv");
    // The values are given by position, so a change to the columns of the study table must be
    // followed here and in the insert of s2.
    exec(
        "INSERT INTO study VALUES ('s1', 'Born again', 'q', 'grace answer', '', '[\"grace\"]', "
        "NULL, '2024-01-01 00:00:00.000', '2024-05-01 10:00:00.000')");
    exec(
        "INSERT INTO study VALUES ('s2', 'Zeal', 'q', 'a', '', '[]', NULL, "
        "'2024-01-01 00:00:00.000', '2024-04-01 10:00:00.000')");
    // Two passages make s1 appear twice in the list. The NULL verses stand for the whole chapter,
    // which the editor shows as "Romans 5".
    exec("INSERT INTO study_ref VALUES ('s1', 'JHN', 3, 16, 18), ('s1', 'ROM', 5, NULL, NULL)");
  }
  // Undoes SetUp in reverse: the fixture goes first, while the commands and the panel factory are
  // still in place, and tasks still waiting are run before those are taken away.
  void TearDown() override {
    ReaderWindowTest::TearDown();
    win::test::TaskPoster::run_pending();
    unregister_studies_commands();
    shell::set_panel_factory(std::move(previous_factory_));
  }

  // The ASSERT ends only this helper when the statement fails; the calling test is marked failed
  // but runs on.
  void exec(const std::string& sql) {
    auto done = store().write([&](Connection& c) { return c.run(sql); });
    ASSERT_TRUE(done) << done.error().format_message();
  }
  // Returns the first column of each row. It uses EXPECT because ASSERT can't be used in a
  // function that returns a value, so a query that can't be prepared fails the test and yields an
  // empty list.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> found;
    auto done = store().read([&](Connection& c) -> Status {
      auto statement = c.prepare(sql);
      if (!statement) return fail(std::move(statement.error()));
      while (statement->step().value_or(false)) found.push_back(statement->column_text(0).value());
      return {};
    });
    EXPECT_TRUE(done);
    return found;
  }
  shell::MainWindow& studies_window() {
    shell::MainWindow& window = open_ready_window();
    window.on_menu_command(shell::cmd::VIEW_STUDIES);
    return window;
  }
  // Dereferences without a check, so the window must already have its Studies view.
  StudiesView& view(shell::MainWindow& window) { return *studies_view_of(window); }
  // Sends the parent the notification a real click would cause, then runs the queued UI tasks so
  // that their effects can be checked at once. The message goes past the button itself, so a
  // disabled button is "clicked" too. For Edit the call returns only after the editor has closed,
  // so whatever is to act inside the editor must be posted beforehand.
  static void click(HWND button) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    shell::drain_ui_tasks();
  }
  // The search starts before the first row; the result is -1 when no row is selected.
  static int selected_row(HWND list) {
    return static_cast<int>(ListView_GetNextItem(list, -1, LVNI_SELECTED));
  }
  // Looks only at the first page control, which must exist, and keeps the order of the scripts, so
  // back() is the latest match.
  std::vector<std::string> page_scripts(std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& script : runtime.controls.at(0)->scripts) {
      if (script.starts_with(prefix)) found.push_back(script);
    }
    return found;
  }

 private:
  shell::PanelFactory previous_factory_;
};

TEST_F(StudiesViewTest, TheStudiesTabListsGroupsAndSelectsRowsThroughTheWindow) {
  // View ▸ Studies, and with it the Studies segment, is no longer greyed.
  std::vector<int> unavailable = shell::unavailable_commands();
  EXPECT_EQ(std::count(unavailable.begin(), unavailable.end(), shell::cmd::VIEW_STUDIES), 0);
  shell::MainWindow& window = studies_window();
  EXPECT_EQ(window.layout_state().view, shell::ViewTab::Studies);
  StudiesView& studies = view(window);
  // s1 stands under John 3 and Romans 5; s2 has no passages and stands last.
  EXPECT_EQ(studies.row_ids(), (std::vector<std::string>{"s1", "s1", "s2"}));
  // With nothing selected there is nothing to edit, so the Edit button (1506) starts disabled.
  EXPECT_FALSE(IsWindowEnabled(studies.control(1506)));
  EXPECT_FALSE(IsWindowVisible(studies.control(1511)));

  // Selecting a row reaches the view through the window's list notification.
  HWND list = studies.control(1505);
  // Rows count from 0 and a Study has one row for each passage, so row 2 is s2 although it is only
  // the second Study.
  win::list_view_select_row(list, 2);
  EXPECT_EQ(studies.collection()->selected, "s2");
  EXPECT_TRUE(IsWindowEnabled(studies.control(1506)));

  // The tag filter narrows the list and keeps the selection in the pane.
  SendMessageW(studies.control(1502), CB_SETCURSEL, 1, 0);
  // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a user's choice would cause
  // is sent by hand.
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(1502, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(studies.control(1502)));
  EXPECT_EQ(studies.row_ids(), (std::vector<std::string>{"s1", "s1"}));
  // s2 has no grace tag and so no row any more, yet it stays the selected Study.
  EXPECT_EQ(studies.selected_study()->id, "s2");
  EXPECT_TRUE(IsWindowEnabled(studies.control(1510)));

  // Enter in the filter rebuilds the list from what the view holds.
  SendMessageW(studies.control(1502), CB_SETCURSEL, 0, 0);
  // s3 is put only into the view's own collection. A reload from the database would lose it, so
  // its row below shows that the list was rebuilt from memory.
  studies.collection()->studies.push_back(
      {"s3", "Held only", "", "", "", "[]", std::nullopt, "", "2024-01-01"});
  SetFocus(studies.control(1501));
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  EXPECT_EQ(studies.row_ids(), (std::vector<std::string>{"s1", "s1", "s3", "s2"}));
  // s3 now stands before s2, so the selection has moved from row 2 to row 3: it follows the
  // Study's id and not the row number.
  EXPECT_EQ(selected_row(list), 3);
}

TEST_F(StudiesViewTest, SaveInTheEditorStoresTheStudyAndShowsItSelected) {
  shell::MainWindow& window = studies_window();
  // Drops the scripts from opening the window, so that the badge found at the end can only come
  // from the save.
  runtime.controls.at(0)->scripts.clear();
  StudyDraft draft;
  draft.title = "  ";
  draft.answer = "Answer";
  draft.createdAt = "2026-01-01 00:00:00.000";
  draft.sourceSessionId = "conversation";
  // Both tasks are posted before open_study_editor, which does not return until the editor closes;
  // they run in its message loop, in this order. SendMessageW returns only after the refusal has
  // been shown, so the next line sees its result.
  post_task([] {
    // A blank title keeps the editor open.
    SendMessageW(find_dialog(), WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(find_dialog());
  });
  post_task([] {
    HWND dialog = find_dialog();
    ASSERT_TRUE(dialog);
    // The spaces around the title and the mixed case of the tags test the clean-up: the queries
    // below look for exactly 'New study' and for the tags grace and hope.
    win::set_window_text(GetDlgItem(dialog, 101), " New study ");
    win::set_window_text(GetDlgItem(dialog, 104), "Genesis 1; John 3:16\u201318");
    win::set_window_text(GetDlgItem(dialog, 105), " Grace, HOPE");
    // Posted rather than sent, so this task has returned before the editor handles the Save that
    // closes it.
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  });
  open_study_editor(window, std::move(draft), SAVE_STUDY_TITLE);
  EXPECT_FALSE(find_dialog());
  EXPECT_EQ(boxes, std::vector<std::string>{"Give the Study a title."});

  std::vector<std::string> ids = texts("SELECT id FROM study WHERE title = 'New study'");
  ASSERT_EQ(ids.size(), 1u);
  // Joins two columns to check both with one query: the JSON list of tags is followed directly by
  // the session id.
  EXPECT_EQ(texts("SELECT tags || sourceSessionId FROM study WHERE title = 'New study'"),
            std::vector<std::string>{"[\"grace\",\"hope\"]conversation"});
  EXPECT_EQ(window.status_text(), "Study saved");
  StudiesView& studies = view(window);
  EXPECT_EQ(studies.collection()->selected, ids[0]);
  int row = selected_row(studies.control(1505));
  // Must be fatal: a row of -1 would become a huge index in the cast below.
  ASSERT_GE(row, 0);
  EXPECT_EQ(studies.row_ids()[static_cast<std::size_t>(row)], ids[0]);
  // The reader, showing Genesis 1, gets its badge.
  std::vector<std::string> badges = page_scripts("window.reader.setStudies(");
  ASSERT_FALSE(badges.empty());
  EXPECT_NE(badges.back().find("New study"), std::string::npos) << badges.back();
}

TEST_F(StudiesViewTest, EditOpensTheStoredStudyPreviewsItAndCancelStoresNothing) {
  shell::MainWindow& window = studies_window();
  view(window).open_study("s1");
  std::string passages, tags, title;
  // Runs while click() below is still waiting in the editor. It copies the field texts into the
  // test's locals, because the controls are gone once click() returns.
  post_task([&] {
    HWND dialog = find_dialog();
    ASSERT_TRUE(dialog);
    wchar_t caption[64] = {};
    GetWindowTextW(dialog, caption, 64);
    title = utf8::from_wide(caption);
    passages = win::get_window_text(GetDlgItem(dialog, 104));
    tags = win::get_window_text(GetDlgItem(dialog, 105));
    // Preview swaps the answer edit for the rendered answer and back, its text unchanged.
    HWND answer = GetDlgItem(dialog, 103), preview = GetDlgItem(dialog, 110);
    SendMessageW(preview, BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowVisible(answer));
    SendMessageW(preview, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowVisible(answer));
    EXPECT_EQ(win::get_edit_text(answer), "grace answer");
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  click(view(window).control(1506));
  EXPECT_EQ(title, "Edit Study");
  // Both stored forms in one line: verses 16 to 18 become a range, and NULL verses leave just the
  // chapter.
  EXPECT_EQ(passages, "John 3:16\u201318, Romans 5");
  EXPECT_EQ(tags, "grace");
  // The time of the last change is still the one from SetUp, so Cancel wrote nothing to the row.
  EXPECT_EQ(texts("SELECT updatedAt FROM study WHERE id = 's1'"),
            std::vector<std::string>{"2024-05-01 10:00:00.000"});
  // Left as it opened, the editor closed without asking.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(StudiesViewTest, LeavingTheEditorWithUnsavedTextAsksFirstAndCancelKeepsIt) {
  shell::MainWindow& window = studies_window();
  {
    // A converted Study: the close box asks and Cancel keeps the editor; Escape in the
    // multi-line answer asks again and OK lets it go.
    win::test::RecordedBoxes boxes_now({IDCANCEL, IDOK});
    StudyDraft draft;
    draft.title = "Converted";
    draft.answer = "An answer\nthat cost a model call";
    draft.createdAt = "2026-01-01 00:00:00.000";
    draft.sourceSessionId = "conversation";
    post_task([] {
      HWND dialog = find_dialog();
      ASSERT_TRUE(dialog);
      // Two ways out are posted together. The first box raised is answered with Cancel and keeps
      // the editor, so the other way out still finds it open and gets OK.
      PostMessageW(GetDlgItem(dialog, 103), WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    open_study_editor(window, std::move(draft), SAVE_STUDY_TITLE);
    EXPECT_FALSE(find_dialog());
    EXPECT_EQ(boxes_now.texts(), std::vector<std::string>(2, std::string(DISCARD_NEW_STUDY_TEXT)));
    EXPECT_EQ(boxes_now.owner_shown, (std::vector<bool>{true, true}));
  }
  {
    // A stored Study with a changed note: Cancel asks, twice, and only OK closes.
    win::test::RecordedBoxes boxes_now({IDCANCEL, IDOK});
    view(window).open_study("s1");
    bool open_after_cancel = false;
    post_task([&] {
      HWND dialog = find_dialog();
      ASSERT_TRUE(dialog);
      win::set_window_text(GetDlgItem(dialog, 106), "My own note");
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // The first Cancel is sent, so the box has been answered and the next line can see whether
      // the editor survived. The second is posted, since that one closes it.
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      open_after_cancel = IsWindowVisible(dialog) != FALSE;
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
    });
    click(view(window).control(1506));
    EXPECT_TRUE(open_after_cancel);
    EXPECT_FALSE(find_dialog());
    EXPECT_EQ(boxes_now.texts(), std::vector<std::string>(2, std::string(DISCARD_CHANGES_TEXT)));
  }
  // Neither discarded editor left a trace: no row for the converted Study, and below no note on
  // s1.
  EXPECT_EQ(texts("SELECT id FROM study ORDER BY id"), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(texts("SELECT userNotesMarkdown FROM study WHERE id = 's1'"),
            std::vector<std::string>{""});
}

TEST_F(StudiesViewTest, TheSessionsEndAndTheProgramsCloseKeepAnUnsavedStudy) {
  shell::MainWindow& window = studies_window();
  win::test::RecordedBoxes boxes_now({IDCANCEL, IDOK});
  StudyDraft draft;
  draft.title = "Converted";
  draft.answer = "Stored only by Save";
  draft.createdAt = "2026-01-01 00:00:00.000";
  draft.sourceSessionId = "conversation";
  // Starts as the opposite of the expected answer, so the check fails if the task never runs.
  LRESULT log_off = TRUE;
  std::optional<std::string> reason, reason_after_call_off;
  bool kept_by_exit = true, open_after_exit = false, closed_by_restart = false;
  post_task([&] {
    HWND dialog = find_dialog();
    ASSERT_TRUE(dialog);
    // The dialog's window keeps a pointer to its win::Dialog in the user data; the reason for
    // holding the session can be read only from that object.
    auto* record = reinterpret_cast<win::Dialog*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    // Log-off: the shutdown is held with a reason while the editor stays as it was.
    log_off = SendMessageW(dialog, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    reason = record->session_end_reason();
    // A FALSE wParam tells the window that the session is not ending after all, so the reason must
    // be withdrawn.
    SendMessageW(dialog, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    reason_after_call_off = record->session_end_reason();
    // Exit from the program asks first; Cancel keeps the editor and every window.
    kept_by_exit = !fixture.app->close_all_windows();
    open_after_exit = IsWindowVisible(dialog) != FALSE;
    // A restart's close asks again; OK lets the Study go.
    closed_by_restart = win::close_open_dialogs();
  });
  open_study_editor(window, std::move(draft), SAVE_STUDY_TITLE);
  EXPECT_EQ(log_off, FALSE);
  EXPECT_EQ(reason, std::string(UNSAVED_NEW_STUDY_REASON));
  EXPECT_FALSE(reason_after_call_off);
  EXPECT_TRUE(kept_by_exit);
  EXPECT_TRUE(open_after_exit);
  EXPECT_TRUE(closed_by_restart);
  // Two boxes in all, one for the exit and one for the restart: the log-off query itself must not
  // ask.
  EXPECT_EQ(boxes_now.texts(), std::vector<std::string>(2, std::string(DISCARD_NEW_STUDY_TEXT)));
  EXPECT_TRUE(IsWindow(window.hwnd()));
  EXPECT_TRUE(texts("SELECT id FROM study WHERE title = 'Converted'").empty());

  // A stored Study opened and left as it was lets the session end and closes unasked.
  view(window).open_study("s1");
  LRESULT clean_log_off = FALSE;
  post_task([&] {
    clean_log_off = SendMessageW(find_dialog(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    EXPECT_TRUE(win::close_open_dialogs(window.hwnd()));
  });
  click(view(window).control(1506));
  EXPECT_EQ(clean_log_off, TRUE);
  // Still the two boxes from the first half, so closing the untouched Study asked nothing.
  EXPECT_EQ(boxes_now.boxes.size(), 2u);
}

TEST_F(StudiesViewTest, ASaveOverAStudyChangedOrDeletedElsewhereAsksFirst) {
  shell::MainWindow& window = studies_window();
  // Two answers for each case below: the first Save is cancelled, the second confirmed.
  win::test::RecordedBoxes boxes_now({IDCANCEL, IDOK, IDCANCEL, IDOK});
  struct Case {
    const char* study;
    std::string elsewhere;  // what another window did while the editor was open
    std::string_view question;
    // Empty means that no row is expected, as after the deletion.
    std::string stored_after_cancel;
  };
  const Case cases[] = {
      {"s1",
       "UPDATE study SET title = 'Theirs', updatedAt = '2025-06-01 00:00:00.000' "
       "WHERE id = 's1'",
       STUDY_CHANGED_TEXT, "Theirs"},
      {"s2", "DELETE FROM study WHERE id = 's2'", STUDY_DELETED_TEXT, ""},
  };
  for (const Case& c : cases) {
    // The recorder serves both cases, so each one checks only the boxes added after this count.
    std::size_t asked = boxes_now.boxes.size();
    view(window).open_study(c.study);
    std::vector<std::string> after_cancel;
    bool open_after_cancel = false;
    post_task([&] {
      HWND dialog = find_dialog();
      ASSERT_TRUE(dialog);
      win::set_window_text(GetDlgItem(dialog, 101), "Mine");
      // The row changes only after the editor has loaded it, which is the conflict that Save has
      // to notice.
      exec(c.elsewhere);
      SendMessageW(dialog, WM_COMMAND, IDOK, 0);
      open_after_cancel = IsWindowVisible(dialog) != FALSE;
      after_cancel = texts(std::string("SELECT title FROM study WHERE id = '") + c.study + "'");
      // The same Save again, now answered with OK. For s1 the title goes from "Theirs" to "Mine";
      // for s2 the deleted row is stored again under its old id.
      PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    click(view(window).control(1506));
    EXPECT_TRUE(open_after_cancel) << c.study;
    EXPECT_EQ(after_cancel, c.stored_after_cancel.empty()
                                ? std::vector<std::string>{}
                                : std::vector<std::string>{c.stored_after_cancel});
    EXPECT_EQ(boxes_now.texts().size(), asked + 2);
    for (std::size_t i = asked; i < boxes_now.boxes.size(); ++i) {
      EXPECT_EQ(boxes_now.boxes[i].text, c.question) << c.study;
    }
    EXPECT_FALSE(find_dialog());
    EXPECT_EQ(texts(std::string("SELECT title FROM study WHERE id = '") + c.study + "'"),
              std::vector<std::string>{"Mine"});
  }
}

TEST_F(StudiesViewTest, DeleteRemovesTheStudyAndTheImagesNoStudyLinks) {
  fs::path assets = fixture.app->data_folder().path / "assets";
  fs::create_directories(assets);
  for (const char* name : {"own.png", "shared.png", "old.png"}) std::ofstream(assets / name) << "x";
  // Three cases: own.png is linked by s1 alone, shared.png by both Studies and old.png by none.
  // Deleting s1 must remove the first and also the last, which had no link to begin with.
  exec(
      "INSERT INTO asset VALUES ('own', 'own.png', 'image/png', NULL, NULL, 'x'), "
      "('shared', 'shared.png', 'image/png', NULL, NULL, 'x'), "
      "('old', 'old.png', 'image/png', NULL, NULL, 'x')");
  exec("INSERT INTO study_asset VALUES ('s1', 'own'), ('s1', 'shared'), ('s2', 'shared')");

  shell::MainWindow& window = studies_window();
  StudiesView& studies = view(window);
  studies.open_study("s1");
  click(studies.control(1507));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Delete the Study \u201c"
            "Born again\u201d? Its saved images are removed too. This "
            "cannot be undone.");
  EXPECT_TRUE(texts("SELECT id FROM study WHERE id = 's1'").empty());
  EXPECT_FALSE(fs::exists(assets / "own.png"));
  EXPECT_FALSE(fs::exists(assets / "old.png"));
  EXPECT_TRUE(fs::exists(assets / "shared.png"));
  // The rows in the asset table go together with their files.
  EXPECT_EQ(texts("SELECT id FROM asset"), std::vector<std::string>{"shared"});
  EXPECT_EQ(studies.row_ids(), std::vector<std::string>{"s2"});
  EXPECT_FALSE(studies.selected_study());
  EXPECT_FALSE(IsWindowEnabled(studies.control(1507)));
}

TEST_F(StudiesViewTest, CopySaysCopiedOnlyWhenTheClipboardTookIt) {
  shell::MainWindow& window = studies_window();
  StudiesView& studies = view(window);
  studies.open_study("s2");
  {
    // Keeps the clipboard occupied for this block, so the copy inside it fails and the one after
    // it can succeed.
    win::test::ClipboardHolder busy;
    ASSERT_TRUE(busy.held());
    click(studies.control(1508));
    EXPECT_EQ(window.status_text(), STUDY_NOT_COPIED);
  }
  click(studies.control(1508));
  EXPECT_EQ(window.status_text(), STUDY_COPIED);
}

TEST_F(StudiesViewTest, TheReaderBadgeAndASearchHitOpenTheStudyAndAskContinuesIt) {
  shell::MainWindow& window = open_ready_window();
  // The message a badge in the page would send. The window was opened without going to Studies, so
  // the check of the tab below shows that the message itself switched the view.
  send(0, R"({"type":"openStudy","id":"s2"})");
  shell::drain_ui_tasks();
  EXPECT_EQ(window.layout_state().view, shell::ViewTab::Studies);
  EXPECT_EQ(view(window).selected_study()->id, "s2");

  // Open Passage on a Study without passages only says so.
  click(view(window).control(1509));
  EXPECT_EQ(boxes,
            std::vector<std::string>{"This Study has no linked passages. Use Edit to add some."});

  // A Study hit of the search view.
  window.select_view(shell::ViewTab::Search);
  auto search = std::dynamic_pointer_cast<panels::SearchView>(window.panes().search.behaviour);
  ASSERT_TRUE(search);
  SendMessageW(window.panes().search.control(1602), CB_SETCURSEL, 3, 0);  // Studies
  win::set_window_text(window.panes().search.control(1601), "born");
  search->run_search();
  // "born" occurs only in the title of s1, so the hit at index 0 is certain to be that Study.
  ASSERT_EQ(search->results().size(), 1u);
  search->open_result(0);
  EXPECT_EQ(window.layout_state().view, shell::ViewTab::Studies);
  // The hit replaces s2, which the badge had selected.
  EXPECT_EQ(view(window).selected_study()->id, "s1");

  // Continue in Ask starts a conversation in the Ask panel with the Study attached.
  click(view(window).control(1510));
  EXPECT_EQ(window.layout_state().inspector_mode, shell::InspectorMode::Ask);
  auto panel = ask::ask_panel_of(window);
  // Fatal, because the checks below reach through both the panel and its state.
  ASSERT_TRUE(panel && panel->state());
  ASSERT_EQ(panel->state()->pending_context.size(), 1u);
  EXPECT_EQ(panel->state()->pending_context[0].label, "Study: Born again");
  EXPECT_TRUE(panel->state()->pending_context[0].content.starts_with("# Study: Born again"));
}

}  // namespace
}  // namespace corvanel::studies
