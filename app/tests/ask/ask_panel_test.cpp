// The Ask panel in real main windows over the fake page runtime: the conversation list, the
// transcript page's calls, answer events arriving from other threads, the transcript's buttons and
// the commands that show the panel.
#include "ask/ask_panel.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ai/ask_storage.h"
#include "ai/claude_locator.h"
#include "ai/worker_thread.h"
#include "ask/ask_events.h"
#include "ask/ask_window_fixture.h"
#include "ask/model_chooser.h"
#include "kit/buttons.h"
#include "kit/clipboard.h"
#include "kit/kit_test_support.h"
#include "log_capture.h"
#include "panels/note_panel.h"
#include "scripture/setting_store.h"
#include "settings/assistant_page.h"
#include "settings/settings_dialog.h"
#include "shell/commands.h"
#include "shell/main_layout.h"
#include "shell/menu_bar.h"
#include "test_support.h"
#include "util/file.h"
#include "util/utf8.h"
#include "viewer/viewer.h"

namespace corvanel::ask {
namespace {

using namespace std::chrono_literals;
using win::test::combo_rows;

class AskPanelTest : public testing::AskWindowTest {
 protected:
  void SetUp() override {
    // Whether Claude Code is installed is process-wide; here it counts as found.
    previous_presence_ = CLAUDE_CLI_PRESENCE.exchange(CLAUDE_PRESENCE_FOUND);
    previous_factory_ = shell::set_panel_factory(ask_panel_factory(panels::panel_factory()));
    // A cached model list: a panel with OpenRouter ready must not start a download.
    replace_cached_openrouter_models(std::vector<OpenRouterModel>{});
    register_ask_commands();
    AskWindowTest::SetUp();
    VersionRecord kjv = corvanel::testing::test_version("kjv", "King James Version");
    kjv.abbrev = "KJV";
    corvanel::testing::install_bible(store(), kjv, corvanel::testing::two_book_bible());
    // Two stored conversations; the newer holds an answered question and one still pending.
    exec(
        "INSERT INTO ask_session VALUES ('s1', NULL, '', '2026-01-01 10:00:00.000', "
        "'2026-01-02 10:00:00.000')");
    exec(
        "INSERT INTO ask_session VALUES ('s2', NULL, 'Grace', '2026-02-03 04:05:06.789', "
        "'2026-02-04 04:05:06.789')");
    exec(
        "INSERT INTO ask_exchange VALUES ('e0', 's2', 0, 'Who?', '**Paul**', '[]', "
        "'2026-02-03 04:05:06.789', 'done', NULL, NULL)");
    exec(
        "INSERT INTO ask_exchange VALUES ('e1', 's2', 1, 'Why?', '', '[]', "
        "'2026-02-03 04:06:06.789', 'pending', NULL, NULL)");
  }
  void TearDown() override {
    AskWindowTest::TearDown();
    unregister_ask_commands();
    replace_cached_openrouter_models(std::nullopt);
    shell::set_panel_factory(std::move(previous_factory_));
    CLAUDE_CLI_PRESENCE.store(previous_presence_);
  }

  std::vector<std::string>& transcript_scripts(shell::MainWindow& window) {
    return runtime.controls.at(page_of(window, true))->scripts;
  }
  std::vector<std::string> calls_of(shell::MainWindow& window, std::string_view function) {
    std::vector<std::string> found;
    for (const std::string& script : transcript_scripts(window)) {
      if (script.starts_with("window.viewer." + std::string(function) + "("))
        found.push_back(script);
    }
    return found;
  }
  AskPanel& panel(shell::MainWindow& window) { return *ask_panel_of(window); }
  HWND control(shell::MainWindow& window, int id) { return panel(window).control(id); }
  static void click(HWND button) {
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
  }
  // Exchange e1 of the open conversation answered by a Claude Code run, on a stopped clock.
  void run_e1(AskPanel& panel) {
    AskState& state = *panel.state();
    state.running = RunningAnswer{std::nullopt,
                                  "e1",
                                  "",
                                  "Thinking\u2026",
                                  {},
                                  std::nullopt,
                                  std::nullopt,
                                  std::nullopt,
                                  AnswerRequest{ClaudeRun::create()},
                                  "s2"};
    state.monotonic_now = [this] { return clock; };
  }
  static std::uint64_t id_of(shell::MainWindow& window) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window.hwnd()));
  }
  // Sends the events from a thread of their own, as an answering thread does, then lets the UI
  // thread apply what it queued.
  void stream(shell::MainWindow& window, std::vector<AskEvent> events,
              const std::string& exchange = "e1") {
    auto sink = ui_event_sink_factory()(AskSinkTarget{exchange, "s2", id_of(window)});
    std::thread worker([&] {
      for (AskEvent& event : events) sink->send(std::move(event));
    });
    worker.join();
    shell::drain_ui_tasks();
  }
  static AskEvent delta(std::string text) {
    return {AskEvent::Stream{AskStreamEvent{AskStreamEvent::TextDelta{std::move(text)}}}};
  }
  static AskEvent finished(std::string text) {
    ClaudeRunOutput output;
    output.text = text;
    return {AskEvent::Finished{std::move(output)}};
  }
  std::string stored_answer(const std::string& id) {
    auto rows = ask_exchanges(store(), "s2");
    for (const AskExchange& exchange : rows.value()) {
      if (exchange.id == id) return exchange.answerMarkdown + " " + exchange.status;
    }
    return "<none>";
  }

  std::chrono::steady_clock::time_point clock{};

 private:
  shell::PanelFactory previous_factory_;
  std::uint8_t previous_presence_ = CLAUDE_PRESENCE_UNKNOWN;
};

