// What goes into a question and what comes out of an answer, in real main windows over the fake
// page runtime: the composer's Reading item and @-mentions, the "+ Context" menu's four flows,
// and Copy as Rich Text with the three clipboard formats it writes.
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ai/ask_storage.h"
#include "ai/claude_locator.h"
#include "ai/picked_context.h"
#include "ask/ask_panel.h"
#include "ask/ask_window_fixture.h"
#include "ask/context_picker.h"
#include "ask/rich_copy.h"
#include "kit/clipboard.h"
#include "kit/kit_test_support.h"
#include "panels/note_panel.h"
#include "util/utf8.h"
#include "viewer/viewer.h"

namespace corvanel::ask {
namespace {

using namespace std::chrono_literals;

// Seeds a test database with one Bible, one session and one answered exchange, then drives the
// panel as a user would: window messages press its controls, and replaced seams answer the menu,
// prompts and file dialog. What a test wants to know comes back through the panel's state, the
// chip texts, the fixture's message boxes or the real clipboard. The panel works through queued UI
// tasks, so the helpers drain that queue before a test looks at the result. Rows and seams must be
// in place before the code that reads them runs.
class AskContextWindowTest : public testing::AskWindowTest {
 protected:
  void SetUp() override {
    // The presence flag, the panel factory and the seams are process-wide, so their old values are
    // kept here for TearDown. They are replaced before the base SetUp runs.
    previous_presence_ = CLAUDE_CLI_PRESENCE.exchange(CLAUDE_PRESENCE_FOUND);
    previous_factory_ = shell::set_panel_factory(ask_panel_factory(panels::panel_factory()));
    previous_ask_seams_ = ask_panel_seams();
    install_composer_seams();
    AskWindowTest::SetUp();
    VersionRecord kjv = corvanel::testing::test_version("kjv", "King James Version");
    kjv.abbrev = "KJV";
    corvanel::testing::install_bible(store(), kjv, corvanel::testing::two_book_bible());
    ClaudeSettings settings;
    settings.cliPath = "Z:\\nowhere\\claude.exe";  // a sent question fails quickly
    ASSERT_TRUE(settings.save(store()));
    // The session row goes in before the exchange that names it as 's1'.
    exec(
        "INSERT INTO ask_session VALUES ('s1', NULL, 'Grace', '2026-02-03 04:05:06.789', "
        "'2026-02-04 04:05:06.789')");
    // The answer deliberately mixes a bare \n with a \r\n: the rich copy tests depend on both to
    // check how line endings are converted. Its id, e0, is the one they copy and delete.
    exec(
        "INSERT INTO ask_exchange VALUES ('e0', 's1', 0, 'Who?', '**Paul**\nwrote\r\nthis', '[]', "
        "'2026-02-03 04:05:06.789', 'done', NULL, NULL)");
  }
  // The base fixture is torn down while the replaced seams are still in force; the earlier values
  // come back afterwards.
  void TearDown() override {
    AskWindowTest::TearDown();
    set_ask_panel_seams(std::move(previous_ask_seams_));
    shell::set_panel_factory(std::move(previous_factory_));
    CLAUDE_CLI_PRESENCE.store(previous_presence_);
  }

