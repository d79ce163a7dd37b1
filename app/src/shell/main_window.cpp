/*
 * Builds and runs the main Win32 window: create makes the controls and panes, and the window
 * procedure then passes messages to handle. The state in layout_ drives the geometry; layout
 * measures the window, has compute_layout work out the boxes, moves the controls and keeps the
 * rectangles that paint and the splitter hit test read later. Status, title and toolbar updates
 * change stored text or control states and invalidate what paint draws. Creation follows a fixed
 * order, because handle relies on the panes being there. The record holds a reference to itself
 * until WM_NCDESTROY.
 */
#include "shell/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <uxtheme.h>

#include <algorithm>
#include <cmath>

#include "kit/buttons.h"
#include "kit/segmented.h"
#include "kit/theme.h"
#include "kit/toolbar_glyphs.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/failure_hook.h"
#include "shell/file_commands.h"
#include "shell/updater.h"
#include "util/utf8.h"

namespace corvanel::shell {

namespace {

// The glyph is the button's window text, drawn in the icon font. The tooltip carries the shortcut
// for mouse users, while the name goes to set_accessible_name without it.
struct ToolbarButton {
  int id;
  const char* glyph;
  const char* tooltip;
  const char* name;
};

// In creation order; the favourite glyph switches to U+E735 for a favourite chapter.
constexpr ToolbarButton TOOLBAR[] = {
    {ids::SIDEBAR, "\uE8A0", "Show or hide the sidebar", "Sidebar"},
    {ids::BACK, "\uE72B", "Back (Alt+Left)", "Back"},
    {ids::FORWARD, "\uE72A", "Forward (Alt+Right)", "Forward"},
    {ids::PREVIOUS_CHAPTER, "\uE76B", "Previous chapter (Ctrl+PgUp)", "Previous chapter"},
    {ids::NEXT_CHAPTER, "\uE76C", "Next chapter (Ctrl+PgDn)", "Next chapter"},
    {ids::FAVORITE, "\uE734", "Add to favorites (Ctrl+D)", "Favorite"},
    {ids::ASK, "\uE8BD", "Ask AI (Ctrl+Alt+A)", "Ask AI"},
};
constexpr char FAVORITE_GLYPH[] = "\uE734";
constexpr char FAVORITE_SET_GLYPH[] = "\uE735";

// The result is remembered per thread, but a window class belongs to the process, so a second
// thread gets ERROR_CLASS_ALREADY_EXISTS and counts that as success. A real failure leaves the
// flag false and the next call tries again. The name has to match MAIN_WINDOW_CLASS, which create
// uses.
bool register_class() {
  static thread_local bool registered = false;
  if (!registered) {
    registered = win::register_window_class("CorvanelMain", &MainWindow::main_wnd_proc, true,
                                            GetSysColorBrush(COLOR_BTNFACE)) != 0 ||
                 GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  return registered;
}

// Short name for the scaling used on the pixel constants in place_window and paint.
int s(int n, int dpi) {
  return win::scale_for_dpi(n, dpi);
}

// FillRect leaves out the right and bottom edges, so a rectangle from top 47 to bottom 48 paints
// exactly one row. The divider lines in paint depend on this.
void fill(HDC dc, const RECT& rect, COLORREF colour) {
  FillRect(dc, &rect, win::solid_brush(colour));
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

std::shared_ptr<MainWindow> MainWindow::create(const std::shared_ptr<App>& app) {
  if (!app || !register_class()) return nullptr;
  LayoutState state = load_layout_state(*app->store());
  // This window is not registered yet, so the count covers the earlier windows alone: the first
  // window gets offset 0, the third gets twice CASCADE_STEP.
  int cascade = CASCADE_STEP * static_cast<int>(app->windows().size());

  // Created without WS_VISIBLE, so nothing shows until place_window. The size here is provisional
  // for the same reason. WS_CLIPCHILDREN keeps the blit in paint from drawing over the controls.
  HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, MAIN_WINDOW_CLASS,
                              L"Corvanel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, 1280, 820, nullptr, nullptr, win::module_handle(),
                              nullptr);
  if (!hwnd) {
    (void)GetLastError();
    return nullptr;
  }
  // The slot exists before the panes so they can hold weak links to it.
  auto window = std::shared_ptr<MainWindow>(new MainWindow());
  MainWindow& w = *window;
  w.self_link_ = window;
  w.app_ = app;
  w.window_ = hwnd;
  int dpi = win::dpi_for_window(hwnd);
  w.ui_font_ = win::create_ui_font(dpi, 1.0f, false);
  w.bold_font_ = win::create_ui_font(dpi, 1.0f, true);
  w.icon_font_ = choose_icon_font(dpi);
  w.heading_font_ = win::create_ui_font(dpi, 1.25f, true);

  for (const ToolbarButton& b : TOOLBAR) {
    HWND button = win::create_child_window(0, "BUTTON", b.glyph, WS_CHILD | WS_VISIBLE, hwnd, b.id);
    win::set_control_font(button, w.icon_font_.get());
    win::make_owner_drawn_button(button, win::ButtonKind::ToolbarIcon);
    if (b.id == ids::SIDEBAR) {
      w.sidebar_button_ = button;
    } else {
      // The ids from BACK to ASK are consecutive, 910 to 915, so the distance from BACK is the
      // array index: 910 goes to slot 0 and 915 to slot 5. A new button needs an id that keeps
      // this run unbroken, and toolbar_button uses the same sum.
      w.toolbar_buttons_[static_cast<std::size_t>(b.id - ids::BACK)] = button;
    }
  }
  w.view_control_ = win::create_segmented_control(hwnd, ids::VIEW, {"Read", "Studies", "Search"});
  win::set_segmented_label(w.view_control_, "View");
  w.inspector_control_ = win::create_segmented_control(hwnd, ids::INSPECTOR, {"Ask AI", "Note"});
  win::set_segmented_label(w.inspector_control_, "Inspector");
  w.progress_bar_ = win::create_child_window(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, hwnd,
                                             ids::PROGRESS);
  ShowWindow(w.progress_bar_, SW_HIDE);
  w.cancel_button_ = win::create_child_window(0, "BUTTON", "Cancel",
                                              WS_CHILD | WS_VISIBLE | WS_TABSTOP, hwnd, ids::CANCEL);
  ShowWindow(w.cancel_button_, SW_HIDE);
  w.tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr,
                               win::module_handle(), nullptr);
  // Tips for 910 to 915 first, then the sidebar button; the names in the same order.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 1; i <= std::size(TOOLBAR); ++i) {
      // The index wraps round: with seven entries, i from 1 to 6 picks Back to Ask AI, and 7 % 7 =
      // 0 picks the sidebar button last.
      const ToolbarButton& b = TOOLBAR[i % std::size(TOOLBAR)];
      HWND button = GetDlgItem(hwnd, b.id);
      if (pass == 0) {
        if (w.tooltip_) win::add_tooltip(w.tooltip_, hwnd, button, b.tooltip);
      } else {
        win::set_accessible_name(button, b.name);
      }
    }
  }

