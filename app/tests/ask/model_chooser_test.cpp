// The model chooser over a cached list of 340 models, driven through its window messages without
// its modal loop; and a failed download with Try Again, through a fake HTTP client.
#include "ask/model_chooser.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/fake_http_client.h"
#include "ai/worker_thread.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "shell/ui_queue.h"
#include "util/utf8.h"

namespace corvanel::ask {
namespace {

// Until the model-list download has ended, or 5 s.
void wait_for_download() {
  // Polls, because the download runs on its own thread. A timeout is not reported here: the wait
  // just ends, and the caller's next expectation fails instead of the test hanging.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (model_list_loading() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

using namespace std::chrono_literals;
using corvanel::testing::FakeHttpClient;

// 340 models, 12 of them GPT ones, with the price and context cases at fixed places.
std::vector<OpenRouterModel> cached_list() {
  std::vector<OpenRouterModel> models;
  for (int i = 0; i < 340; ++i) {
    OpenRouterModel m;
    // Multiples of 28 from 0 to 308 make the 12 GPT entries. Without the second condition 336,
    // also below 340, would be a thirteenth and break the "12 of 340" count.
    bool gpt = i % 28 == 0 && i < 12 * 28;
    m.id = gpt ? "openai/gpt-" + std::to_string(i) : "vendor/model-" + std::to_string(i);
    m.name = gpt ? "OpenAI: GPT " + std::to_string(i) : "Vendor Model " + std::to_string(i);
    m.promptPrice = 1.5;
    m.completionPrice = 3.0;
    m.contextLength = 128000;
    models.push_back(std::move(m));
  }
  // These places are fixed for the cell test, which finds models[n] in row n + 1 because the
  // automatic row comes first.
  models[1].promptPrice = -1;  // Variable pricing
  models[2].promptPrice = 0;   // Free
  models[2].completionPrice = 0;
  models[2].contextLength = 131072;   // 131K context
  models[3].completionPrice.reset();  // no price shown
  return models;
}

// Holds one open chooser at a time and puts back the process-wide state it sets: the cached list,
// the stored error, the HTTP client and the message box sink. Tests send the dialog its messages
// directly, so each effect can be checked as soon as the call returns.
class ModelChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::set_ui_thread();
    replace_cached_openrouter_models(cached_list());
    replace_model_list_error(std::nullopt);
    // Boxes are recorded and answered with OK, so a hint cannot stop the test waiting for a click.
    previous_boxes_ = win::set_message_box_sink([this](const win::MessageBoxRequest& request) {
      boxes.push_back(request.text);
      return IDOK;
    });
  }
  void TearDown() override {
    if (chooser.dialog && chooser.dialog->hwnd) DestroyWindow(chooser.dialog->hwnd);
    // The download has to end before the cache is cleared below; one finishing later could fill it
    // again for the next test.
    wait_for_download();
    shell::drain_ui_tasks();
    set_model_http_client_for_tests(nullptr);
    replace_cached_openrouter_models(std::nullopt);
    replace_model_list_error(std::nullopt);
    win::set_message_box_sink(std::move(previous_boxes_));
  }

