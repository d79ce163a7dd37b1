/*
 * Draws a row of labelled segments with one selected, and answers a few tab control messages, so a
 * parent can fill it, set its selection and hear of changes as it would with a tab control. The
 * window owns a SegmentedControl through GWLP_USERDATA, set after creation and freed on
 * WM_NCDESTROY. Clicks and keys reach select_segment with notify true, TCM_SETCURSEL with false,
 * so the parent is told only of the user's picks. Painting and hit testing both work from
 * segment_layout, which keeps what is drawn and what is clicked in step.
 */
#include "kit/segmented.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "kit/handles.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "util/utf8.h"

namespace corvanel::win {
namespace {

// The hit slack stays 3 px at every DPI: it only forgives a near miss at the track's padding.
constexpr int HIT_SLACK = 3;

// Null until create_segmented_control has stored the state, and again after WM_NCDESTROY.
SegmentedControl* state_of(HWND window) {
  return reinterpret_cast<SegmentedControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void repaint(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
}

int label_count(const SegmentedControl& state) {
  return static_cast<int>(state.labels.size());
}

// The name is set before the event goes out, because a screen reader may ask for it as soon as it
// hears of the change.
void update_segmented_accessibility(HWND window, const SegmentedControl& state) {
  set_accessible_name(window, segmented_accessible_name(state));
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, CHILDID_SELF);
}

void select_segment(HWND window, SegmentedControl& state, int index, bool notify) {
  // Also catches the -1 of a click that hit no segment, and a repeat of the current one, which
  // sends no notification.
  if (index < 0 || index >= label_count(state) || index == state.selected) return;
  // Only the user is held back: a program may select a greyed segment with TCM_SETCURSEL.
  if (notify && state.is_greyed(index)) return;  // the user cannot pick it
  // Stored before the parent is notified, so a handler that asks for TCM_GETCURSEL gets the new
  // index.
  state.selected = index;
  repaint(window);
  if (!state.label.empty()) update_segmented_accessibility(window, state);
  if (!notify) return;
  NMHDR header{};
  header.hwndFrom = window;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(window));
  header.code = static_cast<UINT>(TCN_SELCHANGE);
  // Sent, not posted: the parent's handler runs before the click or key is done.
  SendMessageW(GetParent(window), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The keys move to the nearest segment that is not greyed in their direction.
void handle_key(HWND window, SegmentedControl& state, WPARAM key) {
  // The caller makes sure there is at least one label; std::clamp below needs its upper bound to
  // be no less than 0.
  int count = label_count(state);
  int from, step;
  switch (key) {
    case VK_HOME:
      from = 0, step = 1;
      break;
    case VK_END:
      from = count - 1, step = -1;
      break;
    case VK_LEFT:
    case VK_UP:
      from = state.selected - 1, step = -1;
      break;
    case VK_RIGHT:
    case VK_DOWN:
      from = state.selected + 1, step = 1;
      break;
    default:
      return;
  }
  // There is no wrapping. With four segments, 1 selected and 2 greyed, Right starts at 2, skips it
  // and picks 3. Right on the last segment is clamped back to that segment, which select_segment
  // ignores.
  for (int target = std::clamp(from, 0, count - 1); target >= 0 && target < count; target += step) {
    if (!state.is_greyed(target)) {
      select_segment(window, state, target, true);
      return;
    }
  }
}

// Has to name the same keys as the switch in handle_key: the window procedure asks here which keys
// to consume and leaves the others to the default handling.
bool is_selection_key(WPARAM key) {
  return key == VK_HOME || key == VK_END || key == VK_LEFT || key == VK_UP || key == VK_RIGHT ||
         key == VK_DOWN;
}

// Gives an empty label when the item carries no text or the text is not valid UTF-16; the segment
// is inserted all the same. pszText has to end in a null, as its length is taken from that.
std::string inserted_label(LPARAM lparam) {
  const auto* item = reinterpret_cast<const TCITEMW*>(lparam);
  if (!item || !(item->mask & TCIF_TEXT) || !item->pszText) return {};
  std::wstring_view text(item->pszText);
  // wchar_t is 16 bits wide on Windows, so the same memory can be read as UTF-16 units.
  std::u16string_view units(reinterpret_cast<const char16_t*>(text.data()), text.size());
  if (!utf8::is_valid_utf16(units)) return {};
  return utf8::from_wide(text);
}

// Draws everything into a bitmap and copies it to the window in one step, so no half-drawn state
// shows. If the memory DC or bitmap cannot be made, nothing is drawn, but EndPaint still closes
// the paint cycle.
void paint(HWND window, const SegmentedControl& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client = get_client_rect(window);
  int width = std::max<int>(client.right, 1);
  int height = std::max<int>(client.bottom, 1);
  Palette palette = current_palette();
  int dpi = dpi_for_window(window);
  {
    UniqueMemoryDc memory(CreateCompatibleDC(dc));
    UniqueBitmap bitmap(CreateCompatibleBitmap(dc, width, height));
    if (memory && bitmap) {
      // Declared last, so it is destroyed first: the bitmap is taken out of the DC before it is
      // deleted, which GDI requires.
      SelectGuard select(memory.get(), bitmap.get());
      HDC m = memory.get();
      RECT all{0, 0, width, height};
      FillRect(m, &all, solid_brush(palette.window_bg));
      SegmentLayout layout = segment_layout(window);
      fill_rounded_rect(m, layout.track, static_cast<float>(dpi / 12), true, palette.track_bg,
                        GetFocus() == window, palette.accent);
      float radius = static_cast<float>(dpi / 16);
      for (int i = 0; i < static_cast<int>(layout.segments.size()); ++i) {
        const RECT& segment = layout.segments[static_cast<size_t>(i)];
        if (i == state.selected) {
          fill_rounded_rect(m, segment, radius, true, palette.raised_bg, !palette.is_dark,
                            palette.control_border);
        } else if (i == state.hover && !state.is_greyed(i)) {
          fill_rounded_rect(m, segment, radius, true,
                            blend_colors(palette.track_bg, palette.raised_bg, 0.45f), false, 0);
        }
        // The layout has one segment even when there are no labels, so the index is checked before
        // the label is read.
        std::string_view text =
            i < label_count(state) ? std::string_view(state.labels[static_cast<size_t>(i)]) : "";
        // Greyed wins over selected, so a greyed segment that is selected still has disabled text.
        COLORREF colour = state.is_greyed(i)    ? palette.disabled_text
                          : i == state.selected ? palette.text
                                                : palette.muted_text;
        draw_text_in_rect(m, text, segment, colour, state.font, DT_CENTER);
      }
      BitBlt(dc, 0, 0, width, height, m, 0, 0, SRCCOPY);
    }
  }
  EndPaint(window, &ps);
}

}  // namespace

HWND create_segmented_control(HWND parent, int control_id, const std::vector<std::string>& labels) {
  thread_local bool registered = false;
  if (!registered) {
    registered = register_window_class(SEGMENTED_CLASS, segmented_wnd_proc, false, nullptr) != 0;
  }
  HWND window =
      create_child_window(0, SEGMENTED_CLASS, "",
                          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, parent, control_id);
  if (!window) return nullptr;
  auto state = std::make_unique<SegmentedControl>();
  state->labels = labels;
  // From here on the window owns the state. Messages sent during creation came before this and
  // went to DefWindowProcW.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
  return window;
}

// A label that is not empty also switches on the name updates made when the selection changes or a
// segment is inserted.
void set_segmented_label(HWND window, std::string_view label) {
  SegmentedControl* state = state_of(window);
  if (!state) return;
  state->label = std::string(label);
  update_segmented_accessibility(window, *state);
}

void set_segment_enabled(HWND window, int index, bool enabled) {
  SegmentedControl* state = state_of(window);
  if (!state || index < 0 || index >= label_count(*state)) return;
  // Nothing to do when the segment is already in the wanted state, which saves a repaint.
  if (state->is_greyed(index) == !enabled) return;
  // greyed may be shorter than labels, or empty; the entries added here are false, meaning
  // enabled. Greying the selected segment leaves it selected.
  state->greyed.resize(state->labels.size());
  state->greyed[static_cast<std::size_t>(index)] = !enabled;
  repaint(window);
}

bool segment_enabled(HWND window, int index) {
  SegmentedControl* state = state_of(window);
  return state && !state->is_greyed(index);
}

// Every segment gets the width of the widest label plus 28 px at 96 DPI, and dpi / 16 covers the
// track's padding on both sides. With a widest label of 60 px and three labels this is 6 + 88 * 3
// = 270.
int segmented_width_for(int widest_label, int label_count, int dpi) {
  dpi = effective_dpi(dpi);
  int n = std::max(label_count, 1);
  return dpi / 16 + (widest_label + dpi * 28 / 96) * n;
}

// Measured in the control's current font, so the result can change after WM_SETFONT.
int segmented_preferred_width(HWND window) {
  SegmentedControl* state = state_of(window);
  if (!state) return 0;
  int widest = 0;
  for (const auto& label : state->labels) {
    if (!label.empty()) widest = std::max(widest, measure_text(window, state->font, label));
  }
  return segmented_width_for(widest, label_count(*state), dpi_for_window(window));
}

// Centres the track and cuts it into equal segments. For 400 by 40 px at 96 DPI, a preferred width
// of 270 and three labels, the track is 270 by 30 at (65, 5), and the segments, each 88 px wide,
// start at x 68, 156 and 244. In a narrower window the segments shrink.
SegmentLayout compute_segment_layout(int width, int height, int dpi, int preferred_width,
                                     int label_count) {
  dpi = effective_dpi(dpi);
  // At least one segment, so the division below is never by zero.
  int n = std::max(label_count, 1);
  int track_height = std::min(dpi * 30 / 96, height);
  int track_width = std::min(preferred_width, width);
  int pad = dpi / 32;
  // Pixels lost in the division stay at the right end: a 200 px track with three labels has 64 px
  // segments and 2 px over.
  int segment_width = (track_width - 2 * pad) / n;
  int left = (width - track_width) / 2;
  int top = (height - track_height) / 2;
  SegmentLayout layout;
  layout.track = RECT{left, top, left + track_width, top + track_height};
  for (int i = 0; i < n; ++i) {
    layout.segments.push_back(RECT{left + pad + i * segment_width, top + pad,
                                   left + pad + (i + 1) * segment_width, top + track_height - pad});
  }
  return layout;
}

int segment_at(const SegmentLayout& layout, int x, int y) {
  for (size_t i = 0; i < layout.segments.size(); ++i) {
    const RECT& r = layout.segments[i];
    // The right edge is exclusive, so a point on the border of two segments belongs to the second.
    // The slack applies only above and below.
    if (x >= r.left && x < r.right && y >= r.top - HIT_SLACK && y < r.bottom + HIT_SLACK) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// With the label "View" and the second of three segments, "List", selected, this reads "View:
// List, 2 of 3. Left and Right arrows switch." A selection outside the labels leaves the segment's
// name empty.
std::string segmented_accessible_name(const SegmentedControl& state) {
  std::string segment;
  if (state.selected >= 0 && state.selected < label_count(state)) {
    segment = state.labels[static_cast<size_t>(state.selected)];
  }
  return state.label + ": " + segment + ", " + std::to_string(state.selected + 1) + " of " +
         std::to_string(label_count(state)) + ". Left and Right arrows switch.";
}

// Computed afresh at every call, so a new label, font or size needs no more than a repaint.
SegmentLayout segment_layout(HWND window) {
  RECT client = get_client_rect(window);
  SegmentedControl* state = state_of(window);
  int count = state ? label_count(*state) : 0;
  return compute_segment_layout(client.right, client.bottom, dpi_for_window(window),
                                segmented_preferred_width(window), count);
}

int segmented_hit_test(HWND window, int x, int y) {
  return segment_at(segment_layout(window), x, y);
}

LRESULT CALLBACK segmented_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  SegmentedControl* state = state_of(window);
  if (!state) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case TCM_GETITEMCOUNT:
      return label_count(*state);
    case TCM_GETCURSEL:
      return state->selected;
    case TCM_SETCURSEL: {
      int previous = state->selected;
      select_segment(window, *state, static_cast<int>(wparam), false);
      // Returns the earlier selection, as a tab control does.
      return previous;
    }
    case TCM_INSERTITEMW: {
      // A position past the end appends.
      auto at = static_cast<size_t>(std::min<WPARAM>(wparam, state->labels.size()));
      state->labels.insert(state->labels.begin() + static_cast<std::ptrdiff_t>(at),
                           inserted_label(lparam));
      // Moves the later flags along with their labels, so each stays with its own segment. Beyond
      // the end of greyed there is nothing to move.
      if (at < state->greyed.size()) {
        state->greyed.insert(state->greyed.begin() + static_cast<std::ptrdiff_t>(at), false);
      }
      // The name contains the number of segments, which has just changed.
      if (!state->label.empty()) update_segmented_accessibility(window, *state);
      repaint(window);
      return static_cast<LRESULT>(at);
    }
    case WM_SETFONT:
      // The font is only borrowed; whoever sent it has to keep it alive while the control uses it.
      state->font = reinterpret_cast<HFONT>(wparam);
      repaint(window);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_GETDLGCODE:
      // Without this a dialog would use the arrow keys to move the focus to another control. Tab
      // is not claimed, so it still leaves the control.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (!is_selection_key(wparam)) break;
      if (label_count(*state) >= 1) handle_key(window, *state, wparam);
      return 0;
    case WM_LBUTTONDOWN: {
      // The coordinates are signed; without the cast, -1 would be read as 65535.
      int index = segmented_hit_test(window, static_cast<short>(LOWORD(lparam)),
                                     static_cast<short>(HIWORD(lparam)));
      select_segment(window, *state, index, true);
      return 0;
    }
    case WM_MOUSEMOVE: {
      int index = segmented_hit_test(window, static_cast<short>(LOWORD(lparam)),
                                     static_cast<short>(HIWORD(lparam)));
      // Repaints only when the pointer reaches another segment. A leave request is used up once
      // WM_MOUSELEAVE arrives, so it is made again here; without it the hover colour would stay
      // after the pointer has gone.
      if (index != state->hover) {
        state->hover = index;
        repaint(window);
        track_mouse_event(window, TME_LEAVE);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      state->hover = -1;
      repaint(window);
      return 0;
    case WM_SIZE:
    case WM_SETFOCUS:
    // The track's accent border depends on the focus, so it has to be redrawn on gain and loss.
    case WM_KILLFOCUS:
      repaint(window);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, since paint covers the whole client area; erasing first
      // would flicker.
      return 1;
    case WM_PAINT:
      paint(window, *state);
      return 0;
    case WM_NCDESTROY: {
      // Frees the state at the end of this block. The pointer is cleared too, so a later message
      // finds no state, and the default handling below does not touch it.
      std::unique_ptr<SegmentedControl> owned(state);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace corvanel::win
