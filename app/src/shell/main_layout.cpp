/*
 * Computes a window's rectangles from the edges inward. The status bar, toolbar and banner fix
 * content_top and content_bottom, the side panes then fix the centre's left and right, and the
 * view control, centre pane and inspector fill the rest. The pane helpers read those content
 * limits from the result, so they can run only after both are set. The splitter functions go the
 * other way and turn mouse pixels into the 96-DPI widths that the next layout scales up again.
 */
#include "shell/main_layout.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvanel::shell {

namespace {

// Also keeps the divisions by the DPI below from dividing by zero.
int effective(int dpi) {
  return dpi > 0 ? dpi : 96;
}

// A stored width can be any 32-bit value; widening keeps n × DPI from overflowing.
int saturate(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Each call truncates by itself, so sums can differ by a pixel: at 120 DPI s(10) + s(10) is 24 but
// s(20) is 25. Change such a term in one place only and edges that met may no longer meet.
struct Scaler {
  int dpi;
  int operator()(int n) const { return saturate(std::int64_t{n} * dpi / 96); }
};

class Builder {
 public:
  explicit Builder(MainLayout& out) : out_(out) {}
  void place(int id, int x, int y, int width, int height, bool framed = false) {
    out_.controls.push_back({id, x, y, width, height, framed, false});
  }
  // Needs a place() before it, since back() on an empty vector is undefined.
  void raise_last() { out_.controls.back().raise = true; }

 private:
  MainLayout& out_;
};

void layout_studies(const LayoutInput& in, const Scaler& s, const RECT& c, MainLayout& out,
                    Builder& b) {
  int m = s(10);
  int x0 = c.left + m;
  int y0 = out.content_top + m;
  int cw = c.right - c.left;
  int left_w = std::clamp(cw * 2 / 5, s(260), s(460));
  // This cap comes after the clamp and so beats the 260 minimum: at 96 DPI a centre of 900 gives
  // 360, and one of 400 gives 160, raised to 260, then cut to 200.
  left_w = std::min(left_w, cw - s(200));
  b.place(ids::STUDY_FILTER, x0, y0, left_w - m, s(28), true);
  int y1 = y0 + s(32);
  int combo = (left_w - m - s(12)) / 3;
  // A combo box's height includes its dropped list, hence 300 here while the next row starts only
  // 32 lower.
  b.place(ids::STUDY_TAG, x0, y1, combo, s(300));
  b.place(ids::STUDY_BOOK, x0 + combo + s(6), y1, combo, s(300));
  b.place(ids::STUDY_SORT, x0 + 2 * (combo + s(6)), y1, combo, s(300));
  int list_y = y1 + s(32);
  b.place(ids::STUDY_LIST, x0, list_y, left_w - m, out.content_bottom - list_y - m);
  out.study_first_column = (left_w - m) - s(110);

  int row_start = x0 + left_w;
  int right_limit = c.right - m;
  int x = row_start;
  int y = y0;
  for (std::size_t i = 0; i < ids::STUDY_BUTTONS.size(); ++i) {
    // Text widths are measured in device pixels already, so only the minimum and the padding are
    // scaled. For the first button at 96 DPI, a text of 40 gives the minimum of 70 and a text of
    // 60 gives 80.
    int width = std::max(s(STUDY_BUTTON_MIN_WIDTHS[i]), in.study_button_text_widths[i] + s(20));
    // The first button of a row never wraps, however wide; otherwise it would leave an empty row
    // above it.
    if (x != row_start && x + width > right_limit) {
      x = row_start;
      y += s(34);
    }
    b.place(ids::STUDY_BUTTONS[i], x, y, width, s(28));
    x += width + s(6);
  }
  // y is still the top of the last button row, so each wrapped row pushes the viewer down by 34.
  out.study_viewer = RECT{row_start, y + s(36), right_limit, out.content_bottom - m};
  b.place(ids::STUDY_EMPTY, row_start, y + s(40), right_limit - row_start, s(80));
}

void layout_search(const LayoutInput& in, const Scaler& s, const RECT& c, MainLayout& out,
                   Builder& b) {
  int m = s(10);
  int x0 = c.left + m;
  int w = (c.right - c.left) - 2 * m;
  b.place(ids::SEARCH_QUERY, x0, out.content_top + m, w, s(28), true);
  int y2 = out.content_top + m + s(32);
  int x = x0;
  for (auto [id, width] : {std::pair{ids::SEARCH_TARGET, 130}, std::pair{ids::SEARCH_SCOPE, 150},
                           std::pair{ids::SEARCH_VERSIONS, 140}}) {
    b.place(id, x, y2, s(width), s(300));
    x += s(width) + s(8);
  }
  // Without a range the two book boxes get no entry in the table, and the whole-words box moves
  // left into their place: at 96 DPI from x0 + 720 to x0 + 444.
  if (in.search_book_range) {
    for (int id : {ids::SEARCH_FROM_BOOK, ids::SEARCH_TO_BOOK}) {
      b.place(id, x, y2, s(130), s(400));
      x += s(138);
    }
  }
  b.place(ids::SEARCH_WHOLE_WORDS, x, y2 + s(3), s(120), s(22));
  b.place(ids::SEARCH_COUNT, x0, y2 + s(32), w, s(20));
  int list_y = y2 + s(56);
  b.place(ids::SEARCH_RESULTS, x0, list_y, w, out.content_bottom - list_y - m);
  out.search_text_column = std::max(w - s(24) - s(150) - s(110), s(200));
}

void layout_note(const Scaler& s, const RECT& body, int inspector_width, int client_width,
                 MainLayout& out, Builder& b) {
  int m = s(10);
  int x0 = body.left + m;
  int w = inspector_width - 2 * m;
  int y = body.top + m;
  b.place(ids::NOTE_LIST, x0, y, w, s(300));
  b.place(ids::NOTE_HEADER, x0, y + s(32), w, s(20));
  int r = y + s(56);
  b.place(ids::NOTE_EDIT_MODE, x0, r, s(70), s(22));
  b.place(ids::NOTE_PREVIEW_MODE, x0 + s(74), r, s(90), s(22));
  b.place(ids::NOTE_DELETE, client_width - m - s(110), r - s(3), s(110), s(28));
  int e = r + s(30);
  int bottom = out.content_bottom - s(20) - m;
  b.place(ids::NOTE_EDITOR, x0, e, w, bottom - e, true);
  // The same rectangle as the editor's, written with edges instead of a width: x0 + w equals
  // client_width - m because the inspector ends at the client's right edge.
  out.note_preview = RECT{x0, e, client_width - m, bottom};
  b.place(ids::NOTE_STATUS, x0, bottom + s(2), w, s(18));
}

}  // namespace

// Null when this layout did not place the control. The pointer goes into the vector, so it lasts
// only while controls is unchanged.
const ControlBox* MainLayout::find(int id) const {
  for (const ControlBox& box : controls) {
    if (box.id == id) return &box;
  }
  return nullptr;
}

bool sidebar_shown(const LayoutState& state) {
  return state.sidebar_visible && !state.focus_mode && !state.sidebar_collapsed;
}

bool answers_in_centre(const LayoutState& state) {
  return state.answers_focus && state.view == ViewTab::Read;
}

bool inspector_shown(const LayoutState& state) {
  return state.inspector_visible && !state.focus_mode && !answers_in_centre(state);
}

// Sets only sidebar_collapsed and leaves sidebar_visible alone, so a wanted sidebar returns once
// there is room. The gap between the limits stops it from flickering during a resize. At 144 DPI a
// client width of 1500 counts as 1000 and collapses it; 1650 counts as 1100 and changes nothing.
void apply_narrow_rule(LayoutState& state, int client_width, int dpi) {
  int w96 = saturate(std::int64_t{client_width} * 96 / effective(dpi));
  if (w96 < 1020) {
    if (state.sidebar_visible && state.inspector_visible && !state.sidebar_collapsed) {
      state.sidebar_collapsed = true;
    }
  } else if (w96 > 1100) {
    state.sidebar_collapsed = false;
  }
}

MainLayout compute_layout(const LayoutInput& in) {
  MainLayout out;
  out.state = in.state;
  const int W = in.width, H = in.height;
  // Must come before the narrow rule: a width of 0 would count as narrow and collapse the sidebar.
  if (W <= 0 || H <= 0) return out;
  out.skipped = false;
  const Scaler s{effective(in.dpi)};
  Builder b(out);

  // The three flags below read the collapsed flag, so the rule has to run first.
  apply_narrow_rule(out.state, W, in.dpi);
  out.sidebar_shown = sidebar_shown(out.state);
  out.answers_in_centre = answers_in_centre(out.state);
  out.inspector_shown = inspector_shown(out.state);

  // Status bar.
  int status_top = H - s(24);
  if (in.progress_visible) {
    b.place(ids::PROGRESS, W - s(170), status_top + s(5), s(90), s(24) - s(10));
    b.raise_last();
    b.place(ids::CANCEL, W - s(74), status_top + s(1), s(64), s(24) - s(2));
    b.raise_last();
  }
  out.content_bottom = status_top;

  // Toolbar row.
  int button_y = (s(48) - s(32)) / 2;
  int x = s(8);
  b.place(ids::SIDEBAR, x, button_y, s(36), s(32));
  x += s(36) + s(8);
  for (int id : {ids::BACK, ids::FORWARD}) {
    b.place(id, x, button_y, s(36), s(32));
    x += s(36) + s(2);
  }
  x += s(6);
  for (int id : {ids::PREVIOUS_CHAPTER, ids::NEXT_CHAPTER}) {
    b.place(id, x, button_y, s(36), s(32));
    x += s(36) + s(2);
  }
  int middle_left = x + s(8);
  b.place(ids::ASK, W - s(8) - s(36), button_y, s(36), s(32));
  b.place(ids::FAVORITE, W - s(8) - 2 * s(36) - s(4), button_y, s(36), s(32));

  // Quick navigation.
  int qn_right = W - s(8) - 2 * s(36) - s(14);
  // What remains after 320 is set aside for the title and view control. At 96 DPI middle_left is
  // 218, so a width of 820 leaves 186, which is used as it is; 1200 leaves 566, cut to 240.
  int available = W - s(8) - 2 * s(36) - s(16) - s(320) - middle_left;
  int qn_width = std::max(std::min(available, s(240)), s(120));
  out.quick_nav = RECT{qn_right - qn_width, button_y + s(1), qn_right, button_y + s(32) - s(1)};
  b.place(ids::QUICK_NAV, out.quick_nav.left, out.quick_nav.top, qn_width,
          out.quick_nav.bottom - out.quick_nav.top, true);

  // Update banner.
  int banner_height = 0;
  if (in.banner_shown) {
    int button_top = s(48) + (s(40) - s(28)) / 2;
    int r = W - s(10);
    // Placed from the right edge leftwards, last button first, so the shown ones keep their index
    // order and hidden ones leave no gap. The label then takes what is left of r.
    for (int i = 4; i >= 0; --i) {
      if (!in.banner_buttons_shown[i]) continue;
      int width = in.banner_button_text_widths[i] + s(24);
      b.place(ids::UPDATE_FIRST + i, r - width, button_top, width, s(28));
      r = r - width - s(6);
    }
    b.place(ids::UPDATE_LABEL, s(12), s(48) + (s(40) - s(20)) / 2, std::max(r - s(18), s(40)),
            s(20));
    banner_height = s(40);
  }
  out.content_top = s(48) + banner_height;

  // Side panes.
  int centre_left = 0;
  if (out.sidebar_shown) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: a width of 300 would give 150 against 180. Only the drawn width is limited; the
    // stored one stays, so it applies again in a wider window.
    int width = std::clamp(s(out.state.sidebar_w), s(180), std::max(s(180), W / 2));
    out.sidebar = RECT{0, out.content_top, width, out.content_bottom};
    out.sidebar_splitter = RECT{width, out.content_top, width + s(6), out.content_bottom};
    centre_left = width + s(6);
  }
  int centre_right = W;
  int inspector_left = W;
  int inspector_width = 0;
  if (out.inspector_shown) {
    inspector_width = std::clamp(s(out.state.inspector_w), s(280), std::max(s(280), 2 * W / 3));
    inspector_left = W - inspector_width;
    out.inspector_splitter =
        RECT{inspector_left - s(6), out.content_top, inspector_left, out.content_bottom};
    centre_right = W - inspector_width - s(6);
  }