  // Whatever view was stored, a new window starts in the reader; the rest of the loaded state is
  // kept.
  state.view = ViewTab::Read;
  w.layout_ = state;
  w.panes_ = build_main_panes(w.self_link_, hwnd, PaneFonts{w.ui_font_.get(), w.bold_font_.get(), dpi});
  // From here the record keeps itself alive, so a caller may drop the returned pointer, as
  // open_new_window does. main_wnd_proc releases this link at WM_NCDESTROY.
  w.own_link_ = window;
  // From this line on messages reach handle, which uses the panes without checking them. It must
  // therefore stay after build_main_panes; until then main_wnd_proc leaves messages to the default
  // procedure.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&w));
  w.panes_.sidebar.behaviour = make_sidebar_behaviour(w);
  attach_panel_behaviours(w, w.panes_);

  for (HWND control : {w.view_control_, w.inspector_control_, w.cancel_button_}) {
    win::set_control_font(control, w.ui_font_.get());
  }
  w.apply_theme();
  // Registered before place_window, because showing the window activates it and on_activate then
  // reports it to the app through remember_window.
  app->register_window(hwnd, w.self_link_);

  w.place_window(cascade);
  DragAcceptFiles(hwnd, TRUE);
  w.select_inspector_segment();
  w.update_pane_visibility();
  w.layout();
  sync_new_window_update_banner(w);

  w.panes_.reader->reload_versions();
  if (const auto& store = app->store()) {
    w.panes_.reader->open_start_position(*store);
  } else {
    w.panes_.reader->show_message(IMPORT_HINT);
  }
  w.panes_.sidebar.reload_versions();
  w.build_menu_bar();
  // Comes after the reader has its start position and the menu bar exists, since it reads the
  // title and history from the reader and ends by refreshing the menu state.
  w.refresh_chrome();
  return window;
}

// Restores the stored placement, shifted by the cascade offset, or else centres a default size on
// the monitor's work area. SetWindowPlacement shows the window itself through showCmd, which is
// why that branch returns before ShowWindow.
void MainWindow::place_window(int offset) {
  if (const auto& p = layout_.placement) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    placement.showCmd = p->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    // The normal rectangle is set even for a maximized window, so that restoring it later brings
    // back the old size.
    placement.rcNormalPosition = RECT{p->x + offset, p->y + offset, p->x + offset + p->width,
                                      p->y + offset + p->height};
    SetWindowPlacement(window_, &placement);
    return;
  }
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    int dpi = win::dpi_for_window(window_);
    int work_w = work.right - work.left, work_h = work.bottom - work.top;
    // Capped at the work area, so the window also fits a small screen or a high scaling factor.
    int width = std::min(s(1280, dpi), work_w);
    int height = std::min(s(820, dpi), work_h);
    int x = work.left + (work_w - width) / 2 + offset;
    // Keeps the cascade from pushing the window off the work area. With a work area 1920 wide from
    // 0 and a width of 1280, x is 320 plus the offset and stops at 640. As the width is at most
    // the work area's, the upper limit is never below the left edge.
    x = std::max(std::min(x, static_cast<int>(work.right) - width), static_cast<int>(work.left));
    int y = work.top + (work_h - height) / 2 + offset;
    y = std::max(std::min(y, static_cast<int>(work.bottom) - height), static_cast<int>(work.top));
    (void)win::set_window_pos(window_, nullptr, x, y, width, height,
                              SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(window_, SW_SHOW);
}

HWND MainWindow::toolbar_button(int id) const {
  if (id == ids::SIDEBAR) return sidebar_button_;
  // The range check guards the array index below; an id outside the toolbar gives null.
  if (id < ids::BACK || id > ids::ASK) return nullptr;
  return toolbar_buttons_[static_cast<std::size_t>(id - ids::BACK)];
}

