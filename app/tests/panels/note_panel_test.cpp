/*
 * Drives the note panel through its edit, list and button controls and checks both what lands in
 * the store and what the panel shows. Typing makes the panel dirty and starts a timer; that timer,
 * a loss of focus, a reader move or the window's end leads to a save, and a save or delete made in
 * one window reaches the panel of the other. The clock moves only when a test advances it, so
 * pending text stays pending until then or until another trigger. Failures and questions arrive as
 * message boxes, which some tests answer through a sink of their own.
 */
#include "panels/note_panel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "panels/panels_window_fixture.h"
#include "scripture/annotations.h"
#include "scripture/note_save.h"
#include "scripture/reader_settings.h"
#include "viewer/viewer.h"
#include "web/page_bridge.h"

namespace corvanel::panels {
namespace {

using shell::ids::NOTE_DELETE;
using shell::ids::NOTE_EDITOR;
using shell::ids::NOTE_HEADER;
using shell::ids::NOTE_LIST;
using shell::ids::NOTE_STATUS;

// One verse: the range starts and ends at chapter 3, verse 16.
const VerseRange JOHN_3_16{"JHN", 3, 16, 3, 16};

TEST(NoteListItemTest, ExcerptIsTheFirstNonBlankLineWithoutHeadingMarks) {
  struct Case {
    const char* markdown;
    const char* expected;
  };
  const std::string eighty(80, 'x');
  // The first case loses its heading marks and second line. The second skips an empty line and one
  // of spaces, then trims the text on both sides. With no text at all, the passage, the dash and
  // the space after it remain.
  const Case cases[] = {
      {"## Grace\nmore", "John 3:16 \u2014 Grace"},
      {"\r\n   \n  first line  \r\nsecond", "John 3:16 \u2014 first line"},
      {"", "John 3:16 \u2014 "},
      {" \n\t\n", "John 3:16 \u2014 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(note_list_item(VerseNote{"id", JOHN_3_16, c.markdown, "", ""}), c.expected);
  }
  // Eighty letters are cut to fifty, with no ellipsis added.
  EXPECT_EQ(note_list_item(VerseNote{"id", JOHN_3_16, eighty, "", ""}),
            "John 3:16 \u2014 " + std::string(50, 'x'));
  // Fifty characters, not fifty bytes.
  std::string greek;
  // Each letter takes two bytes, so the fifty that are kept fill 100 of the 120 bytes; a cut at
  // byte fifty would leave only 25 letters.
  for (int i = 0; i < 60; ++i) greek += "\xCE\xB1";  // U+03B1
  EXPECT_EQ(note_list_item(VerseNote{"id", JOHN_3_16, greek, "", ""}),
            "John 3:16 \u2014 " + greek.substr(0, 100));
}

class NotePanelWindowTest : public testing::PanelsWindowTest {
 protected:
  // Looks in John 3 and Genesis 1 only, the chapters these tests write to; a note stored anywhere
  // else would not show up here.
  std::vector<VerseNote> stored_notes() {
    std::vector<ChapterRef> chapters{{"JHN", 3}, {"GEN", 1}};
    return notes_in_books(store(), chapters).value();
  }
  // The reader's "note" action on John 3:16.
  void start_note() { note().edit_range(JOHN_3_16, note_for_range(store(), JOHN_3_16).value()); }
  // Makes inserts and updates on the note table abort inside the database, so a save fails the way
  // a real storage error would. Reads and deletes still work. The triggers have fixed names, so a
  // second call without allow_writes between them fails.
  void fail_writes() {
    ASSERT_TRUE(store().write([](Connection& c) {
      return c.exec(
          "CREATE TRIGGER refuse_insert BEFORE INSERT ON verse_note BEGIN "
          "SELECT RAISE(ABORT, 'disk is full'); END;"
          "CREATE TRIGGER refuse_update BEFORE UPDATE ON verse_note BEGIN "
          "SELECT RAISE(ABORT, 'disk is full'); END;");
    }));
  }
  // Needs both triggers to exist, so it may only follow fail_writes.
  void allow_writes() {
    ASSERT_TRUE(store().write([](Connection& c) {
      return c.exec("DROP TRIGGER refuse_insert; DROP TRIGGER refuse_update;");
    }));
  }
};

// Each keystroke restarts the wait, so three quick edits give one stored note holding the last
// text, and the panel turns from a new note into a saved one.
TEST_F(NotePanelWindowTest, TypingSavesOnce800MsAfterTheLastKeystroke) {
  shell::MainWindow& window = open_reading_window();
  start_note();
  EXPECT_EQ(window.layout_state().inspector_mode, shell::InspectorMode::Note);
  EXPECT_EQ(text_of(note_control(NOTE_HEADER)), "New note on John 3:16 (KJV)");
  HWND editor = note_control(NOTE_EDITOR);
  type(editor, "G");
  timers.advance(100);
  type(editor, "Go");
  timers.advance(100);
  type(editor, "God");
  EXPECT_EQ(text_of(note_control(NOTE_STATUS)), "Editing\u2026");
  // The last key came at 200 ms, after two earlier ones. At 999 ms the wait is one short of 800
  // and nothing is stored; the next millisecond completes it.
  timers.advance(799);
  EXPECT_TRUE(stored_notes().empty());
  timers.advance(1);
  auto notes = stored_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].markdown, "God");
  EXPECT_EQ(note().note_id(), notes[0].id);
  EXPECT_EQ(text_of(note_control(NOTE_STATUS)), "Saved");
  EXPECT_EQ(text_of(note_control(NOTE_HEADER)), "Note on John 3:16 (KJV)");
  EXPECT_TRUE(IsWindowEnabled(note_control(NOTE_DELETE)));
  // The timer must stop after it has fired, or it would go on firing with nothing new to save.
  EXPECT_FALSE(timers.running(window.hwnd(), NOTE_AUTOSAVE_TIMER_ID));
  // The new note joins the list, selected.
  EXPECT_EQ(SendMessageW(note_control(NOTE_LIST), CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(text_of(note_control(NOTE_LIST)), "John 3:16 \u2014 God");
}

// Runs through the timer, focus loss, the switch to preview and closing, since each could save:
// text made only of white space must get past none of them.
TEST_F(NotePanelWindowTest, ABlankNewNoteIsNeverStored) {
  open_reading_window();
  start_note();
  type(note_control(NOTE_EDITOR), "  \r\n \t");
  timers.advance(800);
  // The edit control reports a loss of focus to its parent in this form; sending it directly
  // spares the test from moving the real focus.
  SendMessageW(windows[0]->hwnd(), WM_COMMAND, MAKEWPARAM(NOTE_EDITOR, EN_KILLFOCUS),
               reinterpret_cast<LPARAM>(note_control(NOTE_EDITOR)));
  note().set_preview(true);
  note().close();
  EXPECT_TRUE(stored_notes().empty());
  EXPECT_TRUE(text_of(note_control(NOTE_HEADER)).starts_with("New note on "));
}

TEST_F(NotePanelWindowTest, AFailedSaveKeepsTheTextAndTheNextTriggerRetries) {
  open_reading_window();
  start_note();
  fail_writes();
  type(note_control(NOTE_EDITOR), "keep me");
  timers.advance(800);
  EXPECT_EQ(text_of(note_control(NOTE_STATUS)), "Not saved");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Could not save the note: ")) << boxes[0];
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR)), "keep me");
  EXPECT_TRUE(note().dirty());

