// File > Back Up, Restore from Backup and Export as the window runs them: the dialogs, the worker,
// the boxes, and a highlight deleted after a backup that the restore brings back.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

#include "kit/dialog.h"
#include "kit/win.h"
#include "log_capture.h"
#include "scripture/annotations.h"
#include "scripture/highlight_rewrite.h"
#include "shell/app.h"
#include "shell/file_commands.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/ui_queue.h"
#include "shell_test_support.h"
#include "upkeep/staged_restore.h"
#include "util/platform.h"
#include "util/timestamp.h"
#include "util/utf8.h"

namespace corvanel::shell {
namespace {

namespace fs = std::filesystem;

// Keeps the arguments of each start instead of starting a process, and reports success so the
// restore carries on as if the new program were running. An empty list therefore means no restart
// was asked for.
class RecordingLauncher : public ProgramLauncher {
 public:
  Status start_again(std::span<const std::string> arguments) override {
    starts.emplace_back(arguments.begin(), arguments.end());
    return {};
  }
  std::vector<std::vector<std::string>> starts;
};

// Replaces the process-wide launcher, message boxes and file dialogs with recording ones, so a
// command runs through the real window without anything waiting for a user. Each setter hands back
// what it replaced, and TearDown puts that back. A test steers a command by setting dialog_answer
// and box_answer before sending it, then reads boxes, titles and the window's status.
class FileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ui_thread();
    set_app(fixture.app);
    previous_launcher_ = set_program_launcher(launcher);
    previous_boxes_ = win::set_message_box_sink([this](const win::MessageBoxRequest& request) {
      boxes.push_back(request);
      return box_answer;
    });
    // Serves both file dialogs. It notes the title, then copies dialog_answer into the caller's
    // buffer and returns true as if the user had chosen it. An empty path returns false, like a
    // cancelled dialog.
    auto answer = [this](OPENFILENAMEW& dialog) {
      titles.push_back(utf8::from_wide(dialog.lpstrTitle ? dialog.lpstrTitle : L""));
      if (dialog_answer.empty()) return false;
      std::wstring wide = dialog_answer.wstring();
      std::copy(wide.begin(), wide.end(), dialog.lpstrFile);
      dialog.lpstrFile[wide.size()] = 0;
      // A second zero ends the list form that a multiple-choice dialog returns, so a caller
      // reading a list finds exactly one path.
      dialog.lpstrFile[wide.size() + 1] = 0;
      return true;
    };
    previous_shell_ = win::set_shell_calls(win::ShellCalls{{}, answer, answer});
    // The window comes last, once the app and all the replacements are in place.
    window = MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
  }
  // The window goes first, while the app is still set and the recording boxes still catch what
  // closing may show. Pumping then takes out the messages it leaves behind, a quit message among
  // them, before the next test runs. Several tests destroy the window themselves, hence the
  // IsWindow check.
  void TearDown() override {
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    testing::pump_messages();
    // Drops a runner set by the test, whose lambda may refer to locals that are already gone.
    set_worker_runner({});
    win::set_shell_calls(std::move(previous_shell_));
    win::set_message_box_sink(std::move(previous_boxes_));
    set_program_launcher(std::move(previous_launcher_));
    set_ui_task_target(nullptr);
    set_app(nullptr);
  }

  // SendMessageW returns only after the handler has run, so the dialog title and the progress text
  // can be checked straight after a command. What a worker reports comes later and needs
  // pump_until.
  void command(int id) { SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }

  // Pumps the UI thread until the condition holds; false after ten seconds.
  static bool pump_until(const std::function<bool()>& done) {
    // A worker's outcome is delivered on this thread, so a plain sleep would wait for something
    // that can't arrive. The loop pumps, rests five milliseconds and looks again.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      testing::pump_messages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // A failed read also gives 0, so the backup test rests on seeing exactly 1 before the backup and
  // again after the restore.
  static std::size_t highlight_count(Store& store) {
    auto all = all_annotations(store, std::nullopt);
    return all ? static_cast<std::size_t>(std::count_if(all->begin(), all->end(), [](const auto& a) {
      return a.kind == AnnotationKind::Highlight;
    }))
               : 0;
  }

  // Declared before the window, so it is destroyed after it.
  testing::AppFixture fixture;
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<MainWindow> window;
  std::vector<win::MessageBoxRequest> boxes;
  std::vector<std::string> titles;
  // The path both file dialogs give back; empty means the user cancelled.
  fs::path dialog_answer;
  // The button every box answers with until the test changes it or sets a sink of its own.
  int box_answer = IDOK;

 private:
  std::shared_ptr<ProgramLauncher> previous_launcher_;
  win::MessageBoxSink previous_boxes_;
  win::ShellCalls previous_shell_;
};

TEST_F(FileCommandsTest, BackUpThenRestoreBringsBackADeletedHighlight) {
  Store& store = *fixture.app->store();
  std::string now = format_db_timestamp(now_unix_seconds());
  ASSERT_TRUE(store.write([&](Connection& writer) {
    // The range starts and ends at the same verse, so exactly one highlight is expected.
    return rewrite_highlights(writer, VerseRange{"JHN", 3, 16, 3, 16}, HighlightColor::Green, now);
  }));
  ASSERT_EQ(highlight_count(store), 1u);

  fs::path archive = fixture.dir.path() / "out" / "Backup.zip";
  dialog_answer = archive;
  command(cmd::BACK_UP);
  EXPECT_EQ(titles, std::vector<std::string>{"Back Up Library"});
  // Nothing has been pumped since the command, so the outcome can't have been shown yet, even if
  // the worker has already finished.
  EXPECT_EQ(window->status_text(), "Backing up\u2026");
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].text, "Backup saved to\n" + path_to_utf8(archive));
  // The mask keeps only the icon bits, so this check says nothing about the buttons.
  EXPECT_EQ(boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(boxes[0].owner, window->hwnd());
  EXPECT_EQ(window->status_text(), "");
  ASSERT_TRUE(fs::exists(archive));

  auto all = all_annotations(store, std::nullopt);
  ASSERT_TRUE(all);
  // The highlight goes from the live library only after the archive is written, so it can come
  // back from nowhere but the backup.
  ASSERT_TRUE(delete_highlight(store, all->front().id));
  ASSERT_EQ(highlight_count(store), 0u);

  boxes.clear();
  command(cmd::RESTORE);
  // A successful restore ends by closing the windows, not with a box, so the empty window list is
  // the sign to wait for.
  ASSERT_TRUE(pump_until([&] { return fixture.app->windows().empty(); }));
  ASSERT_EQ(boxes.size(), 1u);  // the question; success shows nothing, the program restarts
  EXPECT_EQ(boxes[0].text,
            "Restore this backup? It replaces your current library (the current one is kept in a "
            "library-before-restore folder). Corvanel will restart.");
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2));
  EXPECT_EQ(launcher->starts, (std::vector<std::vector<std::string>>{{"--apply-restore"}}));

  // What the restarted program does first: apply the staged restore, then open the library.
  window.reset();
  set_app(nullptr);
  // Fetched while the app still exists, because the next line releases it.
  DataFolder folder = fixture.app->data_folder();
  // Releases the app before its library is replaced, as the end of the old process would. The
  // store reference taken at the top must not be used from here on, which is why the count below
  // reads the reopened store.
  fixture.app.reset();
  StagedRestoreOutcome applied = apply_staged_restore(folder);
  ASSERT_EQ(applied.kind, StagedRestoreOutcome::Kind::Applied);
  auto reopened = Store::open(folder);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(highlight_count(**reopened), 1u);
}