  // View control and the title area left of it.
  int p = in.view_control_width;
  int view_min = middle_left + s(140);
  // Centred over the centre pane, not the window, then kept between the title's 140 and quick
  // navigation. At 96 DPI with a width of 1200, a sidebar of 240, an inspector of 360 and p = 200,
  // the centre runs from 246 to 834 and view_x is 440. When room is short the left limit wins.
  int view_x = std::clamp((centre_left + centre_right) / 2 - p / 2, view_min,
                          std::max(view_min, static_cast<int>(out.quick_nav.left) - p - s(12)));
  b.place(ids::VIEW, view_x, button_y, p, s(32));
  int title_right = std::max(view_x - s(12), middle_left);

  // Centre pane.
  RECT centre{centre_left, out.content_top, centre_right, out.content_bottom};
  // Answers in the centre also hide the inspector, so ask is set here or in the inspector branch
  // below, never in both.
  if (out.answers_in_centre) {
    out.ask = centre;
  } else if (out.state.view == ViewTab::Studies) {
    layout_studies(in, s, centre, out, b);
  } else if (out.state.view == ViewTab::Search) {
    layout_search(in, s, centre, out, b);
  } else {
    out.reader = centre;
  }

  // Inspector.
  if (out.inspector_shown) {
    b.place(ids::INSPECTOR, inspector_left, out.content_top + s(5), inspector_width,
            s(42) - s(10));
    RECT body{inspector_left, out.content_top + s(42), W, out.content_bottom};
    if (out.state.inspector_mode == InspectorMode::Note) {
      layout_note(s, body, inspector_width, W, out, b);
    } else {
      out.ask = body;
    }
    out.inspector_header = RECT{inspector_left, out.content_top, W, out.content_top + s(42)};
  }