  // Overwrites the chooser of an earlier call, and TearDown closes only the last one, so a test
  // that opens twice destroys the first window itself.
  void open(const std::string& current, std::vector<std::string> saved = {}) {
    chooser = open_model_chooser(nullptr, current, saved);
    ASSERT_TRUE(chooser.dialog->hwnd);
  }
  HWND list() const { return chooser.state->list; }
  // Starting from -1 makes the search include row 0. The result is also -1 when no row is
  // selected.
  int selected() const {
    return static_cast<int>(
        SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  int row_count() const { return static_cast<int>(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0)); }
  // Through the control, so the virtual list's cell callback is what answers.
  std::string cell(int row, int column) const {
    // Zero-filled, so a cell for which nothing is written reads as an empty string.
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 256;
    SendMessageW(list(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return utf8::from_wide(buffer);
  }
  std::string status() const { return win::get_window_text(chooser.state->status); }
  // Callers read the rows and status right after this without pumping messages, so the filter has
  // to run inside the call.
  void type(std::string_view text) { win::set_window_text(chooser.state->search, text); }
  void send_command(int id, int code) {
    SendMessageW(chooser.dialog->hwnd, WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(GetDlgItem(chooser.dialog->hwnd, id)));
  }
  // Builds the notification the list would send its parent. The row is the selected one, so a test
  // selects a row first; 101 is the list's control ID.
  void double_click() {
    NMITEMACTIVATE note{};
    note.hdr.hwndFrom = list();
    note.hdr.idFrom = 101;
    note.hdr.code = NM_DBLCLK;
    note.iItem = selected();
    SendMessageW(chooser.dialog->hwnd, WM_NOTIFY, 101, reinterpret_cast<LPARAM>(&note));
  }
  // Reads the button's own style bit. IsWindowVisible would also depend on whether the dialog
  // around it is shown.
  bool try_again_shown() const {
    return (GetWindowLongPtrW(chooser.state->try_again, GWL_STYLE) & WS_VISIBLE) != 0;
  }

  ModelChooser chooser;
  std::vector<std::string> boxes;
  win::MessageBoxSink previous_boxes_;
};

TEST_F(ModelChooserTest, OpensFilledWithTheConfiguredModelOrTheAutomaticRowSelected) {
  open("vendor/model-200");
  EXPECT_TRUE(*chooser.loaded);
  EXPECT_EQ(row_count(), 341);
  EXPECT_EQ(selected(), 201);  // after the automatic row
  EXPECT_EQ(cell(201, 1), "vendor/model-200");
  // The rows in full view run from top to top + page - 1, so row 201 must fall in that range
  // without the user scrolling.
  auto top = SendMessageW(list(), LVM_GETTOPINDEX, 0, 0);
  auto page = SendMessageW(list(), LVM_GETCOUNTPERPAGE, 0, 0);
  EXPECT_TRUE(top <= 201 && 201 < top + page) << "scrolled into view: " << top << " " << page;
  EXPECT_EQ(status(), "340 of 340 models");
  DestroyWindow(chooser.dialog->hwnd);

  open("auto");
  EXPECT_EQ(selected(), 0);
  EXPECT_EQ(cell(0, 1), "auto");
  // Only the start is compared, since the name after the dot depends on the automatic choice.
  EXPECT_EQ(cell(0, 0).rfind("Auto \u00B7 ", 0), 0u);
}

TEST_F(ModelChooserTest, SearchFiltersKeepsTheAutomaticRowForAuAndTheSelectedRow) {
  open("openai/gpt-28");
  type("GPT");
  EXPECT_EQ(status(), "12 of 340 models");
  ASSERT_EQ(row_count(), 12);
  EXPECT_EQ(cell(0, 1), "openai/gpt-0");  // no automatic row
  // Model 28 sits in row 29 of the full list and is the second of the 12 matches, row 1 here: the
  // selection follows the model, not the row number.
  EXPECT_EQ(selected(), 1);               // openai/gpt-28 still selected

  type("au");
  EXPECT_EQ(cell(0, 1), "auto");
  // The automatic row matches "au" but is not counted; no ID or name in the cached list contains
  // those letters.
  EXPECT_EQ(status(), "0 of 340 models");
  type("");
  EXPECT_EQ(row_count(), 341);
}

TEST_F(ModelChooserTest, CellsShowPricesContextsAndStarsForSavedModels) {
  open("auto", {"vendor/model-4", "vendor/not-listed"});
  EXPECT_EQ(cell(2, 2), "Variable pricing");
  EXPECT_EQ(cell(3, 2), "Free");
  EXPECT_EQ(cell(3, 3), "131K context");
  // models[3] still has a prompt price, but with the completion price missing the whole cell stays
  // empty.
  EXPECT_EQ(cell(4, 2), "");
  EXPECT_EQ(cell(5, 2), "$1.50 in / $3.00 out per M tokens");
  EXPECT_EQ(cell(5, 3), "128K context");
  EXPECT_EQ(cell(5, 0), "\u2605 Vendor Model 4");
  EXPECT_EQ(cell(6, 0), "Vendor Model 5");
}

TEST_F(ModelChooserTest, DoubleClickReturnsTheRowsIdAndUseModelWithoutARowShowsTheHint) {
  open("none/configured");
  // A configured ID that is not in the list selects nothing, not even the automatic row.
  EXPECT_EQ(selected(), -1);
  send_command(IDOK, BN_CLICKED);
  EXPECT_FALSE(chooser.dialog->done);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Select a model in the list (or type its ID in Settings \u25B8 Assistant).");

  // The dialog stayed open after the hint, so the same window can still be used to choose.
  win::list_view_select_row(list(), 0);
  double_click();
  EXPECT_TRUE(chooser.dialog->done);
  EXPECT_EQ(chosen_model(chooser, chooser.dialog->result), "auto");
  DestroyWindow(chooser.dialog->hwnd);

  open("auto");
  // Row 7 is models[6], one less for the automatic row. The row stays selected for the last check,
  // where cancelling must still give no model.
  win::list_view_select_row(list(), 7);
  send_command(IDOK, BN_CLICKED);
  EXPECT_EQ(chosen_model(chooser, chooser.dialog->result), "vendor/model-6");
  EXPECT_EQ(chosen_model(chooser, IDCANCEL), std::nullopt);
}

TEST_F(ModelChooserTest, AFailedLoadShowsTryAgainWhichReloads) {
  // With no cached list, opening the dialog has to download one, and this client fails the
  // request.
  replace_cached_openrouter_models(std::nullopt);
  auto offline = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{FakeHttpClient::Fail{"offline"}});
  set_model_http_client_for_tests(offline);
  open("auto");  // starts the download, which fails
  wait_for_download();
  // No message loop runs here to deliver the dialog's timer, so the tick that picks up the
  // finished download is sent by hand.
  SendMessageW(chooser.dialog->hwnd, WM_TIMER, 1, 0);
  EXPECT_EQ(status(),
            "Couldn't load the model list: Couldn't reach OpenRouter. Check your internet "
            "connection. (offline)");
  EXPECT_TRUE(try_again_shown());
  // Until a list is loaded not even the automatic row is offered.
  EXPECT_EQ(row_count(), 0);
  EXPECT_FALSE(*chooser.loaded);

  // A new client, so its count covers only the request made by Try Again.
  auto http = std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{
               FakeHttpClient::Chunk{R"({"data":[{"id":"new/model","name":"New"}]})"}});
  set_model_http_client_for_tests(http);
  send_command(102, BN_CLICKED);
  // The click itself must set this text. Even if the download has already ended, its result is
  // shown only at the next timer tick.
  EXPECT_EQ(status(), "Loading models\u2026");
  EXPECT_FALSE(try_again_shown());
  wait_for_download();
  SendMessageW(chooser.dialog->hwnd, WM_TIMER, 1, 0);
  EXPECT_TRUE(*chooser.loaded);
  EXPECT_EQ(http->count(), 1u);
  ASSERT_EQ(row_count(), 2);
  EXPECT_EQ(cell(1, 1), "new/model");
  EXPECT_EQ(status(), "1 of 1 models");
  EXPECT_EQ(model_list_error(), std::nullopt);
}

TEST_F(ModelChooserTest, ADownloadThreadThatCannotStartLeavesTheNextLoadFree) {
  replace_cached_openrouter_models(std::nullopt);
  set_model_http_client_for_tests(std::make_shared<FakeHttpClient>(
      200, std::vector<FakeHttpClient::Step>{FakeHttpClient::Chunk{R"({"data":[]})"}}));
  // Makes the next start of the thread with this name fail. The refusal is lifted before the
  // second load, which must then run normally.
  refuse_worker_thread_for_tests("model-list");
  start_model_list_load(false);
  refuse_worker_thread_for_tests(std::nullopt);
  EXPECT_FALSE(model_list_loading());
  start_model_list_load(false);
  wait_for_download();
  // An empty list, not a missing one, proves that the second load really ran; had the failed start
  // left the loading state set, that load could have been turned away.
  EXPECT_EQ(cached_openrouter_models(), std::vector<OpenRouterModel>{});
}

}  // namespace
}  // namespace corvanel::ask