std::wstring clipboard_text() {
  if (!OpenClipboard(nullptr)) return L"<busy>";
  std::wstring text = L"<none>";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

TEST_F(AskPanelTest, ListsStoredConversationsNewestFirstAndOpensTheNewest) {
  shell::MainWindow& window = open_window();
  EXPECT_EQ(combo_rows(control(window, 1301)),
            (std::vector<std::string>{"New conversation", "Grace  \u00B7  2026-02-04",
                                      "Untitled conversation  \u00B7  2026-01-02"}));
  EXPECT_EQ(SendMessageW(control(window, 1301), CB_GETCURSEL, 0, 0), 1);
  // "ready" rendered the open conversation, scrolled to its end, under its session folder.
  std::vector<std::string> renders = calls_of(window, "renderTranscript");
  ASSERT_FALSE(renders.empty());
  EXPECT_NE(renders.back().find("\"Who?\""), std::string::npos);
  EXPECT_TRUE(renders.back().ends_with(
      ", {\"baseURL\":\"https://corvanel.localhost/session/s2/\",\"scrollToEnd\":true})"));

  // Entry 0 starts a new conversation: the empty list and no base address.
  SendMessageW(control(window, 1301), CB_SETCURSEL, 0, 0);
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(1301, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(control(window, 1301)));
  EXPECT_EQ(calls_of(window, "renderTranscript").back(),
            "window.viewer.renderTranscript([], {\"baseURL\":null,\"scrollToEnd\":false})");
  EXPECT_FALSE(IsWindowEnabled(control(window, 1303)));  // nothing open to delete
}

TEST_F(AskPanelTest, StreamedAnswerGivesOneUpdatePer80MsAndAFinalUpdate) {
  shell::MainWindow& window = open_window();
  run_e1(panel(window));
  transcript_scripts(window).clear();

  std::vector<AskEvent> pieces;
  std::string whole;
  for (int i = 0; i < 40; ++i) {
    pieces.push_back(delta(fmt::format("w{} ", i)));
    whole += fmt::format("w{} ", i);
  }
  stream(window, std::move(pieces));
  // The clock stood still: only the first piece refreshed the page.
  EXPECT_EQ(calls_of(window, "updateExchange").size(), 1u);
  EXPECT_EQ(panel(window).state()->running->answer, whole);

  clock += 80ms;
  stream(window, {delta("x "), delta("y")});
  ASSERT_EQ(calls_of(window, "updateExchange").size(), 2u);
  EXPECT_NE(calls_of(window, "updateExchange").back().find(whole + "x "), std::string::npos);
  EXPECT_TRUE(calls_of(window, "updateExchange").back().ends_with(", {})"));
  EXPECT_TRUE(calls_of(window, "renderTranscript").empty());
  EXPECT_FALSE(IsWindowEnabled(control(window, 1305)));
  EXPECT_TRUE(IsWindowEnabled(control(window, 1306)));

  // The end redraws that exchange alone, however long the conversation.
  stream(window, {finished(whole + "x y")});
  EXPECT_TRUE(calls_of(window, "renderTranscript").empty());
  ASSERT_EQ(calls_of(window, "updateExchange").size(), 3u);
  std::string last = calls_of(window, "updateExchange").back();
  EXPECT_NE(last.find(whole + "x y"), std::string::npos);
  EXPECT_NE(last.find("\"streaming\":false"), std::string::npos);
  EXPECT_TRUE(last.ends_with(", {\"scrollToEnd\":true})"));
  EXPECT_EQ(transcript_scripts(window).back(), last);
  EXPECT_EQ(stored_answer("e1"), whole + "x y done");
  EXPECT_TRUE(IsWindowEnabled(control(window, 1305)));
  EXPECT_FALSE(IsWindowEnabled(control(window, 1306)));
}

TEST_F(AskPanelTest, TwoWindowsUpdateIndependentlyAndAClosedWindowsAnswerIsStoredNotShown) {
  shell::MainWindow& first = open_window();
  shell::MainWindow& second = open_window();
  run_e1(panel(first));
  run_e1(panel(second));
  transcript_scripts(first).clear();
  transcript_scripts(second).clear();

  stream(first, {delta("for the first")});
  EXPECT_EQ(calls_of(first, "updateExchange").size(), 1u);
  EXPECT_TRUE(transcript_scripts(second).empty());
  stream(second, {delta("for the second")});
  EXPECT_NE(calls_of(second, "updateExchange").at(0).find("for the second"), std::string::npos);
  EXPECT_EQ(calls_of(first, "updateExchange").size(), 1u);

  // The first window goes while its answer streams: what follows is stored, and its pieces
  // reach no other window (which only reads the conversation again once the answer is stored).
  std::uint64_t gone = id_of(first);
  DestroyWindow(first.hwnd());
  shell::testing::pump_messages();
  auto sink = ui_event_sink_factory()(AskSinkTarget{"e1", "s2", gone});
  sink->send(delta(" more"));
  shell::drain_ui_tasks();
  EXPECT_EQ(calls_of(second, "updateExchange").size(), 1u);
  sink->send(finished("done"));
  shell::drain_ui_tasks();
  EXPECT_EQ(calls_of(second, "updateExchange").size(), 1u);
  EXPECT_EQ(calls_of(second, "renderTranscript").size(), 1u);
  EXPECT_TRUE(panel(second).state()->running);
  EXPECT_EQ(stored_answer("e1"), "for the first more done");
}

// Closing a window stops its answer; the stop's end, arriving with no window left to show it,
// is still stored with what had come, as Stop stores it.
TEST_F(AskPanelTest, ClosingAWindowWhileItsAnswerStreamsStoresWhatArrived) {
  shell::MainWindow& closing = open_window();
  open_window();
  run_e1(panel(closing));
  auto run = std::get<std::shared_ptr<ClaudeRun>>(panel(closing).state()->running->request.handle);
  stream(closing, {delta("Grace "), delta("and")});
  std::uint64_t gone = id_of(closing);
  SendMessageW(closing.hwnd(), WM_CLOSE, 0, 0);
  shell::testing::pump_messages();
  EXPECT_TRUE(run->is_cancelled());
  auto sink = ui_event_sink_factory()(AskSinkTarget{"e1", "s2", gone});
  sink->send(delta(" peace"));
  sink->send({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}});
  shell::drain_ui_tasks();
  EXPECT_EQ(stored_answer("e1"), "Grace and peace cancelled");
  auto transcript =
      read_file(fixture.dir.path() / "claude-workspace" / "sessions" / "s2" / "transcript.json");
  ASSERT_TRUE(transcript);
  EXPECT_NE(transcript->find("Grace and peace"), std::string::npos);
}