  AskPanel& panel(shell::MainWindow& window) { return *ask_panel_of(window); }
  HWND control(shell::MainWindow& window, int id) { return panel(window).control(id); }
  // Sends the parent the notification a real click would cause, and returns once it is handled.
  // The button itself sees no click, so a check box does not toggle; a test that needs another
  // check state sets it with BM_SETCHECK.
  static void click(HWND button) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  }
  void open_john_3() {
    reader(0).open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
    shell::testing::pump_messages();
  }
  // Types the question, sends it and waits until its (failing) answer has ended; returns the
  // stored exchange's context items.
  std::vector<AskContextItem> send(shell::MainWindow& window, std::string_view question) {
    win::set_window_text(control(window, 1304), question);
    click(control(window, 1305));
    AskState& state = *panel(window).state();
    // Waits at most about 5 seconds (500 rounds of 10 ms). The queue has to be drained in every
    // round, because this thread is the UI thread and nothing else would run its tasks.
    for (int i = 0; i < 500 && state.running; ++i) {
      shell::drain_ui_tasks();
      std::this_thread::sleep_for(10ms);
    }
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value.
    EXPECT_FALSE(state.running);
    // Keeps back() from being called on an empty list when the question was never stored.
    if (state.exchanges.empty()) return {};
    EXPECT_EQ(state.exchanges.back().question, question);
    return parse_ask_context_items(state.exchanges.back());
  }
  // Chooses the menu item and answers the passage prompt (nothing: dismissed).
  void pick(shell::MainWindow& window, ContextChoice choice,
            std::optional<std::string> typed = std::nullopt) {
    win::PopupSeams seams;
    seams.track_menu = [this, choice](HWND, HMENU menu) {
      // Cleared at each opening, so menu_items describes the last menu shown and not all of them
      // together.
      menu_items.clear();
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        menu_items.push_back(utf8::from_wide(text));
      }
      // The returned number stands for the chosen command, as from TrackPopupMenu with
      // TPM_RETURNCMD; 0 means the menu was dismissed.
      return static_cast<int>(choice);
    };
    seams.prompt = [typed](HWND, std::string_view, std::string_view, std::string_view) {
      return typed;
    };
    win::PopupSeams previous = win::set_popup_seams(std::move(seams));
    click(control(window, 1309));
    shell::drain_ui_tasks();  // the menu opens after the click
    // Restored only after the drain: the menu opens from a queued task, which would otherwise meet
    // the previous seams.
    win::set_popup_seams(std::move(previous));
  }
  std::vector<std::string> chip_texts(shell::MainWindow& window) {
    std::vector<std::string> texts;
    for (HWND chip : panel(window).chip_buttons()) texts.push_back(win::get_window_text(chip));
    return texts;
  }

  std::vector<std::string> menu_items;

 private:
  shell::PanelFactory previous_factory_;
  AskPanelSeams previous_ask_seams_;
  std::uint8_t previous_presence_ = CLAUDE_PRESENCE_UNKNOWN;
};

// Puts the kind's text before the label, so one comparison checks both along with the order. An
// item of kind "reading" labelled "Reading: John 3 (KJV)" becomes "reading Reading: John 3 (KJV)".
std::vector<std::string> labels_of(const std::vector<AskContextItem>& items) {
  std::vector<std::string> labels;
  for (const AskContextItem& item : items)
    labels.push_back(std::string(context_kind_text(item.kind)) + " " + item.label);
  return labels;
}

// ---- the composer
// --------------------------------------------------------------------------------

TEST_F(AskContextWindowTest, ReadingItemFollowsTheChipAndMentionsQuoteTheVersionRead) {
  shell::MainWindow& window = open_window();
  open_john_3();
  click(control(window, 1302));
  std::vector<AskContextItem> items = send(window, "What about @John 3:16?");
  ASSERT_EQ(labels_of(items),
            (std::vector<std::string>{"reading Reading: John 3 (KJV)", "passage John 3:16"}));
  EXPECT_TRUE(
      items[0].content.starts_with("# Reading: John 3 (KJV)\n\nVersion: King James "
                                   "Version (KJV)\nBook: John \u2014 chapter 3"));
  EXPECT_TRUE(
      items[1].content.starts_with("# Passage: John 3:16 (KJV)\n\nCanonical: JHN.3.16\n\n16 "));

  // The chip off: no Reading item, but the mention still quotes the version on screen.
  click(control(window, 1302));
  // BM_SETCHECK sends the parent no BN_CLICKED, so the panel has to take the new state from the
  // button itself.
  SendMessageW(control(window, 1308), BM_SETCHECK, BST_UNCHECKED, 0);
  // The same verse is named twice in different case and must yield one item.
  items = send(window, "And @John 3:16 again, @JOHN 3:16?");
  ASSERT_EQ(labels_of(items), (std::vector<std::string>{"passage John 3:16"}));
  EXPECT_NE(items[0].content.find("(KJV)"), std::string::npos);
  EXPECT_FALSE(panel(window).state()->include_reading);
}

