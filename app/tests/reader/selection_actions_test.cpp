// The selection actions, the reader's context menu and its copy commands in a main window whose
// page is played by the fake runtime: what is stored, what the page is told, which menu items
// show and which are greyed, and what reaches the clipboard and the status bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/bible_fixture.h"
#include "kit/clipboard.h"
#include "kit/kit_test_support.h"
#include "kit/win.h"
#include "reader/reader_context_menu.h"
#include "reader/reader_view.h"
#include "reader/reader_window_fixture.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "util/json.h"
#include "util/utf8.h"
#include "web/fake_webview_runtime.h"
#include "web/page_bridge.h"
#include "web/webview_host.h"

namespace corvanel::reader {
namespace {

using shell::testing::pump_messages;
using utf8::from_wide;

// The plain text on the clipboard, as UTF-8; "<none>" without one.
std::string clipboard_text() {
  if (!OpenClipboard(nullptr)) return "<busy>";
  std::string text = "<none>";
  // The handle belongs to the clipboard: it is locked, copied and unlocked but not freed, and the
  // copy has to be finished before CloseClipboard.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = from_wide(std::wstring_view(wide));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// One line per item: "id text", "-" for a separator, " (grey)" after a greyed item; a submenu's
// items follow its line, indented.
std::vector<std::string> describe_menu(HMENU menu, const std::string& indent = "") {
  std::vector<std::string> lines;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    // A fresh zeroed buffer and a fresh info for each item: GetMenuItemInfoW writes back into
    // both, and an item without text must read as empty instead of showing the previous item's
    // text.
    wchar_t text[128] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 127;
    // TRUE looks the item up by position. Separators and submenu headings could not be found
    // reliably by command id.
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    if (info.fType & MFT_SEPARATOR) {
      lines.push_back(indent + "-");
      continue;
    }
    // A submenu's heading is listed without a number because its id is not a command. That is why
    // "Highlight" stands bare above "  20 Yellow".
    std::string line = indent + (info.hSubMenu ? "" : std::to_string(info.wID) + " ") +
                       from_wide(std::wstring_view(text));
    if (info.fState & MFS_GRAYED) line += " (grey)";
    lines.push_back(line);
    if (info.hSubMenu) {
      for (auto& inner : describe_menu(info.hSubMenu, indent + "  ")) lines.push_back(inner);
    }
  }
  return lines;
}

// Records the note editor's and the Ask panel's halves of the actions.
struct ActionNeighbours : ReaderNeighbours {
  // One list for both panes, so a test checks the order between them as well as the calls
  // themselves. The overrides with empty bodies leave no trace here.
  std::vector<std::string> calls;
  void sync_sidebar(ReaderView&) override {}
  void sync_note_panel(ReaderView&) override {}
  void refresh_reading_chip(ReaderView&) override {}
  void open_note(const std::string&) override {}
  void open_study(const std::string&) override {}
  void save_note() override { calls.push_back("save"); }
  void edit_note(const VerseRange& range, const std::optional<VerseNote>& note) override {
    // Writes the id of the note handed over, or "new" when there was none, which shows whether the
    // action found a stored note for the range.
    calls.push_back("edit " + range.label() + " " + (note ? note->id : "new"));
  }
  bool show_ask_panel() override {
    // Answers true, as a panel that could be shown, so the Ask action goes on to the context and
    // focus calls recorded below.
    calls.push_back("ask panel");
    return true;
  }
  void set_ask_selection(const std::string& label, const std::string& text) override {
    calls.push_back("context " + label + " [" + text + "]");
  }
  void focus_ask_question() override { calls.push_back("focus"); }
  void refresh_sidebar() override { calls.push_back("sidebar"); }
};

// Runs a real main window and store over a fake web runtime. Tests play the page by sending JSON
// messages, then read the recorded scripts, boxes, prompts and menu lines. Anything that would
// wait for a user is replaced by a callback that records and returns at once.
class SelectionActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the window is created, so that its web control comes from the fake runtime.
    // A message box is recorded by its text; a real one would hold up the test run.
    seams_.emplace(fixture.app, runtime, [this](const win::MessageBoxRequest& request) {
      boxes.push_back(request.text);
    });
    // The menu is described inside the callback, while its handle is valid, and `choice` is
    // returned as the item the user picked. The seams that were in place are kept for TearDown.
    previous_dialogs_ =
        win::set_popup_seams({[this](HWND, HMENU menu) {
                                menu_lines = describe_menu(menu);
                                return choice;
                              },
                              [this](HWND, std::string_view title, std::string_view prompt,
                                     std::string_view initial) -> std::optional<std::string> {
                                // Joins title, prompt and initial text into one line, then returns
                                // `answer`; an empty optional stands for a cancelled prompt.
                                prompts.push_back(std::string(title) + " | " + std::string(prompt) +
                                                  " | " + std::string(initial));
                                return answer;
                              }});
    // Records the target instead of starting a browser on the machine that runs the tests.
    win::set_shell_calls({.shell_execute = [this](const std::wstring& target) {
      opened.push_back(from_wide(target));
    }});
    // The version has to be in the store before the reader opens John 3 from it. Its abbreviation
    // is what later appears in references such as "John 3:16 (KJV)".
    VersionRecord kjv = corvanel::testing::test_version("kjv", "King James Version");
    kjv.abbrev = "KJV";
    corvanel::testing::install_bible(store(), kjv, corvanel::testing::two_book_bible());