// At the session's end the process may go as soon as the window returns: the answers are stopped
// and what they bring until their ends, or until the wait is up, is stored first.
TEST_F(AskPanelTest, SessionEndStoresWhatTheAnswersBroughtWithinItsWait) {
  shell::MainWindow& window = open_window();
  run_e1(panel(window));
  auto run = std::get<std::shared_ptr<ClaudeRun>>(panel(window).state()->running->request.handle);
  stream(window, {delta("Half")});
  // An answering thread that, once stopped, sends its last piece and its end.
  auto sink = ui_event_sink_factory()(AskSinkTarget{"e1", "s2", id_of(window)});
  std::thread answering([&] {
    for (int i = 0; i < 300 && !run->is_cancelled(); ++i) std::this_thread::sleep_for(10ms);
    if (!run->is_cancelled()) return;
    std::this_thread::sleep_for(50ms);
    sink->send(delta(" more"));
    sink->send({AskEvent::Failed{{ClaudeRunError::Cancelled{}}}});
  });
  SendMessageW(window.hwnd(), WM_ENDSESSION, TRUE, 0);
  answering.join();
  EXPECT_EQ(stored_answer("e1"), "Half more cancelled");
  EXPECT_FALSE(panel(window).state()->running);

  // An answer that never ends is stored as it stands once the wait is up.
  run_e1(panel(window));
  stream(window, {delta("Cut short")});
  EXPECT_FALSE(settle_ask_answers(50ms));
  EXPECT_EQ(stored_answer("e1"), "Cut short cancelled");
  EXPECT_FALSE(panel(window).state()->running);
  EXPECT_TRUE(IsWindowEnabled(control(window, 1305)));
  EXPECT_TRUE(settle_ask_answers(50ms)) << "nothing left to wait for";
}

