// The App: the one application object, on the UI thread. It holds what every main window shares
// (data folder, Store, Library, reader settings, the open main windows) and acts on all windows
// at once: applying the reader settings, closing them all, quitting after the last.
//
// UI thread only, never locked. Windows join in MainWindow::create [register_window] and leave
// on WM_DESTROY [remove_window]; the list empty again -> PostQuitMessage(0).
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "library/library.h"
#include "scripture/reader_settings.h"
#include "scripture/store.h"
#include "util/data_folder.h"

namespace corvanel::shell {

class MainWindow;

// A main window as the App knows it; the App never keeps a window alive.
struct AppWindowEntry {
  HWND hwnd = nullptr;
  std::weak_ptr<MainWindow> window;
};

class App {
 public:
  App(DataFolder data_folder, SharedStore store, SharedLibrary library,
      ReaderSettings reader_settings);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const DataFolder& data_folder() const { return data_folder_; }
  const SharedStore& store() const { return store_; }
  const SharedLibrary& library() const { return library_; }
  const ReaderSettings& reader_settings() const { return reader_settings_; }
  ReaderSettings& reader_settings() { return reader_settings_; }

  // Open main windows in list order (oldest first), skipping entries whose record has gone.
  std::vector<std::shared_ptr<MainWindow>> windows() const;
  bool has_window(HWND hwnd) const;
  HWND first_window() const;
  // The remembered window when it is still open, else the first open one, else none.
  HWND target_window() const;

  // Appends the window, remembers it and points the UI queue at the oldest window.
  void register_window(HWND hwnd, std::weak_ptr<MainWindow> window);
  // On activation, so App-level boxes are owned by the window the user last used.
  void remember_window(HWND hwnd) { remembered_ = hwnd; }
  // On WM_DESTROY: retargets the UI queue, or posts the quit message after the last window.
  void remove_window(HWND hwnd);
  // Asks the open dialogs first (close_open_dialogs); false, with nothing closed, when the user
  // keeps one of them.
  bool close_all_windows() const;

  // The theme id in force (3 and above are dark).
  ReaderTheme current_theme_id() const;
  std::vector<ReaderPreset> reader_presets() const;
  // An index outside the preset list or 6 and above does nothing.
  void apply_reader_preset(std::size_t index);
  void choose_theme(std::size_t index);
  // Stores the settings (a failure is dropped) and applies them to every window.
  void apply_reader_settings();
  // The import status line (text, bar, Cancel) of every open main window from the Library's
  // jobs that are not complete.
  void refresh_import_progress();

  // Test seam: whether Windows prefers dark apps (the registry by default).
  std::function<bool()> system_dark;

 private:
  DataFolder data_folder_;
  SharedStore store_;
  SharedLibrary library_;
  ReaderSettings reader_settings_;
  // What the store holds as far as this process knows: the settings read at start (the defaults
  // when the stored text could not be read, which must then stay as it is until the user changes
  // something) or last stored.
  ReaderSettings stored_reader_settings_;
  std::vector<AppWindowEntry> windows_;
  HWND remembered_ = nullptr;
  bool applying_ = false;
};

// The theme in force for these settings when Windows is (or is not) in dark mode.
ReaderTheme theme_in_force(const ReaderSettings& settings, bool windows_dark);
// The View > Theme choice: sets the theme and the appearance so that choosing a theme of the
// kind Windows uses keeps following Windows. False (nothing changed) for an index of 6 or more.
bool choose_theme_in(ReaderSettings& settings, std::size_t index, bool windows_dark);

// The UI thread's slot APP: a new strong link to the App, or none before the entry built it.
std::shared_ptr<App> app();
void set_app(std::shared_ptr<App> app);

// Brings the Ask AI panel of every open main window up to date.
void refresh_ask_panels();

}  // namespace corvanel::shell
