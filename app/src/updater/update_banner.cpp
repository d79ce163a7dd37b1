/*
 * Shows the updater's state in each main window's banner and carries out its buttons. sync_banner
 * asks update_banner_content what to show, writes it to the controls and stores each button's
 * action in the window's UpdateBar; on_update_banner_button later reads that action back by the
 * button's position. The actions that change the state fill an UpdateFlowEffects, which carry_out
 * then performs. Restarting goes further: it asks, closes dialogs, installs the update, and only
 * then closes the windows.
 */
#include "updater/update_banner.h"

#include <fmt/format.h>
#include <windows.h>

#include <tuple>

#include "kit/buttons.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/updater.h"
#include "updater/update_check.h"
#include "upkeep/update_flow.h"
#include "upkeep/update_folders.h"
#include "util/log.h"
#include "util/platform.h"
#include "viewer/viewer.h"

namespace corvanel::updater {

namespace fs = std::filesystem;
using namespace update_status;

namespace {

constexpr std::string_view NO_RELEASE_NOTES = "No release notes.";

void select_with_explorer(const fs::path& file) {
  wchar_t windows[MAX_PATH] = {};
  // The call returns 0 on failure and the needed size when the buffer is too small, so both cases
  // fall outside the test and take the fixed path.
  UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  // Never the bare name: CreateProcessW would look for it in our working folder first.
  fs::path explorer = length > 0 && length < MAX_PATH ? fs::path(windows) / L"explorer.exe"
                                                      : fs::path(L"C:\\Windows\\explorer.exe");
  // A failure to start is not reported.
  (void)shell::start_detached_program(explorer,
                                      std::vector<std::string>{"/select," + path_to_utf8(file)});
}

// One set for the whole program, made on first use. Empty members mean the defaults, so callers
// test a member before calling it.
BannerSeams& seams_slot() {
  static BannerSeams seams;
  return seams;
}

bool answer_running(shell::MainWindow& window) {
  auto& probe = seams_slot().answer_running;
  return probe && probe(window);
}

// The Ready status' banner needs the probe file; no other status does.
bool writable_if_ready() {
  // The access to the state ends with this statement, before the folder is probed. Any other
  // status gives false without touching the disk.
  bool ready = std::holds_alternative<Ready>(shell::updater_state()->status);
  return ready && program_folder_writable();
}

bool sync_banner(shell::MainWindow& window, bool writable) {
  std::optional<BannerContent> content = update_banner_content(*shell::updater_state(), writable);
  UpdateStatus status = shell::updater_status_copy();
  shell::UpdateBar& bar = window.update_bar();
  // Taken before the loop below overwrites the bar, so the end of the function can tell whether
  // anything moved.
  const auto before = std::tuple(bar.shown, bar.button_shown, bar.actions);
  std::string old_text = win::get_window_text(bar.label);

  // With nothing to show, an empty content still runs through the same steps: the label is cleared
  // and each button is hidden.
  BannerContent shown = content.value_or(BannerContent{});
  win::set_window_text(bar.label, shown.text);
  // Counts towards a new layout only while the banner is shown, since the text of a hidden banner
  // takes no room.
  bool labels_changed = old_text != shown.text;
  for (std::size_t i = 0; i < BANNER_BUTTONS; ++i) {
    BannerAction action = shown.actions[i];
    HWND button = bar.buttons[i];
    std::string label = banner_action_label(action, status);
    if (win::get_window_text(button) != label) {
      win::set_window_text(button, label);
      labels_changed = true;
    }
    win::make_owner_drawn_button(button, banner_action_is_default(action)
                                             ? win::ButtonKind::DefaultPush
                                             : win::ButtonKind::Push);
    // Kept as a plain byte in the bar; on_update_banner_button casts it back to a BannerAction.
    bar.actions[i] = static_cast<std::uint8_t>(action);
    bar.button_shown[i] = content && action != BannerAction::None;
    // SW_SHOWNA shows the button without activating it, so a banner that appears while the user
    // types does not take the focus.
    ShowWindow(button, bar.button_shown[i] ? SW_SHOWNA : SW_HIDE);
  }
  bar.shown = content.has_value();
  ShowWindow(bar.label, bar.shown ? SW_SHOWNA : SW_HIDE);
  // Other buttons or labels of other widths need new places too.
  return before != std::tuple(bar.shown, bar.button_shown, bar.actions) ||
         (bar.shown && labels_changed);
}

// The release is only referred to while the dialog runs, so the caller must pass one that outlives
// the modal loop, as its own copy does.
void show_release_notes(shell::MainWindow& window, const UpdateRelease& release) {
  auto dialog = win::Dialog::create(
      window.hwnd(), fmt::format("Corvanel {} \u2014 Release Notes", release.version), 560, 460,
      true);
  if (!dialog->hwnd) return;
  auto viewer = viewer::Viewer::create(window.weak_from_this(), dialog->hwnd);
  viewer->render_markdown(release.notes, NO_RELEASE_NOTES);
  HWND done = win::create_dialog_button(*dialog, "Done", IDOK, true);
  // Weak, so the layout handler does not keep the page alive; once the page is gone only the
  // button is placed.
  std::weak_ptr<web::WebViewHost> host = viewer->host();
  dialog->on_layout = [host, done](win::Dialog& d, int w, int h) {
    int top = win::layout_dialog_button_row(d, w, h, {done});
    // An eighth of an inch at the dialog's resolution: 12 pixels at 96 dpi, 18 at 144.
    int margin = d.dpi / 8;
    if (auto page = host.lock()) page->set_bounds(RECT{margin, margin, w - margin, top - margin});
  };
  // The handler was set after the dialog was made, so this places the button and page before the
  // dialog runs.
  dialog->relayout();
  dialog->run_modal();
  viewer->host()->close();
}

// Each step can still back out until the install succeeds: no App, no ready update, the user's
// Cancel, or a dialog kept open all return with the windows still there.
void restart_now(shell::MainWindow& window) {
  std::shared_ptr<shell::App> app = shell::app();
  if (!app) return;
  // A copy, because the message box below runs other handlers that may change the state.
  UpdateStatus status = shell::updater_status_copy();
  auto* ready = std::get_if<Ready>(&status);
  if (!ready) return;
  Ready update = *ready;

  std::string reason;
  // All windows are asked, not just the one clicked, because the restart closes them all.
  for (const auto& open : app->windows()) {
    if (answer_running(*open)) {
      reason = "An Ask AI answer is still coming in.";
      break;
    }
  }
  // Looked at only when no answer is running, so the question names a single reason even when both
  // apply.
  if (reason.empty() && app->library() && !app->library()->running_jobs().empty()) {
    reason = "An import or download is still running.";
  }
  if (!reason.empty() &&
      win::message_box(window.hwnd(), fmt::format("{} Restarting stops it. Restart now?", reason),
                       win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) {
    return;
  }
  // Before anything is installed: a dialog the user keeps open leaves the update as it was.
  if (!win::close_open_dialogs()) return;
  // Runs while the windows are still open, so a failure can be reported over this one and the
  // program carries on.
  if (auto installed = shell::install_downloaded_update(*app, update); !installed) {
    UpdateFlowEffects effects;
    std::error_code ec;
    // The state learns whether the staged program is still on disk. With the error code, a failed
    // look counts as missing instead of throwing.
    apply_install_failure(*shell::updater_state(), installed.error(),
                          fs::exists(update.update.staged_program, ec), effects);
    carry_out(std::move(effects), false);
    win::show_error(window.hwnd(),
                    fmt::format("The update couldn't be installed. {}", installed.error()));
    return;
  }
  // Set before the windows close, so the request to restart already stands when they go.
  mark_restart_after_install(*shell::updater_state());
  app->close_all_windows();
}

void show_log() {
  std::shared_ptr<shell::App> app = shell::app();
  if (!app) return;
  fs::path log = update_log_path(app->data_folder().path);
  std::error_code ec;
  // Before anything has been logged there is no file, so its folder is opened instead.
  win::shell_open(path_to_utf8(fs::is_regular_file(log, ec) ? log : log.parent_path()));
}

}  // namespace

bool sync_update_banner(shell::MainWindow& window) {
  return sync_banner(window, writable_if_ready());
}

void refresh_update_banners() {
  std::shared_ptr<shell::App> app = shell::app();
  if (!app) return;
  // Probed once for all the windows, not once for each.
  bool writable = writable_if_ready();
  for (const auto& window : app->windows()) {
    if (sync_banner(*window, writable)) window->layout();
  }
}

bool program_folder_writable() {
  std::optional<fs::path> program = shell::updater_program_path();
  // An unknown program path counts as not writable.
  if (!program || !program->has_parent_path()) return false;
  return folder_is_writable(program->parent_path());
}

// The weak link is locked for the whole call, which keeps the window object alive through the
// dialogs opened below.
void on_update_banner_button(std::weak_ptr<shell::MainWindow> link, int id) {
  std::shared_ptr<shell::MainWindow> window = link.lock();
  if (!window || id < shell::ids::UPDATE_FIRST ||
      id >= shell::ids::UPDATE_FIRST + static_cast<int>(BANNER_BUTTONS)) {
    return;
  }
  // The id's distance from the first button is the index: 1702 less 1700 reads actions[2]. The
  // check above keeps it within the array.
  auto action = static_cast<BannerAction>(
      window->update_bar().actions[static_cast<std::size_t>(id - shell::ids::UPDATE_FIRST)]);
  // No borrow of the state lives across a dialog or box: their loops run other handlers.
  switch (action) {
    case BannerAction::ReleaseNotes: {
      UpdateStatus status = shell::updater_status_copy();
      // Stays empty for a status other than Ready or Available, as when the state changed after
      // the banner was drawn; the click then does nothing.
      std::optional<UpdateRelease> release;
      if (auto* ready = std::get_if<Ready>(&status)) release = ready->update.release;
      if (auto* available = std::get_if<Available>(&status)) release = available->release;
      if (release) show_release_notes(*window, *release);
      return;
    }
    case BannerAction::RestartNow:
      restart_now(*window);
      return;
    case BannerAction::ShowDownload: {
      UpdateStatus status = shell::updater_status_copy();
      if (auto* ready = std::get_if<Ready>(&status)) {
        fs::path file = ready->update.download_file;
        auto& select = seams_slot().select_in_explorer;
        select ? select(file) : select_with_explorer(file);
      }
      return;
    }
    case BannerAction::Download: {
      UpdateFlowEffects effects;
      begin_offered_download(*shell::updater_state(), effects);
      // Passed as interactive because the user asked for this download; the choices under default
      // pass false.
      carry_out(std::move(effects), true);
      return;
    }
    case BannerAction::ShowLog:
      show_log();
      return;
    // Takes the remaining actions, None among them, and leaves their meaning to
    // apply_banner_choice.
    default: {
      UpdateFlowEffects effects;
      apply_banner_choice(*shell::updater_state(), action, effects);
      carry_out(std::move(effects), false);
      return;
    }
  }
}

// Returns the previous set, so a test can put it back afterwards.
BannerSeams set_banner_seams(BannerSeams seams) {
  return std::exchange(seams_slot(), std::move(seams));
}

}  // namespace corvanel::updater