TEST_F(FileCommandsTest, ARestoreWaitsForTheNextStartWhileADialogKeepsItsText) {
  fs::path archive = fixture.dir.path() / "out" / "Backup.zip";
  dialog_answer = archive;
  command(cmd::BACK_UP);
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  // A dialog over the window holding text the user typed, which keeps it.
  auto dialog = win::Dialog::create(window->hwnd(), "Typed", 300, 200, false);
  dialog->unsaved_input = [](win::Dialog&) { return std::optional<std::string>("Typed text."); };
  boxes.clear();
  // The count is taken after the push, so the first box (the restore question) sees 1 and gets OK,
  // and the second (the dialog's question about its text) sees 2 and gets Cancel. One fixed
  // box_answer could not give both.
  win::MessageBoxSink previous = win::set_message_box_sink([this](const win::MessageBoxRequest& r) {
    boxes.push_back(r);
    return boxes.size() == 1 ? IDOK : IDCANCEL;  // restore it; keep the text
  });
  command(cmd::RESTORE);
  const std::string waits = "The restore is ready; it is applied when Corvanel starts again.";
  bool told = pump_until([&] { return window->status_text() == waits; });
  // The fixture's sink returns before the assertions, any of which may leave the test early.
  win::set_message_box_sink(std::move(previous));
  ASSERT_TRUE(told);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "Typed text. Close it anyway?");
  // Still open, with its text: the refusal stopped the restart but not the restore, which stays
  // ready for the next start.
  EXPECT_FALSE(dialog->done);
  EXPECT_TRUE(launcher->starts.empty());
  EXPECT_EQ(fixture.app->windows().size(), 1u);
}

TEST_F(FileCommandsTest, ARestoreRefusedOrCancelledChangesNothing) {
  fs::path not_zip = fixture.dir.path() / "notes.zip";
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // command reads it.
  std::ofstream(not_zip) << "plain text";
  dialog_answer = not_zip;

  box_answer = IDCANCEL;
  command(cmd::RESTORE);
  testing::pump_messages();
  // Only the question was shown. The file is not a zip, yet no complaint follows, because Cancel
  // ends the command before its content matters.
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(launcher->starts.empty());

  boxes.clear();
  box_answer = IDOK;
  command(cmd::RESTORE);
  // The question is the first box and the refusal the second.
  ASSERT_TRUE(pump_until([&] { return boxes.size() == 2; }));
  EXPECT_EQ(boxes[1].text,
            "This backup can't be restored: This file isn't a Corvanel backup (not a zip file).");
  EXPECT_EQ(boxes[1].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(launcher->starts.empty());
  EXPECT_EQ(fixture.app->windows().size(), 1u);
  // A refused archive must leave nothing staged, or the next start would find a restore to apply.
  EXPECT_FALSE(fs::exists(fixture.dir.path() / "restore-pending"));

  // Nothing chosen: no question.
  boxes.clear();
  dialog_answer.clear();
  command(cmd::RESTORE);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FileCommandsTest, ExportWritesBothFilesIntoTheChosenFolder) {
  fs::path folder = fixture.dir.path() / "exported";
  // Only the folder part of the answer counts: the export uses its own two file names, and the
  // typed one must not appear.
  dialog_answer = folder / "whatever I typed.md";
  command(cmd::EXPORT);
  EXPECT_EQ(titles,
            std::vector<std::string>{"Choose where to export (a file name is not needed)"});
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  fs::path notes = folder / "Corvanel Notes.md", studies = folder / "Corvanel Studies.md";
  EXPECT_EQ(boxes[0].text, "Exported:\n" + path_to_utf8(notes) + "\n" + path_to_utf8(studies));
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_TRUE(fs::exists(studies));
  EXPECT_FALSE(fs::exists(folder / "whatever I typed.md"));
}

TEST_F(FileCommandsTest, FailuresAreReportedOnTheWindowThatStartedThem) {
  // A file where the folder should be.
  fs::path blocker = fixture.dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  // The path runs through a regular file, so the folder it needs can't be created and the write
  // has to fail.
  dialog_answer = blocker / "Backup.zip";
  command(cmd::BACK_UP);
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  EXPECT_TRUE(boxes[0].text.starts_with("The backup failed: ")) << boxes[0].text;
  EXPECT_EQ(boxes[0].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));

  boxes.clear();
  dialog_answer = blocker / "sub" / "x.md";
  command(cmd::EXPORT);
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  EXPECT_TRUE(boxes[0].text.starts_with("Export failed: ")) << boxes[0].text;
}