TEST_F(AskPanelTest, DeletingAnExchangeAsksFirstThenRemovesIt) {
  shell::MainWindow& window = open_window();
  transcript_scripts(window).clear();
  runtime.send_message(
      page_of(window, true),
      R"({"handler":"viewer","body":{"type":"exchangeAction","action":"delete","id":"e0"}})");
  shell::drain_ui_tasks();
  ASSERT_EQ(boxes, (std::vector<std::string>{"Delete this question and its answer?"}));
  EXPECT_EQ(stored_answer("e0"), "<none>");
  ASSERT_EQ(calls_of(window, "renderTranscript").size(), 1u);
  EXPECT_EQ(calls_of(window, "renderTranscript")[0].find("Who?"), std::string::npos);
}

TEST_F(AskPanelTest, DeletingTheConversationConfirmsRemovesItAndReportsAFailure) {
  shell::MainWindow& window = open_window();
  click(control(window, 1303));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            "Delete this conversation and its downloaded images? Saved Studies are kept.");
  EXPECT_EQ(
      combo_rows(control(window, 1301)),
      (std::vector<std::string>{"New conversation", "Untitled conversation  \u00B7  2026-01-02"}));
  EXPECT_FALSE(ask_session(store(), "s2").value());

  // A deletion the database refuses is said, and the conversation stays listed.
  exec("CREATE TRIGGER keep BEFORE DELETE ON ask_session BEGIN SELECT RAISE(ABORT, 'kept'); END");
  SendMessageW(control(window, 1301), CB_SETCURSEL, 1, 0);
  SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(1301, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(control(window, 1301)));
  boxes.clear();
  click(control(window, 1303));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].starts_with("Could not delete the conversation: ")) << boxes[1];
  EXPECT_EQ(combo_rows(control(window, 1301)).size(), 2u);
}

// The other window drops the deleted conversation as the deleting one does, stops its answer and
// writes nothing for it, but keeps what the user has typed and attached for the next question.
TEST_F(AskPanelTest, AConversationDeletedInAnotherWindowIsFollowedThere) {
  shell::MainWindow& deleting = open_window();
  shell::MainWindow& other = open_window();
  AskPanel& ask = panel(other);
  run_e1(ask);
  auto run = std::get<std::shared_ptr<ClaudeRun>>(ask.state()->running->request.handle);
  ask.state()->push_context_item(new_context_item(AskContextKind::Passage, "John 3:16", "text"));
  ask.refresh_context_chips();
  win::set_window_text(control(other, 1304), "Kept?");
  transcript_scripts(other).clear();

  click(control(deleting, 1303));
  EXPECT_TRUE(run->is_cancelled());
  EXPECT_FALSE(ask.state()->session);
  EXPECT_EQ(
      combo_rows(control(other, 1301)),
      (std::vector<std::string>{"New conversation", "Untitled conversation  \u00B7  2026-01-02"}));
  EXPECT_EQ(SendMessageW(control(other, 1301), CB_GETCURSEL, 0, 0), 0);
  ASSERT_FALSE(calls_of(other, "renderTranscript").empty());
  EXPECT_TRUE(calls_of(other, "renderTranscript")
                  .back()
                  .starts_with("window.viewer.renderTranscript([], "));
  EXPECT_EQ(ask.chip_buttons().size(), 1u);
  EXPECT_EQ(win::get_window_text(control(other, 1304)), "Kept?");

  stream(other, {delta("late"), {AskEvent::Failed{{ClaudeRunError::Cancelled{}}}}});
  EXPECT_FALSE(ask.state()->running);
  EXPECT_FALSE(
      std::filesystem::exists(fixture.dir.path() / "claude-workspace" / "sessions" / "s2"));
}