    window = shell::MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
    // The fake runtime finishes creation only when told to: first the environment, then control 0.
    // Not until then is there a page that can report ready.
    runtime.complete_environment();
    runtime.complete_controller(0);
    send(R"({"type":"ready"})");
    reader().open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
    pump_messages();
    // Drops the scripts sent while the chapter loaded, so that a test counts just those its own
    // actions cause.
    scripts().clear();
  }
  void TearDown() override {
    // The window goes first, then the messages still queued are run, and only then are the seams
    // taken away. In another order, late work could reach the real dialogs or runtime.
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    pump_messages();
    win::set_shell_calls({});
    win::set_popup_seams(std::move(previous_dialogs_));
    seams_.reset();
  }

  Store& store() { return *fixture.app->store(); }
  // The cast is to a reference, so a pane that is not a ReaderView throws std::bad_cast at this
  // point instead of giving a null pointer.
  ReaderView& reader() { return dynamic_cast<ReaderView&>(*window->panes().reader); }
  std::vector<std::string>& scripts() { return runtime.controls.at(0)->scripts; }
  // The body is pasted in unquoted, so it must be valid JSON itself: {"type":"ready"} becomes
  // {"handler":"reader","body":{"type":"ready"}}.
  void send(const std::string& body, const std::string& handler = "reader") {
    runtime.send_message(0, R"({"handler":")" + handler + R"(","body":)" + body + "}");
  }
  // Right click with this body after the page reported the selection; the menu's choice is
  // carried out before it returns.
  void right_click(const std::string& body, int chosen) {
    // Set before the message is sent, since the menu callback reads it when the menu opens. 0
    // stands for a menu closed without a choice. The message goes to the "host" handler, not to
    // "reader" as selections do.
    choice = chosen;
    send(body, "host");
    pump_messages();
  }
  std::vector<json::Value> annotation_calls() {
    // Picks out the scripts that start with this call and parses what lies between the prefix and
    // the last character, the closing parenthesis. The result is one JSON value per call, in the
    // order sent.
    const std::string prefix = "window.reader.applyAnnotations(";
    std::vector<json::Value> found;
    for (const std::string& script : scripts()) {
      if (!script.starts_with(prefix)) continue;
      found.push_back(json::parse_strict(std::string_view(script).substr(
                                             prefix.size(), script.size() - prefix.size() - 1))
                          .value());
    }
    return found;
  }
  // Reads the highlights back from the store, not from the page, as "colour label" lines such as
  // "green John 3:16–17". Other kinds of annotation are left out.
  std::vector<std::string> highlight_rows() {
    std::vector<std::string> rows;
    auto all = all_annotations(store(), std::nullopt);
    EXPECT_TRUE(all);
    for (const auto& entry : *all) {
      if (entry.kind == AnnotationKind::Highlight) rows.push_back(*entry.color + " " + entry.label);
    }
    return rows;
  }

  shell::testing::AppFixture fixture;
  web::testing::FakeRuntime runtime;
  std::shared_ptr<shell::MainWindow> window;
  // `menu_lines` holds the latest menu alone, while the other three grow through the whole test.
  // Later checks on them therefore still include the earlier entries.
  std::vector<std::string> boxes, prompts, opened, menu_lines;
  int choice = 0;
  std::optional<std::string> answer;

