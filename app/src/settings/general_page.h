// The General page (copy format, default version, deuterocanon switch, updates) and the Data page
// (backup, restore, Markdown export, data folder) of the Settings dialog. Every change is stored
// the moment it is made; nothing waits for Close. The Data page's commands are the File menu's
// own, run on the main window that opened the dialog (nothing once it has closed).
//
// UI thread only. The update section follows the UpdaterState, which only the UI thread changes;
// the dialog's timer re-reads it every tick.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "settings/settings_controls.h"
#include "settings/settings_page.h"
#include "upkeep/update_install.h"

namespace corvanel::settings {

namespace general_ids {
inline constexpr int COPY_FORMAT = 110, DEFAULT_VERSION = 111, DEUTEROCANON = 112, AUTO_CHECK = 113,
                     AUTO_DOWNLOAD = 114, CHECK_NOW = 115;
inline constexpr int BACK_UP = 180, RESTORE = 181, EXPORT = 182, OPEN_DATA_FOLDER = 183;
}  // namespace general_ids

// The entries of 110 by position, and the stored JSON string of each.
inline constexpr std::array<std::string_view, 4> COPY_FORMAT_ENTRIES = {
    "\u201Ctext\u201D \u2014 John 3:16 (WEB)", "John 3:16 (WEB) text", "Markdown blockquote",
    "With verse numbers"};
inline constexpr std::array<std::string_view, 4> COPY_FORMAT_STORED = {"plain", "referenceFirst",
                                                                       "markdown", "verseNumbers"};

// The General page's boxes, in control-table order.
struct GeneralPageBoxes {
  SettingsBox copy_label, copy_format, version_label_row, default_version, deuterocanon, note,
      updates_header, version_label, check_now, auto_check, auto_download, last_check, folder_note;
};
GeneralPageBoxes general_page_boxes(const SettingsGeometry& geometry);

// Row r: the button and the text beside it.
struct DataPageBoxes {
  std::array<SettingsBox, 4> buttons, texts;
};
DataPageBoxes data_page_boxes(const SettingsGeometry& geometry);

// "Checking…", "Downloading {version}…", or "Last check: {when}{ — result}".
std::string last_check_text(const UpdateSettings& settings, const UpdateStatus& status);
// "7 Mar 2026 09:05 UTC" for lastCheck (seconds from 2001-01-01 UTC).
std::string format_last_check_time(double last_check);
// "{abbrev} — {title}", as 111 lists a version.
std::string default_version_entry(std::string_view abbrev, std::string_view title);

SettingsPageFactory general_page_factory();
SettingsPageFactory data_page_factory();

// Whether the program's folder takes a new file; tests replace it. Returns the one it replaced.
using FolderWritableProbe = std::function<bool()>;
FolderWritableProbe set_folder_writable_probe(FolderWritableProbe probe);

}  // namespace corvanel::settings