// A question that could not be stored is not lost: it stays typed with its chips, and the status
// line says why in the panel's words when the conversation has gone.
TEST_F(AskPanelTest, ASendThatStoresNothingKeepsTheQuestionAndItsChips) {
  shell::MainWindow& window = open_window();
  AskPanel& ask = panel(window);
  struct Case {
    const char* name;
    std::vector<std::string> sql;
    const char* status;
  };
  const Case cases[] = {
      {"insert refused",
       {"CREATE TRIGGER refuse BEFORE INSERT ON ask_exchange BEGIN SELECT RAISE(ABORT, 'no "
        "questions'); END"},
       "no questions"},
      {"conversation gone",
       {"DROP TRIGGER refuse", "DELETE FROM ask_session WHERE id = 's2'"},
       "This conversation no longer exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& sql : c.sql) exec(sql);
    ask.state()->pending_context.clear();
    ask.state()->push_context_item(new_context_item(AskContextKind::Notes, "My notes", "text"));
    ask.refresh_context_chips();
    win::set_window_text(control(window, 1304), "Kept?");
    click(control(window, 1305));
    EXPECT_FALSE(ask.state()->running);
    EXPECT_EQ(win::get_window_text(control(window, 1304)), "Kept?");
    ASSERT_EQ(ask.state()->pending_context.size(), 1u);
    EXPECT_EQ(ask.state()->pending_context[0].label, "My notes");
    EXPECT_EQ(ask.chip_buttons().size(), 1u);
    EXPECT_NE(win::get_window_text(control(window, 1307)).find(c.status), std::string::npos)
        << win::get_window_text(control(window, 1307));
  }
  EXPECT_FALSE(ask.state()->session) << "the window follows the deletion";
  EXPECT_EQ(combo_rows(control(window, 1301)).size(), 2u);
}

// Two windows on one conversation: what one changes the other shows, and an exchange one of
// them is answering is not answered a second time by the other.
TEST_F(AskPanelTest, AnotherWindowOnTheConversationFollowsItsChanges) {
  shell::MainWindow& first = open_window();
  shell::MainWindow& second = open_window();
  run_e1(panel(first));
  transcript_scripts(second).clear();
  runtime.send_message(
      page_of(second, true),
      R"({"handler":"viewer","body":{"type":"exchangeAction","action":"retry","id":"e1"}})");
  shell::drain_ui_tasks();
  EXPECT_FALSE(panel(second).state()->running) << "the first window answers it already";

  stream(first, {delta("Because"), finished("Because")});
  EXPECT_EQ(stored_answer("e1"), "Because done");
  ASSERT_FALSE(calls_of(second, "renderTranscript").empty());
  EXPECT_NE(calls_of(second, "renderTranscript").back().find("Because"), std::string::npos);

  runtime.send_message(
      page_of(first, true),
      R"({"handler":"viewer","body":{"type":"exchangeAction","action":"delete","id":"e0"}})");
  shell::drain_ui_tasks();
  EXPECT_EQ(stored_answer("e0"), "<none>");
  EXPECT_EQ(panel(second).state()->exchanges.size(), 1u);
  EXPECT_EQ(calls_of(second, "renderTranscript").back().find("Who?"), std::string::npos);
}

TEST_F(AskPanelTest, AskCommandsShowThePanelAndTheToolbarButtonIsAvailable) {
  shell::MainWindow& window = open_window();
  window.refresh_menu_state();
  EXPECT_TRUE(IsWindowEnabled(window.toolbar_button(shell::ids::ASK)));
  // The window shows the panel: Ask AI hides it, and shows it again.
  window.on_menu_command(shell::cmd::ASK_AI);
  EXPECT_FALSE(panel(window).visible());
  EXPECT_FALSE(IsWindowVisible(control(window, 1301)));
  EXPECT_FALSE(IsWindowVisible(control(window, 1304)));
  window.on_menu_command(shell::cmd::ASK_AI);
  EXPECT_TRUE(panel(window).visible());
  EXPECT_TRUE(IsWindowVisible(control(window, 1301)));
  EXPECT_TRUE(IsWindowVisible(control(window, 1304)));
  EXPECT_EQ(GetFocus(), control(window, 1304));
  window.on_menu_command(shell::cmd::ASK_AI);

  // New Ask AI Conversation shows the panel with an empty conversation.
  window.on_menu_command(shell::cmd::NEW_ASK_CONVERSATION);
  EXPECT_TRUE(panel(window).visible());
  EXPECT_FALSE(panel(window).state()->session);
  EXPECT_EQ(SendMessageW(control(window, 1301), CB_GETCURSEL, 0, 0), 0);
}

TEST_F(AskPanelTest, AHiddenPanelMakesNoPageAndItsUpdatesWaitForTheFirstShowing) {
  windows.push_back(shell::MainWindow::create(fixture.app));
  runtime.complete_environment();
  shell::MainWindow& window = *windows.back();
  ASSERT_EQ(runtime.controls.size(), 1u);  // the reader's page only
  EXPECT_FALSE(panel(window).transcript());
  click(control(window, 1302));  // New: nothing for a page to show yet
  window.on_menu_command(shell::cmd::ASK_AI);
  ASSERT_TRUE(panel(window).transcript());
  EXPECT_EQ(runtime.controls.size(), 2u);
}

TEST_F(AskPanelTest, ReadingChipFollowsTheReaderAndTheAskSelection) {
  shell::MainWindow& window = open_window();
  reader(0).open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
  shell::testing::pump_messages();
  EXPECT_EQ(win::get_window_text(control(window, 1308)), "Reading: John 3 (KJV)");
  reader(0).apply_selection_action("ask", std::nullopt, {VerseKey{"JHN", 3, 16}}, "For God");
  EXPECT_TRUE(panel(window).visible());
  EXPECT_EQ(win::get_window_text(control(window, 1308)),
            "Reading: John 3 (KJV) + selection John 3:16 (KJV)");
  EXPECT_EQ(GetFocus(), control(window, 1304));
  // Unchecking the chip drops the selection.
  click(control(window, 1308));
  EXPECT_FALSE(panel(window).selection_context());
  EXPECT_FALSE(panel(window).state()->include_reading);
}

TEST_F(AskPanelTest, SendCarriesTheReadingItemThenEachMentionedPassageOnce) {
  ClaudeSettings settings;
  settings.cliPath = "Z:\\nowhere\\claude.exe";  // the answer fails quickly
  ASSERT_TRUE(settings.save(store()));
  shell::MainWindow& window = open_window();
  reader(0).open_position({"kjv", "JHN", 3, {}}, std::nullopt, false, true);
  shell::testing::pump_messages();
  click(control(window, 1302));
  win::set_window_text(control(window, 1304), "  What of @John 3:16 and @john 3:16?\n");
  click(control(window, 1305));

  AskState& state = *panel(window).state();
  ASSERT_TRUE(state.session);
  ASSERT_EQ(state.exchanges.size(), 1u);
  EXPECT_EQ(state.exchanges[0].question, "What of @John 3:16 and @john 3:16?");
  std::vector<std::string> labels;
  for (const AskContextItem& item : parse_ask_context_items(state.exchanges[0]))
    labels.push_back(std::string(context_kind_text(item.kind)) + " " + item.label);
  EXPECT_EQ(labels,
            (std::vector<std::string>{"reading Reading: John 3 (KJV)", "passage John 3:16"}));
  EXPECT_EQ(win::get_window_text(control(window, 1304)), "");
  EXPECT_EQ(combo_rows(control(window, 1301)).at(1).rfind("What of @John 3:16", 0), 0u);
  EXPECT_EQ(SendMessageW(control(window, 1301), CB_GETCURSEL, 0, 0), 1);

  for (int i = 0; i < 500 && state.running; ++i) {
    shell::drain_ui_tasks();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.exchanges.at(0).status, "error");

  // While an answer runs, Send sends nothing and leaves the typed text alone.
  run_e1(panel(window));
  win::set_window_text(control(window, 1304), "Next? @John 3:17");
  click(control(window, 1305));
  EXPECT_EQ(win::get_window_text(control(window, 1304)), "Next? @John 3:17");
  EXPECT_EQ(state.exchanges.size(), 1u);
  EXPECT_TRUE(state.pending_context.empty());
  state.running.reset();
}

TEST_F(AskPanelTest, ContextChipsStopAt45AndAClickedChipGoesAfterItsClick) {
  shell::MainWindow& window = open_window();
  window.show_inspector(shell::InspectorMode::Ask);
  AskPanel& ask = panel(window);
  for (int i = 0; i < 47; ++i) {
    ask.state()->push_context_item(
        new_context_item(AskContextKind::Passage, fmt::format("John 3:{}", i + 1), "text"));
  }
  ask.refresh_context_chips();
  ASSERT_EQ(ask.chip_buttons().size(), 45u);
  EXPECT_EQ(GetDlgCtrlID(ask.chip_buttons().back()), 1394);
  EXPECT_EQ(win::get_window_text(ask.chip_buttons()[1]), "John 3:2  \u2715");
  EXPECT_TRUE(IsWindowVisible(ask.chip_buttons()[0]));

  HWND clicked = ask.chip_buttons()[1];
  click(clicked);
  EXPECT_EQ(ask.state()->pending_context.size(), 46u);
  EXPECT_TRUE(IsWindow(clicked));  // still there while its click is handled
  shell::drain_ui_tasks();
  EXPECT_FALSE(IsWindow(clicked));
  EXPECT_EQ(win::get_window_text(ask.chip_buttons()[1]), "John 3:3  \u2715");
}

TEST_F(AskPanelTest, SetupBannerOffersTheWorkingBackendAndItsActionSwitches) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;  // and no key
  ASSERT_TRUE(settings.save(store()));
  shell::MainWindow& window = open_window();
  window.show_inspector(shell::InspectorMode::Ask);
  AskPanel& ask = panel(window);
  EXPECT_FALSE(ask.ready());
  EXPECT_EQ(win::get_window_text(ask.banner_controls_to_show()[0]), "No OpenRouter API key");
  EXPECT_EQ(win::get_window_text(control(window, 1311)), "Use Claude Code Instead");
  EXPECT_EQ(win::get_window_text(control(window, 1312)), "Add OpenRouter Key\u2026");
  EXPECT_TRUE(IsWindowVisible(control(window, 1311)));
  EXPECT_FALSE(IsWindowVisible(control(window, 1313)));
  EXPECT_FALSE(IsWindowVisible(control(window, 1304)));
  EXPECT_EQ(win::get_window_text(control(window, 1310)).rfind("not set up", 0), 0u);

  click(control(window, 1311));
  EXPECT_FALSE(ask.ready());  // the action runs after the click
  shell::drain_ui_tasks();
  EXPECT_EQ(ClaudeSettings::load(store()).provider, AssistantProvider::ClaudeCode);
  EXPECT_TRUE(ask.ready());
  EXPECT_TRUE(IsWindowVisible(control(window, 1304)));
  EXPECT_FALSE(IsWindowVisible(control(window, 1311)));
  EXPECT_EQ(win::get_window_text(control(window, 1310)), "Claude Code \u25BE");
}

