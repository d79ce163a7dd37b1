// Where every control of a main window goes, as plain arithmetic: from the client size, the DPI,
// the window's LayoutState and the measured text widths to a table of rectangles. The window
// applies the table (MainWindow::layout); tests check the numbers directly.
//
// Every length is given at 96 DPI and scaled by n × DPI ÷ 96 in truncating integer arithmetic
// (DPI 0 counts as 96).
#pragma once

#include <windows.h>

#include <array>
#include <optional>
#include <vector>

#include "shell/saved_layout.h"

namespace corvanel::shell {

// Control ids of the window chrome and the panes.
namespace ids {
inline constexpr int VIEW = 900, INSPECTOR = 901;
inline constexpr int BACK = 910, FORWARD = 911, PREVIOUS_CHAPTER = 912, NEXT_CHAPTER = 913;
inline constexpr int FAVORITE = 914, ASK = 915, PROGRESS = 916, CANCEL = 917, SIDEBAR = 918;
inline constexpr int QUICK_NAV = 1201;
inline constexpr int NOTE_HEADER = 1401, NOTE_EDIT_MODE = 1402, NOTE_PREVIEW_MODE = 1403,
                     NOTE_EDITOR = 1404, NOTE_DELETE = 1405, NOTE_STATUS = 1406, NOTE_LIST = 1407;
inline constexpr int STUDY_FILTER = 1501, STUDY_TAG = 1502, STUDY_BOOK = 1503, STUDY_SORT = 1504,
                     STUDY_LIST = 1505, STUDY_EMPTY = 1511;
inline constexpr std::array<int, 5> STUDY_BUTTONS = {1506, 1507, 1508, 1509, 1510};
inline constexpr int SEARCH_QUERY = 1601, SEARCH_TARGET = 1602, SEARCH_SCOPE = 1603,
                     SEARCH_VERSIONS = 1604, SEARCH_WHOLE_WORDS = 1605, SEARCH_RESULTS = 1606,
                     SEARCH_COUNT = 1607, SEARCH_FROM_BOOK = 1608, SEARCH_TO_BOOK = 1609;
inline constexpr int UPDATE_FIRST = 1700;
// The update banner's label has no control id; the layout table names it with this one.
inline constexpr int UPDATE_LABEL = -1;
}  // namespace ids

enum class SplitterKind : std::uint8_t { None = 0, Sidebar = 1, Inspector = 2, AskSplit = 3 };

// The minimum of each study button, at 96 DPI, in button order.
inline constexpr std::array<int, 5> STUDY_BUTTON_MIN_WIDTHS = {70, 80, 60, 110, 130};

struct LayoutInput {
  int width = 0, height = 0;  // client area
  int dpi = 96;
  LayoutState state;
  bool progress_visible = false;
  bool banner_shown = false;
  std::array<bool, 5> banner_buttons_shown{};
  std::array<int, 5> banner_button_text_widths{};  // measured in each button's font
  int view_control_width = 0;                      // the segmented control's preferred width
  std::array<int, 5> study_button_text_widths{};
  bool search_book_range = false;  // the scope combo shows "Book Range…"
};

struct ControlBox {
  int id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool framed = false;  // an edit placed inside its rounded frame
  bool raise = false;   // brought to the top of the sibling order
};

struct MainLayout {
  bool skipped = true;  // nothing to lay out (minimised)
  LayoutState state;    // after the narrow-window rule
  bool sidebar_shown = false, inspector_shown = false, answers_in_centre = false;
  std::vector<ControlBox> controls;
  RECT quick_nav{};
  std::optional<RECT> sidebar;        // Sidebar::layout
  std::optional<RECT> reader;         // the reader's web view bounds
  std::optional<RECT> ask;            // AskPanel::layout, centre or inspector body
  std::optional<RECT> study_viewer;   // the study reading viewer
  std::optional<RECT> note_preview;   // the note preview viewer
  int study_first_column = 0;         // list view 1505 column 0
  int search_text_column = 0;         // list view 1606 column 2
  RECT sidebar_splitter{}, inspector_splitter{};
  RECT title_area{}, status_area{}, inspector_header{};
  int centre_line_x = 0, inspector_line_x = 0, content_top = 0, content_bottom = 0;

  const ControlBox* find(int id) const;
};

// Derived pane flags of a state.
bool sidebar_shown(const LayoutState& state);
bool answers_in_centre(const LayoutState& state);
bool inspector_shown(const LayoutState& state);

// The narrow-window rule: a window narrower than 1020 (96-DPI pixels) with both side panes wanted
// collapses the sidebar; wider than 1100 brings it back; between the two nothing changes.
void apply_narrow_rule(LayoutState& state, int client_width, int dpi);

MainLayout compute_layout(const LayoutInput& input);

// The splitter under a client point: sidebar, inspector, then ask split; None when none.
SplitterKind splitter_at(const std::array<RECT, 3>& splitters, int x, int y);
// A mouse move while dragging. The Ask panel's split range (top, bottom) counts only when
// top < bottom.
void drag_splitter_state(LayoutState& state, SplitterKind kind, int x, int y, int client_width,
                         int dpi, int ask_top, int ask_bottom);
// A double-click puts the splitter back to its default.
void reset_splitter_state(LayoutState& state, SplitterKind kind);

// The smallest window, (820 × 560 at 96 DPI).
SIZE minimum_track_size(int dpi);

}  // namespace corvanel::shell
