/*
 * Creates the child controls of a main window's panes and then forwards the window's calls on
 * those panes to the objects that do the real work. build_main_panes registers two window classes,
 * runs one builder per pane and returns records of window handles. The builders attach no
 * behaviours: those come from factories held in function-local statics, and a pane without one
 * falls back to a placeholder or does nothing. The reader and the quick navigation box differ,
 * since their factories supply the whole pane object, so they must be set before the panes are
 * built. Controls start at a token size and get their real place from a later layout call.
 */
#include "shell/main_panes.h"

#include <commctrl.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include "canon/canon.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "scripture/positions.h"
#include "scripture/reader_settings.h"
#include "shell/app.h"
#include "util/log.h"
#include "util/utf8.h"

namespace corvanel::shell {

namespace {

// SS_NOPREFIX keeps an ampersand in a caption as a character instead of turning it into an
// underline, and SS_ENDELLIPSIS shortens text that does not fit.
constexpr DWORD LABEL = SS_NOPREFIX | SS_ENDELLIPSIS;
// CBS_SORT is left out on purpose of order: build_search relies on a combo row having the same
// index as the entry it was added for.
constexpr DWORD LIST_COMBO = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr char READER_SURFACE_CLASS[] = "CorvanelReaderSurface";
constexpr char CHAPTER_GRID_CLASS[] = "CorvanelChapterGrid";

int scaled(int n, int dpi) {
  return win::scale_for_dpi(n, dpi);
}

// Creates controls under one parent with one font. The font is borrowed, here and by the controls,
// so it must outlive them.
class Maker {
 public:
  Maker(HWND parent, HFONT font) : parent_(parent), font_(font) {}