// A lookup that cannot start is logged and leaves Check Again as it was, to be pressed again.
TEST_F(AskPanelTest, CheckAgainThatCannotStartItsLookupGivesTheButtonBack) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;  // and no key
  ASSERT_TRUE(settings.save(store()));
  shell::MainWindow& window = open_window();
  window.show_inspector(shell::InspectorMode::Ask);
  HWND check_again = control(window, 1314);
  ASSERT_TRUE(IsWindowVisible(check_again));
  corvanel::testing::LogCapture log;
  refuse_worker_thread_for_tests("claude-check");
  click(check_again);
  refuse_worker_thread_for_tests(std::nullopt);
  EXPECT_EQ(win::get_window_text(check_again), "Check Again");
  EXPECT_TRUE(IsWindowEnabled(check_again));
  auto lines = log.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const std::string& line) {
    return line.find("[ERROR]") != std::string::npos &&
           line.find("claude-check") != std::string::npos;
  })) << "the failure is logged";
}

// "Add OpenRouter Key…" stays greyed until the Settings dialog has an Assistant page to open.
TEST_F(AskPanelTest, AddOpenRouterKeyOpensTheAssistantPageOnceItIsRegistered) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;  // and no key
  ASSERT_TRUE(settings.save(store()));
  auto previous = settings::register_settings_page(settings::SettingsPage::Assistant,
                                                   settings::assistant_page_factory());
  shell::MainWindow& window = open_window();
  window.show_inspector(shell::InspectorMode::Ask);
  EXPECT_TRUE(IsWindowEnabled(control(window, 1312)));
  std::optional<settings::SettingsPage> opened;
  settings::set_settings_shown_hook([&](win::Dialog& dialog, settings::SettingsFrame& frame) {
    opened = frame.current_page();
    dialog.end(IDOK);
  });
  click(control(window, 1312));
  shell::drain_ui_tasks();
  settings::set_settings_shown_hook({});
  settings::register_settings_page(settings::SettingsPage::Assistant, std::move(previous));
  EXPECT_EQ(opened, settings::SettingsPage::Assistant);
  EXPECT_FALSE(settings::focus_openrouter_key());  // the page's fill took it
}

