// EPUB files handed to the program (File > Import EPUB…, a drop, the command line) become import
// jobs of the Library, one per book; the status line of every window follows the jobs.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/library.h"

namespace corvanel::shell {

class App;

inline constexpr std::string_view NOT_EPUB_FILES_TEXT =
    "Those files could not be imported. Choose EPUB (.epub) files.";

// One job per path whose extension is "epub" in any case, in list order; the others are skipped.
// When none started from a list that was not empty, a box on the App's target window says so.
void import_epub_files(App& app, std::vector<std::filesystem::path> paths);

// A job's progress arrives far more often than the status line can be redrawn, and every event
// is handled in the same drain of the UI queue: redrawing on each would keep the UI thread in
// that drain for as long as an import runs. The events ask for one refresh a little later.
inline constexpr UINT_PTR IMPORT_REFRESH_TIMER_ID = 0xB101;
inline constexpr UINT IMPORT_REFRESH_DELAY_MS = 100;
void schedule_import_progress_refresh(App& app);

// What the status line shows for these snapshots (completed jobs left out already).
struct ImportStatus {
  std::string text;
  bool bar_shown = false;
  double fraction = 0.0;
  friend bool operator==(const ImportStatus&, const ImportStatus&) = default;
};
ImportStatus import_status(const std::vector<ImportJobSnapshot>& jobs);

}  // namespace corvanel::shell
