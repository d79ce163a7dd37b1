/*
 * Runs the self-test behind a modal dialog without blocking its window. Run hands copies of
 * everything needed to a worker thread, which leaves its rows in a mutex-guarded slot. A timer on
 * the UI thread empties the slot, adds the Windows rows, starts the web-view probe and polls it
 * until finish_run can show and save the report. The handlers share one SelfTestDialog; its
 * running flag, probe and results together tell the timer which stage the run is in.
 */
#include "selftest/selftest_dialog.h"

#include <iterator>
#include <thread>

#include "kit/clipboard.h"
#include "kit/dialogs.h"
#include "kit/win.h"
#include "selftest/selftest_seams.h"
#include "selftest/windows_checks.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "util/platform.h"
#include "util/thread_guard.h"

namespace corvanel::selftest {

namespace {

// BS_AUTOCHECKBOX flips its own tick on a click, so no command handler is needed; the state is
// read with ticked when Run is pressed.
HWND check_box(HWND dialog, std::string_view text, int id) {
  return win::create_child_window(0, "BUTTON", text,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, dialog, id);
}

bool ticked(HWND box) {
  return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The flag and the button change before the worker starts, and the catch block puts both back if
// it cannot.
void start_run(win::Dialog& dialog, SelfTestDialog& state) {
  state.running = true;
  EnableWindow(state.run, FALSE);
  win::set_window_text(state.report, SELFTEST_RUNNING);
  SelfTestOptions options{nullptr, ticked(state.live_box)};
  std::shared_ptr<UrlFetcher> fetcher = ticked(state.network_box) ? selftest_fetcher() : nullptr;
  try {
    // All captures are copies or shared pointers, so the worker can outlive the dialog; the slot
    // is the only part of the dialog's state it shares. The runner is fetched here, while still on
    // the UI thread.
    start_selftest_worker([store = state.app->store(), folder = state.app->data_folder().path,
                           options, fetcher, runner = core_checks_runner(), slot = state.slot] {
      selftest_worker(store, folder, options, fetcher, runner, slot);
    });
  } catch (...) {
    // An internal failure: logged, and told in the report box in place of "Running…".
    FailureDescription failure =
        describe_failure(std::current_exception(), std::source_location::current());
    report_internal_failure(failure);
    // The timer has not been started at this point, so the flag and the button are all there is to
    // undo.
    state.running = false;
    EnableWindow(state.run, TRUE);
    win::set_window_text(state.report,
                         std::string(SELFTEST_NOT_STARTED) + failure.message.value_or(""));
    return;
  }
  SetTimer(dialog.hwnd, DIALOG_POLL_TIMER_ID, DIALOG_POLL_MS, nullptr);
}

void finish_run(win::Dialog& dialog, SelfTestDialog& state) {
  // Moving the probe out leaves state.probe null, ready for the next run. Its rows are collected
  // before close releases the web views.
  if (auto probe = std::move(state.probe)) {
    std::ranges::move(probe->collect_checks(), std::back_inserter(state.results));
    probe->close();
  }
  // Leaves results empty, which on_selftest_timer reads during the next run as "the worker has not
  // delivered yet".
  SelfTestChecks checks = std::exchange(state.results, {});
  SavedReport saved = save_selftest_report(*state.app, checks, std::nullopt);
  // The text is kept with its own line breaks for Copy; only the edit control gets the converted
  // form.
  state.report_text = report_with_saved_lines(saved);
  win::set_window_text(state.report, win::to_control_line_breaks(state.report_text));
  state.running = false;
  EnableWindow(state.run, TRUE);
  KillTimer(dialog.hwnd, DIALOG_POLL_TIMER_ID);
}

}  // namespace

// Sizes scale with dpi in integer arithmetic. At 96 dpi the margin m is 12, the row height h 22
// and the gap g 8, so the boxes span 12 to 34 and 42 to 64 and the report starts at 72. It ends 10
// above the button row.
SelfTestLayout selftest_layout(int width, int height, int dpi, int button_row_top) {
  (void)height;
  int m = dpi / 8;
  int h = dpi * 22 / 96;
  int g = dpi / 12;
  int w = width - 2 * m;
  int report_top = m + h + g + g + h;
  return {RECT{m, m, m + w, m + h}, RECT{m, m + h + g, m + w, m + h + g + h},
          RECT{m, report_top, m + w, button_row_top - dpi * 10 / 96}};
}

void selftest_dialog_layout(win::Dialog& dialog, SelfTestDialog& state, int width, int height) {
  // The button row is placed first because its top edge decides where the report box ends.
  int top = win::layout_dialog_button_row(dialog, width, height,
                                          {state.run, state.copy, state.logs_folder, state.close});
  SelfTestLayout places = selftest_layout(width, height, dialog.dpi, top);
  auto place = [](HWND control, const RECT& r) {
    win::move_window(control, r.left, r.top, r.right - r.left, r.bottom - r.top);
  };
  place(state.live_box, places.live_box);
  place(state.network_box, places.network_box);
  place(state.report, places.report);
}

bool on_selftest_command(win::Dialog& dialog, SelfTestDialog& state, int id) {
  switch (id) {
    case ids::RUN:
      // Guards beside the disabled button: one slot, one probe and one result list serve a run, so
      // two runs must not overlap.
      if (!state.running) start_run(dialog, state);
      return true;
    case ids::COPY:
      (void)win::copy_text_to_clipboard(dialog.hwnd, state.report_text);
      return true;
    case ids::LOGS_FOLDER:
      win::shell_open(path_to_utf8(state.app->data_folder().logs_dir()));
      return true;
    // False leaves other ids, such as the Close button's IDOK, unhandled here.
    default:
      return false;
  }
}

void on_selftest_timer(win::Dialog& dialog, SelfTestDialog& state) {
  // KillTimer does not remove a WM_TIMER that is already queued, so a tick can still arrive after
  // the run has finished.
  if (!state.running) return;
  std::optional<SelfTestChecks> arrived;
  {
    std::lock_guard lock(state.slot->mutex);
    // Taking the list empties the slot, so the block below runs once per run. The lock ends here,
    // before the slower checks.
    arrived = std::exchange(state.slot->checks, std::nullopt);
  }
  if (arrived) {
    std::ranges::move(check_windows_environment(), std::back_inserter(*arrived));
    state.results = std::move(*arrived);
    win::set_window_text(state.report, SELFTEST_PROBING);
    // Without a runtime no probe is made, and the same tick falls through to finish_run.
    if (webview2_runtime_version()) {
      state.probe = ProbeHost::create(dialog.hwnd, pick_probe_chapter(*state.app->store()));
    }
  }
  if (state.probe && !state.probe->is_finished()) return;
  // No probe and no rows means the worker is still busy. Once its list has arrived, results cannot
  // be empty, because the Windows checks add four rows to it.
  if (!state.probe && state.results.empty()) return;
  finish_run(dialog, state);
}

void selftest_worker(SharedStore store, std::filesystem::path data_folder, SelfTestOptions options,
                     std::shared_ptr<UrlFetcher> fetcher, CoreChecks core_checks,
                     std::shared_ptr<ResultSlot> slot) {
  // options holds a plain pointer, so the fetcher parameter keeps the object alive during the
  // checks. It is null when the network box was not ticked.
  options.fetcher = fetcher.get();
  SelfTestChecks checks = core_checks(*store, data_folder, options);
  // Locked only after the checks are done, so the UI thread's timer never waits for them.
  std::lock_guard lock(slot->mutex);
  slot->checks = std::move(checks);
}

BuiltSelfTestDialog build_selftest_dialog(HWND owner, std::shared_ptr<shell::App> app) {
  auto dialog = win::Dialog::create(owner, "Self-Test", 720, 560, true);
  auto state = std::make_shared<SelfTestDialog>();
  state->app = std::move(app);
  HWND d = dialog->hwnd;
  state->live_box =
      check_box(d, "Include a live AI round trip (uses your Claude account or OpenRouter credits)",
                ids::LIVE_BOX);
  state->network_box = check_box(
      d, "Check that eBible, Project Gutenberg and map tiles are reachable", ids::NETWORK_BOX);
  SendMessageW(state->network_box, BM_SETCHECK, BST_CHECKED, 0);
  state->report = win::create_multiline_edit(d, SELFTEST_INTRO, ids::REPORT, true);
  state->run = win::create_dialog_button(*dialog, "Run", ids::RUN, true);
  state->copy = win::create_dialog_button(*dialog, "Copy", ids::COPY, false);
  state->logs_folder = win::create_dialog_button(*dialog, "Logs Folder", ids::LOGS_FOLDER, false);
  state->close = win::create_dialog_button(*dialog, "Close", IDOK, false);
  state->mono = win::create_monospace_font(dialog->dpi);

  // The dialog holds the handlers and they hold the state: no cycle back to the dialog.
  dialog->on_layout = [state](win::Dialog& dlg, int w, int h) {
    selftest_dialog_layout(dlg, *state, w, h);
  };
  dialog->on_timer = [state](win::Dialog& dlg, UINT_PTR id) {
    if (id == DIALOG_POLL_TIMER_ID) on_selftest_timer(dlg, *state);
  };
  dialog->on_command = [state](win::Dialog& dlg, WORD id, WORD, HWND) {
    return on_selftest_command(dlg, *state, id);
  };
  dialog->apply_fonts();
  // Comes after apply_fonts so that the report box ends up with this font. The state owns the font
  // and has to outlive the control's use of it.
  win::set_control_font(state->report, state->mono.get());
  return {dialog, state};
}

void run_selftest_dialog(shell::MainWindow& window) {
  BuiltSelfTestDialog built = build_selftest_dialog(window.hwnd(), window.app());
  built.dialog->run_modal();
  // A probe is still here only when the dialog was closed while probing; otherwise finish_run has
  // already taken it.
  if (auto probe = std::move(built.state->probe)) probe->close();
}

void register_selftest_command() {
  shell::set_command_handler(shell::cmd::SELF_TEST, shell::cmd::SELF_TEST,
                             [](shell::MainWindow& window, int) { run_selftest_dialog(window); });
}

}  // namespace corvanel::selftest