TEST_F(AskContextWindowTest, WithNothingOpenMentionsFindNoVersionAndTheNotesAreEmpty) {
  // Deleted before the window opens, so there is no version for it to show or for a mention to
  // quote.
  exec("DELETE FROM version");
  shell::MainWindow& window = open_window();
  click(control(window, 1302));
  EXPECT_EQ(win::get_window_text(control(window, 1308)), "Reading: nothing open");
  // The mention still becomes an item under its proper label; the content ends with the notice in
  // place of verse text.
  std::vector<AskContextItem> items = send(window, "@Romans 5:1");
  ASSERT_EQ(labels_of(items), (std::vector<std::string>{"passage Romans 5:1"}));
  EXPECT_TRUE(items[0].content.ends_with(PASSAGE_NOT_IN_VERSION));

  // With no chapter shown the title is empty, which is why the label and the heading below end
  // right after their separators.
  pick(window, ContextChoice::Notes);
  ASSERT_EQ(panel(window).state()->pending_context.size(), 1u);
  EXPECT_EQ(panel(window).state()->pending_context[0].label, "My notes: ");
  EXPECT_EQ(panel(window).state()->pending_context[0].content,
            "# My notes and highlights \u2014 \n\n(No notes or highlights in this chapter.)\n");
}

// ---- "+ Context" -------------------------------------------------------------------------------

TEST_F(AskContextWindowTest, ContextButtonIsAvailableAndItsMenuListsTheFourWays) {
  shell::MainWindow& window = open_window();
  EXPECT_TRUE(IsWindowEnabled(control(window, 1309)));
  // 0 matches no choice and makes the menu seam report a dismissal. The item texts are recorded
  // all the same, before the seam returns.
  pick(window, static_cast<ContextChoice>(0));  // dismissed
  // GetMenuStringW returns the raw text, so the ampersand that a user sees once is doubled here.
  EXPECT_EQ(menu_items, (std::vector<std::string>{"Passage\u2026 (e.g. Romans 5:1-11)",
                                                  "My Notes && Highlights for This Chapter",
                                                  "A Saved Study\u2026", "File from Disk\u2026"}));
  EXPECT_TRUE(panel(window).state()->pending_context.empty());
}

TEST_F(AskContextWindowTest, TypedPassageIsAddedOrSaidToBeNoPassage) {
  shell::MainWindow& window = open_window();
  open_john_3();
  // The abbreviation is resolved: "Rom 5:1-2" gives a chip reading "Romans 5:1-2", two spaces and
  // the cross.
  pick(window, ContextChoice::Passage, "Rom 5:1-2");
  EXPECT_EQ(chip_texts(window), (std::vector<std::string>{"Romans 5:1-2  \u2715"}));
  EXPECT_NE(panel(window).state()->pending_context[0].content.find("(KJV)"), std::string::npos);

  pick(window, ContextChoice::Passage, "the good shepherd");
  EXPECT_EQ(
      boxes,
      (std::vector<std::string>{"\u201Cthe good shepherd\u201D is not a passage I recognise."}));
  pick(window, ContextChoice::Passage, std::nullopt);  // Cancel
  // Still the one item from the first pick: neither the unrecognised text nor the cancelled prompt
  // added anything.
  EXPECT_EQ(panel(window).state()->pending_context.size(), 1u);

  // The chips travel with the next question, after the Reading item, and then are gone.
  std::vector<AskContextItem> items = send(window, "Why?");
  EXPECT_EQ(labels_of(items),
            (std::vector<std::string>{"reading Reading: John 3 (KJV)", "passage Romans 5:1-2"}));
  EXPECT_TRUE(chip_texts(window).empty());
}