// No thread to be had: each command ends at once, its progress gone and its own box saying why,
// and nothing is left listed as running for the window's close to ask about, even while that
// box is up.
TEST_F(FileCommandsTest, AWorkerThatCannotStartLeavesNoProgressAndShowsItsFailure) {
  // The expected texts are built from this code's own message, because its wording depends on the
  // standard library.
  const std::error_code no_thread = std::make_error_code(std::errc::resource_unavailable_try_again);
  set_worker_runner(
      [&](std::string, std::function<void()>) { throw std::system_error(no_thread); });
  std::vector<std::optional<std::string>> close_questions;
  // Holds the fixture's sink, which goes back at the end. The new sink asks for the close question
  // from inside the box, since asking after the command returned would miss work that was taken
  // off the list too late.
  auto recording = win::set_message_box_sink([&](const win::MessageBoxRequest& request) {
    boxes.push_back(request);
    close_questions.push_back(unfinished_file_work_question());
    return IDOK;
  });
  fs::path archive = fixture.dir.path() / "Backup.zip";
  std::ofstream(archive) << "not read";
  struct Case {
    int command;
    fs::path answer;
    std::string text;
  };
  const Case cases[] = {
      {cmd::BACK_UP, archive, "The backup failed: " + no_thread.message()},
      {cmd::EXPORT, fixture.dir.path() / "exported" / "x.md",
       "Export failed: " + no_thread.message()},
      {cmd::RESTORE, archive, "This backup can't be restored: " + no_thread.message()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    boxes.clear();
    dialog_answer = c.answer;
    command(c.command);
    EXPECT_EQ(window->status_text(), "");
    ASSERT_FALSE(boxes.empty());
    // The last box is the one to check: a restore shows its question first and so has two boxes,
    // while the backup and the export have one.
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_EQ(boxes.back().flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes.back().owner, window->hwnd());
    EXPECT_EQ(close_questions.back(), std::nullopt);
  }
  win::set_message_box_sink(std::move(recording));
  EXPECT_EQ(unfinished_file_work_question(), std::nullopt);
  EXPECT_TRUE(launcher->starts.empty());
  // The backup was aimed at this same file, so its unchanged text shows that a command that never
  // got a worker left its destination alone.
  EXPECT_EQ(read_file(archive), "not read");
}

TEST_F(FileCommandsTest, ABackupWhoseWindowClosedIsWrittenWithoutABox) {
  std::function<void()> held;
  // Keeps the work instead of running it, which lets the test choose what happens between the
  // start of a backup and its end. Nothing is written until held is called.
  set_worker_runner([&](std::string name, std::function<void()> work) {
    EXPECT_EQ(name, "backup");
    held = std::move(work);
  });
  fs::path archive = fixture.dir.path() / "late.zip";
  dialog_answer = archive;
  command(cmd::BACK_UP);
  ASSERT_TRUE(held);
  DestroyWindow(window->hwnd());
  testing::pump_messages();
  // The work runs here on the test's own thread. Its outcome is then queued for the UI, and with
  // no window to wake, the queue has to be drained by hand.
  held();
  drain_ui_tasks();
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_TRUE(boxes.empty());
}

// With no window left to show it on, a failure still reaches the log: error_box is what logs.
TEST_F(FileCommandsTest, AFailureWhoseWindowClosedIsLoggedWithoutABox) {
  fs::path blocker = fixture.dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  struct Case {
    int command;
    fs::path answer;
    std::string text;
  };
  const Case cases[] = {
      {cmd::BACK_UP, blocker / "Backup.zip", "[ERROR] The backup failed: "},
      {cmd::EXPORT, blocker / "sub" / "x.md", "[ERROR] Export failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case closes its window and clears the pointer, so the second case needs a new one.
    if (!window) window = MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
    std::function<void()> held;
    set_worker_runner([&](std::string, std::function<void()> work) { held = std::move(work); });
    dialog_answer = c.answer;
    command(c.command);
    ASSERT_TRUE(held);
    DestroyWindow(window->hwnd());
    window.reset();
    testing::pump_messages();
    // Capturing starts only now, so lines logged while the window opened or closed can't satisfy
    // the check.
    corvanel::testing::LogCapture log;
    held();
    drain_ui_tasks();  // the wake-up had no window to go to
    EXPECT_TRUE(boxes.empty());
    auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(c.text) != std::string::npos;
    })) << ::testing::PrintToString(lines);
  }
}