  // Opening another note would replace the text: the panel keeps it instead.
  allow_writes();
  // Writes are let through just long enough to store a second note, then blocked again, so that
  // opening it meets a save that still fails.
  auto other = save_note_text(store(), std::nullopt, VerseRange{"GEN", 1, 1, 1, 1}, "other",
                              "2026-01-01 00:00:00.000");
  ASSERT_TRUE(other);
  fail_writes();
  note().open_note(*other);
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR)), "keep me");
  // The kept text has never been stored, so it has no id yet, and the other note's id must not
  // have taken its place.
  EXPECT_FALSE(note().note_id());

  // Leaving the editor, with no new keystroke, stores it once writes work again.
  allow_writes();
  SendMessageW(windows[0]->hwnd(), WM_COMMAND, MAKEWPARAM(NOTE_EDITOR, EN_KILLFOCUS),
               reinterpret_cast<LPARAM>(note_control(NOTE_EDITOR)));
  auto found = note_for_range(store(), JOHN_3_16).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->markdown, "keep me");
  EXPECT_EQ(text_of(note_control(NOTE_STATUS)), "Saved");
}

TEST_F(NotePanelWindowTest, AFailedLookupLeavesThePanelAndAVanishedNoteClearsIt) {
  open_reading_window();
  auto id = save_note_text(store(), std::nullopt, JOHN_3_16, "stored", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  note().open_note(*id);
  ASSERT_EQ(note().note_id(), *id);

  // With the table renamed, the lookup returns an error instead of an empty result. The panel must
  // tell the two apart: an error says nothing about the note, so everything stays, while a lookup
  // that works and finds no row clears the panel.
  ASSERT_TRUE(store().write(
      [](Connection& c) { return c.exec("ALTER TABLE verse_note RENAME TO verse_note_away"); }));
  note().sync_with_reader();
  EXPECT_EQ(note().note_id(), *id);
  EXPECT_EQ(note().passage(), JOHN_3_16);
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR)), "stored");
  ASSERT_TRUE(store().write(
      [](Connection& c) { return c.exec("ALTER TABLE verse_note_away RENAME TO verse_note"); }));

  // Deletes in the store directly, which tells no panel; the sync that follows is what finds the
  // row gone.
  ASSERT_TRUE(delete_note(store(), *id));
  note().sync_with_reader();
  EXPECT_FALSE(note().note_id());
  EXPECT_FALSE(note().passage());
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR)), "");
  EXPECT_EQ(text_of(note_control(NOTE_HEADER)), "Select verses and choose Note (Ctrl+Alt+N)");
}

