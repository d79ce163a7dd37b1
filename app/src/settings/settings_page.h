// The Settings dialog's page interface: what a page module of the dialog is given and what it
// gives back. The frame (settings_dialog.h) builds the window, the segmented page switch and the
// Close button; every page module creates, places, fills and answers for its own controls.
//
// UI thread only. A page module lives from the dialog's opening to the end of its close step:
// created by its registered factory [open] -> create (controls, hidden, at a placeholder
// position) -> fill -> handlers installed (layout, commands, notifications, timer ticks) ->
// close -> destroyed with the dialog. Pages are created, filled, laid out, ticked and closed in
// page order (General, Reader, Library, Assistant, Data). A page that is not registered has no
// segment: the segment index then skips it, so page and segment index differ past it.
//
// Page modules never keep a frame reference beyond a call: every call hands it in again.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::shell {
class App;
class MainWindow;
}  // namespace corvanel::shell

namespace corvanel::win {
class Dialog;
}

namespace corvanel::settings {

// One byte; the value is the page's place in the segment order when every page is present.
enum class SettingsPage : std::uint8_t {
  General = 0,
  Reader = 1,
  Library = 2,
  Assistant = 3,
  Data = 4
};
inline constexpr int SETTINGS_PAGE_COUNT = 5;
inline constexpr std::array<std::string_view, SETTINGS_PAGE_COUNT> SETTINGS_PAGE_LABELS = {
    "General", "Reader", "Library", "Assistant", "Data"};

// The frame's measures for one layout pass, in pixels at the dialog's DPI. Page layouts add their
// 96-DPI numbers through px() (value × DPI / 96, integer division); DPI/8 and the like are
// divisions of dpi itself.
struct SettingsGeometry {
  int width = 0;   // client width
  int height = 0;  // client height
  int dpi = 96;
  int left = 0;       // P
  int right = 0;      // width − P
  int W = 0;          // width − 2P, the content width
  int top = 0;        // P + 40
  int limit = 0;      // Close row's top − P
  int row = 0;        // 30
  int close_top = 0;  // the Close row's top
  int px(int value_96) const { return value_96 * dpi / 96; }
};

// The identifier lists behind combo-box and list positions, shared by the pages.
struct SettingsLists {
  // Behind 111: entry k + 1 is version identifier k; entry 0 is "(automatic)".
  std::vector<std::string> versions;
  // Behind 123: entry k + 1 is preset identifier k; entry 0 is "(custom)".
  std::vector<std::string> presets;
  // The Library page's rows: the installed version identifier of each row of 150, and the
  // catalogue entry key of each row of 160.
  std::vector<std::string> installed;
  std::vector<std::string> catalog;
};

// What one page tells the others about a change it made (SettingsFrame::notify_pages); the frame
// itself tells every page of InstalledVersions.
enum class SettingsChange {
  DefaultVersion,     // library.defaultVersion was stored or cleared
  InstalledVersions,  // a version was imported, re-imported or removed
};

class SettingsPageModule;

// The dialog as the pages see it.
class SettingsFrame {
 public:
  virtual ~SettingsFrame() = default;
  virtual win::Dialog& dialog() = 0;
  HWND hwnd();
  virtual shell::App& app() = 0;
  virtual const std::shared_ptr<shell::App>& app_ref() = 0;
  // The main window that opened the dialog, or none when it has closed meanwhile.
  virtual std::shared_ptr<shell::MainWindow> owner() = 0;
  virtual SettingsLists& lists() = 0;
  virtual SettingsPage current_page() = 0;
  // Lays the dialog out again (after a page changed which of its controls show).
  virtual void relayout() = 0;
  // The page module of the dialog, or none when that page is not registered.
  virtual SettingsPageModule* page(SettingsPage page) = 0;
  // Hands the change to every other page's on_change, in page order.
  virtual void notify_pages(SettingsChange change, const SettingsPageModule* from) = 0;
  // The dialog font at factor × its size, semibold when bold; kept until the dialog closes.
  virtual HFONT ui_font(float factor, bool bold) = 0;
};

class SettingsPageModule {
 public:
  virtual ~SettingsPageModule() = default;
  // Creates this page's controls in the control table's order, hidden, at a placeholder
  // position (settings_controls.h), and returns the page list: the controls the frame shows
  // with the page and hides with the others, in list order. Controls left out of the list
  // (shown or hidden only by the page's own rules) are the page's to show in layout.
  virtual std::vector<HWND> create(SettingsFrame& frame) = 0;
  // Opening: the controls from the stored state. No commands arrive during it.
  virtual void fill(SettingsFrame&) {}
  // Every layout pass, on every page whether current or not, after the frame showed the current
  // page's list and hid the others: place the controls, then apply the page's own visibility
  // rules (current says whether this page is showing).
  virtual void layout(SettingsFrame& frame, const SettingsGeometry& geometry, bool current) = 0;
  // WM_COMMAND (and the track bars' scrolls as code win::SCROLL_NOTIFICATION); true when handled.
  // The frame tries the pages in page order and stops at the first that answers true; id 1
  // (Close) never reaches them.
  virtual bool on_command(SettingsFrame&, WORD /*id*/, WORD /*code*/, HWND /*control*/) {
    return false;
  }
  // WM_NOTIFY other than the page switch's; a value when handled.
  virtual std::optional<LRESULT> on_notify(SettingsFrame&, const NMHDR&) { return std::nullopt; }
  // Every tick of the dialog's 500 ms timer (id 1).
  virtual void on_timer(SettingsFrame&) {}
  virtual void on_change(SettingsFrame&, SettingsChange) {}
  // After the modal loop, or when the dialog is destroyed with its owner; either way before the
  // controls go: save what waits for the close.
  virtual void close(SettingsFrame&) {}
};

using SettingsPageFactory = std::function<std::unique_ptr<SettingsPageModule>()>;

// Registers the page's module from now on (an empty factory removes it; the page's segment is
// then absent). General, Reader and Data are registered from the start. Registering the
// Assistant page also lets the Ask AI panel open it (AskPanelSeams::open_openrouter_settings).
// Returns the factory that was there.
SettingsPageFactory register_settings_page(SettingsPage page, SettingsPageFactory factory);
bool settings_page_registered(SettingsPage page);

// The pages that have a segment, in page order.
std::vector<SettingsPage> present_settings_pages();
// The segment of a page among the present ones; -1 when it is absent.
int segment_of_page(const std::vector<SettingsPage>& present, SettingsPage page);
// The page of a segment; the first present page for an index out of range.
SettingsPage page_of_segment(const std::vector<SettingsPage>& present, int segment);

// Set just before the dialog is opened on the Assistant page for an OpenRouter key to be entered;
// the Assistant page's fill reads and clears it. UI thread only.
bool& focus_openrouter_key();

}  // namespace corvanel::settings