// ---- Layout ------------------------------------------------------------------------------------

LayoutInput MainWindow::layout_input() const {
  RECT client = win::get_client_rect(window_);
  LayoutInput in;
  in.width = client.right - client.left;
  in.height = client.bottom - client.top;
  in.dpi = win::dpi_for_window(window_);
  in.state = layout_;
  // IsWindowVisible also looks at the parents, so this is false as long as the main window itself
  // is hidden.
  in.progress_visible = IsWindowVisible(progress_bar_) != FALSE;
  const UpdateBar& bar = panes_.update_bar;
  in.banner_shown = bar.shown;
  in.banner_buttons_shown = bar.button_shown;
  for (std::size_t i = 0; i < bar.buttons.size(); ++i) {
    if (!bar.button_shown[i]) continue;
    // Measured in the font the button holds at this moment, so the widths are right again after a
    // DPI change has handed out new fonts.
    auto font = reinterpret_cast<HFONT>(SendMessageW(bar.buttons[i], WM_GETFONT, 0, 0));
    in.banner_button_text_widths[i] = win::measure_window_text_in_font(bar.buttons[i], font);
  }
  in.view_control_width = win::segmented_preferred_width(view_control_);
  // These texts are measured just for the view that shows the buttons; in other views the widths
  // keep their initial values.
  if (layout_.view == ViewTab::Studies) {
    for (std::size_t i = 0; i < ids::STUDY_BUTTONS.size(); ++i) {
      in.study_button_text_widths[i] =
          win::measure_window_text(panes_.studies.control(ids::STUDY_BUTTONS[i]));
    }
  }
  // Index 6 is the seventh entry of the scope list, so reordering that list means changing this
  // number. With nothing selected CB_GETCURSEL returns -1, which reads as false.
  in.search_book_range = SendMessageW(panes_.search.control(ids::SEARCH_SCOPE), CB_GETCURSEL, 0,
                                      0) == 6;
  return in;
}