TEST_F(NotePanelWindowTest, TypingIntoANoteDeletedElsewhereIsNotLostOnTheNextMove) {
  open_reading_window();
  auto id = save_note_text(store(), std::nullopt, JOHN_3_16, "stored", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  note().open_note(*id);
  note().set_preview(false);
  // The note has an id and unsaved text when its row disappears. The sync has to save before it
  // looks the note up; the other way round it would find no row and clear the typing. The save
  // puts the row back under the same id.
  type(note_control(NOTE_EDITOR), "typed after");
  ASSERT_TRUE(delete_note(store(), *id));
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, true);  // syncs the panel
  auto found = note_by_id(store(), *id).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->markdown, "typed after");
  EXPECT_EQ(note().note_id(), *id);
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR)), "typed after");
}

// The first save fails and the note's row is gone as well: the text stays until it can be stored.
TEST_F(NotePanelWindowTest, TextThatCouldNotBeSavedOutlivesItsVanishedNote) {
  open_reading_window();
  auto id = save_note_text(store(), std::nullopt, JOHN_3_16, "stored", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  note().open_note(*id);
  note().set_preview(false);
  type(note_control(NOTE_EDITOR), "typed after");
  ASSERT_TRUE(delete_note(store(), *id));
  fail_writes();
  // The sync tries to save, fails with one box, and must then not take the missing row as a reason
  // to clear the panel. Text, id and passage all stay for the next attempt.
  reader().open_position({"kjv", "GEN", 1, {}}, std::nullopt, false, true);  // syncs the panel
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR)), "typed after");
  EXPECT_EQ(note().note_id(), *id);
  EXPECT_EQ(note().passage(), JOHN_3_16);

  allow_writes();
  SendMessageW(windows[0]->hwnd(), WM_COMMAND, MAKEWPARAM(NOTE_EDITOR, EN_KILLFOCUS),
               reinterpret_cast<LPARAM>(note_control(NOTE_EDITOR)));
  auto found = note_by_id(store(), *id).value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->markdown, "typed after");
}