TEST_F(AskPanelTest, SwitchOfferShowsUntilAnsweredAndSwitchChangesTheProvider) {
  corvanel::testing::ScopedEnv env;
  env.set("CORVANEL_OPENROUTER_KEY", "sk-local");
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  settings.openRouterModel = "test/model";  // a fixed model: no automatic check starts
  ASSERT_TRUE(settings.save(store()));
  shell::MainWindow& window = open_window();
  AskPanel& ask = panel(window);
  EXPECT_TRUE(ask.ready());
  EXPECT_TRUE(ask.switch_offer());
  EXPECT_TRUE(IsWindowVisible(control(window, 1315)));
  EXPECT_TRUE(IsWindowVisible(control(window, 1316)));
  EXPECT_EQ(win::get_window_text(control(window, 1310)), "test/model \u25BE");

  click(control(window, 1316));  // Keep OpenRouter
  shell::drain_ui_tasks();
  ClaudeSettings kept = ClaudeSettings::load(store());
  EXPECT_TRUE(kept.claudeSwitchNoteDone);
  EXPECT_EQ(kept.provider, AssistantProvider::OpenRouter);
  EXPECT_FALSE(ask.switch_offer());
  EXPECT_FALSE(IsWindowVisible(control(window, 1315)));

  settings.claudeSwitchNoteDone = false;
  ASSERT_TRUE(settings.save(store()));
  window.refresh_ask_panel();
  ASSERT_TRUE(ask.switch_offer());
  click(control(window, 1315));  // Switch
  shell::drain_ui_tasks();
  EXPECT_EQ(ClaudeSettings::load(store()).provider, AssistantProvider::ClaudeCode);
  EXPECT_FALSE(ask.switch_offer());
  EXPECT_EQ(win::get_window_text(control(window, 1310)), "Claude Code \u25BE");
}