 private:
  // Optional so that the seams can be made in SetUp, when the app exists, and dropped at a chosen
  // point in TearDown, after the window.
  std::optional<testing::ReaderSeams> seams_;
  win::PopupSeams previous_dialogs_;
};

TEST_F(SelectionActionsTest, ToolbarHighlightStoresARowAndSendsTheMarks) {
  // The refs arrive as 17 then 16; the stored row and the marks sent to the page must still run
  // from 16 to 17.
  send(
      R"({"type":"selectionAction","action":"highlight","color":"green","refs":["JHN.3.17","JHN.3.16"],"text":"For God"})");
  EXPECT_TRUE(highlight_rows().empty()) << "the action waits until the message event returned";
  pump_messages();
  EXPECT_EQ(highlight_rows(), (std::vector<std::string>{"green John 3:16\u201317"}));
  auto marks = annotation_calls();
  ASSERT_EQ(marks.size(), 1u);
  ASSERT_EQ(marks[0]["highlights"].size(), 1u);
  EXPECT_EQ(marks[0]["highlights"][0]["color"], "green");
  EXPECT_EQ(marks[0]["highlights"][0]["start"], "JHN.3.16");
  EXPECT_EQ(marks[0]["highlights"][0]["end"], "JHN.3.17");

  // An unknown colour is yellow; clearing the middle of nothing selected does nothing.
  send(
      R"({"type":"selectionAction","action":"highlight","color":"orange","refs":["JHN.3.15"],"text":""})");
  send(R"({"type":"selectionAction","action":"clear","refs":[],"text":""})");
  // Verse 17 is the end of the green row John 3:16–17, so clearing it shortens the row to John
  // 3:16 instead of deleting it.
  send(R"({"type":"selectionAction","action":"clear","refs":["JHN.3.17"],"text":""})");
  pump_messages();
  // The yellow row was stored later but comes first, so the list follows the verses and not the
  // time of storing.
  EXPECT_EQ(highlight_rows(), (std::vector<std::string>{"yellow John 3:15", "green John 3:16"}));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SelectionActionsTest, AFailedHighlightIsShownAndThePageKeepsItsMarks) {
  // The trigger makes the database itself refuse the insert, so the error travels the same path as
  // a real failed write.
  ASSERT_TRUE(store().write([](Connection& c) {
    return c.run(
        "CREATE TRIGGER refuse BEFORE INSERT ON highlight BEGIN SELECT RAISE(ABORT, 'full'); "
        "END");
  }));
  send(
      R"({"type":"selectionAction","action":"highlight","color":"blue","refs":["JHN.3.16"],"text":""})");
  pump_messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Could not save the highlight: ")) << boxes[0];
  EXPECT_TRUE(highlight_rows().empty());
  ASSERT_EQ(annotation_calls().size(), 1u) << "the marks are sent again all the same";
  // The refused insert left no row, so the list sent is empty and the page shows no blue mark that
  // the store does not hold.
  EXPECT_TRUE(annotation_calls()[0]["highlights"].empty());
}