// An error box takes the focus from the editor, whose focus loss saves again: the retries must
// not pile up boxes. A new edit that fails gets its own.
TEST_F(NotePanelWindowTest, ARetriedSaveShowsOneBoxPerFailure) {
  // What decides whether a box appears is whether this failure was already reported for the
  // current text: a new edit or a successful save makes the next failure count as new.
  open_reading_window();
  start_note();
  HWND editor = note_control(NOTE_EDITOR);
  auto lose_focus = [&] {
    SendMessageW(windows[0]->hwnd(), WM_COMMAND, MAKEWPARAM(NOTE_EDITOR, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(editor));
  };
  int open_boxes = 0;
  // Stands in for a modal box: while the first is up, focus is lost and a second save runs inside
  // the first one's failure. Counting the open boxes limits this to one level, so a panel that did
  // show a nested box would give a count of two, not endless recursion.
  auto previous = win::set_message_box_sink([&](const win::MessageBoxRequest& request) {
    boxes.push_back(request.text);
    if (open_boxes++ == 0) lose_focus();  // the first box up takes the focus
    --open_boxes;
    return IDOK;
  });
  fail_writes();
  type(editor, "keep me");
  timers.advance(NOTE_AUTOSAVE_MS);
  EXPECT_EQ(boxes.size(), 1u);
  // The same text fails twice more, silently; the status and the dirty flag still say it is not
  // stored.
  lose_focus();
  lose_focus();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(text_of(note_control(NOTE_STATUS)), "Not saved");
  EXPECT_TRUE(note().dirty());

  type(editor, "keep me too");
  timers.advance(NOTE_AUTOSAVE_MS);
  EXPECT_EQ(boxes.size(), 2u);
  ASSERT_TRUE(boxes[1].starts_with("Could not save the note: ")) << boxes[1];

  allow_writes();
  lose_focus();
  EXPECT_EQ(note_for_range(store(), JOHN_3_16).value()->markdown, "keep me too");
  // Once saved, a later failure is reported again.
  fail_writes();
  type(editor, "third");
  lose_focus();
  EXPECT_EQ(boxes.size(), 3u);
  // The sink refers to locals of this test, so the previous one is put back before they go away.
  win::set_message_box_sink(std::move(previous));
}

// The open preview follows the reader's theme, chosen or following Windows' dark mode.
TEST_F(NotePanelWindowTest, ThePreviewTakesTheNewThemeAndIsShownAgain) {
  shell::MainWindow& window = open_reading_window();
  start_note();
  type(note_control(NOTE_EDITOR), "# Grace");
  note().set_preview(true);
  // Switching to preview created the newest web control. The test then plays its page: the
  // controller completes, the page reports ready, and the queued tasks run before any script is
  // looked for.
  std::size_t page = runtime.controls.size() - 1;
  runtime.complete_controller(page);
  runtime.send_message(page, R"({"handler":"viewer","body":{"type":"ready"}})");
  shell::drain_ui_tasks();
  auto& scripts = runtime.controls.at(page)->scripts;
  // Searches for the render call only from the setup call onwards. Text rendered before the new
  // theme was set would not count, because it must be shown again after the setup.
  auto setup_then_render = [&](int theme) {
    auto setup = std::find(scripts.begin(), scripts.end(),
                           web::page_call("viewer", "setup", {viewer::viewer_options(theme)}));
    return setup != scripts.end() &&
           std::any_of(setup, scripts.end(), [](const std::string& script) {
             return script.starts_with("window.viewer.renderMarkdown(\"# Grace\"");
           });
  };
  struct Restore {
    shell::App& app;
    // Runs after dark, which is declared later, has already gone. The callback that refers to it
    // is therefore emptied before the settings are applied again.
    ~Restore() {
      app.reader_settings() = ReaderSettings::defaults();
      app.system_dark = {};
      app.apply_reader_settings();
    }
  } restore{*fixture.app};

  scripts.clear();
  fixture.app->choose_theme(4);  // midnight
  EXPECT_TRUE(setup_then_render(4));

  // Following Windows: its switch to dark reaches the window as a setting change.
  fixture.app->reader_settings() = ReaderSettings::defaults();
  fixture.app->reader_settings().appearance = Appearance::System;
  fixture.app->apply_reader_settings();
  bool dark = false;
  fixture.app->system_dark = [&dark] { return dark; };
  // Clears what applying the settings sent while dark was still false, so only the switch below
  // can satisfy the check.
  scripts.clear();
  dark = true;
  // Windows broadcasts this setting name when its colours change. The message carries no light or
  // dark value, so the app has to ask system_dark again.
  SendMessageW(window.hwnd(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  EXPECT_TRUE(setup_then_render(static_cast<int>(fixture.app->reader_settings().darkTheme)));
}

// Two windows on one note: a save in either shows in the other, whose next keystroke then
// keeps the paragraph it did not type.
TEST_F(NotePanelWindowTest, ASaveInOneWindowShowsInTheOtherWindowsPanel) {
  open_reading_window();
  open_reading_window();
  auto id = save_note_text(store(), std::nullopt, JOHN_3_16, "first", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  std::size_t page = 0;  // the first window's preview
  for (std::size_t i : {0u, 1u}) {
    note(i).open_note(*id);
    // Opening the note creates that window's preview, so its index must be taken before the second
    // window opens the note and adds another control.
    if (i == 0) page = runtime.controls.size() - 1;
    note(i).set_preview(false);
  }
  type(note_control(NOTE_EDITOR, 0), "first\n\nsecond");
  timers.advance(NOTE_AUTOSAVE_MS);
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR, 1)), "first\n\nsecond");
  EXPECT_FALSE(note(1).dirty());

  // The helper replaces the whole text, as if the third paragraph had been added to what the panel
  // now shows. Had the second window still held the old text, its save would have dropped the
  // second paragraph.
  type(note_control(NOTE_EDITOR, 1), "first\n\nsecond\n\nthird");
  timers.advance(NOTE_AUTOSAVE_MS);
  EXPECT_EQ(note_by_id(store(), *id).value()->markdown, "first\n\nsecond\n\nthird");
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR, 0)), "first\n\nsecond\n\nthird");
  EXPECT_TRUE(boxes.empty()) << boxes.front();

  // A panel in Preview renders the stored text again.
  note(0).set_preview(true);
  runtime.complete_controller(page);
  runtime.send_message(page, R"({"handler":"viewer","body":{"type":"ready"}})");
  shell::drain_ui_tasks();
  // Earlier renders are dropped, so the match can only come from the other window's save.
  runtime.controls.at(page)->scripts.clear();
  type(note_control(NOTE_EDITOR, 1), "fourth");
  timers.advance(NOTE_AUTOSAVE_MS);
  const auto& scripts = runtime.controls.at(page)->scripts;
  EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(), [](const std::string& script) {
    return script.starts_with("window.viewer.renderMarkdown(\"fourth\"");
  }));
}