// The window that started the work closed while another stays open: the outcome is told there,
// and that window's own progress line is left alone.
TEST_F(FileCommandsTest, AnOutcomeWhoseWindowClosedShowsOnAnotherOpenWindow) {
  fs::path blocker = fixture.dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  fs::path not_zip = fixture.dir.path() / "notes.zip";
  std::ofstream(not_zip) << "plain text";
  fs::path folder = fixture.dir.path() / "exported";
  struct Case {
    int command;
    fs::path answer;
    std::string text;
    UINT icon;
  };
  const Case cases[] = {
      {cmd::BACK_UP, fixture.dir.path() / "Backup.zip",
       "Backup saved to\n" + path_to_utf8(fixture.dir.path() / "Backup.zip"), MB_ICONINFORMATION},
      {cmd::BACK_UP, blocker / "Backup.zip", "The backup failed: ", MB_ICONERROR},
      {cmd::EXPORT, folder / "x.md",
       "Exported:\n" + path_to_utf8(folder / "Corvanel Notes.md") + "\n" +
           path_to_utf8(folder / "Corvanel Studies.md"),
       MB_ICONINFORMATION},
      {cmd::EXPORT, blocker / "sub" / "x.md", "Export failed: ", MB_ICONERROR},
      {cmd::RESTORE, not_zip, "This backup can't be restored: ", MB_ICONERROR},
  };
  // Created once and kept through all the cases, so there is an open window whenever the starting
  // one has gone.
  auto other = MainWindow::create(fixture.app);
  ASSERT_TRUE(other);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!window) window = MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
    std::function<void()> held;
    set_worker_runner([&](std::string, std::function<void()> work) { held = std::move(work); });
    dialog_answer = c.answer;
    command(c.command);
    ASSERT_TRUE(held);
    boxes.clear();  // the restore's question
    DestroyWindow(window->hwnd());
    window.reset();
    testing::pump_messages();
    // Gives the other window a progress line of its own, which must still be there after the
    // outcome is shown.
    other->set_progress("A.epub \u2014 Reading", true, 0.4, true);
    held();
    drain_ui_tasks();
    ASSERT_EQ(boxes.size(), 1u);
    // The success texts are given whole, but a failure ends with a reason that varies, so only its
    // beginning is compared.
    EXPECT_TRUE(boxes[0].text.starts_with(c.text)) << boxes[0].text;
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, c.icon);
    EXPECT_EQ(boxes[0].owner, other->hwnd());
    EXPECT_EQ(other->status_text(), "A.epub \u2014 Reading");
    // Cleared so that each case starts with no progress on this window.
    other->set_progress("", false, 0.0, false);
  }
  EXPECT_TRUE(launcher->starts.empty());
  DestroyWindow(other->hwnd());
}

TEST_F(FileCommandsTest, TheImportStatusComesBackWhenABackupEnds) {
  std::function<void()> held;
  set_worker_runner([&](std::string, std::function<void()> work) { held = std::move(work); });
  dialog_answer = fixture.dir.path() / "Backup.zip";
  // The Cancel button goes with the import's progress: it hides while the backup's text covers it
  // and returns with it.
  HWND cancel = GetDlgItem(window->hwnd(), ids::CANCEL);

  window->set_progress("A.epub \u2014 Reading", true, 0.4, true);
  command(cmd::BACK_UP);
  EXPECT_EQ(window->status_text(), "Backing up\u2026");
  EXPECT_FALSE(IsWindowVisible(cancel));
  held();
  ASSERT_TRUE(pump_until([&] { return !boxes.empty(); }));
  EXPECT_EQ(window->status_text(), "A.epub \u2014 Reading");
  EXPECT_TRUE(IsWindowVisible(cancel));

  // An import that begins during a backup shows until it ends, then the backup again.
  window->set_progress("", false, 0.0, false);
  command(cmd::BACK_UP);
  window->set_progress("B.epub \u2014 Queued", true, 0.0, true);
  EXPECT_EQ(window->status_text(), "B.epub \u2014 Queued");
  window->set_progress("", false, 0.0, false);
  EXPECT_EQ(window->status_text(), "Backing up\u2026");
  // The second command replaced the held work, so this call ends the second backup. The boxes were
  // not cleared, which is why two are expected.
  held();
  ASSERT_TRUE(pump_until([&] { return boxes.size() == 2; }));
  EXPECT_EQ(window->status_text(), "");
}

