// The Settings dialog's Library page: the installed versions (default, re-import, import report,
// removal, EPUB import) and the catalogue of downloadable versions with its filters, the eBible
// list loader and the downloads' live status.
//
// UI thread only. The frame creates and places the controls and routes its command and timer
// handlers here. Imports, re-imports and downloads are Library jobs on their own threads; the
// eBible list loads on a thread of its own that touches nothing but the shared result slot. The
// page learns of both only on the dialog's 500 ms tick (on_tick): the slot's outcome, the
// Library's revision (installed list) and its incomplete jobs (Status cells).
// Loader states: idle -> loading [158 checked, start_catalog_load] -> idle [on_tick takes the
// outcome: a list becomes the offer, an error unchecks 158]. One load at a time.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/catalog.h"
#include "library/ebible_catalog.h"
#include "library/version_details.h"
#include "settings/settings_controls.h"
#include "settings/settings_page.h"

namespace corvanel::win {
class Dialog;
}
namespace corvanel::shell {
class App;
}

namespace corvanel::settings {

// Control ids of the page.
inline constexpr int LIB_INSTALLED_LIST = 150;
inline constexpr int LIB_SET_DEFAULT = 151;
inline constexpr int LIB_REIMPORT = 152;
inline constexpr int LIB_IMPORT_REPORT = 153;
inline constexpr int LIB_REMOVE = 154;
inline constexpr int LIB_IMPORT_EPUB = 155;
inline constexpr int LIB_SEARCH = 156;
inline constexpr int LIB_SOURCE = 157;
inline constexpr int LIB_ALL_EBIBLE = 158;
inline constexpr int LIB_LANGUAGE = 159;
inline constexpr int LIB_DOWNLOAD_LIST = 160;
inline constexpr int LIB_DOWNLOAD = 161;
inline constexpr int LIB_CANCEL = 162;

struct LibraryPageControls {
  HWND installed_header = nullptr;
  HWND installed_list = nullptr;
  HWND set_default = nullptr;
  HWND reimport = nullptr;
  HWND import_report = nullptr;
  HWND remove = nullptr;
  HWND import_epub = nullptr;
  HWND download_header = nullptr;
  HWND search = nullptr;
  HWND source = nullptr;
  HWND all_ebible = nullptr;
  HWND language = nullptr;
  HWND download_list = nullptr;
  HWND download = nullptr;
  HWND cancel = nullptr;
};

// The page's controls with their columns and fixed items, in the frame's creation order, at a
// placeholder position. For a frame that builds its pages from here, and for the tools.
LibraryPageControls create_library_page_controls(win::Dialog& dialog);

// Where the page's controls go, in the order of LibraryPageControls (headers, lists, buttons).
struct LibraryPageBoxes {
  SettingsBox installed_header, installed_list;
  std::array<SettingsBox, 5> buttons;  // 151 to 155
  SettingsBox download_header, search, source, all_ebible, language, download_list, download,
      cancel;
};
LibraryPageBoxes library_page_layout(const SettingsGeometry& g);

// The page's share of the dialog's lists.
struct LibraryLists {
  std::vector<VersionDetails> installed_rows;  // row order of list 150
  std::vector<CatalogEntry> catalog_entries;   // on offer
  std::vector<CatalogEntry> shown_entries;     // passed the filters; may exceed the rows shown
  std::vector<std::string> catalog_languages;  // the items of 159
  bool catalog_loading = false;
  std::shared_ptr<EbibleCatalogSlot> catalog_result = std::make_shared<EbibleCatalogSlot>();
};

class LibraryPage {
 public:
  // catalog: the built-in offer and the eBible addresses (tests hand in their own; it must
  // outlive the page and every load it starts).
  LibraryPage(std::shared_ptr<shell::App> app, win::Dialog& dialog, LibraryPageControls controls,
              const Catalog& catalog);

  // Fills both lists; the frame calls it once the controls exist.
  void fill();
  void refresh_installed_versions();
  void refresh_download_list();
  std::optional<VersionDetails> selected_installed_version() const;

  // The page's branch of the dialog's command handler; false for ids it does not own.
  bool on_command(int id, int code);
  // The Library part of the dialog's status tick.
  void on_tick();

  const LibraryPageControls& controls() const { return controls_; }
  const LibraryLists& lists() const { return lists_; }
  // Whether the language box is shown: only while "All of eBible" is checked.
  bool language_shown() const;

 private:
  void set_as_default();
  void reimport();
  void show_import_report();
  void remove();
  void import_epub();
  void on_all_ebible_clicked();
  void download();
  void cancel();
  void start_catalog_load();
  void apply_catalog_outcome(EbibleCatalogOutcome outcome);
  void update_status_cells();
  std::optional<CatalogEntry> selected_download_entry() const;

  std::shared_ptr<shell::App> app_;
  win::Dialog& dialog_;
  LibraryPageControls controls_;
  const Catalog& catalog_;
  LibraryLists lists_;
  std::uint64_t last_revision_ = 0;
};

// The page as the Settings dialog holds it: built on the built-in catalogue.
std::unique_ptr<SettingsPageModule> make_library_page_module();
// Registers it for the Library page.
void install_library_page();

}  // namespace corvanel::settings