// A row of the chapter's list was filled before another window saved or deleted its note: choosing
// it shows the note as stored now.
TEST_F(NotePanelWindowTest, AListRowChosenAfterAnotherWindowsSaveShowsTheStoredText) {
  open_reading_window();
  open_reading_window();
  auto id = save_note_text(store(), std::nullopt, JOHN_3_16, "first", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  note(1).set_visible(true);  // lists the chapter's notes
  ASSERT_EQ(note(1).chapter_notes().size(), 1u);
  note(0).open_note(*id);
  note(0).set_preview(false);
  type(note_control(NOTE_EDITOR, 0), "first\n\nsecond");
  timers.advance(NOTE_AUTOSAVE_MS);

  // Index 0 is not a note, so the chapter's single note is row 1.
  choose(note_control(NOTE_LIST, 1), 1);
  EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR, 1)), "first\n\nsecond");
  type(note_control(NOTE_EDITOR, 1), "first\n\nsecond\n\nthird");
  timers.advance(NOTE_AUTOSAVE_MS);
  EXPECT_EQ(note_by_id(store(), *id).value()->markdown, "first\n\nsecond\n\nthird");

  // Deleted meanwhile: nothing opens, and the list lets the row go.
  note(1).set_visible(false);
  // Hiding and showing the panel fills the list again, so the row is there before the note is
  // deleted behind its back.
  note(1).set_visible(true);
  ASSERT_EQ(note(1).chapter_notes().size(), 1u);
  ASSERT_TRUE(delete_note(store(), *id));
  // Moves the panel to another passage first, so it holds no note id and the check below shows
  // that choosing the stale row did not bring one in.
  note(1).edit_range(VerseRange{"JHN", 3, 1, 3, 1}, std::nullopt);
  choose(note_control(NOTE_LIST, 1), 1);
  EXPECT_FALSE(note(1).note_id());
  EXPECT_TRUE(note(1).chapter_notes().empty());
  EXPECT_FALSE(note_by_id(store(), *id).value());
}

// Both panels have typing of their own when one saves: the other's save asks before it replaces
// the stored text, and its answer decides which text stays.
TEST_F(NotePanelWindowTest, TypingOverTextStoredElsewhereAsksBeforeReplacingIt) {
  struct Case {
    int answer;
    const char* stored;
    const char* shown;
  };
  // Yes keeps the second window's own text and overwrites the stored one; No drops it and takes
  // what the first window stored. Either way both panels end up showing the stored text.
  const Case cases[] = {{IDYES, "mine", "mine"}, {IDNO, "theirs", "theirs"}};
  open_reading_window();
  open_reading_window();
  std::vector<win::MessageBoxRequest> asked;
  int answer = IDYES;
  auto previous = win::set_message_box_sink([&](const win::MessageBoxRequest& request) {
    asked.push_back(request);
    return answer;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    asked.clear();
    answer = c.answer;
    auto id = save_note_text(store(), std::nullopt, JOHN_3_16, "first", "2026-01-01 00:00:00.000");
    ASSERT_TRUE(id);
    for (std::size_t i : {0u, 1u}) {
      note(i).open_note(*id);
      note(i).set_preview(false);
    }
    type(note_control(NOTE_EDITOR, 1), "mine");
    type(note_control(NOTE_EDITOR, 0), "theirs");
    // The first window saves at once by losing focus, while the second has typing of its own. That
    // typing is not replaced by the new stored text, and no question is asked until the second
    // window saves.
    SendMessageW(windows[0]->hwnd(), WM_COMMAND, MAKEWPARAM(NOTE_EDITOR, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(note_control(NOTE_EDITOR, 0)));
    EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR, 1)), "mine");
    EXPECT_TRUE(asked.empty());

    timers.advance(NOTE_AUTOSAVE_MS);  // the second window's save
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, NOTE_CHANGED_ELSEWHERE_QUESTION);
    EXPECT_EQ(asked[0].owner, windows[1]->hwnd());
    EXPECT_EQ(note_by_id(store(), *id).value()->markdown, c.stored);
    EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR, 1)), c.shown);
    EXPECT_EQ(win::get_edit_text(note_control(NOTE_EDITOR, 0)), c.stored);
    EXPECT_FALSE(note(1).dirty());
    // Both panels let go of the deleted note before the next round, which stores a new one on the
    // same verse.
    ASSERT_TRUE(delete_note(store(), *id));
    note(0).sync_with_reader();
    note(1).sync_with_reader();
  }
  win::set_message_box_sink(std::move(previous));
}

