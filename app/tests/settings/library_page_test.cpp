// The Library page on a real dialog (not run modally): the installed list's buttons, the EPUB
// import, the eBible list and the downloads' status, with the local server in place of the
// catalogue's hosts.
#include "settings/library_page.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/dialog.h"
#include "kit/kit_test_support.h"
#include "kit/win.h"
#include "scripture/scripture.h"
#include "scripture/start_version.h"
#include "settings/settings_dialog.h"
#include "settings_test_support.h"
#include "shell/entry.h"
#include "shell/main_window.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "util/platform.h"

namespace corvanel::settings {
namespace {

using testing::list_cell;
using testing::list_rows;

// Writes a small record straight into the store, so a test has an installed version without
// running a download or import. The ASSERT needs a void function and leaves just this helper:
// after a failed write the calling test goes on, with the failure reported.
void add_version(Store& store, std::string id, std::string title, std::string abbrev) {
  VersionRecord record;
  record.id = std::move(id);
  record.title = std::move(title);
  record.abbrev = std::move(abbrev);
  record.source = "ebible";
  record.parserVersion = 1;
  auto written = store.write([&](Connection& writer) { return upsert_version(writer, record); });
  ASSERT_TRUE(written) << written.error().format_message();
}

// Puts a LibraryPage on a dialog that no message loop drives, so commands and ticks reach the page
// as direct calls. Tests add versions and catalogue entries before open_page(), because that is
// where the page receives catalog_ and fills its lists. Message boxes end up in boxes_ and are
// answered with answer_.
class LibraryPageTest : public corvanel::testing::HttpServerTest {
 protected:
  void SetUp() override {
    HttpServerTest::SetUp();
    // A skip in the base class does not return from this method, so it has to be checked here.
    // fixture_ then stays null, which is how TearDown knows that nothing was set up.
    if (IsSkipped()) return;
    fixture_ = std::make_unique<testing::DownloadingApp>();
    // Fetching the eBible list fails by default. A test that wants a list has to supply one,
    // through the cache folder or through a fetcher of its own.
    catalog_.ebibleCatalogUrl = base_ + "/status/500";
    catalog_.ebibleEpubUrlPattern = base_ + "/files/{id}.epub";
    // A real message box would wait for a user and stop the test. The sink captures this, so
    // TearDown has to put the previous one back before the test object goes.
    previous_sink_ = win::set_message_box_sink([this](const win::MessageBoxRequest& request) {
      boxes_.push_back(request.text);
      return answer_;
    });
  }
  void TearDown() override {
    // With no fixture the sink was never swapped, and previous_sink_ is empty; restoring it would
    // replace the sink in force with nothing.
    if (!fixture_) return;
    win::set_message_box_sink(previous_sink_);
    // The page refers to the dialog and the app, so it goes first, then the window, then the
    // fixture with the store and the library.
    page_.reset();
    if (dialog_ && dialog_->hwnd) DestroyWindow(dialog_->hwnd);
    fixture_.reset();
  }

