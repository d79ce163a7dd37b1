/*
 * Draws one book's chapter numbers as a grid of cells and turns mouse and keyboard messages into
 * calls of the two callbacks. The window procedure reaches its record through GWLP_USERDATA, which
 * attach_chapter_grid fills. Painting and hit testing both work out the geometry anew from the
 * window's DPI and client width, so a cell is hit where it is drawn. State changes only invalidate
 * the window; the next WM_PAINT redraws the whole grid from the record.
 */
#include "panels/chapter_grid.h"

#include <algorithm>
#include <string>
#include <utility>

#include "kit/theme.h"
#include "kit/win.h"
#include "scripture/chapter_grid_layout.h"

namespace corvanel::panels {
namespace {

// Null until attach_chapter_grid has stored the record and again after WM_NCDESTROY; the window
// procedure then leaves messages to DefWindowProcW.
ChapterGrid* record_of(HWND window) {
  return reinterpret_cast<ChapterGrid*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

RECT to_rect(const GridRect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

// The 1-based cell of a chapter, or 0 when the list lacks it: in {1, 2, 5} chapter 5 is cell 3 and
// chapter 4 is 0, which no drawn cell matches.
std::int64_t index_of(const std::vector<std::uint64_t>& chapters, std::uint64_t chapter) {
  auto found = std::find(chapters.begin(), chapters.end(), chapter);
  return found == chapters.end() ? 0 : (found - chapters.begin()) + 1;
}

int client_width(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return client.right - client.left;
}

// The slot is emptied for the call, so a re-entrant event finds nothing to call; a callback
// that installed a new one keeps the new one.
void call_slot(std::optional<ChapterGridCallback>& slot, std::uint64_t chapter) {
  if (!slot) return;
  // The exchange writes nullopt into the slot. A plain move would leave the optional engaged
  // around a moved-from function, and a re-entrant call would pass the test above.
  std::optional<ChapterGridCallback> taken = std::exchange(slot, std::nullopt);
  (*taken)(chapter);
  // An empty slot counts as untouched, so a callback that clears its own slot finds itself put
  // back.
  if (!slot) slot = std::move(taken);
}

// Draws the whole control into target through an off-screen bitmap.
void paint_into(ChapterGrid& grid, HWND window, HDC target) {
  RECT client{};
  GetClientRect(window, &client);
  int width = std::max(1, static_cast<int>(client.right - client.left));
  int height = std::max(1, static_cast<int>(client.bottom - client.top));
  HDC dc = CreateCompatibleDC(target);
  // Made compatible with the target, not with dc: a fresh memory DC holds a monochrome bitmap, and
  // the grid would lose its colours.
  HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);

  win::Palette palette = win::current_palette();
  HBRUSH background = CreateSolidBrush(palette.window_bg);
  FillRect(dc, &client, background);
  DeleteObject(background);
  HGDIOBJ old_font = grid.font ? SelectObject(dc, grid.font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  bool has_focus = GetFocus() == window;

  ChapterGridGeometry geometry(grid.dpi());
  int columns = geometry.columns(width);
  auto radius = static_cast<float>(geometry.corner_radius());
  for (std::int64_t i = 1; i <= grid.count; ++i) {
    RECT cell = to_rect(geometry.drawn(i, columns));
    bool current = i == grid.current;
    COLORREF text = palette.text;
    // The current cell keeps its accent fill even under the mouse; hover shows only on the others.
    if (current) {
      win::fill_rounded_rect(dc, cell, radius, true, palette.accent, false, 0);
      text = palette.on_accent_text;
    } else {
      COLORREF fill = i == grid.hover ? palette.item_hover_bg : palette.control_bg;
      win::fill_rounded_rect(dc, cell, radius, true, fill, true, palette.control_border);
    }
    SetTextColor(dc, text);
    std::wstring number = std::to_wstring(grid.chapter_of(i));
    DrawTextW(dc, number.c_str(), static_cast<int>(number.size()), &cell,
              DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // The ring is drawn last, over fill and number, and only while the control has the keyboard.
    // On the accent fill it takes the text colour, since an accent ring would not show there.
    if (has_focus && i == grid.focused) {
      win::fill_rounded_rect(dc, cell, radius, false, 0, true,
                             current ? palette.on_accent_text : palette.accent);
    }
  }

  BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  // The old objects go back first, because GDI does not delete a bitmap that is still selected
  // into a DC.
  if (old_font) SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
void paint(ChapterGrid& grid, HWND window) {
  PAINTSTRUCT ps{};
  HDC target = BeginPaint(window, &ps);
  paint_into(grid, window, target);
  EndPaint(window, &ps);
}

std::optional<GridKey> grid_key(WPARAM key) {
  switch (key) {
    case VK_HOME:
      return GridKey::Home;
    case VK_END:
      return GridKey::End;
    case VK_LEFT:
      return GridKey::Left;
    case VK_RIGHT:
      return GridKey::Right;
    case VK_UP:
      return GridKey::Up;
    case VK_DOWN:
      return GridKey::Down;
    default:
      return std::nullopt;
  }
}

}  // namespace

int ChapterGrid::dpi() const {
  return win::effective_dpi(window ? win::dpi_for_window(window) : 0);
}

SIZE ChapterGrid::cell_size() const {
  ChapterGridGeometry geometry(dpi());
  return SIZE{geometry.cell_width(), geometry.cell_height()};
}

int ChapterGrid::columns(int width) const {
  return ChapterGridGeometry(dpi()).columns(width);
}

std::int64_t ChapterGrid::hit_test(int x, int y) const {
  return ChapterGridGeometry(dpi()).hit_test(x, y, client_width(window), count);
}

// With chapters {1, 3}, cell 2 reports chapter 3, while cell 5 lies beyond the list and reports 5.
std::uint64_t ChapterGrid::chapter_of(std::int64_t cell) const {
  if (cell >= 1 && static_cast<std::size_t>(cell) <= chapters.size()) {
    return chapters[static_cast<std::size_t>(cell - 1)];
  }
  return static_cast<std::uint64_t>(cell);
}

void ChapterGrid::invalidate() const {
  if (window) InvalidateRect(window, nullptr, FALSE);
}

void ChapterGrid::load_book(std::vector<std::uint64_t> chapter_list,
                            std::uint64_t current_chapter) {
  chapters = std::move(chapter_list);
  count = static_cast<std::int64_t>(chapters.size());
  current = index_of(chapters, current_chapter);
  // A focus that still fits the new book is kept. Coming from cell 40 to a book of 16 chapters
  // with cell 3 current, it moves to 3; with no current cell it moves to 1.
  if (focused < 1 || focused > count) focused = std::max<std::int64_t>(current, 1);
  invalidate();
}

void ChapterGrid::set_current_chapter(std::uint64_t chapter) {
  current = index_of(chapters, chapter);
  focused = std::max<std::int64_t>(current, 1);
  invalidate();
}

void ChapterGrid::select(std::int64_t cell) {
  if (cell < 1 || cell > count) return;
  focused = cell;
  invalidate();
  // Called last, as the callback may load another book or move the current cell; the chapter is
  // looked up before it runs.
  call_slot(on_select, chapter_of(cell));
}

void ChapterGrid::set_font(HFONT new_font) {
  font = new_font;
  invalidate();
}

void register_chapter_grid_class() {
  static thread_local bool registered = false;
  if (registered) return;
  win::register_window_class(CHAPTER_GRID_CLASS, chapter_grid_wnd_proc, false, nullptr);
  registered = true;
}

std::shared_ptr<ChapterGrid> create_chapter_grid(HWND parent, int id, HFONT font) {
  register_chapter_grid_class();
  HWND control = win::create_child_window(0, CHAPTER_GRID_CLASS, "Chapters",
                                          WS_CHILD | WS_VISIBLE | WS_TABSTOP, parent, id);
  return attach_chapter_grid(control, font);
}

// The caller owns the record. The window holds only a raw pointer, so the returned pointer must be
// kept as long as the control lives. A null control gives a record without a window, whose
// invalidate does nothing.
std::shared_ptr<ChapterGrid> attach_chapter_grid(HWND control, HFONT font) {
  auto grid = std::make_shared<ChapterGrid>();
  grid->font = font;
  grid->window = control;
  if (!control) return grid;
  SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(grid.get()));
  // The class may have been registered first with a plain surface's procedure.
  if (GetWindowLongPtrW(control, GWLP_WNDPROC) !=
      reinterpret_cast<LONG_PTR>(chapter_grid_wnd_proc)) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chapter_grid_wnd_proc));
  }
  InvalidateRect(control, nullptr, FALSE);
  return grid;
}

LRESULT CALLBACK chapter_grid_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ChapterGrid* grid = record_of(window);
  if (!grid) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // A new width can change the column count and move every cell, and a focus change adds or
      // removes the ring, so the whole control is redrawn.
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased: paint_into covers the full client area, and a separate
      // erase would flicker.
      return 1;
    case WM_GETDLGCODE:
      // Keeps a dialog's keyboard handling from using the arrow keys to move to another control.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
      paint(*grid, window);
      return 0;
    case WM_PRINTCLIENT:  // the window tools' pictures
      paint_into(*grid, window, reinterpret_cast<HDC>(wparam));
      return 0;
    case WM_KEYDOWN: {
      if (grid->count <= 0) break;
      if (wparam == VK_SPACE || wparam == VK_RETURN) {
        grid->select(grid->focused);
        return 0;
      }
      auto key = grid_key(wparam);
      if (!key) break;
      // Arrows, Home and End move only the focus; nothing is reported until Space or Enter selects
      // the cell.
      grid->focused =
          grid_focus_after(*key, grid->focused, grid->count, grid->columns(client_width(window)));
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // The casts keep the sign: a low word of 0xFFFF is -1, just left of the control, and not
      // 65535.
      std::int64_t cell =
          grid->hit_test(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      if (cell != grid->hover) {
        grid->hover = cell;
        InvalidateRect(window, nullptr, FALSE);
        // A leave request is used up once WM_MOUSELEAVE arrives, so it is made again when the
        // hover cell changes. Without it the last cell would stay lit after the mouse has gone.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
        (void)TrackMouseEvent(&track);
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      grid->hover = 0;
      InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN: {
      // A click does not give a child control the focus by itself; without this the arrow keys
      // would go on working elsewhere.
      SetFocus(window);
      std::int64_t cell =
          grid->hit_test(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      if (cell >= 1) grid->select(cell);
      return 0;
    }
    case WM_RBUTTONUP: {
      std::int64_t cell =
          grid->hit_test(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      if (cell >= 1) call_slot(grid->on_context_menu, grid->chapter_of(cell));
      return 0;
    }
    case WM_NCDESTROY:
      // The record can outlive the window, so the link is cut on both sides; later calls of
      // invalidate then do nothing.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      grid->window = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace corvanel::panels