// A document this program cannot read whole (here a preset it does not know) stays as stored:
// saving what was read would put defaults in place of what the user chose.
TEST_F(AskPanelTest, UseInsteadAndTheSwitchOfferLeaveSettingsTheyCouldNotReadAndSaySo) {
  const std::string stored =
      R"({"preset":"methodist","userAdditions":"Be brief.","model":"",)"
      R"("cliPath":"C:\\Tools\\claude.exe","provider":"openRouter",)"
      R"("openRouterModel":"test/model","claudeSwitchNoteDone":false,)"
      R"("openRouterSavedModels":["test/model"],"openRouterWebSearch":false,"showCost":true})";
  ASSERT_TRUE(save_setting(store(), "claude.settings", stored));
  const std::vector<std::string> refused = {
      "Could not save the setting: the stored assistant settings could not be read."};

  // No key: the banner offers Claude Code instead.
  shell::MainWindow& window = open_window();
  ASSERT_EQ(win::get_window_text(control(window, 1311)), "Use Claude Code Instead");
  click(control(window, 1311));
  shell::drain_ui_tasks();
  EXPECT_EQ(setting("claude.settings"), stored);
  EXPECT_EQ(boxes, refused);

  // With a key OpenRouter answers and the switch offer shows; neither answer saves.
  corvanel::testing::ScopedEnv env;
  env.set("CORVANEL_OPENROUTER_KEY", "sk-local");
  ASSERT_TRUE(save_setting(store(), "claude.settings", stored));  // whatever the banner did
  window.refresh_ask_panel();
  ASSERT_TRUE(panel(window).switch_offer());
  for (int id : {1316, 1315}) {
    boxes.clear();
    click(control(window, id));
    shell::drain_ui_tasks();
    EXPECT_EQ(setting("claude.settings"), stored) << id;
    EXPECT_EQ(boxes, refused) << id;
  }
}

TEST_F(AskPanelTest, PageCallsUseOnlyWhatTheViewerTableDeclares) {
  std::ifstream file(CORVANEL_WEB_DIR "/viewer-protocol.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  json::Value table = json::Value::parse(text.str());
  shell::MainWindow& window = open_window();
  run_e1(panel(window));
  stream(window, {delta("x"), finished("x")});
  for (const char* function : {"renderTranscript", "updateExchange"}) {
    std::vector<std::string> calls = calls_of(window, function);
    ASSERT_FALSE(calls.empty()) << function;
    std::string prefix = std::string("window.viewer.") + function + "(";
    json::Value args = json::Value::parse(
        "[" + calls.back().substr(prefix.size(), calls.back().size() - prefix.size() - 1) + "]");
    ASSERT_EQ(args.size(), 2u);
    for (const auto& [key, value] : args[1].items()) {
      EXPECT_TRUE(table["hostToPage"][function]["options"].contains(key)) << function << " " << key;
    }
  }
}

// Each action the table lets the page post reaches its handler; one the table gains without a
// check here fails until it has one.
TEST_F(AskPanelTest, EveryExchangeActionTheTableDeclaresIsActedOn) {
  std::ifstream file(CORVANEL_WEB_DIR "/viewer-protocol.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> actions =
      json::Value::parse(text.str())["exchangeActions"].get<std::vector<std::string>>();
  ClaudeSettings settings;
  settings.cliPath = "Z:\\nowhere\\claude.exe";  // a retried answer fails quickly
  ASSERT_TRUE(settings.save(store()));
  std::vector<std::string> seen;
  AskPanelSeams seams = ask_panel_seams();
  seams.copy_rich = [&](AskPanel&, const std::string& id) { seen.push_back("copyRich " + id); };
  seams.save_as_study = [&](shell::MainWindow&, const std::string& id) {
    seen.push_back("save " + id);
  };
  AskPanelSeams previous = set_ask_panel_seams(seams);
  shell::MainWindow& window = open_window();
  AskState& state = *panel(window).state();
  // Deleting comes last: it takes the exchange the others act on.
  const std::vector<std::pair<std::string, std::function<bool()>>> checks = {
      {"copy", [&] { return win::get_window_text(control(window, 1307)) == "Copied as Markdown"; }},
      {"copyRich", [&] { return !seen.empty() && seen.back() == "copyRich e0"; }},
      {"save", [&] { return !seen.empty() && seen.back() == "save e0"; }},
      {"retry", [&] { return stored_answer("e0").ends_with(" error"); }},
      {"delete", [&] { return stored_answer("e0") == "<none>"; }},
  };
  for (const auto& [action, acted] : checks) {
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) continue;
    runtime.send_message(page_of(window, true),
                         R"({"handler":"viewer","body":{"type":"exchangeAction","action":")" +
                             action + R"(","id":"e0"}})");
    shell::drain_ui_tasks();
    for (int i = 0; i < 500 && state.running; ++i) {
      std::this_thread::sleep_for(10ms);
      shell::drain_ui_tasks();
    }
    EXPECT_TRUE(acted()) << action;
  }
  set_ask_panel_seams(previous);
  for (const std::string& action : actions) {
    EXPECT_TRUE(std::any_of(checks.begin(), checks.end(),
                            [&](const auto& check) { return check.first == action; }))
        << "no check for " << action;
  }
}

}  // namespace
}  // namespace corvanel::ask
