// The first-run welcome against the local server: the starter Bibles download and install while
// the dialog shows their status, the WEB edition can be switched, and any close ends onboarding.
#include "settings/welcome_dialog.h"

#include <gtest/gtest.h>

#include "scripture/scripture.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"
#include "settings_test_support.h"

namespace corvanel::settings {
namespace {

using testing::list_cell;
using testing::list_rows;
using testing::when;
using win::test::find_dialog;

// Drives the first-run welcome through its real dialog while downloads come from the local test
// server. A test fills the catalog with serve(), registers a when() waiter and only then calls
// run(), which returns once the dialog has closed. That order matters, because the waiter's timer
// is served by the dialog's own message loop. Waiters steer the dialog with posted messages, and
// the stored settings and jobs are checked after run(). The Ask AI setup is replaced by a counter,
// so no second dialog opens.
class WelcomeFlowTest : public corvanel::testing::HttpServerTest {
 protected:
  void SetUp() override {
    HttpServerTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here.
    // fixture_ then stays null, which TearDown relies on.
    if (IsSkipped()) return;
    fixture_ = std::make_unique<testing::DownloadingApp>();
    catalog_.defaults = {"eng-web", "engwebp", "eng-kjv"};
    // The replacement captures this, so it must not outlive the test; the earlier seams are kept
    // for TearDown to put back.
    previous_ = set_welcome_seams({.run_ask_ai_setup =
                                       [this](HWND) {
                                         ++ask_setup_runs_;
                                         return 0;
                                       },
                                   .open_openrouter_key_settings = {}});
  }
  void TearDown() override {
    // After a skip previous_ was never filled, and restoring it would install empty seams.
    if (fixture_) set_welcome_seams(previous_);
    // Cancels the jobs still running and waits for their threads, up to 20 seconds.
    fixture_.reset();
  }
  void serve(std::string id, std::string abbrev, std::string title, std::string url) {
    catalog_.entries.push_back(
        testing::served_entry(std::move(id), std::move(abbrev), std::move(title), std::move(url)));
  }
  Store& store() { return *fixture_->app->store(); }
  bool onboarding_done() {
    auto done = load_bool_setting(store(), ONBOARDING_DONE_KEY);
    // The outer check covers a failed read and the inner optional a key that was never stored;
    // both count as not done.
    return done && *done == std::optional<bool>(true);
  }
  bool installed(std::string_view id) {
    auto found = version(store(), id);
    // True only when the lookup succeeded and also found a version.
    return found && found->has_value();
  }
  void run() { run_welcome_flow(*fixture_->app, nullptr, catalog_); }