void MainWindow::layout() {
  LayoutInput in = layout_input();
  // A minimized window has an empty client area. Leaving here keeps the last rectangles and
  // control positions until it is restored.
  if (in.width <= 0 || in.height <= 0) return;
  MainLayout out = compute_layout(in);
  // compute_layout may change the collapsed flag. It has to be stored before the visibility
  // update, which reads layout_ to decide whether the sidebar shows.
  layout_.sidebar_collapsed = out.state.sidebar_collapsed;
  update_pane_visibility();

  for (const ControlBox& box : out.controls) {
    HWND control = box.id == ids::UPDATE_LABEL ? panes_.update_bar.label
                                               : GetDlgItem(window_, box.id);
    if (!control) continue;
    if (box.framed) {
      win::place_framed_edit(control, box.x, box.y, box.width, box.height);
    } else {
      win::move_window(control, box.x, box.y, box.width, box.height);
    }
    if (box.raise) {
      SetWindowPos(control, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  panes_.quick_nav->rect = out.quick_nav;
  // An open suggestion list is shown again so that it picks up the rectangle just set.
  if (panes_.quick_nav->list_visible()) panes_.quick_nav->show_dropdown();
  if (out.sidebar) panes_.sidebar.layout(*out.sidebar, in.dpi);
  if (out.reader) panes_.reader->set_bounds(*out.reader);
  // Slot 2 is the splitter inside the ask pane; slots 0 and 1, set further down, are the sidebar's
  // and the inspector's. Without an ask area the slot is emptied, so no old position is left for
  // the hit test.
  splitters_[2] = out.ask ? panes_.ask.layout(*out.ask, layout_.ask_split) : RECT{};
  if (out.study_viewer) {
    if (auto studies = panes_.studies.behaviour) studies->place_viewer(*out.study_viewer);
  }
  if (out.study_first_column > 0) {
    ListView_SetColumnWidth(panes_.studies.control(ids::STUDY_LIST), 0, out.study_first_column);
  }
  if (out.search_text_column > 0) {
    ListView_SetColumnWidth(panes_.search.control(ids::SEARCH_RESULTS), 2, out.search_text_column);
  }
  splitters_[0] = out.sidebar_splitter;
  splitters_[1] = out.inspector_splitter;
  title_area_ = out.title_area;
  status_area_ = out.status_area;
  inspector_header_ = out.inspector_header;
  centre_line_x_ = out.centre_line_x;
  inspector_line_x_ = out.inspector_line_x;
  content_top_ = out.content_top;
  // The lines, title and status text are painted by this window and not by controls, so moved
  // areas need a full repaint. No erase is asked for, because paint covers the whole client area.
  InvalidateRect(window_, nullptr, FALSE);
  panes_.reader->notify_parent_moved();
}

// Derives what is shown from layout_ alone. The ask pane serves two places: when answers take the
// centre it replaces the reader, otherwise it appears in the inspector if that is open in Ask
// mode.
void MainWindow::update_pane_visibility() {
  const LayoutState& st = layout_;
  bool answers = answers_in_centre(st);
  bool inspector = inspector_shown(st);
  panes_.reader->set_visible(st.view == ViewTab::Read && !answers);
  // A pane's controls are touched only when its flag changes: showing a window repaints it.
  if (bool studies = st.view == ViewTab::Studies; studies != panes_.studies.visible) {
    panes_.studies.set_visible(studies);
  }
  if (bool search = st.view == ViewTab::Search; search != panes_.search.visible) {
    panes_.search.set_visible(search);
  }
  if (bool ask = answers || (inspector && st.inspector_mode == InspectorMode::Ask);
      ask != panes_.ask.visible) {
    panes_.ask.set_visible(ask);
  }
  if (bool note = inspector && st.inspector_mode == InspectorMode::Note;
      note != panes_.note.visible) {
    panes_.note.set_visible(note);
  }
  ShowWindow(inspector_control_, inspector ? SW_SHOWNA : SW_HIDE);
  if (bool sidebar = sidebar_shown(st); sidebar != panes_.sidebar.shown) {
    for (HWND control : panes_.sidebar.controls()) {
      ShowWindow(control, sidebar ? SW_SHOWNA : SW_HIDE);
    }
    panes_.sidebar.shown = sidebar;
  }
}

void MainWindow::apply_theme() {
  win::apply_theme_to_window(window_);
  // The tooltip is a popup of its own, out of reach of the pass over the children.
  if (tooltip_) {
    win::set_window_theme(tooltip_,
                          win::current_palette().is_dark ? "DarkMode_Explorer" : "Explorer");
  }
  // The menu bar lies outside the client area and is coloured in handle by messages 0x91 and 0x92,
  // so it needs its own request to redraw in the new palette.
  DrawMenuBar(window_);
}

void MainWindow::select_view(ViewTab view) {
  layout_.view = view;
  // The enum value is used as the segment index, so ViewTab must keep the order in which create
  // lists the segments: Read, Studies, Search.
  SendMessageW(view_control_, TCM_SETCURSEL, static_cast<WPARAM>(view), 0);
  // layout also updates the visibility, but it returns early when the client area is empty; this
  // call makes the switch take effect then too.
  update_pane_visibility();
  layout();
  if (view == ViewTab::Studies) {
    panes_.studies.reload();
  } else if (view == ViewTab::Search) {
    HWND query = panes_.search.control(ids::SEARCH_QUERY);
    win::set_focus(query);
    // Selects the whole query, so typing replaces the previous search.
    SendMessageW(query, EM_SETSEL, 0, -1);
  } else {
    // Otherwise the focus would stay in the search view's edit, now hidden.
    panes_.reader->focus();
  }
  refresh_menu_state();
}

SplitterKind MainWindow::splitter_at(int x, int y) const {
  // The qualifier is needed: inside the class the plain name finds this member, which hides the
  // free function.
  return shell::splitter_at(splitters_, x, y);
}

// Changes the state, not the controls: the mouse position becomes a new split in layout_, and
// layout then moves everything from it. The ask pane's limits are those left by the previous
// layout.
void MainWindow::drag_splitter(int x, int y) {
  RECT client = win::get_client_rect(window_);
  drag_splitter_state(layout_, drag_, x, y, client.right, win::dpi_for_window(window_),
                      panes_.ask.split_top, panes_.ask.split_bottom);
  layout();
}

// Stores a copy, so layout_ keeps the placement it was loaded with. In full screen the window's
// rectangle is not taken over, and the earlier placement is written back instead.
void MainWindow::save_layout() {
  LayoutState stored = layout_;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  if (GetWindowPlacement(window_, &placement) && !full_screen_) {
    // The normal rectangle is stored even while the window is maximized or minimized. Minimized
    // counts as not maximized, so such a window opens at its normal size next time.
    const RECT& r = placement.rcNormalPosition;
    stored.placement = WindowPlacement{r.left, r.top, r.right - r.left, r.bottom - r.top,
                                       placement.showCmd == SW_SHOWMAXIMIZED};
  }
  if (app_ && app_->store()) store_layout_state(*app_->store(), stored);
}

bool MainWindow::may_close() {
  // Only the last window's close ends the process; another window leaves the work running.
  if (!app_ || app_->windows().size() > 1) return true;
  std::optional<std::string> question = unfinished_file_work_question();
  if (!question) return true;
  // No is the default button, so pressing Enter keeps the work running. Any answer but Yes,
  // including a failed message box, refuses the close.
  int answer = win::message_box(window_, *question, win::PRODUCT_NAME,
                                MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer != IDYES) return false;
  stop_file_work();
  return true;
}

// Runs at WM_QUERYENDSESSION and again at WM_ENDSESSION when the session does end, so each step
// here has to bear being repeated.
void MainWindow::save_for_session_end() {
  save_layout();
  panes_.reader->save_position();
  panes_.note.save();
}

// ---- Status and chrome -------------------------------------------------------------------------

void MainWindow::set_status_text(std::string_view text) {
  status_ = std::string(text);
  InvalidateRect(window_, &status_area_, FALSE);
}

void MainWindow::refresh_chrome() {
  const ReaderPane& reader = *panes_.reader;
  EnableWindow(toolbar_button(ids::BACK), reader.can_go_back());
  EnableWindow(toolbar_button(ids::FORWARD), reader.can_go_forward());
  EnableWindow(toolbar_button(ids::PREVIOUS_CHAPTER), reader.has_previous_chapter());
  EnableWindow(toolbar_button(ids::NEXT_CHAPTER), reader.has_next_chapter());
  // The button's window text is its glyph, so changing the text switches the icon.
  win::set_window_text(toolbar_button(ids::FAVORITE),
                       reader.is_current_chapter_favorite() ? FAVORITE_SET_GLYPH : FAVORITE_GLYPH);
  std::string heading = reader.current_chapter_title();
  std::optional<VersionRecord> version = reader.current_version();
  std::string title = "Corvanel";
  if (!heading.empty()) {
    title = version && !version->abbrev.empty()
                ? heading + " (" + version->abbrev + ") \u2014 Corvanel"
                : heading + " \u2014 Corvanel";
  }
  win::set_window_text(window_, title);
  // Slot 0 is the heading and slot 1 the version line below it, with the abbreviation standing in
  // for a missing title. paint skips both lines when slot 0 is empty.
  chrome_ = {heading, version ? (version->title.empty() ? version->abbrev : version->title) : ""};
  InvalidateRect(window_, &title_area_, FALSE);
  refresh_menu_state();
}

void MainWindow::set_progress(std::string_view text, bool shown, double fraction,
                              bool cancel_shown) {
  // A job begins when its text goes from empty to filled, so the old text must be tested before it
  // is overwritten. Later updates of a running job leave the flag alone and cannot take the line
  // back from a job that began after it.
  if (import_line_.text.empty() && !text.empty()) work_began_last_ = false;
  import_line_ = {std::string(text), shown, fraction, cancel_shown};
  show_status_line();
}

void MainWindow::set_work_progress(std::string_view text, bool shown, double fraction) {
  if (work_line_.text.empty() && !text.empty()) work_began_last_ = true;
  // The last value hides the Cancel button, which belongs to the import line.
  work_line_ = {std::string(text), shown, fraction, false};
  show_status_line();
}

void MainWindow::show_status_line() {
  // With both jobs running, the one that began last is shown. If an import runs and other work
  // starts, the work line shows; once its text is empty again, the import line returns. With
  // neither running, the empty import line clears the status text.
  bool work = !work_line_.text.empty() && (work_began_last_ || import_line_.text.empty());
  const StatusLine& line = work ? work_line_ : import_line_;
  set_status_text(line.text);
  // Read before ShowWindow changes it, since the comparison at the end decides whether a new
  // layout is due. The layout depends on the bar being visible, not on its position, so plain
  // progress steps skip that work.
  bool was_visible = IsWindowVisible(progress_bar_) != FALSE;
  ShowWindow(progress_bar_, line.bar_shown ? SW_SHOWNA : SW_HIDE);
  ShowWindow(cancel_button_, line.bar_shown && line.cancel_shown ? SW_SHOWNA : SW_HIDE);
  if (line.bar_shown) {
    // std::clamp would let a NaN through, and converting that to an integer is undefined, hence
    // the separate test. Fractions are cut, not rounded: 0.876 becomes 87, and 1.7 is limited to
    // 100.
    double clamped = std::isnan(line.fraction) ? 0.0 : std::clamp(line.fraction, 0.0, 1.0);
    SendMessageW(progress_bar_, PBM_SETPOS, static_cast<WPARAM>(clamped * 100.0), 0);
  }
  if (was_visible != line.bar_shown) layout();
}

// ---- Painting ----------------------------------------------------------------------------------

void MainWindow::paint() {
  PAINTSTRUCT ps;
  HDC target = BeginPaint(window_, &ps);
  RECT client = win::get_client_rect(window_);
  // Drawn off screen in one go so the toolbar does not flicker while a splitter moves.
  win::UniqueMemoryDc dc(CreateCompatibleDC(target));
  // Made from the target, because a new memory DC holds a monochrome bitmap and one compatible
  // with it would have no colours. The minimum of 1 avoids the special bitmap Windows returns for
  // a zero size.
  win::UniqueBitmap bitmap(CreateCompatibleBitmap(target, std::max<LONG>(client.right, 1),
                                                  std::max<LONG>(client.bottom, 1)));
  HGDIOBJ previous = SelectObject(dc.get(), bitmap.get());
  win::Palette palette = win::current_palette();
  int dpi = win::dpi_for_window(window_);

  // Later fills cover earlier ones: background first, then the toolbar and status strips, then the
  // banner, and the divider lines last.
  fill(dc.get(), client, palette.window_bg);
  fill(dc.get(), RECT{0, 0, client.right, content_top_}, palette.control_bg);
  fill(dc.get(), status_area_, palette.control_bg);
  // The update banner's strip, in the colour its label draws on, apart from the toolbar.
  if (panes_.update_bar.shown) {
    int toolbar_bottom = s(48, dpi);
    fill(dc.get(), RECT{0, toolbar_bottom, client.right, content_top_}, palette.window_bg);
    fill(dc.get(), RECT{0, toolbar_bottom - 1, client.right, toolbar_bottom}, palette.divider);
  }
  // One-pixel lines: under the toolbar, over the status bar, beside the panes, under the
  // inspector header.
  fill(dc.get(), RECT{0, content_top_ - 1, client.right, content_top_}, palette.divider);
  fill(dc.get(), RECT{0, status_area_.top, client.right, status_area_.top + 1}, palette.divider);
  // A position of 0 means the line is not shown. The line takes the column just left of x, so it
  // does not cover the pane that starts there.
  for (int x : {centre_line_x_, inspector_line_x_}) {
    if (x > 0) fill(dc.get(), RECT{x - 1, content_top_, x, status_area_.top}, palette.divider);
  }
  if (inspector_header_.right > inspector_header_.left) {
    fill(dc.get(),
         RECT{inspector_header_.left, inspector_header_.bottom - 1, inspector_header_.right,
              inspector_header_.bottom},
         palette.divider);
  }
  constexpr UINT LINE = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
  if (title_area_.right - title_area_.left > s(40, dpi) && !chrome_[0].empty()) {
    int middle = (title_area_.top + title_area_.bottom) / 2;
    win::UniqueFont heading = win::create_ui_font(dpi, 1.15f, true);
    win::UniqueFont subheading = win::create_ui_font(dpi, 0.85f, false);
    // The two lines share the edge one unit below the middle. At a scale of 1 with the middle at
    // 24, the heading takes 6 to 25 and the version 25 to 41.
    RECT top{title_area_.left, middle - s(18, dpi), title_area_.right, middle + s(1, dpi)};
    RECT bottom{title_area_.left, middle + s(1, dpi), title_area_.right, middle + s(17, dpi)};
    win::draw_text_in_rect(dc.get(), chrome_[0], top, palette.text, heading.get(), LINE);
    win::draw_text_in_rect(dc.get(), chrome_[1], bottom, palette.muted_text, subheading.get(),
                           LINE);
  }
  if (!status_.empty()) {
    // Keeps 260 units free at the right, and another 180 while the progress bar shows. At a scale
    // of 1 in a bar 1280 wide, the text runs from 10 to 1020, or to 840 with the bar; longer text
    // ends in an ellipsis.
    RECT text{status_area_.left + s(10, dpi), status_area_.top + 1,
              status_area_.right - s(260, dpi), status_area_.bottom};
    if (IsWindowVisible(progress_bar_)) text.right -= s(180, dpi);
    win::UniqueFont font = win::create_ui_font(dpi, 0.9f, false);
    win::draw_text_in_rect(dc.get(), status_, text, palette.muted_text, font.get(), LINE);
  }
  win::paint_edit_frames(dc.get(), window_);

  // The whole client area was drawn, but just the invalid part is copied to the screen.
  BitBlt(target, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
         ps.rcPaint.bottom - ps.rcPaint.top, dc.get(), ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a DC, and the bitmap's owner is destroyed
  // before the DC's, so the old object goes back in first.
  SelectObject(dc.get(), previous);
  EndPaint(window_, &ps);
}

// ---- Window procedure --------------------------------------------------------------------------

LRESULT CALLBACK MainWindow::main_wnd_proc(HWND hwnd, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
  // Null before create stores the record and after WM_NCDESTROY clears it; messages at those times
  // get the default handling.
  auto* record = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!record) return DefWindowProcW(hwnd, message, wparam, lparam);
  // Keeps the record alive through a message that destroys the window.
  std::shared_ptr<MainWindow> keep = record->shared_from_this();
  LRESULT result = 0;
  run_on_ui_guarded([&] { result = keep->handle(message, wparam, lparam); });
  if (message == WM_NCDESTROY) {
    // WM_NCDESTROY is the last message a window gets. The pointer is cleared before the
    // self-reference goes, and the local reference holds the record until this function returns.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    keep->own_link_.reset();
  }
  return result;
}

// Remembers the focused child when the window loses activation and gives it the focus again on
// return. The default procedure would put the focus on the main window itself, so it is called
// just when the remembered control is gone or hidden.
LRESULT MainWindow::on_activate(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus && IsChild(window_, focus)) saved_focus_ = focus;
    return 0;
  }
  if (app_) app_->remember_window(window_);
  if (saved_focus_ && IsWindow(saved_focus_) && IsWindowVisible(saved_focus_)) {
    (void)win::try_set_focus(saved_focus_);
    return 0;
  }
  return DefWindowProcW(window_, WM_ACTIVATE, wparam, lparam);
}

void MainWindow::on_dpi_changed(int dpi, const RECT& suggested) {
  (void)win::set_window_pos(window_, nullptr, suggested.left, suggested.top,
                            suggested.right - suggested.left, suggested.bottom - suggested.top,
                            SWP_NOZORDER | SWP_NOACTIVATE);
  win::UniqueFont ui = win::create_ui_font(dpi, 1.0f, false);
  win::UniqueFont bold = win::create_ui_font(dpi, 1.0f, true);
  // The walk reaches all descendants, including those that use other fonts. The icon and bold
  // fonts must therefore be handed out after it.
  EnumChildWindows(window_, win::set_font_enum_proc, reinterpret_cast<LPARAM>(ui.get()));
  win::UniqueFont icon = choose_icon_font(dpi);
  for (HWND button : toolbar_buttons_) win::set_control_font(button, icon.get());
  win::set_control_font(sidebar_button_, icon.get());
  panes_.sidebar.set_fonts(ui.get(), bold.get());
  win::set_control_font(panes_.update_bar.label, bold.get());
  // Owned popups are no children, so the walk above does not reach them.
  if (panes_.quick_nav->suggestion_list) {
    win::set_control_font(panes_.quick_nav->suggestion_list, ui.get());
  }
  // Every control holds the new fonts now; the old ones can go.
  ui_font_ = std::move(ui);
  bold_font_ = std::move(bold);
  icon_font_ = std::move(icon);
  heading_font_ = win::create_ui_font(dpi, 1.25f, true);
  // Resizing above may already have run a layout, but with the old fonts; the text widths it
  // measures have changed since.
  layout();
}

// A case that returns has answered the message; one that breaks goes on to DefWindowProcW at the
// end. The palette is fetched per message, so a theme change needs no extra step here.
LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  win::Palette palette = win::current_palette();
  switch (message) {
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
      LRESULT result = DefWindowProcW(window_, message, wparam, lparam);
      if (GetMenu(window_)) {
        // The system draws a light line between the menu bar and the client area.
        RECT window_rect, client;
        GetWindowRect(window_, &window_rect);
        GetClientRect(window_, &client);
        // Passing two points converts the rectangle to screen coordinates, and the offset then
        // makes them relative to the window's corner, which is the origin of a window DC. For a
        // window at top 50 with its client area at 101, the line is drawn from 50 to 51.
        MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
        OffsetRect(&client, -window_rect.left, -window_rect.top);
        RECT line{client.left, client.top - 1, client.right, client.top};
        if (HDC dc = GetWindowDC(window_)) {
          fill(dc, line, palette.window_bg);
          ReleaseDC(window_, dc);
        }
      }
      return result;
    }
    case 0x91: {  // the menu bar's background
      MENUBARINFO info{};
      info.cbSize = sizeof(info);
      if (!GetMenuBarInfo(window_, OBJID_MENU, 0, &info)) break;
      RECT window_rect;
      GetWindowRect(window_, &window_rect);
      RECT bar = info.rcBar;
      OffsetRect(&bar, -window_rect.left, -window_rect.top);
      // Laid over the memory lparam points to, so the order and types of the fields must stay as
      // they are, even for those not read here. The same goes for the item struct in the next
      // case.
      struct MenuBarRequest {
        HMENU menu;
        HDC dc;
        DWORD flags;
      };
      fill(reinterpret_cast<const MenuBarRequest*>(lparam)->dc, bar, palette.window_bg);
      return 1;
    }
    case 0x92: {  // one menu-bar item
      struct MenuItemRequest {
        DRAWITEMSTRUCT item;
        HMENU menu;
        HDC dc;
        DWORD flags;
        int position;
      };
      const auto& request = *reinterpret_cast<const MenuItemRequest*>(lparam);
      wchar_t text[256] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_STRING;
      info.dwTypeData = text;
      // One less than the buffer, whose zeroed last element keeps the text terminated.
      info.cch = 255;
      if (!GetMenuItemInfoW(request.menu, static_cast<UINT>(request.position), TRUE, &info)) {
        text[0] = 0;
      }
      HDC dc = request.item.hDC;
      RECT rect = request.item.rcItem;
      UINT state = request.item.itemState;
      fill(dc, rect, palette.window_bg);
      if (state & (ODS_SELECTED | ODS_HOTLIGHT)) {
        RECT hover{rect.left, rect.top + 2, rect.right, rect.bottom - 2};
        win::fill_rounded_rect(dc, hover, 4.0f, true, palette.item_hover_bg, false, 0);
      }
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, state & (ODS_GRAYED | ODS_DISABLED | ODS_INACTIVE) ? palette.muted_text
                                                                           : palette.text);
      if (text[0]) {
        UINT flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
        // Hides the underline of the access key while the ampersand is still taken out of the
        // text.
        if (state & ODS_NOACCEL) flags |= DT_HIDEPREFIX;
        DrawTextW(dc, text, -1, &rect, flags);
      }
      return 1;
    }
    case WM_DESTROY:
      // The child windows still exist during WM_DESTROY. The position is saved before the web view
      // it belongs with is closed, and the app forgets the window last.
      panes_.reader->save_position();
      panes_.reader->close_web_view();
      panes_.ask.close_web_view();
      panes_.note.close();
      panes_.studies.close_web_view();
      if (app_) app_->remove_window(window_);
      return 0;
    case WM_MOVE:
      panes_.reader->notify_parent_moved();
      return 0;
    case WM_SIZE:
      layout();
      return 0;
    case WM_ACTIVATE:
      return on_activate(wparam, lparam);
    case WM_PAINT:
      paint();
      return 0;
    case WM_CLOSE:
      if (!may_close()) return 0;
      // Must come before the window is destroyed, as the placement is read from the live window.
      // Destroying it runs WM_DESTROY and WM_NCDESTROY inside this call; the reference held by
      // main_wnd_proc keeps the record valid until then.
      save_layout();
      panes_.ask.stop_running_ask();
      (void)win::destroy_window(window_);
      return 0;
    case WM_QUERYENDSESSION:
      // Windows may end the process without a WM_CLOSE or WM_DESTROY once the session ends:
      // what those would save is saved now.
      save_for_session_end();
      return TRUE;
    case WM_ENDSESSION:
      // A zero wparam means the session goes on after all, so running work must not be stopped.
      if (wparam) {
        save_for_session_end();
        // Asked to stop first, so the file work can wind down while the answers are being settled.
        // Both waits are given the same limit.
        stop_file_work();
        // The process may end once this returns: what the answers brought is stored first.
        settle_ask_answers(SESSION_END_WAIT);
        (void)wait_for_stopped_file_work(SESSION_END_WAIT);
      }
      return 0;
    // Reports the background as erased. paint fills the whole client area, and an erase before it
    // would flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_SETTINGCHANGE:
      // lparam may be null, and otherwise the text it points to is compared, not the pointer.
      // Windows sends this name when the light or dark setting changes; the default handling still
      // follows.
      if (lparam && std::wstring_view(reinterpret_cast<const wchar_t*>(lparam)) ==
                        L"ImmersiveColorSet" && app_) {
        app_->apply_reader_settings();
      }
      break;
    case WM_SETCURSOR: {
      SplitterKind kind = drag_;
      if (kind == SplitterKind::None) {
        // WM_SETCURSOR brings no coordinates, so the pointer position is asked for and turned from
        // screen into client coordinates before the hit test.
        if (auto cursor = win::get_cursor_pos()) {
          POINT point = *cursor;
          ScreenToClient(window_, &point);
          kind = splitter_at(point.x, point.y);
        }
      }
      if (LOWORD(lparam) == HTCLIENT && kind != SplitterKind::None) {
        // The ask split is dragged up and down, the other two sideways. Returning 1 keeps the
        // default procedure from putting the class cursor back.
        SetCursor(LoadCursorW(nullptr, kind == SplitterKind::AskSplit ? IDC_SIZENS : IDC_SIZEWE));
        return 1;
      }
      break;
    }
    case WM_GETMINMAXINFO: {
      SIZE minimum = minimum_track_size(win::dpi_for_window(window_));
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize = POINT{minimum.cx, minimum.cy};
      return 0;
    }
    case WM_NEXTDLGCTL:
      win::focus_next_dialog_control(window_, wparam, lparam);
      return 0;
    case WM_DRAWITEM:
      if (win::draw_owner_drawn_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) return 1;
      break;
    case WM_NOTIFY: {
      const auto& header = *reinterpret_cast<const NMHDR*>(lparam);
      auto [handled, result] = on_notify(static_cast<int>(header.idFrom), header.code, header);
      if (handled) return result;
      break;
    }
    case WM_COMMAND: {
      // Null when the command comes from a menu or an accelerator. The two helpers run before
      // on_command, so the check state and edit frame are dealt with when the command acts.
      auto control = reinterpret_cast<HWND>(lparam);
      win::sync_button_check_on_click(control, HIWORD(wparam));
      win::refresh_edit_frame(control, HIWORD(wparam));
      on_command(LOWORD(wparam), HIWORD(wparam), control);
      return 0;
    }
    case WM_INITMENUPOPUP:
      refresh_menu_state();
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      if (HBRUSH brush = win::ctl_color(message, reinterpret_cast<HDC>(wparam),
                                        reinterpret_cast<HWND>(lparam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_MOUSEMOVE:
      if (drag_ != SplitterKind::None) {
        // The casts keep the sign. With the mouse captured, the pointer can leave the window at
        // the left or top, and -5 would otherwise read as 65531.
        drag_splitter(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      }
      return 0;
    case WM_LBUTTONDOWN: {
      SplitterKind kind =
          splitter_at(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
      if (kind != SplitterKind::None) {
        drag_ = kind;
        // Capture keeps the mouse messages coming when the pointer leaves the window, so the drag
        // follows it and the button release is not missed.
        SetCapture(window_);
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (drag_ != SplitterKind::None) {
        drag_ = SplitterKind::None;
        (void)win::release_capture();
        // Saved once at the end of a drag instead of at each mouse move.
        save_layout();
      }
      return 0;
    case WM_LBUTTONDBLCLK:
      reset_splitter_state(layout_, splitter_at(static_cast<short>(LOWORD(lparam)),
                                                static_cast<short>(HIWORD(lparam))));
      layout();
      return 0;
    case WM_DROPFILES:
      on_drop_files(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_DPICHANGED:
      on_dpi_changed(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_RUN_UI_TASKS:
      drain_ui_tasks();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

// ---- Utilities ---------------------------------------------------------------------------------

win::UniqueFont choose_icon_font(int dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height without the internal leading. For 11 points,
  // 96 dpi gives 11 * 96 / 72 = 14 after integer division, and 144 dpi gives 22.
  font.lfHeight = -(11 * win::effective_dpi(dpi) / 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = 0;
  // With neither icon font the buttons draw their glyphs themselves (win::icon_face); the font
  // then only sizes any other text.
  std::wstring face(win::icon_face_name(win::icon_face()));
  // lfFaceName has room for 32 characters. Cutting the name at 31 leaves the last one zero from
  // the initialisation, so the name stays terminated.
  face.resize(std::min<std::size_t>(face.size(), 31));
  std::copy(face.begin(), face.end(), font.lfFaceName);
  return win::UniqueFont(CreateFontIndirectW(&font));
}

// Compares the class name without regard to ASCII case, so "Edit" and "EDIT" both match. The exact
// length of 4 rules out longer names such as rich edit classes, and a failed call returns length 0
// and gives false.
bool is_edit_control(HWND window) {
  if (!window) return false;
  wchar_t name[33] = {};
  int length = GetClassNameW(window, name, 33);
  if (length != 4) return false;
  for (int i = 0; i < 4; ++i) {
    wchar_t c = name[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != L"edit"[i]) return false;
  }
  return true;
}

// The task holds its own reference to the app, so the app is still there when the task runs. The
// result of create can be dropped because the window keeps itself alive; a failed creation goes
// unreported here.
UiTask open_new_window(std::shared_ptr<App> app) {
  return [app = std::move(app)] { (void)MainWindow::create(app); };
}

}  // namespace corvanel::shell