  out.title_area = RECT{middle_left, 0, title_right, s(48)};
  out.status_area = RECT{0, status_top, W, H};
  out.centre_line_x = centre_left;
  out.inspector_line_x = out.inspector_shown ? out.inspector_splitter.right : 0;
  return out;
}

// The array order must match SplitterKind, since index + 1 becomes the kind. A hidden pane's
// splitter is an all-zero RECT and is never hit.
SplitterKind splitter_at(const std::array<RECT, 3>& splitters, int x, int y) {
  for (std::size_t i = 0; i < splitters.size(); ++i) {
    const RECT& r = splitters[i];
    if (r.left < r.right && r.left <= x && x < r.right && r.top <= y && y < r.bottom) {
      return static_cast<SplitterKind>(i + 1);
    }
  }
  return SplitterKind::None;
}

void drag_splitter_state(LayoutState& state, SplitterKind kind, int x, int y, int client_width,
                         int dpi, int ask_top, int ask_bottom) {
  int d = effective(dpi);
  switch (kind) {
    case SplitterKind::Sidebar:
      state.sidebar_w = std::clamp(saturate(std::int64_t{x} * 96 / d), 180, 520);
      break;
    case SplitterKind::Inspector:
      // Measured from the right edge: at 144 DPI, x = 900 in a client width of 1500 gives 600
      // pixels, stored as 400.
      state.inspector_w =
          std::clamp(saturate((std::int64_t{client_width} - x) * 96 / d), 280, 900);
      break;
    case SplitterKind::AskSplit:
      if (ask_top < ask_bottom) {
        // The share of the range above the pointer: with 100 to 500, y = 400 gives 0.75, and y =
        // 60 gives -0.1, clamped to 0.2.
        float split = static_cast<float>(y - ask_top) / static_cast<float>(ask_bottom - ask_top);
        state.ask_split = std::clamp(split, 0.2f, 0.9f);
      }
      break;
    case SplitterKind::None:
      break;
  }
}

void reset_splitter_state(LayoutState& state, SplitterKind kind) {
  switch (kind) {
    case SplitterKind::Sidebar:
      state.sidebar_w = DEFAULT_SIDEBAR_W;
      break;
    case SplitterKind::Inspector:
      state.inspector_w = DEFAULT_INSPECTOR_W;
      break;
    case SplitterKind::AskSplit:
      state.ask_split = DEFAULT_ASK_SPLIT;
      break;
    case SplitterKind::None:
      break;
  }
}

// This minimum lies below the narrow rule's 1020, so a window can be shrunk until its sidebar
// collapses. At 144 DPI it is 1230 × 840.
SIZE minimum_track_size(int dpi) {
  int d = effective(dpi);
  return SIZE{820 * d / 96, 560 * d / 96};
}

}  // namespace corvanel::shell