  std::unique_ptr<testing::DownloadingApp> fixture_;
  Catalog catalog_;
  WelcomeSeams previous_;
  int ask_setup_runs_ = 0;
};

// Three Bibles are served but two rows are expected: the two WEB editions share one row, and the
// one with the Deuterocanon is the starting choice.
TEST_F(WelcomeFlowTest, RowsReachInstalledAndContinueIsEnabledThenOnboardingEnds) {
  serve("eng-web", "WEBC", "World English Bible Classic", testing::publish_bible(base_));
  serve("engwebp", "WEB", "World English Bible", testing::publish_bible(base_));
  serve("eng-kjv", "KJV", "King James Version + Apocrypha", testing::publish_bible(base_));

  std::vector<std::string> first_rows;
  std::string last_seen;
  when(
      [&] {
        HWND dialog = find_dialog();
        if (!dialog) return false;
        // Keeps the titles from the first poll that finds rows; while the list is still empty, the
        // next poll tries again.
        if (first_rows.empty()) {
          HWND list = GetDlgItem(dialog, WELCOME_LIST);
          for (int i = 0; i < list_rows(list); ++i) first_rows.push_back(list_cell(list, i, 0));
        }
        HWND list = GetDlgItem(dialog, WELCOME_LIST);
        // Refreshed on every poll, so after a timeout the failed comparison below shows how far
        // each row got.
        last_seen = std::to_string(list_rows(list)) + " " + list_cell(list, 0, 1) + " | " +
                    list_cell(list, 1, 1);
        // Column 1 holds the status. The button has to be enabled as well, since the click follows
        // at once.
        return list_rows(list) == 2 && list_cell(list, 0, 1) == "Installed ✓" &&
               list_cell(list, 1, 1) == "Installed ✓" && IsWindowEnabled(GetDlgItem(dialog, IDOK));
      },
      [] { PostMessageW(GetDlgItem(find_dialog(), IDOK), BM_CLICK, 0, 0); });
  run();

  EXPECT_EQ(first_rows, (std::vector<std::string>{"WEBC — World English Bible Classic",
                                                  "KJV — King James Version + Apocrypha"}));
  EXPECT_EQ(last_seen, "2 Installed ✓ | Installed ✓");
  EXPECT_TRUE(installed("eng-web"));
  EXPECT_TRUE(installed("eng-kjv"));
  EXPECT_TRUE(onboarding_done());
  EXPECT_EQ(read_default_version(store()), "eng-web");
  EXPECT_EQ(ask_setup_runs_, 1);
}

TEST_F(WelcomeFlowTest, UncheckingTheDeuterocanonCancelsThatDownloadAndMovesTheDefault) {
  // The slow address keeps the downloads running long enough to be cancelled, and to be found
  // still running after the dialog has closed.
  serve("eng-web", "WEBC", "World English Bible Classic", base_ + "/slow");
  serve("engwebp", "WEB", "World English Bible", base_ + "/slow");
  serve("eng-kjv", "KJV", "King James Version + Apocrypha", base_ + "/slow");

  std::string first_row_after;
  when(
      [&] {
        HWND dialog = find_dialog();
        if (!dialog) return false;
        auto job = fixture_->app->library()->find_job_for_entry("eng-web");
        // Waits for a running job, so that the click cancels a live download and not one yet to
        // start.
        return job && job->state == ImportJobState::Running;
      },
      [&] {
        // A click on the check box, as the user makes it.
        PostMessageW(GetDlgItem(find_dialog(), WELCOME_DC_CHECK), BM_CLICK, 0, 0);
        // The click is only posted, so its effect needs a second wait. Registering a waiter from
        // inside another is fine: check_waiter has already removed the outer one and runs a copy
        // of it.
        when(
            [&] {
              HWND list = GetDlgItem(find_dialog(), WELCOME_LIST);
              return list_rows(list) == 2 && list_cell(list, 0, 0) == "WEB — World English Bible";
            },
            [&] {
              first_row_after = list_cell(GetDlgItem(find_dialog(), WELCOME_LIST), 0, 0);
              // Continue in Background closes it while everything still downloads.
              PostMessageW(GetDlgItem(find_dialog(), IDCANCEL), BM_CLICK, 0, 0);
            });
      });
  run();

  EXPECT_EQ(first_row_after, "WEB — World English Bible");
  auto dropped = fixture_->app->library()->find_job_for_entry("eng-web");
  // The cancelled job may already be gone from the Library or still be listed as cancelled; either
  // will do.
  EXPECT_TRUE(!dropped || dropped->state == ImportJobState::Cancelled);
  auto chosen = fixture_->app->library()->find_job_for_entry("engwebp");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->state, ImportJobState::Running);
  // The default moves to the chosen edition even though its download has not finished.
  EXPECT_EQ(read_default_version(store()), "engwebp");
  auto stored = load_bool_setting(store(), WEB_WITH_DC_KEY);
  EXPECT_TRUE(stored && *stored == std::optional<bool>(false));
  EXPECT_TRUE(onboarding_done());
}

TEST_F(WelcomeFlowTest, ClosingBeforeAnythingIsInstalledStillEndsOnboarding) {
  // engwebp is left out of the catalog here, so the rows are eng-web and then eng-kjv, whose
  // status is read from row 1.
  serve("eng-web", "WEBC", "World English Bible Classic", base_ + "/status/404");
  serve("eng-kjv", "KJV", "King James Version + Apocrypha", base_ + "/status/404");

  std::string failed_status;
  // Starts as true, so the false expected below can only come from the dialog.
  bool continue_enabled = true;
  when(
      [&] {
        HWND dialog = find_dialog();
        if (!dialog) return false;
        failed_status = list_cell(GetDlgItem(dialog, WELCOME_LIST), 1, 1);
        // Read in the same poll as the status, so it tells the button's state at the moment the
        // failure shows.
        continue_enabled = IsWindowEnabled(GetDlgItem(dialog, IDOK));
        return failed_status.find("404") != std::string::npos;
      },
      [] { PostMessageW(find_dialog(), WM_CLOSE, 0, 0); });
  run();

  // A failed job shows its own text, without a percentage.
  EXPECT_EQ(failed_status.find('('), std::string::npos) << failed_status;
  EXPECT_FALSE(continue_enabled);
  EXPECT_TRUE(onboarding_done());
  EXPECT_FALSE(should_show_onboarding(store()));
  // The setup step follows even when the dialog is closed with nothing installed.
  EXPECT_EQ(ask_setup_runs_, 1);
}

// The flow stores the choice it starts with, but a stored value it cannot read stays as it was.
TEST_F(WelcomeFlowTest, AnUnreadableEditionChoiceStaysAsStoredAndShowsTicked) {
  // A JSON string where a boolean is expected: the text is stored, quotes included, but does not
  // read as true or false.
  const std::string unreadable = R"("both")";
  ASSERT_TRUE(save_setting(store(), WEB_WITH_DC_KEY, unreadable));
  bool ticked = false;
  // Nothing is served in this test, so the dialog being open is all there is to wait for.
  when([] { return find_dialog() != nullptr; },
       [&] {
         // Has to be read before the close is posted, while the check box still exists.
         ticked = IsDlgButtonChecked(find_dialog(), WELCOME_DC_CHECK) == BST_CHECKED;
         PostMessageW(find_dialog(), WM_CLOSE, 0, 0);
       });
  run();

  EXPECT_TRUE(ticked);
  auto stored = load_setting(store(), WEB_WITH_DC_KEY);
  ASSERT_TRUE(stored);
  // Compares the raw stored text, so rewriting the setting as true or false would fail here.
  EXPECT_EQ(*stored, unreadable);
  EXPECT_TRUE(onboarding_done());
}

}  // namespace
}  // namespace corvanel::settings
