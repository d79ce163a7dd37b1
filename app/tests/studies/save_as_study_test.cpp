// Save as Study in a real main window with its Ask panel: the fake Claude Code tool (or the local
// OpenRouter server) first asks two questions, then answers with a Study. The dialogs are driven
// through the flow's runner seam, so no test waits on a modal loop that a person would end.
#include "studies/save_as_study.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ai/ask_readiness.h"
#include "ai/claude_locator.h"
#include "ai/fake_claude_support.h"
#include "ai/worker_thread.h"
#include "ask/ask_panel.h"
#include "kit/kit_test_support.h"
#include "panels/note_panel.h"
#include "platform/http_test_server.h"
#include "platform/http_win.h"
#include "reader/reader_window_fixture.h"
#include "shell/ui_queue.h"
#include "test_support.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel::studies {
namespace {

using namespace std::chrono_literals;

// Each line beginning with "out" is JSON for the fake tool to print. The first question offers
// options and the second has none, so both kinds of answer field are covered.
constexpr const char* CLARIFY_SCRIPT =
    R"(out {"type":"system","subtype":"init","session_id":"conv-1"})"
    "\n"
    R"(out {"type":"result","result":"","session_id":"conv-1","structured_output":)"
    R"({"status":"needs_clarification","questions":[{"id":"who","text":"Which Herod?",)"
    R"("options":["The Great","Antipas"]},{"id":"why","text":"What for?"}]}})";
// Holds the result line alone, so that save_args() can go in front of it. The ref "not a key"
// names no verse and must not turn up among the draft's passages.
constexpr const char* READY_RESULT =
    R"(out {"type":"result","result":"","session_id":"conv-2","structured_output":)"
    R"({"status":"ready","title":"Herod the Great","question":"Who was Herod?",)"
    R"("answer_markdown":"A **king**.","refs":["JHN.3.16","MAT.2.1","not a key"],)"
    R"("tags":["herod","kings"]}})";

// What the runner saw of each dialog.
struct Seen {
  std::vector<std::string> rows;
  std::vector<bool> ticked;
  int clarification_height = 0, expected_height = 0;
  std::string first_answer, second_answer;
  // Each progress dialog adds its one text, so the size also tells how many passes were begun.
  std::vector<std::string> progress_texts;
  // Stays empty unless the flow gets as far as opening the editor.
  std::optional<StudyDraft> draft;
  std::string editor_title;
};

std::string text_of(HWND window) {
  return win::get_window_text(window);
}

// Replaces both ends of the flow: run_dialog() answers each dialog as a person would, and the
// editor's opener stores the draft. A test steers the flow with the flags below and with the
// script file that the fake tool reads.
class SaveAsStudyTest : public reader::testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    // Stores the new presence and returns the old one in a single step, for TearDown to put back.
    previous_presence_ = CLAUDE_CLI_PRESENCE.exchange(CLAUDE_PRESENCE_FOUND);
    // Has to be in place before a window opens, as the Ask panel comes from this factory, which
    // wraps the one for the other panels.
    previous_factory_ = shell::set_panel_factory(ask::ask_panel_factory(panels::panel_factory()));
    ReaderWindowTest::SetUp();
    install("kjv");
    // The script is named by a file, so run_dialog() can change what the tool does between two
    // passes without touching the environment.
    env_.unset("FAKE_CLAUDE_SCRIPT").set("FAKE_CLAUDE_SCRIPT_FILE", path_to_utf8(dir_ / "script"));
    // Values inherited from the machine are cleared, so that they can't choose another tool or
    // supply a key.
    env_.unset("CORVANEL_CLAUDE_CLI").unset("CORVANEL_OPENROUTER_KEY");
    exec(
        "INSERT INTO ask_session VALUES ('s1', NULL, 'Kings', '2026-02-03 04:05:06.789', "
        "'2026-02-04 04:05:06.789')");
    for (int i = 0; i < 5; ++i) {
      // The index gives the id, position, texts and minute: e2 is "Question 2", asked at 04:02.
      // The line break in the question is there for the picker, which has to show it on one line.
      exec(fmt::format(
          "INSERT INTO ask_exchange VALUES ('e{0}', 's1', {0}, 'Question {0}\nline two', "
          "'Answer {0}', '[]', '2026-02-03 04:0{0}:06.789', 'done', NULL, NULL)",
          i));
    }
    ClaudeSettings settings;
    settings.cliPath = path_to_utf8(testing::fake_claude_path());
    ASSERT_TRUE(settings.save(store()));
    script(CLARIFY_SCRIPT);
    // Kept before register_save_as_study() puts the flow into the panel's seams.
    previous_ask_seams_ = ask::ask_panel_seams();
    register_save_as_study();
    previous_seams_ = set_save_as_study_seams({
        .run_dialog = [this](win::Dialog& dialog,
                             StudyDialog which) { return run_dialog(dialog, which); },
        .open_study_editor =
            [this](shell::MainWindow&, StudyDraft draft, std::string_view title) {
              seen.draft = std::move(draft);
              // The title arrives as a view, so it is copied to outlast the call.
              seen.editor_title = std::string(title);
            },
    });
  }
  // Undoes SetUp in reverse: the study and panel seams, then the base fixture with its windows,
  // then the factory and the presence that were set before it.
  void TearDown() override {
    // Lifts a refusal that a test may have left behind by ending early.
    refuse_worker_thread_for_tests(std::nullopt);
    set_save_as_study_seams(std::move(previous_seams_));
    ask::set_ask_panel_seams(std::move(previous_ask_seams_));
    ReaderWindowTest::TearDown();
    shell::set_panel_factory(std::move(previous_factory_));
    CLAUDE_CLI_PRESENCE.store(previous_presence_);
  }

  // ASSERT_TRUE returns from this helper alone: a failed statement marks the test as failed, but
  // the caller carries on.
  void exec(const std::string& sql) {
    auto done = store().write([&](Connection& c) { return c.run(sql); });
    ASSERT_TRUE(done) << done.error().format_message();
  }
  // Opening for output empties the file, so a new script replaces the old one whole.
  void script(const std::string& text) { std::ofstream(dir_ / "script", std::ios::binary) << text; }

  shell::MainWindow& open_window() {
    shell::MainWindow& window = open_ready_window();
    // ASSERT_TRUE can't be used in a function that returns a value, hence EXPECT_TRUE.
    EXPECT_TRUE(ask::ask_panel_of(window));
    return window;
  }

  // Returns to the flow what the dialog's modal run would have returned. The picker and the
  // questions are answered by messages with no loop at all; the progress dialog runs its real
  // loop, because it has to wait for the conversion.
  int run_dialog(win::Dialog& dialog, StudyDialog which) {
    switch (which) {
      case StudyDialog::Pick: {
        HWND list = GetDlgItem(dialog.hwnd, STUDY_PICK_LIST_ID);
        int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row) {
          wchar_t text[512] = {};
          ListView_GetItemText(list, row, 0, text, 512);
          seen.rows.push_back(utf8::from_wide(text));
          // The tick is a state image number kept from bit 12 up: 1 is unticked and 2 is ticked,
          // so 0x2000 >> 12 gives 2.
          seen.ticked.push_back((ListView_GetItemState(list, row, LVIS_STATEIMAGEMASK) >> 12) == 2);
        }
        if (untick_first) {
          // Continue with nothing ticked keeps the dialog open; then the second row goes.
          for (int row = 0; row < count; ++row)
            ListView_SetItemState(list, row, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK);
          SendMessageW(dialog.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          EXPECT_FALSE(dialog.done);
          ListView_SetItemState(list, 1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
        }
        return press(dialog, IDOK);
      }
      case StudyDialog::Progress: {
        // Read before run_modal(), since the dialog's window may be gone afterwards.
        for (HWND child = GetWindow(dialog.hwnd, GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT)) {
          wchar_t name[64] = {};
          GetClassNameW(child, name, 64);
          if (std::wstring(name) == L"Static") seen.progress_texts.push_back(text_of(child));
        }
        if (cancel_when_running) {
          // Cancel once the tool and the child it started both run.
          auto deadline = std::chrono::steady_clock::now() + 20s;
          // The deadline keeps a tool that never starts from hanging the test; the check after the
          // loop then reports it.
          while (testing::running_fake_claudes() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
          EXPECT_GE(testing::running_fake_claudes(), 2);
          // Posted and not sent, so that the command waits in the queue and is handled inside
          // run_modal(), as a real click would be.
          PostMessageW(dialog.hwnd, WM_COMMAND, IDCANCEL, 0);
        }
        return dialog.run_modal();
      }
      case StudyDialog::Clarification: {
        RECT client = win::get_client_rect(dialog.hwnd);
        seen.clarification_height = client.bottom;
        // 110 and 70 for each of the two questions make 250 before scaling to the dialog's
        // resolution.
        seen.expected_height = dialog.scale(110 + 70 * 2);
        // The answer fields are numbered from 200 in question order. The first already holds its
        // question's first option; the second has no options and starts empty.
        seen.first_answer = text_of(win::test::find_descendant(dialog.hwnd, 200));
        seen.second_answer = text_of(win::test::find_descendant(dialog.hwnd, 201));
        if (cancel_clarification) return press(dialog, IDCANCEL);
        // Just the second field is filled in; the first keeps "The Great", which must then reach
        // the draft as it stands.
        win::set_window_text(win::test::find_descendant(dialog.hwnd, 201), "To know the king");
        // Replaced before OK is pressed, because accepting the answers starts the next pass, which
        // has to find the new script.
        script(save_args() + READY_RESULT);
        return press(dialog, IDOK);
      }
    }
    return IDCANCEL;
  }
  // The button's command as the dialog would get it; the dialog's window goes with its result.
  static int press(win::Dialog& dialog, WORD id) {
    SendMessageW(dialog.hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    // Read before the window is destroyed. A dialog that the command didn't finish counts as
    // cancelled.
    int result = dialog.done ? dialog.result : IDCANCEL;
    DestroyWindow(dialog.hwnd);
    return result;
  }
  // A script line that has the fake tool write its arguments to a file, which saved_args() reads
  // back.
  std::string save_args() { return "save-args " + path_to_utf8(dir_ / "args") + "\n"; }
  std::vector<std::string> saved_args() {
    std::ifstream file(dir_ / "args", std::ios::binary);
    std::vector<std::string> args;
    // The arguments are parted by zero bytes, so one that holds spaces or line breaks comes back
    // whole. If the file doesn't exist, the list is empty.
    for (std::string arg; std::getline(file, arg, '\0');) args.push_back(arg);
    return args;
  }
  // The reader's chapter labels, then the reply's verse-key refs.
  std::string expected_passages(shell::MainWindow& window) {
    std::vector<std::string> labels;
    // Taken from the open reader rather than written out, so the test holds for whatever chapters
    // the window starts on.
    for (const ChapterRef& chapter : reader::reader_view_of(window)->current_passages()) {
      labels.push_back(format_passage_label(StudyRef{"", chapter.bookId, chapter.chapter, {}, {}}));
    }
    labels.push_back("John 3:16");
    labels.push_back("Matthew 2:1");
    return fmt::format("{}", fmt::join(labels, ", "));
  }

  Seen seen;
  // Switches for run_dialog(), to be set before the flow starts.
  bool cancel_when_running = false, untick_first = false, cancel_clarification = false;
  testing::ScopedEnv env_;
  testing::TempDir dir_{"corvanel-save-study"};

 private:
  std::uint8_t previous_presence_ = 0;
  shell::PanelFactory previous_factory_;
  SaveAsStudySeams previous_seams_;
  ask::AskPanelSeams previous_ask_seams_;
};

TEST_F(SaveAsStudyTest, ClarifiedConversionOpensTheEditorOnTheStudy) {
  shell::MainWindow& window = open_window();
  // With no chapter open, the passages check below would cover the reply's refs alone.
  ASSERT_FALSE(reader::reader_view_of(window)->current_passages().empty());
  // As the transcript's button does: through the panel's seam, run from the UI queue.
  ask::ask_panel_seams().save_as_study(window, "e2");
  // Runs the whole flow, its dialogs included, before it returns, so everything has been recorded
  // by the next line.
  shell::drain_ui_tasks();

  ASSERT_EQ(seen.rows.size(), 5u);
  EXPECT_EQ(seen.rows[0], "1. Question 0 line two");
  EXPECT_EQ(seen.rows[4], "5. Question 4 line two");
  // Asked for e2, the picker ticks the third row and no other.
  EXPECT_EQ(seen.ticked, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(seen.progress_texts, (std::vector<std::string>{"Rewriting as a standalone Study\u2026",
                                                           "Sending your answers\u2026"}));
  EXPECT_EQ(seen.clarification_height, seen.expected_height);
  EXPECT_EQ(seen.first_answer, "The Great");
  EXPECT_EQ(seen.second_answer, "");

  // If the flow stopped early, its last message box says why.
  ASSERT_TRUE(seen.draft) << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(seen.editor_title, "Save Study");
  EXPECT_EQ(seen.draft->title, "Herod the Great");
  EXPECT_EQ(seen.draft->question, "Who was Herod?");
  EXPECT_EQ(seen.draft->answer, "A **king**.");
  EXPECT_EQ(seen.draft->notes, "");
  EXPECT_EQ(seen.draft->tags, "herod, kings");
  EXPECT_EQ(seen.draft->passages, expected_passages(window));
  EXPECT_EQ(seen.draft->sourceSessionId, "s1");
  EXPECT_FALSE(seen.draft->studyId);
  EXPECT_EQ(seen.draft->chosenIds, (std::vector<std::string>{"e2"}));
  EXPECT_EQ(seen.draft->answers, (std::map<std::string, std::string>{{"who", "The Great"},
                                                                     {"why", "To know the king"}}));
  // The answers went to the same Claude Code session.
  std::vector<std::string> args = saved_args();
  auto resume = std::find(args.begin(), args.end(), "--resume");
  ASSERT_NE(resume, args.end());
  EXPECT_EQ(*(resume + 1), "conv-1");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SaveAsStudyTest, CancelInTheProgressDialogEndsTheToolsTreeAndShowsNothing) {
  // The script gives a session but no result, starts a child and then hangs, so the conversion
  // can't finish by itself and Cancel has to end it.
  script(
      "out {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"c\"}\ngrandchild "
      "60000\nhang");
  cancel_when_running = true;
  shell::MainWindow& window = open_window();
  save_as_study(window, "e4");
  // Counts the child as well as the tool, so ending the tool alone would not be enough.
  EXPECT_EQ(testing::fake_claudes_after(10s), 0);
  EXPECT_FALSE(seen.draft);
  EXPECT_EQ(seen.progress_texts.size(), 1u);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

TEST_F(SaveAsStudyTest, AssistantNotSetUpShowsTheSetupText) {
  CLAUDE_CLI_PRESENCE.store(CLAUDE_PRESENCE_MISSING);
  shell::MainWindow& window = open_window();
  save_as_study(window, std::nullopt);
  // With no exchange named, the last one is ticked. The picker also shows that the missing setup
  // is reported after the choice, not before it.
  ASSERT_EQ(seen.ticked, (std::vector<bool>{false, false, false, false, true}));
  // Asks the same readiness check for its text, so the test doesn't fix the wording.
  std::optional<std::string> setup =
      ask_setup_error(ClaudeSettings::load(store()).readiness(fixture.app->data_folder()));
  ASSERT_TRUE(setup);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "The answer could not be converted into a Study:\n" + *setup);
  EXPECT_FALSE(seen.draft);
}

TEST_F(SaveAsStudyTest, WithoutAConversationAskFirst) {
  shell::MainWindow& window = open_window();
  // The stored session s1 remains, but the panel no longer shows it, so there is nothing to
  // convert.
  ask::ask_panel_of(window)->state()->new_conversation();
  save_as_study(window, std::nullopt);
  EXPECT_EQ(boxes,
            (std::vector<std::string>{"Ask a question first; then save an answer as a Study."}));
  // The flow stops before the picker opens.
  EXPECT_TRUE(seen.rows.empty());
}

TEST_F(SaveAsStudyTest, PickNeedsATickAndCancelledQuestionsEndTheFlowWithoutAnotherPass) {
  untick_first = true;
  cancel_clarification = true;
  shell::MainWindow& window = open_window();
  save_as_study(window, "e0");
  // The one box comes from pressing Continue with nothing ticked; cancelling the questions adds
  // none.
  EXPECT_EQ(boxes, (std::vector<std::string>{"Tick at least one question."}));
  EXPECT_EQ(seen.first_answer, "The Great");
  EXPECT_EQ(seen.progress_texts.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "args"));
  EXPECT_FALSE(seen.draft);
}

TEST_F(SaveAsStudyTest, ThreadThatCannotStartIsReportedByTheProgressDialog) {
  refuse_worker_thread_for_tests("study-conversion");
  shell::MainWindow& window = open_window();
  save_as_study(window, "e0");
  // Lifted before the checks, so that a failing ASSERT can't carry the refusal further.
  refuse_worker_thread_for_tests(std::nullopt);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("The answer could not be converted into a Study:\n"))
      << boxes[0];
  // Longer than the fixed opening means that a reason follows it, whose wording is left open.
  EXPECT_GT(boxes[0].size(),
            std::string_view("The answer could not be converted into a Study:\n").size());
  EXPECT_FALSE(seen.draft);
}

class SaveAsStudyOverOpenRouter : public SaveAsStudyTest {};

TEST_F(SaveAsStudyOverOpenRouter, SameFlowOverTheLocalServer) {
  auto base = testing::http_test_server_base();
  if (!base) GTEST_SKIP() << "no local HTTP server: run through ctest";
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  settings.openRouterModel = "test/model";
  // Overwrites the settings that SetUp saved for the fake tool, before the window opens.
  ASSERT_TRUE(settings.save(store()));
  env_.set("CORVANEL_OPENROUTER_KEY", "sk-local");
  shell::MainWindow& window = open_window();
  AskState& state = *ask::ask_panel_of(window)->state();
  // The open panel's state is pointed at the local server before the flow starts, so that the
  // conversion's requests go there.
  state.openrouter_api_base = *base + "/study/";
  state.http_client = std::make_shared<WinHttpClient>();

  save_as_study(window, "e1");
  ASSERT_TRUE(seen.draft) << (boxes.empty() ? "" : boxes.back());
  EXPECT_EQ(seen.first_answer, "The Great");
  // System, transcript, first reply and answers: the whole conversation went the second time.
  EXPECT_EQ(seen.draft->title, "Herod (4 messages)");
  // The server's reply carries the same two verses, so the expected list is shared with the other
  // route.
  EXPECT_EQ(seen.draft->passages, expected_passages(window));
  EXPECT_EQ(seen.draft->tags, "herod");
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace corvanel::studies
