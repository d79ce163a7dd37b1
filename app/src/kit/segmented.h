// The segmented control: a rounded track of two to four equal segments, one selected, standing in
// for a tab strip. Owners talk to it with TCM_GETITEMCOUNT, TCM_GETCURSEL, TCM_SETCURSEL and
// TCM_INSERTITEMW and hear about user changes through WM_NOTIFY TCN_SELCHANGE.
//
// The window owns its SegmentedControl (GWLP_USERDATA) from creation to WM_NCDESTROY. Selection
// changes by click or key (notifying the parent) or TCM_SETCURSEL (never notifying); hover lasts
// from WM_MOUSEMOVE to WM_MOUSELEAVE; a greyed segment takes no click or key. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvanel::win {

inline constexpr std::string_view SEGMENTED_CLASS = "CorvanelSegmented";

struct SegmentedControl {
  std::vector<std::string> labels;
  std::string label;  // accessible label, e.g. "View"
  HFONT font = nullptr;
  int selected = 0;
  int hover = -1;
  // By label index; a greyed segment is drawn muted and neither a click nor a key selects it.
  // Labels past its end are enabled.
  std::vector<bool> greyed;

  bool is_greyed(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < greyed.size() &&
           greyed[static_cast<std::size_t>(index)];
  }
};

HWND create_segmented_control(HWND parent, int control_id, const std::vector<std::string>& labels);
void set_segmented_label(HWND window, std::string_view label);
// Greys a segment or enables it again; TCM_SETCURSEL may still select a greyed one.
void set_segment_enabled(HWND window, int index, bool enabled);
bool segment_enabled(HWND window, int index);
int segmented_preferred_width(HWND window);

struct SegmentLayout {
  RECT track{};
  std::vector<RECT> segments;
};

// The arithmetic behind the window versions below, on plain numbers.
int segmented_width_for(int widest_label, int label_count, int dpi);
SegmentLayout compute_segment_layout(int width, int height, int dpi, int preferred_width,
                                     int label_count);
// The segment containing (x, y), with 3 px of slack above and below; -1 for none.
int segment_at(const SegmentLayout& layout, int x, int y);
// "View: Read, 1 of 3. Left and Right arrows switch."
std::string segmented_accessible_name(const SegmentedControl& state);

SegmentLayout segment_layout(HWND window);
int segmented_hit_test(HWND window, int x, int y);

LRESULT CALLBACK segmented_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace corvanel::win