// Typing whose 800 ms have not passed is stored when its window goes: a window of two closed,
// the last one closed, or the session ending under it.
TEST_F(NotePanelWindowTest, TypingPendingWhenTheWindowOrSessionEndsIsStored) {
  struct Case {
    const char* name;
    bool second_window;
    UINT message;
    WPARAM wparam;
  };
  const Case cases[] = {
      {"one window of two closed", true, WM_CLOSE, 0},
      {"the last window closed", false, WM_CLOSE, 0},
      {"the session ends", false, WM_ENDSESSION, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A window closed by the previous round may already be destroyed, hence the IsWindow test
    // before destroying the rest.
    for (auto& window : windows) {
      if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    }
    windows.clear();
    shell::testing::pump_messages();
    // Removes the previous round's note, so the panel starts a new one and the final check cannot
    // be met by older text.
    if (auto old = note_for_range(store(), JOHN_3_16).value()) {
      ASSERT_TRUE(delete_note(store(), old->id));
    }
    open_reading_window();
    if (c.second_window) open_reading_window();
    start_note();
    type(note_control(NOTE_EDITOR), std::string("typed before ") + c.name);
    // Proves the text is still waiting: the clock is never advanced, so only the closing or
    // session message can have stored it.
    ASSERT_TRUE(timers.running(windows[0]->hwnd(), NOTE_AUTOSAVE_TIMER_ID));
    SendMessageW(windows[0]->hwnd(), c.message, c.wparam, 0);
    shell::testing::pump_messages();
    auto stored = note_for_range(store(), JOHN_3_16).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->markdown, std::string("typed before ") + c.name);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
  }
}

TEST_F(NotePanelWindowTest, DeleteKeepsThePassageAndTheNextNoteIsNew) {
  open_reading_window();
  open_ready_window();  // a second window, whose reader must hear of the delete
  // The second reader has to show John 3, or the delete would change nothing in its view.
  reader(1).open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
  auto id = save_note_text(store(), std::nullopt, JOHN_3_16, "old", "2026-01-01 00:00:00.000");
  ASSERT_TRUE(id);
  note().open_note(*id);
  note(1).open_note(*id);
  // Only calls made after this point count as news of the delete.
  runtime.controls.at(1)->scripts.clear();
  click(note_control(NOTE_DELETE));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Delete this note? This cannot be undone.");
  EXPECT_TRUE(stored_notes().empty());
  EXPECT_EQ(text_of(note_control(NOTE_HEADER)), "New note on John 3:16 (KJV)");
  EXPECT_EQ(text_of(note_control(NOTE_STATUS)), "Deleted");
  bool told = false;
  for (const auto& script : runtime.controls.at(1)->scripts) {
    told = told || script.starts_with("window.reader.applyAnnotations(");
  }
  EXPECT_TRUE(told);
  EXPECT_FALSE(note(1).note_id()) << "the other window's panel lets the note go";

  note().set_preview(false);
  // The panel kept the verse but dropped the old id, so this save must insert a new note under a
  // new id instead of reviving the deleted one.
  type(note_control(NOTE_EDITOR), "new");
  timers.advance(800);
  auto notes = stored_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].id, *id);
  EXPECT_EQ(notes[0].range, JOHN_3_16);
}

}  // namespace
}  // namespace corvanel::panels