  // Does by hand what the settings frame does for a page in use: create the controls, place them,
  // build the page and fill it. The returned reference holds until TearDown resets page_.
  LibraryPage& open_page() {
    dialog_ = win::Dialog::create(nullptr, "Settings", 860, 680, true);
    auto controls = create_library_page_controls(*dialog_);
    // No frame lays the page out here, so the two lists get a size of their own.
    MoveWindow(controls.installed_list, 10, 10, 800, 200, FALSE);
    MoveWindow(controls.download_list, 10, 300, 800, 300, FALSE);
    page_ = std::make_unique<LibraryPage>(fixture_->app, *dialog_, controls, catalog_);
    page_->fill();
    return *page_;
  }
  // The abbreviation is "V" plus the id, so id "a" with title "Alpha" reads "Va — Alpha" in the
  // installed list. The call needs its namespace because this member hides the free function of
  // the same name.
  void add_version(const std::string& id, std::string title) {
    settings::add_version(store(), id, std::move(title), "V" + id);
  }
  // Goes to the page directly, not through the dialog's window procedure, and expects the page to
  // claim the command. Nothing toggles a check box on this way, so a test sets the box's state
  // before it clicks.
  void click(int id) { EXPECT_TRUE(page_->on_command(id, BN_CLICKED)); }
  // The dialog's tick until done() holds, messages pumped in between.
  bool tick_until(const std::function<bool()>& done) {
    // Each round ticks first and tests done() after it, so a condition that already holds still
    // costs one tick. The 30 seconds bound a load or job that never ends; false then lets the
    // caller report it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      page_->on_tick();
      if (done()) return true;
      // The null window takes messages for every window of this thread. Work posted to the UI
      // thread would otherwise wait for ever, as no other loop runs here.
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      Sleep(20);
    }
    return false;
  }
  // Reads one column from top to bottom, counted from 0. Column 0 is the title in both lists;
  // column 5 is the default mark in the installed list and the status in the download list.
  std::vector<std::string> column(HWND list, int col) {
    std::vector<std::string> cells;
    for (int i = 0; i < list_rows(list); ++i) cells.push_back(list_cell(list, i, col));
    return cells;
  }
  // Starting at -1 makes the search include row 0. The result is -1 when no row is selected.
  int selected(HWND list) {
    return static_cast<int>(
        SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  Store& store() { return *fixture_->app->store(); }

  // Held by pointer so that a skipped test can leave it null and a test can replace the app with
  // one that has its own fetcher.
  std::unique_ptr<testing::DownloadingApp> fixture_;
  Catalog catalog_;
  std::shared_ptr<win::Dialog> dialog_;
  std::unique_ptr<LibraryPage> page_;
  win::MessageBoxSink previous_sink_;
  std::vector<std::string> boxes_;
  // The button reported for the boxes that follow. A test sets IDCANCEL to refuse a question and
  // IDOK to accept it again.
  int answer_ = IDOK;
};

TEST_F(LibraryPageTest, SetAsDefaultMovesTheMarkAndRemoveDropsTheRowAndItsInstalledStatus) {
  add_version("a", "Alpha");
  add_version("b", "Beta");
  add_version("c", "Gamma");
  // The entry has the id of the installed Beta, which is what makes its status "Installed".
  // Removing Beta must therefore change this list as well.
  catalog_.entries.push_back(testing::served_entry("b", "VB", "Beta", base_ + "/files/b.epub"));
  ASSERT_TRUE(save_default_version(store(), "a"));
  LibraryPage& page = open_page();
  HWND installed = page.controls().installed_list;
  HWND downloads = page.controls().download_list;
  EXPECT_EQ(column(installed, 5), (std::vector<std::string>{"✓", "", ""}));
  EXPECT_EQ(column(downloads, 5), std::vector<std::string>{"Installed"});

  // Nothing selected: the buttons do nothing and say nothing.
  click(LIB_SET_DEFAULT);
  click(LIB_REMOVE);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(read_default_version(store()), "a");

  // Row 2 is Gamma. Changing the default rewrites the marks, and the selection has to survive
  // that: a lost selection would turn the next button click into a click on nothing.
  win::list_view_select_row(installed, 2);
  click(LIB_SET_DEFAULT);
  EXPECT_EQ(column(installed, 5), (std::vector<std::string>{"", "", "✓"}));
  EXPECT_EQ(selected(installed), 2);
  EXPECT_EQ(read_default_version(store()), "c");

  win::list_view_select_row(installed, 1);
  // A refused question must leave the three rows alone, although the box was shown.
  answer_ = IDCANCEL;
  click(LIB_REMOVE);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Remove Vb — Beta? Your highlights, notes, favorites and Studies are kept.");
  EXPECT_EQ(list_rows(installed), 3);

  answer_ = IDOK;
  // Beta is still selected after the refusal, so the second click asks about the same row without
  // a new selection.
  click(LIB_REMOVE);
  EXPECT_EQ(column(installed, 0), (std::vector<std::string>{"Va — Alpha", "Vc — Gamma"}));
  EXPECT_EQ(selected(installed), 1);  // the row that moved up into the index
  EXPECT_EQ(column(downloads, 5), std::vector<std::string>{""});
  // There are two layers to check: the outer value says that the read worked, the empty inner one
  // that no such version exists. Testing the inner one alone would not tell a failed read from a
  // removed version.
  auto gone = version(store(), "b");
  EXPECT_TRUE(gone && !gone->has_value());
}

TEST_F(LibraryPageTest, ImportReportWithoutAStoredReportSaysSo) {
  add_version("a", "Alpha");
  LibraryPage& page = open_page();
  win::list_view_select_row(page.controls().installed_list, 0);
  std::string shown;
  // The click below does not return until the report is closed, so the task that reads and closes
  // it has to be queued beforehand. It then runs inside the report's own message loop.
  win::test::post_task([&] {
    HWND report = win::test::find_dialog();
    // The report's dialog is the newest of its class; the page's own dialog is not modal.
    shown = win::get_window_text(GetDlgItem(report, 100));
    // Posted rather than sent, so the close is handled after this task has returned.
    PostMessageW(report, WM_CLOSE, 0, 0);
  });
  click(LIB_IMPORT_REPORT);
  EXPECT_EQ(shown, "Va — Alpha\r\n\r\nNo import report is stored for this version.");
}

TEST_F(LibraryPageTest, ImportEpubWithThreeFilesStartsThreeJobs) {
  // The files lie in the fixture's own folder, which goes with the fixture. That is why the test
  // waits for the jobs at its end.
  std::filesystem::path folder = fixture_->dir.path() / "picked";
  std::filesystem::create_directories(folder);
  for (const char* name : {"one.epub", "two.epub", "three.epub"}) {
    // The stream is a temporary and closes at the end of the statement, so each file is complete
    // before the import opens it. Binary mode matters: text mode would alter newline bytes inside
    // the EPUB's zip data.
    std::ofstream(folder / name, std::ios::binary)
        << fixtures::generic_bible_epub({{"GEN", 1, 2}}).build();
  }
  auto previous =
      win::set_shell_calls({.shell_execute = {},
                            .get_open_file_name =
                                [&](OPENFILENAMEW& dialog) {
                                  // This is the form in which the Windows file dialog returns
                                  // several files: the folder, then the bare names, each ended by
                                  // a null, and one more null after the last. Here that is folder,
                                  // "one.epub", "two.epub", "three.epub" and an empty string. A
                                  // single pick would come back as one full path instead.
                                  std::wstring chosen = folder.wstring();
                                  chosen += L'\0';
                                  chosen += L"one.epub";
                                  chosen += L'\0';
                                  chosen += L"two.epub";
                                  chosen += L'\0';
                                  chosen += L"three.epub";
                                  chosen += L'\0';
                                  chosen += L'\0';
                                  // Copied by iterators, because a copy that treats the text as a
                                  // C string would stop at the first null, right after the folder.
                                  std::copy(chosen.begin(), chosen.end(), dialog.lpstrFile);
                                  return true;
                                },
                            .get_save_file_name = {}});
  open_page();
  click(LIB_IMPORT_EPUB);
  // Put back right after the click, since the replacement refers to locals of this test.
  win::set_shell_calls(previous);
  // Counts the snapshots and not the running jobs, because a small import may have ended by now
  // and running_jobs() would then be shorter than three.
  EXPECT_EQ(fixture_->app->library()->job_snapshots().size(), 3u);
  EXPECT_TRUE(boxes_.empty());
  // The jobs end before the folder goes.
  EXPECT_TRUE(tick_until([&] { return fixture_->app->library()->running_jobs().empty(); }));
}

TEST_F(LibraryPageTest, AllOfEbibleWithAFreshListShowsItsLanguagesSorted) {
  // The list's URL answers with an error, so the rows expected below can come from nowhere but
  // this newly written file. Its lines are out of order on purpose: German stands first, and World
  // English Bible comes before King James Version.
  std::filesystem::create_directories(fixture_->dir.path() / "cache");
  std::ofstream(fixture_->dir.path() / "cache" / "translations.csv", std::ios::binary)
      << "translationId,title,languageCode,languageNameInEnglish,Redistributable\n"
         "deu1912,Lutherbibel,deu,German,True\n"
         "engwebp,World English Bible,eng,English,True\n"
         "fra,Louis Segond,fra,French,True\n"
         "engkjv,King James Version,eng,English,True\n";
  LibraryPage& page = open_page();
  // IsWindowVisible also looks at the parent windows, so on a hidden dialog the language box would
  // read as hidden whatever the page did. Showing it without activating leaves the user's focus
  // alone.
  ShowWindow(dialog_->hwnd, SW_SHOWNOACTIVATE);
  EXPECT_FALSE(IsWindowVisible(page.controls().language));
  HWND check = page.controls().all_ebible;
  // BM_SETCHECK changes the box without sending BN_CLICKED, so the state is set first and the
  // command follows.
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  click(LIB_ALL_EBIBLE);
  // The language box shows at once, before the list arrives.
  EXPECT_TRUE(IsWindowVisible(page.controls().language));
  EXPECT_TRUE(page.language_shown());
  EXPECT_TRUE(page.lists().catalog_loading);
  ASSERT_TRUE(tick_until([&] { return !page.lists().catalog_loading; }));

  // Four lines give three languages: English occurs twice and is listed once. The order follows
  // the English names, not the file.
  EXPECT_EQ(page.lists().catalog_languages,
            (std::vector<std::string>{"English (eng)", "French (fra)", "German (deu)"}));
  // Row 0 is English, so the downloads are narrowed to the two English titles, sorted by title.
  EXPECT_EQ(SendMessageW(page.controls().language, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(column(page.controls().download_list, 0),
            (std::vector<std::string>{"King James Version", "World English Bible"}));
  EXPECT_EQ(column(page.controls().download_list, 4), (std::vector<std::string>{"—", "—"}));

  // CB_SETCURSEL sends no notification either, so CBN_SELCHANGE is given to the page by hand. Row
  // 2 is German and leaves one title.
  SendMessageW(page.controls().language, CB_SETCURSEL, 2, 0);
  EXPECT_TRUE(page_->on_command(LIB_LANGUAGE, CBN_SELCHANGE));
  EXPECT_EQ(column(page.controls().download_list, 0), std::vector<std::string>{"Lutherbibel"});
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(LibraryPageTest, AFailingLoadSaysSoAndKeepsTheOffer) {
  // This entry is in the catalogue before the load starts. It must still be offered after the load
  // fails, instead of an empty list.
  catalog_.entries.push_back(testing::served_entry("x", "X", "Built in", base_ + "/files/x.epub"));
  LibraryPage& page = open_page();
  SendMessageW(page.controls().all_ebible, BM_SETCHECK, BST_CHECKED, 0);
  click(LIB_ALL_EBIBLE);
  ASSERT_TRUE(tick_until([&] { return !page.lists().catalog_loading; }));
  ASSERT_EQ(boxes_.size(), 1u);
  // Compares the fixed beginning and the status code, and leaves the wording between them to the
  // fetch error.
  EXPECT_TRUE(boxes_[0].starts_with("Could not load the eBible list: ")) << boxes_[0];
  EXPECT_NE(boxes_[0].find("500"), std::string::npos) << boxes_[0];
  EXPECT_FALSE(page.language_shown());
  EXPECT_FALSE(IsWindowVisible(page.controls().language));
  EXPECT_EQ(column(page.controls().download_list, 0), std::vector<std::string>{"Built in"});
}

TEST_F(LibraryPageTest, MoreThanTwoThousandMatchesShowTwoThousandRows) {
  // The limit applies to the rows of the list, not to the matches: shown_entries keeps the 2500,
  // of which 2000 become rows. Nothing is downloaded, so the placeholder address is never asked
  // for.
  for (int i = 0; i < 2500; ++i) {
    catalog_.entries.push_back(testing::served_entry("id" + std::to_string(i), "A", "T", "u"));
  }
  LibraryPage& page = open_page();
  EXPECT_EQ(list_rows(page.controls().download_list), 2000);
  EXPECT_EQ(page.lists().shown_entries.size(), 2500u);
}

TEST_F(LibraryPageTest, DownloadsShowTheirStatusAndCanBeCancelledAndRetried) {
  // One entry for each way a job can go: a Bible the server really serves, an address slow enough
  // to be cancelled in the middle, and one that answers 404.
  catalog_.entries = {
      testing::served_entry("good", "GOOD", "Good", testing::publish_bible(base_)),
      testing::served_entry("slow", "SLOW", "Slow", base_ + "/slow"),
      testing::served_entry("gone", "GONE", "Gone", base_ + "/status/404"),
  };
  LibraryPage& page = open_page();
  HWND list = page.controls().download_list;
  for (int row : {0, 1, 2}) {
    win::list_view_select_row(list, row);
    click(LIB_DOWNLOAD);
  }
  // The conditions have to hold at the same tick, which shows that the slow download holds up
  // neither of the others. On a timeout the three statuses are printed.
  ASSERT_TRUE(tick_until([&] {
    return list_cell(list, 0, 5) == "Installed" && list_rows(page.controls().installed_list) == 1 &&
           list_cell(list, 2, 5).starts_with("Failed — ") &&
           list_cell(list, 1, 5).starts_with("Downloading");
  })) << list_cell(list, 0, 5)
      << " | " << list_cell(list, 1, 5) << " | " << list_cell(list, 2, 5);
  EXPECT_TRUE(list_cell(list, 2, 5).ends_with(" (Download to retry)"));
  EXPECT_NE(list_cell(list, 1, 5).find("%)"), std::string::npos);
  // The installed list gained the download (at the tick after the Library's revision changed).
  EXPECT_EQ(column(page.controls().installed_list, 0), std::vector<std::string>{"GOOD — Good"});

  // The version is installed by now, so Download answers with a message instead of a job.
  win::list_view_select_row(list, 0);
  click(LIB_DOWNLOAD);
  EXPECT_EQ(boxes_, std::vector<std::string>{"GOOD is already installed or downloading."});

  win::list_view_select_row(list, 1);
  // Cancel is a request to a running job, so the row changes at a later tick and not on return
  // from the click.
  click(LIB_CANCEL);
  EXPECT_TRUE(tick_until([&] { return list_cell(list, 1, 5) == "Cancelled"; }));

  // Download on the failed row starts it again: a new job takes the failed one's place.
  Library& library = *fixture_->app->library();
  auto failed = library.find_job_for_entry("gone");
  ASSERT_TRUE(failed);
  win::list_view_select_row(list, 2);
  click(LIB_DOWNLOAD);
  auto retried = library.find_job_for_entry("gone");
  ASSERT_TRUE(retried);
  // The entry keeps its id and the row would read "Failed" either way, so a new job id is what
  // proves that the retry started something.
  EXPECT_NE(retried->id, failed->id);
  EXPECT_EQ(boxes_.size(), 1u);  // no "already installed or downloading" this time
  // The address answers 404 again. Comparing the job's id keeps the first job's old failure from
  // satisfying the wait before the second one has ended.
  EXPECT_TRUE(tick_until([&] {
    auto job = library.find_job_for_entry("gone");
    return job && job->id == retried->id && job->state == ImportJobState::Failed &&
           list_cell(list, 2, 5).starts_with("Failed — ");
  }));
}

// Answers the eBible list only once let go, and counts how often it was asked.
struct HeldListFetcher final : UrlFetcher {
  // Set before the load starts, because get() reads it on another thread without a lock.
  std::string list;
  std::atomic<int> calls{0};
  // get() waits for this alone and does not look at the cancel flag. A test has to set it before
  // the app goes, or the call never returns.
  std::atomic<bool> let_go{false};
  Result<std::string> get(const std::string&, const DownloadProgressCallback&,
                          const std::atomic<bool>&) override {
    // Counted before the wait, so the test can see a call that is still being held.
    ++calls;
    while (!let_go) Sleep(5);
    return list;
  }
  bool head_ok(const std::string&) override { return true; }
};

TEST_F(LibraryPageTest, CheckingAllOfEbibleAgainWhileTheListLoadsStartsNoSecondLoad) {
  auto fetcher = std::make_shared<HeldListFetcher>();
  fetcher->list =
      "translationId,title,languageCode,languageNameInEnglish,Redistributable\n"
      "engwebp,World English Bible,eng,English,True\n";
  // Replaces the app from SetUp, and has to come before open_page(), which hands the app to the
  // page. The new app is built before the old one is destroyed.
  fixture_ = std::make_unique<testing::DownloadingApp>(fetcher);
  catalog_.entries.push_back(testing::served_entry("x", "X", "Built in", base_ + "/files/x.epub"));
  LibraryPage& page = open_page();
  HWND check = page.controls().all_ebible;
  // Gives up after 200 waits of 5 ms, about one second. It neither ticks nor pumps messages, so
  // the page cannot take in a result meanwhile.
  auto wait_for_calls = [&](int count) {
    for (int i = 0; i < 200 && fetcher->calls < count; ++i) Sleep(5);
  };
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  click(LIB_ALL_EBIBLE);
  wait_for_calls(1);
  SendMessageW(check, BM_SETCHECK, BST_UNCHECKED, 0);
  click(LIB_ALL_EBIBLE);
  // Read while the box is unchecked and the load still runs: the built-in entries have to be back
  // at once, without waiting for the fetch.
  std::vector<std::string> unchecked_rows = column(page.controls().download_list, 0);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  click(LIB_ALL_EBIBLE);
  // A second load would be asking by now.
  wait_for_calls(2);
  // Taken before the fetcher is let go, so it counts the calls made while the first one was held.
  int calls = fetcher->calls;
  fetcher->let_go = true;

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(unchecked_rows, std::vector<std::string>{"Built in"});
  // No tick has run since the fetcher was let go, and the page takes a finished load in at a tick.
  EXPECT_TRUE(page.lists().catalog_loading);
  ASSERT_TRUE(tick_until([&] { return !page.lists().catalog_loading; }));
  // The box was left checked, so the first load's answer fills the list although the box was
  // cleared in between.
  EXPECT_EQ(column(page.controls().download_list, 0),
            std::vector<std::string>{"World English Bible"});
  EXPECT_EQ(fetcher->calls, 1);
}

}  // namespace
}  // namespace corvanel::settings

namespace corvanel::settings {
namespace {

// Pure arithmetic without a window, so the numbers do not depend on the machine's DPI.
TEST(LibraryPageLayout, ListsShareTheHeightAndRowsFollowThem) {
  // 96 DPI at the opening size: the Close row at 640, limit 620, both lists 205 high.
  LibraryPageBoxes at96 = library_page_layout(settings_geometry(860, 680, 96));
  // The heights add up downwards: 82 + 205 + 4 puts the buttons at 291, 291 + 26 + 12 the header
  // at 329, 381 + 205 + 6 the lower buttons at 592. Those end at 618, within the limit of 620.
  EXPECT_EQ(at96.installed_list, (SettingsBox{20, 82, 820, 205}));
  EXPECT_EQ(at96.buttons[0], (SettingsBox{20, 291, 110, 26}));
  EXPECT_EQ(at96.buttons[4], (SettingsBox{20 + 110 + 6 + 90 + 6 + 120 + 6 + 90 + 6, 291, 110, 26}));
  EXPECT_EQ(at96.download_header, (SettingsBox{20, 329, 200, 20}));
  EXPECT_EQ(at96.search, (SettingsBox{20, 351, 200, 24}));
  EXPECT_EQ(at96.all_ebible, (SettingsBox{386, 353, 140, 22}));
  // The 300 is the height with the list dropped down, as Windows counts it for a combo box; the
  // closed box is much lower.
  EXPECT_EQ(at96.language, (SettingsBox{530, 351, 110, 300}));
  EXPECT_EQ(at96.download_list, (SettingsBox{20, 381, 820, 205}));
  EXPECT_EQ(at96.download, (SettingsBox{20, 592, 110, 26}));
  EXPECT_EQ(at96.cancel, (SettingsBox{136, 592, 90, 26}));

  // Growing the dialog gives each list half of the extra height.
  LibraryPageBoxes taller = library_page_layout(settings_geometry(860, 780, 96));
  EXPECT_EQ(taller.installed_list.h, 255);
  EXPECT_EQ(taller.download_list.h, 255);

  // 144 DPI: every distance is one and a half times its 96-DPI value.
  LibraryPageBoxes at144 = library_page_layout(settings_geometry(1290, 1020, 144));
  EXPECT_EQ(at144.installed_list.x, 30);
  EXPECT_EQ(at144.buttons[0].w, 165);
  EXPECT_EQ(at144.buttons[1].x, 30 + 165 + 9);
}

// Runs the real page module inside the settings frame of a main window, so layout, visibility and
// messages between pages are tested too.
class LibraryPageInFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::set_ui_thread();
    shell::set_app(fixture.app);
    // The page registry outlives the test. The factory that was there before is kept and put back
    // in TearDown.
    previous_ = register_settings_page(SettingsPage::Library, make_library_page_module);
  }
  void TearDown() override {
    register_settings_page(SettingsPage::Library, previous_);
    set_settings_shown_hook({});
    // The window goes while the app is still set, and the messages its end leaves behind are
    // handled before the task target and the app are cleared.
    if (window_ && IsWindow(window_->hwnd())) DestroyWindow(window_->hwnd());
    shell::testing::pump_messages();
    shell::set_ui_task_target(nullptr);
    shell::set_app(nullptr);
  }
  shell::testing::AppFixture fixture;
  std::shared_ptr<shell::MainWindow> window_;
  SettingsPageFactory previous_;
};

TEST_F(LibraryPageInFrameTest, BibleLibraryOpensOnThePageWithBothListsFilled) {
  add_version(*fixture.app->store(), "eng-web", "World English Bible", "WEB");
  window_ = shell::MainWindow::create(fixture.app);
  ASSERT_TRUE(window_);
  std::string installed_row, language_shown, catalogue_rows;
  // Runs while the dialog is open, inside open_settings_dialog(). The texts are copied out here
  // because the controls are gone once that call returns.
  set_settings_shown_hook([&](win::Dialog& dialog, SettingsFrame&) {
    HWND installed = GetDlgItem(dialog.hwnd, LIB_INSTALLED_LIST);
    HWND downloads = GetDlgItem(dialog.hwnd, LIB_DOWNLOAD_LIST);
    installed_row = list_cell(installed, 0, 0) + "|" + list_cell(installed, 0, 3);
    language_shown = IsWindowVisible(GetDlgItem(dialog.hwnd, LIB_LANGUAGE)) ? "shown" : "hidden";
    catalogue_rows = std::to_string(list_rows(downloads));
    RECT list{};
    GetWindowRect(downloads, &list);
    EXPECT_TRUE(IsWindowVisible(downloads));
    // The same 205 as in the layout test, scaled by the dialog's DPI, so the frame has to have
    // used that layout.
    EXPECT_EQ(list.bottom - list.top, dialog.scale(205));
    dialog.end(IDOK);
  });
  open_settings_dialog(*window_, SettingsPage::Library);
  EXPECT_EQ(installed_row, "WEB — World English Bible|—");
  EXPECT_EQ(language_shown, "hidden");
  // Compared with the catalogue itself, so new built-in entries need no change here as long as
  // they stay within the list's 2000 rows.
  EXPECT_EQ(catalogue_rows, std::to_string(load_builtin_catalog().entries.size()));
}

// A version removed while the dialog is open leaves the General page's Default version list at
// once, whether the Library page removed it or the library's event tells of it.
TEST_F(LibraryPageInFrameTest, RemovedVersionsLeaveTheGeneralPagesDefaultVersionList) {
  for (std::string id : {"a", "b", "c"}) {
    add_version(*fixture.app->store(), id, "Title " + id, "V" + id);
  }
  window_ = shell::MainWindow::create(fixture.app);
  ASSERT_TRUE(window_);
  // Connects the library's events to the windows. Without it the removal of "c" below would not
  // reach the dialog.
  fixture.app->library()->set_listener(&shell::app_library_listener);
  auto previous_boxes =
      win::set_message_box_sink([](const win::MessageBoxRequest&) { return IDOK; });
  std::vector<std::string> at_open, after_remove, after_event;
  set_settings_shown_hook([&](win::Dialog& dialog, SettingsFrame&) {
    // This list belongs to the General page. Its control still exists after the switch to the
    // Library page, so it can be read while hidden.
    HWND versions = GetDlgItem(dialog.hwnd, 111);
    at_open = win::test::combo_rows(versions);
    switch_settings_page(SettingsPage::Library);
    HWND remove = GetDlgItem(dialog.hwnd, LIB_REMOVE);
    win::list_view_select_row(GetDlgItem(dialog.hwnd, LIB_INSTALLED_LIST), 1);
    // Sent, not posted: the removal and the update of the other page are done when the call
    // returns, and the list is read without a tick.
    SendMessageW(dialog.hwnd, WM_COMMAND, MAKEWPARAM(LIB_REMOVE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(remove));
    after_remove = win::test::combo_rows(versions);
    // Removed elsewhere: only the library's event reaches the dialog before its next tick.
    EXPECT_TRUE(fixture.app->library()->remove_version("c"));
    // The event waits as a task for the UI thread. No message loop turns inside the hook, so the
    // task is run by hand.
    shell::drain_ui_tasks();
    after_event = win::test::combo_rows(versions);
    dialog.end(IDOK);
  });
  open_settings_dialog(*window_, SettingsPage::General);
  fixture.app->library()->set_listener(nullptr);
  win::set_message_box_sink(std::move(previous_boxes));
  EXPECT_EQ(at_open, (std::vector<std::string>{"(automatic)", "Va — Title a", "Vb — Title b",
                                               "Vc — Title c"}));
  EXPECT_EQ(after_remove,
            (std::vector<std::string>{"(automatic)", "Va — Title a", "Vc — Title c"}));
  EXPECT_EQ(after_event, (std::vector<std::string>{"(automatic)", "Va — Title a"}));
}

}  // namespace
}  // namespace corvanel::settings