// Closing the last window ends the program: while a backup runs it asks first. No keeps the
// window; Yes closes it and the backup stops, leaving nothing at its destination.
TEST_F(FileCommandsTest, ClosingTheLastWindowDuringABackupAsksAndYesStopsIt) {
  std::function<void()> held;
  set_worker_runner([&](std::string, std::function<void()> work) { held = std::move(work); });
  fs::path out = fixture.dir.path() / "out";
  dialog_answer = out / "Backup.zip";
  command(cmd::BACK_UP);
  ASSERT_TRUE(held);

  auto other = MainWindow::create(fixture.app);
  ASSERT_TRUE(other);
  SendMessageW(other->hwnd(), WM_CLOSE, 0, 0);  // not the last window: the backup goes on
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(IsWindow(other->hwnd()));

  box_answer = IDNO;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  // Only the fixture's window asked. Closing the other one showed no box, because a window was
  // still left to carry the backup.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "A backup is still being written. Stop it and close?");
  EXPECT_EQ(boxes[0].flags & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  EXPECT_TRUE(IsWindow(window->hwnd()));

  box_answer = IDYES;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window->hwnd()));
  // The work gets a real thread because the wait below blocks this one until the stopped work has
  // ended. It starts only after Yes, so it finds the stop already asked for.
  std::thread worker(std::move(held));
  EXPECT_TRUE(wait_for_stopped_file_work(std::chrono::seconds(20)));
  worker.join();
  // is_empty throws for a missing folder, so this also shows that the folder was made and holds
  // neither the archive nor a partial file.
  EXPECT_TRUE(fs::is_empty(out));
  testing::pump_messages();
  // Both are questions, one answered No and one Yes; a stopped backup reports nothing.
  EXPECT_EQ(boxes.size(), 2u);  // and nothing more
}

TEST_F(FileCommandsTest, ClosingTheLastWindowDuringAnExportAsksItsOwnQuestion) {
  std::function<void()> held;
  set_worker_runner([&](std::string, std::function<void()> work) { held = std::move(work); });
  fs::path folder = fixture.dir.path() / "exported";
  dialog_answer = folder / "x.md";
  command(cmd::EXPORT);
  box_answer = IDNO;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "An export is still being written. Stop it and close?");
  EXPECT_TRUE(IsWindow(window->hwnd()));

  // The No above left the export listed and able to finish, so running it now writes the files and
  // queues the outcome box.
  held();  // finished: closing asks nothing now
  ASSERT_TRUE(pump_until([&] { return boxes.size() == 2; }));
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  // Still the question and the outcome: with the work done, closing added no third box.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_FALSE(IsWindow(window->hwnd()));
  EXPECT_TRUE(fs::exists(folder / "Corvanel Notes.md"));
}

// Yes stops the export too: its worker ends at once, writes no file and shows no box.
TEST_F(FileCommandsTest, ClosingTheLastWindowDuringAnExportStopsIt) {
  std::function<void()> held;
  set_worker_runner([&](std::string, std::function<void()> work) { held = std::move(work); });
  fs::path folder = fixture.dir.path() / "exported";
  dialog_answer = folder / "x.md";
  command(cmd::EXPORT);
  ASSERT_TRUE(held);

  box_answer = IDYES;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(IsWindow(window->hwnd()));
  // As with the backup, the work first runs after the stop was asked for, on a thread the wait can
  // watch.
  std::thread worker(std::move(held));
  EXPECT_TRUE(wait_for_stopped_file_work(std::chrono::seconds(20)));
  worker.join();
  // exists also gives false when the folder itself is missing, so this holds whether or not the
  // export got as far as creating it.
  EXPECT_FALSE(fs::exists(folder / "Corvanel Notes.md"));
  EXPECT_FALSE(fs::exists(folder / "Corvanel Studies.md"));
  testing::pump_messages();
  // The close question alone; the stopped export adds no box, even after its messages are pumped.
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace corvanel::shell