TEST_F(AskContextWindowTest, NotesOfTheShownChapterAndAFailedRead) {
  shell::MainWindow& window = open_window();
  open_john_3();
  // A highlight on a single verse has equal start and end, 3:16 to 3:16, and is listed as "John
  // 3:16" and not as a range.
  exec(
      "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
      "createdAt, updatedAt) VALUES ('h', 'JHN', 3, 16, 3, 16, 'yellow', '', '')");
  pick(window, ContextChoice::Notes);
  ASSERT_EQ(panel(window).state()->pending_context.size(), 1u);
  // A reference into the pending list, so it is read before the next pick, which could move the
  // items.
  const AskContextItem& notes = panel(window).state()->pending_context[0];
  EXPECT_EQ(notes.label, "My notes: " + reader(0).current_chapter_title());
  EXPECT_TRUE(notes.content.ends_with("## Highlighted verses\n\n- John 3:16 (yellow)\n"));

  // Makes the next read of the highlights fail. The failure must show one box and leave the item
  // added earlier in place.
  exec("DROP TABLE highlight");
  pick(window, ContextChoice::Notes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Could not read notes: ")) << boxes[0];
  EXPECT_EQ(panel(window).state()->pending_context.size(), 1u);
}

TEST_F(AskContextWindowTest, StudyDialogAddsTheChosenStudy) {
  shell::MainWindow& window = open_window();
  // With no studies stored a message box takes the dialog's place, so no task is needed here to
  // answer one.
  pick(window, ContextChoice::Study);
  EXPECT_EQ(boxes, (std::vector<std::string>{"You have no saved Studies yet."}));

  exec(
      "INSERT INTO study(id, title, question, answerMarkdown, createdAt, updatedAt) VALUES "
      "('a', 'Older', 'q', 'a', '2026-01-01', '2026-01-01'), "
      "('b', 'Newer', 'q', 'b', '2026-01-02', '2026-01-02')");
  enum class How { Add, DoubleClickSecond, Cancel };
  for (How how : {How::Add, How::DoubleClickSecond, How::Cancel}) {
    // Posted before the pick, because the pick does not return until the dialog has closed; the
    // task has to run while it is open.
    win::test::post_task([how] {
      HWND dialog = win::test::find_dialog();
      ASSERT_TRUE(dialog);
      EXPECT_EQ(win::get_window_text(dialog), "Add a Study as Context");
      HWND list = GetDlgItem(dialog, STUDY_LIST_ID);
      if (how == How::Add) {
        // Nothing is selected first, so this also checks that the dialog opens with its first row,
        // the newer study, chosen. Posting lets the task return before the dialog acts on the
        // message.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      } else if (how == How::Cancel) {
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      } else {
        // Row 1 is the second, older study. LB_SETCURSEL sends no notification, so the double
        // click is posted by hand with the list's id in the low word and the code in the high
        // word.
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(STUDY_LIST_ID, LBN_DBLCLK),
                     reinterpret_cast<LPARAM>(list));
      }
    });
    pick(window, ContextChoice::Study);
    win::test::TaskPoster::run_pending();
  }
  // Add gives Newer, the double click gives Older and Cancel gives nothing, hence two chips after
  // three rounds.
  EXPECT_EQ(chip_texts(window),
            (std::vector<std::string>{"Study: Newer  \u2715", "Study: Older  \u2715"}));
}

