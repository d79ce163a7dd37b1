/*
 * Keeps the list of open main windows and the shared reader settings, and passes changes on to the
 * windows. Theme and preset choices alter the settings in memory and then go through
 * apply_reader_settings, which saves them, switches the palette when needed and tells each open
 * window. Windows are held by weak links, so code that calls into them first takes strong copies
 * through windows(). The first entry is also the UI queue's target, which is why joining and
 * leaving set it again.
 */
#include "shell/app.h"

#include <algorithm>

#include "scripture/setting_store.h"
#include "shell/main_window.h"
#include "kit/dialog.h"
#include "kit/theme.h"
#include "shell/ui_queue.h"
#include "util/thread_guard.h"

namespace corvanel::shell {

namespace {

// One slot per thread: on a thread other than the one that called set_app, app() returns null.
thread_local std::shared_ptr<App> APP;

constexpr std::size_t THEME_COUNT = 6;

// Receives every top-level window of the thread and picks the dialogs by class name; main windows
// are themed through apply_theme instead. Returning TRUE keeps the enumeration going past the
// first match.
BOOL CALLBACK retheme_dialog(HWND window, LPARAM) {
  wchar_t name[32] = {};
  if (GetClassNameW(window, name, 32) && std::wstring_view(name) == L"CorvanelDialog") {
    win::apply_theme_to_window(window);
  }
  return TRUE;
}

}  // namespace

// The last initialiser copies the member, not the parameter, which has been moved from by then.
// Both settings start equal, so applying them unchanged saves nothing.
App::App(DataFolder data_folder, SharedStore store, SharedLibrary library,
         ReaderSettings reader_settings)
    : system_dark(&win::system_uses_dark_theme),
      data_folder_(std::move(data_folder)),
      store_(std::move(store)),
      library_(std::move(library)),
      reader_settings_(std::move(reader_settings)),
      stored_reader_settings_(reader_settings_) {}

// The strong links keep each window's record alive while the caller walks the list, even if a
// window closes meanwhile.
std::vector<std::shared_ptr<MainWindow>> App::windows() const {
  std::vector<std::shared_ptr<MainWindow>> open;
  for (const AppWindowEntry& entry : windows_) {
    if (auto window = entry.window.lock()) open.push_back(std::move(window));
  }
  return open;
}

bool App::has_window(HWND hwnd) const {
  return hwnd && std::ranges::any_of(windows_, [hwnd](const AppWindowEntry& entry) {
           return entry.hwnd == hwnd && !entry.window.expired();
         });
}

HWND App::first_window() const { return windows_.empty() ? nullptr : windows_.front().hwnd; }

HWND App::target_window() const {
  if (has_window(remembered_)) return remembered_;
  for (const AppWindowEntry& entry : windows_) {
    if (!entry.window.expired()) return entry.hwnd;
  }
  return nullptr;
}

void App::register_window(HWND hwnd, std::weak_ptr<MainWindow> window) {
  windows_.push_back({hwnd, std::move(window)});
  // The newest window is remembered while the queue stays with the oldest: after A and then B,
  // remembered_ is B and UI tasks go to A.
  remembered_ = hwnd;
  set_ui_task_target(windows_.front().hwnd);
}

// remembered_ may keep the closed window's handle; target_window checks it with has_window before
// using it.
void App::remove_window(HWND hwnd) {
  std::erase_if(windows_, [hwnd](const AppWindowEntry& entry) { return entry.hwnd == hwnd; });
  if (!windows_.empty()) {
    set_ui_task_target(windows_.front().hwnd);
  } else {
    PostQuitMessage(0);
  }
}

bool App::close_all_windows() const {
  // A window's close would take its dialogs with it, text and all.
  if (!win::close_open_dialogs()) return false;
  // Posted, not sent, so the windows close after this call has returned.
  for (const auto& window : windows()) PostMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  return true;
}

// An empty system_dark counts as light.
ReaderTheme App::current_theme_id() const {
  return theme_in_force(reader_settings_, system_dark && system_dark());
}

std::vector<ReaderPreset> App::reader_presets() const {
  return corvanel::reader_presets(reader_settings_.customPresets);
}

void App::apply_reader_preset(std::size_t index) {
  std::vector<ReaderPreset> presets = reader_presets();
  if (index >= presets.size()) return;
  reader_settings_.apply_preset(presets[index]);
  apply_reader_settings();
}

void App::choose_theme(std::size_t index) {
  if (!choose_theme_in(reader_settings_, index, system_dark && system_dark())) return;
  apply_reader_settings();
}

void App::apply_reader_settings() {
  // A pane that changes the settings while they are being applied would apply half of them.
  if (applying_) raise_internal_failure("the reader settings are already being applied");
  applying_ = true;
  // Clears the flag on every way out, an exception from a window included.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{applying_};

  // Windows' colour broadcasts apply the settings too, with nothing changed: saving then would put
  // the defaults over a stored text this version could not read. A failed save leaves the
  // settings in memory in force; the next call stores them.
  if (reader_settings_ != stored_reader_settings_) {
    try {
      if (save_setting(*store_, READER_SETTINGS_KEY, reader_settings_.to_json())) {
        stored_reader_settings_ = reader_settings_;
      }
    } catch (...) {
      // Settings that cannot be written as JSON are dropped the same way.
    }
  }

  // Ids 0 to 2 are light, 3 to 5 dark.
  bool dark = static_cast<int>(current_theme_id()) >= 3;
  std::vector<std::shared_ptr<MainWindow>> open = windows();
  // Going from theme 0 to 2 skips this block, as both are light; the loop after it still hands the
  // new settings to every window.
  if (dark != win::current_palette().is_dark) {
    win::set_dark_mode(dark);
    for (const auto& window : open) window->apply_theme();
    EnumThreadWindows(GetCurrentThreadId(), &retheme_dialog, 0);
  }
  for (const auto& window : open) window->apply_reader_settings();
}

ReaderTheme theme_in_force(const ReaderSettings& settings, bool windows_dark) {
  switch (settings.appearance) {
    case Appearance::Light:
      return settings.lightTheme;
    case Appearance::Dark:
      return settings.darkTheme;
    case Appearance::System:
      break;
  }
  return windows_dark ? settings.darkTheme : settings.lightTheme;
}

// With Windows light, index 4 stores darkTheme 4 and Appearance::Dark; index 1 after that stores
// lightTheme 1 and Appearance::System. The theme of the other kind is left alone, so it is still
// there when the appearance changes.
bool choose_theme_in(ReaderSettings& settings, std::size_t index, bool windows_dark) {
  if (index >= THEME_COUNT) return false;
  auto theme = static_cast<ReaderTheme>(index);
  bool dark_theme = index >= 3;
  (dark_theme ? settings.darkTheme : settings.lightTheme) = theme;
  if (dark_theme == windows_dark) {
    settings.appearance = Appearance::System;
  } else {
    settings.appearance = dark_theme ? Appearance::Dark : Appearance::Light;
  }
  return true;
}

std::shared_ptr<App> app() { return APP; }

void set_app(std::shared_ptr<App> app) { APP = std::move(app); }

void refresh_ask_panels() {
  auto current = app();
  if (!current) return;
  for (const auto& window : current->windows()) window->refresh_ask_panel();
}

}  // namespace corvanel::shell
