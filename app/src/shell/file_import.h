// EPUB files handed to the program (dropped on a window, chosen in File > Import EPUB…, named on
// the command line) become import jobs, and every main window's status line follows the jobs.
//
// UI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "library/library.h"

namespace corvanel::shell {

class App;

// One import job per path whose extension is "epub" in any letter case, in list order; other
// paths are skipped. When none started from a list that was not empty, an information box owned
// by the App's target window says so. Then the status of every window is brought up to date.
void import_epub_files(App& app, std::vector<std::filesystem::path> paths);

// What the status line shows of the jobs that are not complete (in job order).
struct ImportStatus {
  std::string text;
  bool bar_shown = false;
  double fraction = 0.0;
  friend bool operator==(const ImportStatus&, const ImportStatus&) = default;
};
ImportStatus import_status(const std::vector<ImportJobSnapshot>& incomplete);

}  // namespace corvanel::shell