TEST_F(AskContextWindowTest, FilesAreAddedEachAndAnUnreadableOneIsSaid) {
  shell::MainWindow& window = open_window();
  win::test::TempFolder folder;
  ASSERT_TRUE(write_file(folder.path() / "a.txt", "alpha"));
  // The explicit length gives exactly two bytes, which are not valid UTF-8.
  ASSERT_TRUE(write_file(folder.path() / "c.bin", std::string("\xff\xfe", 2)));
  win::ShellCalls calls;
  calls.get_open_file_name = [&](OPENFILENAMEW& request) {
    EXPECT_EQ(utf8::from_wide(request.lpstrTitle), "Add File as Context");
    EXPECT_TRUE(request.Flags & OFN_ALLOWMULTISELECT);
    // The layout a multiple selection returns: the folder, then each name, all ended by a NUL,
    // with one more NUL closing the list. The NULs are appended as characters because a literal
    // would be cut at the first one. gone.txt was never created.
    std::wstring chosen = folder.path().wstring() + L'\0' + L"a.txt" + L'\0' + L"gone.txt" + L'\0' +
                          L"c.bin" + L'\0' + L'\0';
    std::copy(chosen.begin(), chosen.end(), request.lpstrFile);
    return true;
  };
  win::ShellCalls previous = win::set_shell_calls(calls);
  pick(window, ContextChoice::File);
  win::set_shell_calls(previous);

  const std::vector<AskContextItem>& items = panel(window).state()->pending_context;
  // The missing file sits between the other two, so this shows that a failure does not stop the
  // files after it.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].content, "# File: a.txt\n\nalpha");
  EXPECT_EQ(items[1].fileName, std::optional<std::string>("c.bin"));
  // For this file the item carries the path instead of the contents.
  EXPECT_EQ(items[1].content, path_to_utf8(folder.path() / "c.bin"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(
      boxes[0].starts_with("Could not add " + path_to_utf8(folder.path() / "gone.txt") + ": "))
      << boxes[0];
}

// ---- Copy as Rich Text
// ---------------------------------------------------------------------------

std::string clipboard_bytes(UINT format) {
  // The two markers tell a clipboard that could not be opened from one lacking the format, and
  // neither can pass for expected text.
  if (!OpenClipboard(nullptr)) return "<busy>";
  std::string bytes = "<none>";
  if (HANDLE data = GetClipboardData(format)) {
    if (auto* chars = static_cast<const char*>(GlobalLock(data))) {
      // Both branches read up to the first NUL and copy the text, which has to happen before the
      // clipboard is closed. The handle stays the clipboard's, so it is unlocked but not freed.
      bytes = format == CF_UNICODETEXT ? utf8::from_wide(reinterpret_cast<const wchar_t*>(chars))
                                       : std::string(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return bytes;
}

// Parses the digits after the first "name:", so "StartHTML:0000000105" would give 105. The colon
// keeps "StartFragment" from matching the comment marker in the body. A missing field gives 0.
std::size_t header_number(const std::string& document, const std::string& name) {
  std::size_t at = document.find(name + ":");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::stoull(document.substr(at + name.size() + 1, 10)));
}

// The fragment between the offsets that the "HTML Format" header gives, after checking that
// the other offsets point where they say.
std::string html_fragment_on_clipboard() {
  std::string document = clipboard_bytes(win::register_clipboard_format("HTML Format"));
  std::size_t start_html = header_number(document, "StartHTML");
  std::size_t end_html = header_number(document, "EndHTML");
  std::size_t start = header_number(document, "StartFragment");
  std::size_t end = header_number(document, "EndFragment");
  EXPECT_EQ(end_html, document.size());
  EXPECT_EQ(document.substr(start_html, 6), "<html>");
  EXPECT_TRUE(document.substr(0, start).ends_with("<!--StartFragment-->"));
  EXPECT_TRUE(document.substr(end).starts_with("<!--EndFragment-->"));
  // The order is checked first because the subtraction is unsigned and would wrap if the end came
  // before the start.
  return start <= end && end <= document.size() ? document.substr(start, end - start) : "<bad>";
}

class RichCopyTest : public AskContextWindowTest {
 protected:
  // Goes in as the page's own message, then drains the queue so that the request to the page has
  // been made when this returns.
  void press_copy_rich(shell::MainWindow& window) {
    runtime.send_message(
        page_of(window, true),
        R"({"handler":"viewer","body":{"type":"exchangeAction","action":"copyRich","id":"e0"}})");
    shell::drain_ui_tasks();
  }
  // The page answers the last script run in the transcript.
  void page_answers(shell::MainWindow& window, const wchar_t* result) {
    auto& control = *runtime.controls.at(page_of(window, true));
    // Fails if the last script was run without asking for its result, as there would be nothing to
    // answer.
    ASSERT_TRUE(control.script_completions.back());
    control.script_completions.back()->Invoke(S_OK, result);
  }
  std::string status(shell::MainWindow& window) {
    return win::get_window_text(control(window, 1307));
  }
};

TEST_F(RichCopyTest, ThePagesRenderingGoesOnTheClipboardInThreeFormats) {
  shell::MainWindow& window = open_window();
  press_copy_rich(window);
  // The stored Markdown reaches the page as an escaped string literal with both kinds of line
  // ending unchanged.
  EXPECT_EQ(runtime.controls.at(page_of(window, true))->scripts.back(),
            "window.viewer.htmlFor(\"**Paul**\\nwrote\\r\\nthis\")");
  EXPECT_NE(status(window), COPIED_AS_RICH_TEXT);  // nothing before the page answers
  // A script's result arrives as JSON, so a string has to carry its own quotes.
  page_answers(window, L"\"<p><b>Paul</b> caf\u00e9</p>\"");

  // The bare \n becomes \r\n, while the existing \r\n is not doubled.
  EXPECT_EQ(clipboard_bytes(CF_UNICODETEXT), "**Paul**\r\nwrote\r\nthis");
  EXPECT_EQ(html_fragment_on_clipboard(), "<p><b>Paul</b> caf\u00e9</p>");
  std::string rtf = clipboard_bytes(win::register_clipboard_format("Rich Text Format"));
  EXPECT_TRUE(rtf.starts_with("{\\rtf1\\ansi")) << rtf;
  // RTF writes the accented letter as its decimal code, 0xE9 = 233, followed by "?" for readers
  // without Unicode support.
  EXPECT_TRUE(rtf.ends_with("{\\b Paul} caf\\u233?\\par\n}")) << rtf;
  EXPECT_EQ(status(window), COPIED_AS_RICH_TEXT);
}

TEST_F(RichCopyTest, WithoutThePagesRenderingTheMarkdownIsConverted) {
  for (bool ready : {false, true}) {
    shell::MainWindow& window = open_window(ready);
    // Emptied so that the message checked at the end must come from this round's copy.
    win::set_window_text(control(window, 1307), "");
    if (ready) {
      press_copy_rich(window);
      // Valid JSON but not a string, so it cannot serve as the rendering and the stored Markdown
      // is converted instead.
      page_answers(window, L"{\"not\":\"a string\"}");
    } else {
      // Before "ready" the page is asked nothing and the copy happens at once.
      panel(window).handle_exchange_action("copyRich", "e0");
    }
    // Both line endings turn into a hard break, as a single newline in the answer is kept as a
    // line.
    EXPECT_EQ(html_fragment_on_clipboard(), "<p><strong>Paul</strong><br>\nwrote<br>\nthis</p>\n")
        << ready;
    EXPECT_EQ(clipboard_bytes(CF_UNICODETEXT), "**Paul**\r\nwrote\r\nthis");
    EXPECT_EQ(status(window), COPIED_AS_RICH_TEXT);
  }
}

TEST_F(RichCopyTest, ABusyClipboardIsSaidAndAGoneAnswerCopiesNothing) {
  shell::MainWindow& window = open_window();
  press_copy_rich(window);
  {
    // Held just while the page answers, since the copy is made inside that call; it is released at
    // the end of the block so the next copy can succeed.
    win::test::ClipboardHolder holder;
    ASSERT_TRUE(holder.held());
    page_answers(window, L"\"<p>x</p>\"");
  }
  EXPECT_EQ(status(window), win::CLIPBOARD_BUSY);

  // A known text to find again: if it survives, the second attempt wrote nothing.
  ASSERT_TRUE(win::copy_text_to_clipboard(window.hwnd(), "before"));
  win::set_window_text(control(window, 1307), "");
  press_copy_rich(window);
  // Deleted between the request and the page's reply, so the exchange is gone by the time the
  // reply arrives. The copy is dropped without a status message.
  ASSERT_TRUE(panel(window).state()->delete_exchange("e0"));
  page_answers(window, L"\"<p>x</p>\"");
  EXPECT_EQ(clipboard_bytes(CF_UNICODETEXT), "before");
  EXPECT_EQ(status(window), "");
}

}  // namespace
}  // namespace corvanel::ask