  // WS_VISIBLE is added to the given style, so a pane that should start hidden has to hide its
  // controls once they exist. The builders do so at their end.
  HWND make(std::string_view cls, std::string_view text, DWORD style, int id, DWORD ex = 0) {
    HWND control =
        win::create_child_window(ex, cls, text, WS_CHILD | WS_VISIBLE | style, parent_, id);
    win::move_window(control, 0, 0, 10, 10);
    win::set_control_font(control, font_);
    return control;
  }
  HWND button(std::string_view text, int id, DWORD style = 0) {
    return make("BUTTON", text, style | WS_TABSTOP, id);
  }
  HWND label(std::string_view text, int id) { return make("STATIC", text, LABEL, id); }
  // With items, the first one is selected, so the combo has a valid choice from the start. Without
  // items it stays empty and unselected until something fills it.
  HWND combo(int id, std::string_view name, std::initializer_list<std::string_view> items = {}) {
    HWND control = make("COMBOBOX", "", LIST_COMBO, id);
    for (std::string_view item : items) win::combo_add_string(control, item);
    if (items.size() != 0) SendMessageW(control, CB_SETCURSEL, 0, 0);
    win::set_accessible_name(control, name);
    return control;
  }
  HWND edit(int id, std::string_view cue) {
    HWND control = make("EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, id, WS_EX_CLIENTEDGE);
    win::set_cue_banner(control, cue);
    return control;
  }
  // The kit creates this edit itself rather than through make(), so the starting size and the font
  // are applied here again.
  HWND multiline(int id, std::string_view cue, std::string_view name) {
    HWND control = win::create_multiline_edit(parent_, "", id, false);
    win::move_window(control, 0, 0, 10, 10);
    win::set_control_font(control, font_);
    win::set_cue_banner(control, cue);
    win::set_accessible_name(control, name);
    return control;
  }

 private:
  HWND parent_;
  HFONT font_;
};

// Null handles are skipped, so an id that was never filled in does no harm. SW_SHOWNA shows a
// control without activating it.
void show_all(const std::vector<HWND>& controls, bool show) {
  for (HWND control : controls) {
    if (control) ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
  }
}

template <std::size_t N>
std::vector<HWND> as_list(const std::array<HWND, N>& controls) {
  return {controls.begin(), controls.end()};
}

// What the reader's surface paints besides its window text (the message); the window owns it
// from WM_NCCREATE to WM_NCDESTROY.
struct SurfaceState {
  HFONT font = nullptr;
  std::string failure;
};

// Gives null for a null window, and also before WM_NCCREATE has stored the state and after
// WM_NCDESTROY has cleared it, so callers test the result.
SurfaceState* surface_state(HWND window) {
  return window ? reinterpret_cast<SurfaceState*>(GetWindowLongPtrW(window, GWLP_USERDATA)) : nullptr;
}

// Paints the window text and, below it, the failure text, in a centred column starting a third of
// the way down. At 96 dpi a client 800 wide gives min(800 - 64, 560) = 560 for the column and (800
// - 560) / 2 = 120 for its left edge; a client 500 wide gives 436 and 32, so the margin holds.
void paint_surface(HWND window, const SurfaceState& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  win::Palette palette = win::current_palette();
  RECT client = win::get_client_rect(window);
  FillRect(dc, &client, win::solid_brush(palette.window_bg));
  int dpi = win::dpi_for_window(window);
  int margin = scaled(32, dpi);
  int width = std::min(static_cast<int>(client.right) - 2 * margin, scaled(560, dpi));
  int left = (client.right - width) / 2;
  RECT text_box{left, client.bottom / 3, left + width, client.bottom - margin};
  win::SelectGuard select(dc, state.font);
  SetBkMode(dc, TRANSPARENT);
  // Draws one paragraph and moves text_box.top below it, which is how the second call lands under
  // the first however many lines the first one wrapped to.
  auto draw = [&](std::string_view text, COLORREF colour) {
    std::wstring wide = utf8::to_wide(text);
    SetTextColor(dc, colour);
    RECT measured = text_box;
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &measured,
              DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    // DT_CALCRECT may change the width of the rectangle as well as its bottom. The full column
    // width is put back so that DT_CENTER centres on the column and not on the measured text.
    measured.left = text_box.left;
    measured.right = text_box.right;
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &measured,
              DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    text_box.top = measured.bottom + scaled(12, dpi);
  };
  std::string text = win::get_window_text(window);
  if (!text.empty()) draw(text, palette.text);
  if (!state.failure.empty()) draw(state.failure, palette.muted_text);
  EndPaint(window, &ps);
}

// The reader's page is a child of this window and covers it; the window shows only where no page
// is: before the control arrives, and for good when the runtime is missing or failed to start.
LRESULT CALLBACK reader_surface_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      // Breaking out to DefWindowProcW matters here: it stores the window text and returns the
      // TRUE without which creation would be abandoned.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new SurfaceState));
      break;
    case WM_NCDESTROY:
      delete surface_state(window);
      // Cleared after the delete so that a later surface_state() finds null and not a freed
      // pointer.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_SETFONT:
      // The handle is only remembered, not owned, so WM_NCDESTROY frees the state but leaves the
      // font alone.
      if (auto* state = surface_state(window)) state->font = reinterpret_cast<HFONT>(wparam);
      // The low word of lparam is the sender's request for an immediate redraw.
      if (LOWORD(lparam)) InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_GETFONT: {
      auto* state = surface_state(window);
      return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is already erased. WM_PAINT fills the whole client area itself, so a
      // separate erase would only add flicker.
      return 1;
    case WM_PAINT:
      if (auto* state = surface_state(window)) {
        paint_surface(window, *state);
        return 0;
      }
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The chapter grid's surface until the grid itself paints chapters.
LRESULT CALLBACK chapter_grid_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client = win::get_client_rect(window);
      FillRect(dc, &client, win::solid_brush(win::current_palette().window_bg));
      EndPaint(window, &ps);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Has to run before build_sidebar and build_reader, which create windows of these two classes;
// creation fails for a class that is not registered. Later calls on the same thread return at
// once.
void register_pane_classes() {
  static thread_local bool registered = false;
  if (registered) return;
  win::register_window_class(READER_SURFACE_CLASS, reader_surface_proc, false, nullptr);
  win::register_window_class(CHAPTER_GRID_CLASS, chapter_grid_proc, false, nullptr);
  registered = true;
}

Sidebar build_sidebar(WindowLink link, HWND parent, const PaneFonts& fonts) {
  Maker m(parent, fonts.ui);
  Sidebar sidebar;
  sidebar.window = link;
  sidebar.version_combo = m.combo(1001, "Bible version");
  sidebar.tree = m.make(WC_TREEVIEWA,
                        "",
                        TVS_HASBUTTONS | TVS_SHOWSELALWAYS | TVS_TRACKSELECT | TVS_INFOTIP |
                            TVS_FULLROWSELECT | TVS_NOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                        1002);
  win::set_window_theme(sidebar.tree, "Explorer");
  constexpr DWORD tree_ex = TVS_EX_DOUBLEBUFFER | TVS_EX_AUTOHSCROLL | TVS_EX_FADEINOUTEXPANDOS;
  // The same value is passed as mask and as style, so these bits are switched on and the other
  // extended styles stay as they are.
  SendMessageW(sidebar.tree, TVM_SETEXTENDEDSTYLE, tree_ex, tree_ex);
  SendMessageW(sidebar.tree, TVM_SETINDENT, static_cast<WPARAM>(scaled(14, fonts.dpi)), 0);
  win::set_accessible_name(sidebar.tree, "Navigator");
  sidebar.label = m.make("STATIC", "", LABEL, 1004);
  // Replaces the normal font that make() has just applied.
  win::set_control_font(sidebar.label, fonts.bold);
  sidebar.chapter_grid = m.make(CHAPTER_GRID_CLASS, "Chapters", WS_TABSTOP, 1003);
  InvalidateRect(sidebar.chapter_grid, nullptr, FALSE);
  sidebar.expanded_groups = {"Old Testament", "New Testament", "Favorites"};
  return sidebar;
}

// A function-local static is constructed on first use, so a factory may be set even during
// start-up of other translation units. It is empty until then, and build_reader then makes a plain
// ReaderPane.
ReaderPaneFactory& reader_pane_factory() {
  static ReaderPaneFactory current;
  return current;
}

// The page is attached last because attach_reader_web_view creates it inside reader->surface and
// keeps a weak link to the reader, which needs the shared_ptr to exist already.
std::shared_ptr<ReaderPane> build_reader(WindowLink link, HWND parent, const PaneFonts& fonts) {
  const ReaderPaneFactory& make = reader_pane_factory();
  std::shared_ptr<ReaderPane> reader = make ? make() : std::make_shared<ReaderPane>();
  reader->window = link;
  reader->chapter_cache = std::make_shared<ChapterCache>(20);
  // WS_CLIPCHILDREN keeps the surface's own painting out of the area its page covers.
  reader->surface = win::create_child_window(0, READER_SURFACE_CLASS, "",
                                             WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, parent, 0);
  win::move_window(reader->surface, 0, 0, 10, 10);
  win::set_control_font(reader->surface, fonts.ui);
  attach_reader_web_view(reader);
  return reader;
}

QuickNavFactory& quick_nav_factory() {
  static QuickNavFactory current;
  return current;
}

std::shared_ptr<QuickNavPane> build_quick_nav(WindowLink link, HWND parent,
                                              const PaneFonts& fonts) {
  Maker m(parent, fonts.ui);
  const QuickNavFactory& make = quick_nav_factory();
  std::shared_ptr<QuickNavPane> made = make ? make() : std::make_shared<QuickNavPane>();
  QuickNavPane& nav = *made;
  nav.window = link;
  nav.edit = m.edit(1201, "Go to (e.g. Jn 3:16)   Ctrl+L");
  win::set_accessible_name(nav.edit, "Go to reference");
  // As a WS_POPUP window the list is owned by the parent instead of being clipped inside it, so it
  // can hang over other panes. WS_EX_NOACTIVATE keeps a click on it from activating it and taking
  // activation from the main window. Without WS_VISIBLE it starts hidden.
  nav.suggestion_list = CreateWindowExW(
      WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"LISTBOX", L"",
      WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, 0, 0, 10, 10, parent,
      nullptr, win::module_handle(), nullptr);
  if (nav.suggestion_list) win::set_control_font(nav.suggestion_list, fonts.ui);
  return made;
}


// Tab order follows the order of creation, not the ids, so moving a line here changes how the
// keyboard walks through the panel.
AskPanel build_ask(WindowLink link, HWND parent, const PaneFonts& fonts) {
  Maker m(parent, fonts.ui);
  AskPanel ask;
  ask.window = link;
  // The slot is the id minus 1301, so 1310 goes to slot 9 and 1316 to slot 15, the last of the
  // array. An id outside 1301 to 1316 would index past it. AskPanel::control does the same sum.
  auto set = [&ask](int id, HWND control) {
    ask.buttons_and_fields[static_cast<std::size_t>(id - 1301)] = control;
  };
  set(1301, m.combo(1301, "Conversation"));
  set(1302, m.button("New", 1302));
  set(1303, m.button("Delete", 1303));
  set(1310, m.button("Claude Code \u25BE", 1310));
  // The caption shows the chosen model, so the accessible name tells a screen reader what the
  // button is for.
  win::set_accessible_name(ask.control(1310), "Answering model");
  set(1308, m.button("Reading: \u2014", 1308, BS_AUTOCHECKBOX));
  win::make_owner_drawn_button(ask.control(1308), win::ButtonKind::ToggleChip);
  win::set_button_checked(ask.control(1308), true);
  set(1309, m.button("+ Context", 1309));
  win::make_owner_drawn_button(ask.control(1309), win::ButtonKind::Chip);
  set(1304, m.multiline(1304,
                        "Ask about what you're reading\u2026 (Ctrl+Enter to send, @ John 3 adds a "
                        "passage)",
                        "Question"));
  set(1305, m.button("Send", 1305, BS_DEFPUSHBUTTON));
  set(1306, m.button("Stop", 1306));
  set(1307, m.label("", 1307));
  win::mark_muted_text(ask.control(1307));
  ask.setup_title = m.make("STATIC", "AI isn't set up", SS_NOPREFIX | SS_ENDELLIPSIS, 0);
  // A control does not take ownership of the font it is given, so the panel holds it for as long
  // as the title may paint with it.
  ask.setup_title_font = win::create_ui_font(fonts.dpi, 1.1f, true);
  win::set_control_font(ask.setup_title, ask.setup_title_font.get());
  ask.setup_text = m.make("STATIC", "", SS_NOPREFIX, 0);
  win::set_accessible_name(ask.setup_text, "Ask AI setup");
  win::mark_muted_text(ask.setup_text);
  for (int id : {1311, 1312, 1313}) set(id, m.button("", id));
  set(1314, m.button("Check Again", 1314));
  ask.switch_offer = m.label("Claude Code is installed \u2014 use it for Ask AI?", 0);
  set(1315, m.button("Switch", 1315));
  set(1316, m.button("Keep OpenRouter", 1316));
  // Hides what make() created visible. No behaviour is attached yet, so this reaches the fallback
  // that hides the whole panel.
  ask.set_visible(false);
  return ask;
}

// WS_GROUP on 1402 starts the radio group that 1403 joins, so checking one of the two clears the
// other. The array has seven slots, for 1401 to 1407.
NotePanel build_note(WindowLink link, HWND parent, const PaneFonts& fonts) {
  Maker m(parent, fonts.ui);
  NotePanel note;
  note.window = link;
  auto set = [&note](int id, HWND control) {
    note.controls_by_id[static_cast<std::size_t>(id - 1401)] = control;
  };
  set(1401, m.label("No note selected", 1401));
  set(1402, m.button("Edit", 1402, BS_AUTORADIOBUTTON | WS_GROUP));
  // An automatic radio button starts unchecked. Checking Edit agrees with preview_mode, which
  // starts as false.
  SendMessageW(note.control(1402), BM_SETCHECK, BST_CHECKED, 0);
  set(1403, m.button("Preview", 1403, BS_AUTORADIOBUTTON));
  set(1404, m.multiline(1404, "Write a note in Markdown\u2026", "Note text (Markdown)"));
  set(1405, m.button("Delete Note", 1405));
  set(1406, m.label("", 1406));
  win::mark_muted_text(note.control(1406));
  set(1407, m.combo(1407, "Notes in this chapter"));
  note.set_visible(false);
  return note;
}

StudiesView build_studies(WindowLink link, HWND parent, const PaneFonts& fonts) {
  Maker m(parent, fonts.ui);
  StudiesView studies;
  studies.window = link;
  auto set = [&studies](int id, HWND control) {
    studies.controls_by_id[static_cast<std::size_t>(id - 1501)] = control;
  };
  set(1501, m.edit(1501, "Filter Studies"));
  set(1502, m.combo(1502, "Tag"));
  set(1503, m.combo(1503, "Book"));
  set(1504, m.combo(1504, "Sort", {"Bible order", "Newest first"}));
  // Created by the kit and not through Maker, so size, font and slot are set by hand. With
  // LVS_NOCOLUMNHEADER the column titles below do not appear on screen.
  HWND list = win::create_list_view(parent, 1505, LVS_SINGLESEL | LVS_NOCOLUMNHEADER);
  win::move_window(list, 0, 0, 10, 10);
  win::set_control_font(list, fonts.ui);
  win::list_view_add_column(list, 0, "Study", 400);
  win::list_view_add_column(list, 1, "Date", 90);
  set(1505, list);
  set(1506, m.button("Edit\u2026", 1506));
  set(1507, m.button("Delete\u2026", 1507));
  set(1508, m.button("Copy", 1508));
  set(1509, m.button("Open Passage", 1509));
  set(1510, m.button("Continue in Ask", 1510));
  set(1511, m.make("STATIC",
                   "No Studies yet. In Ask AI, choose \u201cSave as Study\u201d under an answer to "
                   "keep it here as a standalone question and answer, linked to its chapters.",
                   SS_NOPREFIX, 1511));
  studies.set_visible(false);
  return studies;
}

SearchView build_search(WindowLink link, HWND parent, const PaneFonts& fonts) {
  Maker m(parent, fonts.ui);
  SearchView search;
  search.window = link;
  auto set = [&search](int id, HWND control) {
    search.controls_by_id[static_cast<std::size_t>(id - 1601)] = control;
  };
  set(1601, m.edit(1601, "Search scripture, notes and Studies \u2014 \"living water\", shepherd*, "
                         "faith AND hope"));
  set(1602, m.combo(1602, "Search in", {"All", "Scripture", "Notes", "Studies"}));
  set(1603, m.combo(1603, "Scope",
                    {"Whole Bible", "Old Testament", "New Testament", "Deuterocanon",
                     "Current Book", "Current Chapter", "Book Range\u2026"}));
  set(1604, m.combo(1604, "Versions", {"Current version", "All versions"}));
  set(1605, m.button("Whole words", 1605, BS_AUTOCHECKBOX));
  set(1608, m.combo(1608, "From book"));
  set(1609, m.combo(1609, "To book"));
  // Both combos and book_ids are filled in the same pass, so row n of either combo stands for
  // book_ids[n]. Adding, skipping or sorting rows in just one of the three would make a chosen
  // range point at other books.
  for (const Book& book : global_canon().books) {
    search.book_ids.push_back(book.id);
    std::string name = global_canon().book_name(book.id);
    win::combo_add_string(search.control(1608), name);
    win::combo_add_string(search.control(1609), name);
  }
  SendMessageW(search.control(1608), CB_SETCURSEL, 0, 0);
  // Together with row 0 above, this makes the starting range the first five books of the canon.
  SendMessageW(search.control(1609), CB_SETCURSEL, 4, 0);
  set(1607, m.label("", 1607));
  HWND results = win::create_list_view(parent, 1606, LVS_SINGLESEL);
  win::move_window(results, 0, 0, 10, 10);
  win::set_control_font(results, fonts.ui);
  win::list_view_add_column(results, 0, "Reference", scaled(150, fonts.dpi));
  win::list_view_add_column(results, 1, "Version / Kind", scaled(110, fonts.dpi));
  win::list_view_add_column(results, 2, "Text", scaled(600, fonts.dpi));
  set(1606, results);
  search.bold_font = win::create_ui_font(fonts.dpi, 1.0f, true);
  search.set_visible(false);
  return search;
}

// The bar has no set_visible of its own: the label and the five buttons are hidden one by one, and
// the buttons get the ids 1700 to 1704 with empty captions.
UpdateBar build_update_bar(HWND parent, const PaneFonts& fonts) {
  Maker m(parent, fonts.ui);
  UpdateBar bar;
  bar.label = m.make("STATIC", "", LABEL, 0);
  win::set_control_font(bar.label, fonts.bold);
  win::set_accessible_name(bar.label, "Software update");
  ShowWindow(bar.label, SW_HIDE);
  for (int i = 0; i < 5; ++i) {
    bar.buttons[static_cast<std::size_t>(i)] = m.button("", 1700 + i);
    ShowWindow(bar.buttons[static_cast<std::size_t>(i)], SW_HIDE);
  }
  return bar;
}

}  // namespace

std::vector<HWND> Sidebar::controls() const {
  return {version_combo, tree, label, chapter_grid};
}

void Sidebar::reload_versions() {
  if (behaviour) behaviour->reload_versions();
}

// Without a behaviour, places the combo at the top and the grid at the bottom, and gives the tree
// what is left. At 96 dpi an area of 240 by 600 from the origin gives m = 8 and width = 224; the
// grid is 150 high at 442, the label sits at 418, and the tree runs from 42 for 418 - 8 - 42 =
// 368.
void Sidebar::layout(const RECT& area, int dpi) {
  if (behaviour) return behaviour->layout(area);
  int m = scaled(8, dpi);
  int width = area.right - area.left - 2 * m;
  int x = area.left + m;
  // For a drop-down combo the height passed here includes the opened list; the closed field takes
  // its height from the font.
  win::move_window(version_combo, x, area.top + m, width, scaled(300, dpi));
  // The limit of a third keeps the grid from crowding out the tree in a low window: an area 300
  // high gives a grid of 100, not 150.
  int grid_height = std::min(scaled(150, dpi), static_cast<int>(area.bottom - area.top) / 3);
  int grid_top = area.bottom - m - grid_height;
  int label_top = grid_top - scaled(24, dpi);
  int tree_top = area.top + m + scaled(34, dpi);
  win::move_window(tree, x, tree_top, width, label_top - m - tree_top);
  win::move_window(label, x, label_top, width, scaled(20, dpi));
  win::move_window(chapter_grid, x, grid_top, width, grid_height);
}

void Sidebar::set_fonts(HFONT ui, HFONT bold) {
  if (behaviour) return behaviour->set_fonts(ui, bold);
  win::set_control_font(chapter_grid, ui);
  win::set_control_font(label, bold);
}

// The plain pane cannot show a chapter, so it ignores the position and just clears whatever text
// was on the surface.
void ReaderPane::open_position(ReadingPosition, std::optional<std::int64_t>, bool, bool) {
  set_surface_text("");
}

// The result has two layers: !start means the read failed, while !*start means it worked but found
// no position. Only a failed read tries the start version; a successful read without a position
// goes straight to the import hint.
void ReaderPane::open_start_position(Store& store) {
  auto start = load_start_position(store);
  // Kept in its own variable because start is overwritten by the fallback, after which the first
  // failure could no longer be seen.
  bool unread = !start;
  if (unread) {
    // Not "no Bible": the versions are there, only the place last read is not.
    log_error_context("read reading position", start.error());
    start = start_version_location(store);
    if (!start) log_error_context("open start version", start.error());
  }
  if (!start || !*start) {
    show_message(IMPORT_HINT);
    return;
  }
  // Copied out first, because the next line moves the position away and the order in which
  // arguments are evaluated is not fixed.
  std::optional<std::int64_t> verse = (*start)->verse;
  open_position(std::move(**start), verse, false, false);
  // Comes after the open, so that the hold applies to the place now shown.
  if (unread) keep_stored_position();
}

void ReaderPane::show_message(std::string_view text) {
  set_surface_text(text);
}

// paint_surface reads the window text, not the message member, so the two must be changed
// together. The explicit invalidate is needed because the surface's window procedure does not
// repaint on a text change itself.
void ReaderPane::set_surface_text(std::string_view text) {
  message = std::string(text);
  win::set_window_text(surface, text);
  InvalidateRect(surface, nullptr, FALSE);
}

// The bounds are in the main window's client coordinates, but the page lives inside the surface,
// so its rectangle starts at 0, 0. Bounds of 250, 40, 1050, 740 put the surface at 250, 40 and
// give the page 0, 0, 800, 700. A negative size becomes 0 for the page.
void ReaderPane::set_bounds(const RECT& bounds) {
  int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
  win::move_window(surface, bounds.left, bounds.top, width, height);
  if (host) host->set_bounds(RECT{0, 0, std::max(width, 0), std::max(height, 0)});
}

void ReaderPane::set_visible(bool visible) {
  show_all({surface}, visible);
  if (host) host->set_visible(visible);
}

void ReaderPane::notify_parent_moved() {
  if (host) host->notify_parent_moved();
}

void ReaderPane::focus() {
  // The surface first: without a page (no runtime) the focus must still leave a hidden pane.
  (void)win::try_set_focus(surface);
  if (host) host->focus();
}

void ReaderPane::on_version_changed(const std::string& version_id) {
  // Chapters are dropped before the reload, so an override of reload_versions that reads chapters
  // again cannot be served the old text.
  if (chapter_cache) chapter_cache->remove_version(version_id);
  reload_versions();
}

void ReaderPane::close_web_view() {
  if (host) host->close();
}

// Also clears an earlier failure: with no host, or a host without an error, the stored text
// becomes empty and the surface stops painting it.
void ReaderPane::show_web_view_failure() {
  const std::optional<std::string>* failure = host ? &host->last_error() : nullptr;
  web_view_failure = failure && *failure ? **failure : std::string();
  // The text is copied into the window's state because the window procedure knows only its window
  // and not the ReaderPane.
  if (SurfaceState* state = surface_state(surface)) state->failure = web_view_failure;
  InvalidateRect(surface, nullptr, FALSE);
}

std::vector<HWND> AskPanel::controls() const {
  std::vector<HWND> all = as_list(buttons_and_fields);
  all.insert(all.end(), {setup_title, setup_text, switch_offer});
  return all;
}

// The ratio is remembered even when no behaviour is there to use it.
RECT AskPanel::layout(const RECT& area, float split_ratio) {
  split = split_ratio;
  // The copied shared_ptr keeps the behaviour alive until the call returns, even if something it
  // triggers resets the member. The other methods that use held rely on the same thing.
  if (auto held = behaviour) {
    RECT splitter = held->layout(area, split_ratio);
    // Read after layout() because the range belongs to the layout just made; asking first would
    // give the previous one.
    std::tie(split_top, split_bottom) = held->split_range();
    return splitter;
  }
  return RECT{};
}

void AskPanel::set_visible(bool show) {
  visible = show;
  if (auto held = behaviour) return held->set_visible(show);
  // The panel's own layout decides which of its rows show; until then it stays out of sight.
  show_all(controls(), false);
}

// Without a behaviour the controls follow show directly, unlike the Ask panel, whose controls then
// stay hidden.
void NotePanel::set_visible(bool show) {
  visible = show;
  if (auto held = behaviour) {
    held->set_visible(show);
    return;
  }
  show_all(as_list(controls_by_id), show);
}

void NotePanel::save() {
  if (auto held = behaviour) held->save();
}

void NotePanel::close() {
  if (auto held = behaviour) held->close();
}

void StudiesView::set_visible(bool show) {
  visible = show;
  if (auto held = behaviour) return held->set_visible(show);
  show_all(as_list(controls_by_id), show);
}

// Runs in two steps: show or hide the lot, then narrow the two book fields by scope. On hiding,
// the second step is skipped, so the fields stay hidden.
void SearchView::set_visible(bool show) {
  visible = show;
  show_all(as_list(controls_by_id), show);
  if (show) {
    // The book range fields show only for the scope "Book Range…".
    bool range = SendMessageW(control(1603), CB_GETCURSEL, 0, 0) == 6;
    show_all({control(1608), control(1609)}, range);
  }
}

namespace {
AskAnswerSettler& ask_answer_settler() {
  static AskAnswerSettler settler;
  return settler;
}
}  // namespace

// Hands back the previous settler so that a caller can restore it. An empty function turns
// settling off.
AskAnswerSettler set_ask_answer_settler(AskAnswerSettler settler) {
  return std::exchange(ask_answer_settler(), std::move(settler));
}

// The settler is called through a reference to the stored one, so it must not replace itself while
// it runs: that would destroy the function being executed.
void settle_ask_answers(std::chrono::milliseconds limit) {
  if (const AskAnswerSettler& settle = ask_answer_settler()) settle(limit);
}

namespace {
SidebarFactory& sidebar_factory() {
  static SidebarFactory factory;
  return factory;
}
}  // namespace

SidebarFactory set_sidebar_factory(SidebarFactory factory) {
  return std::exchange(sidebar_factory(), std::move(factory));
}

// Only creates the behaviour and returns it; it does not put it into the window's Sidebar.
std::shared_ptr<SidebarBehaviour> make_sidebar_behaviour(MainWindow& window) {
  return sidebar_factory() ? sidebar_factory()(window) : nullptr;
}

namespace {
PanelFactory& panel_factory() {
  static PanelFactory factory;
  return factory;
}
}  // namespace

PanelFactory set_panel_factory(PanelFactory factory) {
  return std::exchange(panel_factory(), std::move(factory));
}

void attach_panel_behaviours(MainWindow& window, MainPanes& panes) {
  if (panel_factory()) panel_factory()(window, panes);
}

// Affects panes built from now on. Windows already open keep the reader they were given.
ReaderPaneFactory set_reader_pane_factory(ReaderPaneFactory factory) {
  return std::exchange(reader_pane_factory(), std::move(factory));
}

void QuickNavPane::focus() {
  // SetFocus with a null handle would take the keyboard focus away from the window that has it, so
  // a missing edit ends the call here.
  if (!edit) return;
  SetFocus(edit);
  // The range 0 to -1 selects the whole text, so typing replaces the old reference.
  SendMessageW(edit, EM_SETSEL, 0, -1);
}

// With row 2 selected this opens suggestion 2. LB_ERR is -1, which as a size_t would be a huge
// index, so it becomes 0. That also happens for an empty or missing list, so open_suggestion must
// cope with index 0 when there are no rows.
void QuickNavPane::open_selected() {
  LRESULT selected = suggestion_list ? SendMessageW(suggestion_list, LB_GETCURSEL, 0, 0) : LB_ERR;
  open_suggestion(selected == LB_ERR ? 0 : static_cast<std::size_t>(selected));
}

void QuickNavPane::hide_list() {
  if (suggestion_list) ShowWindow(suggestion_list, SW_HIDE);
}

bool QuickNavPane::list_visible() const {
  return suggestion_list && IsWindowVisible(suggestion_list);
}

bool QuickNavPane::owns_focus() const {
  HWND focused = GetFocus();
  // The first test is needed because GetFocus returns null when this thread has no focus, and null
  // would equal an edit or list that was never created.
  return focused && (focused == edit || focused == suggestion_list);
}

QuickNavFactory set_quick_nav_factory(QuickNavFactory factory) {
  return std::exchange(quick_nav_factory(), std::move(factory));
}

MainPanes build_main_panes(WindowLink window, HWND main_window, const PaneFonts& fonts) {
  // Must stay first, since the sidebar and reader builders use the classes it registers.
  register_pane_classes();
  MainPanes panes;
  panes.sidebar = build_sidebar(window, main_window, fonts);
  panes.reader = build_reader(window, main_window, fonts);
  panes.quick_nav = build_quick_nav(window, main_window, fonts);
  panes.ask = build_ask(window, main_window, fonts);
  panes.note = build_note(window, main_window, fonts);
  panes.studies = build_studies(window, main_window, fonts);
  panes.search = build_search(window, main_window, fonts);
  panes.update_bar = build_update_bar(main_window, fonts);
  return panes;
}

void attach_reader_web_view(const std::shared_ptr<ReaderPane>& reader) {
  // The reader owns the host and the host keeps the callbacks, so capturing the shared_ptr would
  // form a cycle and neither would ever be freed. Locking the weak link also makes a late message
  // harmless once the reader is gone.
  std::weak_ptr<ReaderPane> weak = reader;
  reader->host = create_page_view(reader->surface, "reader.html",
                                  [weak](const std::string& handler, json::Value body) {
                                    if (auto alive = weak.lock()) {
                                      alive->on_page_message(handler, std::move(body));
                                    }
                                  });
  if (!reader->host) return;
  // Without a running App there is no theme to ask for, and the host keeps the background it was
  // created with.
  if (std::shared_ptr<App> the_app = app()) {
    reader->host->set_background_color(theme_background_color(the_app->current_theme_id()));
  }
  reader->host->set_failure_listener([weak] {
    if (auto alive = weak.lock()) alive->show_web_view_failure();
  });
  // Without a runtime the start fails before create returns.
  reader->show_web_view_failure();
}

}  // namespace corvanel::shell