TEST_F(SelectionActionsTest, NoteAskAndFavoriteReachTheirPanes) {
  // Replaces the window's own neighbours, so the note and Ask calls end in the recorded list
  // instead of the real panes.
  auto neighbours = std::make_shared<ActionNeighbours>();
  reader().set_neighbours(neighbours);
  // A stored note that covers John 3:5–8, for the range lookup below to find or miss.
  ASSERT_TRUE(store().write([](Connection& c) {
    return c.run(
        "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, markdown, "
        "createdAt, updatedAt) VALUES ('n58', 'JHN', 3, 5, 3, 8, 'x', '', '')");
  }));
  // Verses 5, 9 and 7 become the range 5–9, from the lowest to the highest. The stored note
  // overlaps it but ends at 8, so the editor opens a new note.
  const std::vector<VerseKey> scattered = {{"JHN", 3, 5}, {"JHN", 3, 9}, {"JHN", 3, 7}};
  reader().apply_selection_action("note", std::nullopt, scattered, "");
  // The two ends 5 and 8 give exactly the stored note's range, so n58 itself is opened for
  // editing.
  reader().apply_selection_action("note", std::nullopt, {{"JHN", 3, 5}, {"JHN", 3, 8}}, "");
  // Without verses the action stops at the message box: neither "save" nor "edit" is recorded for
  // it.
  reader().apply_selection_action("note", std::nullopt, {}, "");
  EXPECT_EQ(boxes, (std::vector<std::string>{"Select one or more verses first."}));

  // Blank text and no verses still open the panel and focus the question, but no context is set,
  // so whatever context was there is left alone.
  reader().apply_selection_action("ask", std::nullopt, {}, "  \n ");
  // Here the text is handed on with its outer spaces; trimming serves to tell blank text, not to
  // change what is passed.
  reader().apply_selection_action("ask", std::nullopt, {{"JHN", 3, 16}}, " For God ");
  // The favourite concerns the open chapter, so it needs no verses and shows no box.
  reader().apply_selection_action("favorite", std::nullopt, {}, "");
  // An action with an unknown name does nothing: no neighbour is called and no box is added.
  reader().apply_selection_action("shout", std::nullopt, {{"JHN", 3, 16}}, "");
  // "save" comes before each "edit", so a note still open in the editor is stored before the
  // editor moves to another range.
  EXPECT_EQ(neighbours->calls,
            (std::vector<std::string>{"save", "edit John 3:5\u20139 new", "save",
                                      "edit John 3:5\u20138 n58", "ask panel", "focus", "ask panel",
                                      "context John 3:16 (KJV) [ For God ]", "focus", "sidebar"}));
  EXPECT_TRUE(reader().is_current_chapter_favorite());
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(SelectionActionsTest, MenuItemsForASelectionAVerseALinkAndNothing) {
  send(R"({"type":"selection","refs":["JHN.3.16"],"text":"For God"})");
  right_click(R"({"type":"contextMenu","hasSelection":true,"href":null,"verse":"JHN.3.16"})", 0);
  // The part of the menu that does not depend on a selection. The checks below put lines in front
  // of it or grey two of its items.
  const std::vector<std::string> tail = {"12 Copy Chapter",
                                         "13 Copy Verse Range\u2026",
                                         "-",
                                         "Highlight",
                                         "  20 Yellow",
                                         "  21 Green",
                                         "  22 Blue",
                                         "  23 Pink",
                                         "  24 Purple",
                                         "  -",
                                         "  30 Remove Highlight",
                                         "31 Add Note\u2026",
                                         "32 Ask AI about This",
                                         "-",
                                         "33 Add Chapter to Favorites",
                                         "34 Select All"};
  std::vector<std::string> expected = {"10 Copy\tCtrl+C", "11 Copy with Reference\tCtrl+Shift+C"};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(menu_lines, expected);

  // A verse under the pointer with nothing selected: the verse is acted on.
  send(R"({"type":"selection","refs":[],"text":""})");
  // "yes" is a string, not the JSON value true, so it does not count as a selection and both
  // selection copies are missing.
  right_click(R"({"type":"contextMenu","hasSelection":"yes","verse":"JHN.3.16"})", 0);
  EXPECT_EQ(menu_lines, tail);

  // Neither: note and ask greyed, a colour asks for verses, Remove Highlight does nothing.
  right_click(R"({"type":"contextMenu","hasSelection":false,"verse":null})", 0);
  expected = tail;
  // Counted from 0 with separators and submenu lines included, index 11 is Add Note and index 12
  // is Ask AI.
  expected[11] += " (grey)";
  expected[12] += " (grey)";
  EXPECT_EQ(menu_lines, expected);
  // "nonsense" is not a verse reference and counts as no verse. Green (21) then asks for verses,
  // while Remove Highlight (30) stays silent, which leaves exactly one box.
  right_click(R"({"type":"contextMenu","verse":"nonsense"})", 21);
  right_click(R"({"type":"contextMenu"})", 30);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Select one or more verses first."}));
  EXPECT_TRUE(annotation_calls().empty());

  // A web link opens in the browser; the program's own pages and mail links do not.
  right_click(R"({"type":"contextMenu","href":"https://example.org/a"})", 1);
  EXPECT_EQ(std::vector<std::string>(menu_lines.begin(), menu_lines.begin() + 3),
            (std::vector<std::string>{"1 Open Link in Browser", "2 Copy Link", "-"}));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a"}));
  // The program's own page also has an https address, so it is the host and not the scheme that
  // removes the browser item here.
  right_click(R"({"type":"contextMenu","href":"https://corvanel.localhost/reader.html"})", 0);
  EXPECT_EQ(menu_lines.front(), "2 Copy Link");
  // "httpx" merely begins like http. The callback answers 1 although the menu offers no such item,
  // and still nothing may be opened; the count of `opened` below confirms it.
  right_click(R"({"type":"contextMenu","href":"httpx://example.org"})", 1);
  EXPECT_EQ(menu_lines.front(), "2 Copy Link");
  // A mail link gets no link items at all, so the menu equals the one for an empty spot.
  right_click(R"({"type":"contextMenu","href":"mailto:someone@example.org"})", 0);
  EXPECT_EQ(menu_lines, expected);
  EXPECT_EQ(opened.size(), 1u);

  // A highlight from the menu on the verse under the pointer, then the favourite's text.
  right_click(R"({"type":"contextMenu","verse":"JHN.3.16"})", 23);
  EXPECT_EQ(highlight_rows(), (std::vector<std::string>{"pink John 3:16"}));
  right_click(R"({"type":"contextMenu"})", 33);
  // Opened and dismissed just to read the new text. Select All is the last line, so the
  // favourite's item is the second from the end.
  right_click(R"({"type":"contextMenu"})", 0);
  EXPECT_EQ(menu_lines.at(menu_lines.size() - 2), "33 Remove Chapter from Favorites");

  // Select All and Copy go to the page.
  scripts().clear();
  right_click(R"({"type":"contextMenu"})", 34);
  right_click(R"({"type":"contextMenu","hasSelection":true})", 10);
  EXPECT_EQ(scripts(), (std::vector<std::string>{std::string(shell::SELECT_ALL_SCRIPT),
                                                 "document.execCommand('copy')"}));
}

TEST_F(SelectionActionsTest, CopiesCarryTheReferenceAndReportABusyClipboard) {
  // The outer spaces are there to be trimmed: the copy has the bare words in curly quotes,
  // followed by the reference.
  send(R"({"type":"selection","refs":["JHN.3.16"],"text":"  For God so loved  "})");
  right_click(R"({"type":"contextMenu","hasSelection":true})", 11);
  EXPECT_EQ(clipboard_text(), "\u201cFor God so loved\u201d \u2014 John 3:16 (KJV)");
  EXPECT_EQ(window->status_text(), "") << "a copy with its reference shows no status";

  right_click(R"({"type":"contextMenu"})", 12);
  EXPECT_TRUE(clipboard_text().starts_with("1 Line 1.\r\n2 Line 2.")) << clipboard_text();
  EXPECT_EQ(window->status_text(), "Chapter copied");

  // A range typed backwards is turned round, so the copied text starts at verse 16.
  answer = "17-16";
  right_click(R"({"type":"contextMenu"})", 13);
  EXPECT_EQ(prompts.back(), "Copy Verse Range | Verses of John 3 to copy (e.g. 5-12): | 1-");
  EXPECT_TRUE(clipboard_text().starts_with("16 For God so loved")) << clipboard_text();
  EXPECT_EQ(window->status_text(), "Verses copied");

  // "40" is a well-formed verse number but John 3 here has no such verse; "none" is no number at
  // all. Each gets its own message.
  for (const char* typed : {"40", "none"}) {
    answer = typed;
    right_click(R"({"type":"contextMenu"})", 13);
  }
  // A cancelled prompt ends quietly: the two boxes from the loop remain the only ones.
  answer.reset();
  right_click(R"({"type":"contextMenu"})", 13);  // cancelled
  EXPECT_EQ(boxes, (std::vector<std::string>{"Those verses are not in this chapter.",
                                             "Enter a verse or a range such as 5-12."}));

  // Another program holds the clipboard: the status says so instead of claiming the copy.
  win::test::ClipboardHolder holder;
  // Without this check, a holder that failed to take the clipboard would show up below as a
  // puzzling wrong status.
  ASSERT_TRUE(holder.held());
  window->set_status_text("");
  right_click(R"({"type":"contextMenu"})", 12);
  EXPECT_EQ(window->status_text(), win::CLIPBOARD_BUSY);
  answer = "3";
  // The status already reads busy from the chapter copy. Unless it is emptied, the next check
  // would pass even if the range copy reported nothing.
  window->set_status_text("");
  right_click(R"({"type":"contextMenu"})", 13);
  EXPECT_EQ(window->status_text(), win::CLIPBOARD_BUSY);
}

}  // namespace
}  // namespace corvanel::reader
