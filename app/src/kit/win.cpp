/*
 * Wraps the Win32 calls that windows, dialogs and controls need, taking UTF-8 text and converting
 * it to and from UTF-16 at the border. Message boxes, popup tracking, shell calls and
 * accessibility updates first look in a replaceable slot and make the real system call when it is
 * empty. The setter of each slot swaps and returns the previous value, so a caller can put it
 * back. Rounded shapes are drawn with GDI+, started on first use, with a plain filled rectangle as
 * the fallback.
 */
#include "kit/win.h"

// gdiplus.h expects these in scope; NOMINMAX hides the macros.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <commctrl.h>
#include <gdiplus.h>
#include <oleacc.h>
#include <shellapi.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "kit/theme.h"
#include "util/log.h"
#include "util/utf8.h"

namespace corvanel::win {
namespace {

// Guards the message box sink only; the shell, popup and accessibility slots have no lock.
std::mutex sink_mutex;
MessageBoxSink& sink_slot() {
  static MessageBoxSink sink;
  return sink;
}

std::wstring wide(std::string_view text) {
  return utf8::to_wide(text);
}

// Windows takes lengths as int; no text of ours comes near that, so reaching it is a bug.
int checked_length(const std::wstring& text) {
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    log_error("win: text too long for a Win32 call");
    std::terminate();
  }
  return static_cast<int>(text.size());
}

// units counts the terminator too, so at most units - 1 characters come back and a longer class
// name is cut. A failed call gives an empty name, which matches none of the callers' tests.
std::wstring class_name_of(HWND window, int units) {
  std::wstring name(static_cast<size_t>(units), L'\0');
  int length = GetClassNameW(window, name.data(), units);
  name.resize(length > 0 ? static_cast<size_t>(length) : 0);
  return name;
}

bool ctrl_down() {
  // The high bit marks a key that is down and makes the SHORT negative. The state is that of the
  // message being handled, not of the keyboard at this instant.
  return GetKeyState(VK_CONTROL) < 0;
}

// AltGr arrives as Ctrl+Alt: a letter typed with it is no Ctrl shortcut.
bool ctrl_shortcut_down() {
  return ctrl_down() && GetKeyState(VK_MENU) >= 0;
}

ShellCalls& shell_calls() {
  static ShellCalls calls;
  return calls;
}

AccessibilitySink& accessibility_sink() {
  static AccessibilitySink sink;
  return sink;
}

// Our own copies of the accessibility GUIDs, so no import library has to supply them.
constexpr GUID CLSID_ACC_PROP_SERVICES = {
    0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr GUID IID_ACC_PROP_SERVICES = {
    0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID PROP_ACC_NAME = {
    0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
constexpr GUID PROP_ACC_ROLE = {
    0xcb905ff2, 0x7bd1, 0x4c05, {0xb3, 0xc8, 0xe6, 0xc2, 0x41, 0x36, 0x4d, 0x70}};
constexpr GUID PROP_ACC_STATE = {
    0xa8d4d5b0, 0x0a21, 0x42d0, {0xa5, 0xc0, 0x51, 0x4e, 0x98, 0x4f, 0x45, 0x7b}};

ComPtr<IAccPropServices> acc_prop_services() {
  ComPtr<IAccPropServices> services;
  CoCreateInstance(CLSID_ACC_PROP_SERVICES, nullptr, CLSCTX_INPROC_SERVER, IID_ACC_PROP_SERVICES,
                   reinterpret_cast<void**>(services.put()));
  return services;
}

// With a sink set, nothing reaches COM. When the service cannot be created, the update is dropped
// and no caller is told.
void deliver_accessible(const AccessibleProperty& property) {
  if (const auto& sink = accessibility_sink()) {
    sink(property);
    return;
  }
  auto services = acc_prop_services();
  if (!services) return;
  if (property.kind == AccessibleProperty::Kind::Name) {
    services->SetHwndPropStr(property.window, OBJID_CLIENT, CHILDID_SELF, PROP_ACC_NAME,
                             wide(property.name).c_str());
    return;
  }
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = property.value;
  const GUID& id = property.kind == AccessibleProperty::Kind::Role ? PROP_ACC_ROLE : PROP_ACC_STATE;
  services->SetHwndProp(property.window, OBJID_CLIENT, CHILDID_SELF, id, value);
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  // The four-iterator form gives false for unequal lengths. Only A to Z are folded ('A' is 65, and
  // 65 + 32 = 97 is 'a'); the bytes of a non-ASCII character must match exactly.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

// GDI+ starts once per process and is never shut down: brushes may be painted until exit.
bool gdiplus_available() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, own thread
    ULONG_PTR token = 0;
    ok = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  });
  return ok;
}

// The channels are taken out one by one because COLORREF keeps red in its lowest byte and a GDI+
// colour keeps blue there. 255 makes the colour opaque.
Gdiplus::Color gdiplus_colour(COLORREF colour) {
  return Gdiplus::Color(255, GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

}  // namespace

MessageBoxSink set_message_box_sink(MessageBoxSink sink) {
  std::lock_guard lock(sink_mutex);
  std::swap(sink_slot(), sink);
  return sink;
}

int message_box(HWND owner, std::string_view text, std::string_view caption, UINT flags) {
  MessageBoxSink sink;
  {
    // Copied under the lock but called outside it, so a sink may itself call message_box or
    // set_message_box_sink without deadlock, and a real box does not hold the mutex while it waits
    // for the user.
    std::lock_guard lock(sink_mutex);
    sink = sink_slot();
  }
  if (sink) return sink(MessageBoxRequest{owner, std::string(text), std::string(caption), flags});
  return MessageBoxW(owner, utf8::to_wide(text).c_str(), utf8::to_wide(caption).c_str(), flags);
}

void show_error(HWND owner, std::string_view text) {
  log_message("ERROR", text);
  message_box(owner, text, PRODUCT_NAME, MB_OK | MB_ICONERROR);
}

// Call it straight after the failed function, before anything else changes the last error. 0
// becomes E_FAIL, because HRESULT_FROM_WIN32(0) is S_OK and would pass the failure off as success;
// 5 becomes 0x80070005.
HRESULT last_error_hresult() {
  DWORD error = GetLastError();
  return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

int dpi_for_window(HWND window) {
  return effective_dpi(window ? static_cast<int>(GetDpiForWindow(window)) : 0);
}

// ---- Windows and classes ---------------------------------------------------------------------

ATOM register_window_class(std::string_view class_name, WNDPROC proc, bool has_brush,
                           HBRUSH brush) {
  std::wstring name = wide(class_name);
  HINSTANCE instance = module_handle();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = wc.hIcon;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  // Windows accepts a system colour number plus one in place of a brush handle. With has_brush
  // true and a null brush the class has no background, and its windows must paint all of their
  // area.
  wc.hbrBackground = has_brush ? brush : reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = name.c_str();
  return RegisterClassExW(&wc);
}

// The window starts 10 by 10 at the parent's origin and keeps that size until it is moved. For a
// child window the menu parameter carries the control id, hence the cast.
HWND create_child_window(DWORD ex_style, std::string_view class_name, std::string_view text,
                         DWORD style, HWND parent, int control_id) {
  return CreateWindowExW(ex_style, wide(class_name).c_str(), wide(text).c_str(), style, 0, 0, 10,
                         10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)),
                         module_handle(), nullptr);
}

HINSTANCE module_handle() {
  return GetModuleHandleW(nullptr);
}

// Negative sizes become 0, so a layout that runs out of room can pass a width of -5 and the window
// just collapses. Stacking order and activation stay as they are.
bool move_window(HWND window, int x, int y, int width, int height) {
  return SetWindowPos(window, nullptr, x, y, std::max(width, 0), std::max(height, 0),
                      SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

RECT get_client_rect(HWND window) {
  RECT rect{};
  if (!GetClientRect(window, &rect)) return RECT{};
  return rect;
}

HWND set_focus(HWND window) {
  return SetFocus(window);
}

WinResult<HWND> try_set_focus(HWND window) {
  // SetFocus returns null on failure and also when no window had the focus before. Clearing the
  // last error first lets the test below tell the two apart.
  SetLastError(0);
  HWND previous = SetFocus(window);
  if (!previous && GetLastError() != 0) return std::unexpected(last_error_hresult());
  return previous;
}

// Takes the parameters of WM_NEXTDLGCTL: with lparam 0, wparam gives the direction (0 for next,
// otherwise previous); with any other lparam, wparam is itself the handle of the control to focus.
void focus_next_dialog_control(HWND window, WPARAM wparam, LPARAM lparam) {
  if (lparam == 0) {
    HWND next = GetNextDlgTabItem(window, GetFocus(), wparam != 0);
    if (next) SetFocus(next);
  } else {
    SetFocus(reinterpret_cast<HWND>(wparam));
  }
}

WinResult<> set_window_pos(HWND window, HWND insert_after, int x, int y, int width, int height,
                           UINT flags) {
  if (!SetWindowPos(window, insert_after, x, y, width, height, flags)) {
    return std::unexpected(last_error_hresult());
  }
  return {};
}

WinResult<> destroy_window(HWND window) {
  if (!DestroyWindow(window)) return std::unexpected(last_error_hresult());
  return {};
}

WinResult<> release_capture() {
  if (!ReleaseCapture()) return std::unexpected(last_error_hresult());
  return {};
}

// A request is used up once its leave or hover message has come, so it must be made again for the
// next one.
WinResult<> track_mouse_event(HWND window, DWORD flags) {
  TRACKMOUSEEVENT event{};
  event.cbSize = sizeof(event);
  event.dwFlags = flags;
  event.hwndTrack = window;
  event.dwHoverTime = HOVER_DEFAULT;
  if (!TrackMouseEvent(&event)) return std::unexpected(last_error_hresult());
  return {};
}

WinResult<POINT> get_cursor_pos() {
  POINT point{};
  if (!GetCursorPos(&point)) return std::unexpected(last_error_hresult());
  return point;
}

// Posted, so the handler runs from the message loop and not inside this call. The id must fit in
// 16 bits, because the next 16 carry the notification code; 0 there makes this look like a menu
// choice.
WinResult<> post_command(HWND window, int command_id) {
  if (!PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(command_id), 0)) {
    return std::unexpected(last_error_hresult());
  }
  return {};
}

bool is_webview_window(HWND window) {
  if (!window) return false;
  return class_name_of(window, 64).starts_with(L"Chrome");
}

bool is_multiline_edit(HWND window) {
  if (!window) return false;
  // Compared without case, because the system registers the class as "Edit".
  return _wcsicmp(class_name_of(window, 16).c_str(), L"edit") == 0 &&
         (GetWindowLongPtrW(window, GWL_STYLE) & ES_MULTILINE) != 0;
}

// ---- Texts -----------------------------------------------------------------------------------

std::string from_control_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a CR only when an LF follows: "a\r\nb" becomes "a\nb", while a lone CR, also one at
    // the very end, is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string to_control_line_breaks(std::string_view text) {
  // Normalising first keeps an existing CRLF from becoming CR CR LF.
  std::string lf = from_control_line_breaks(text);
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string get_window_text(HWND window) {
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // The reported length can be larger than the real text, so the buffer is cut below to what was
  // copied. The + 1 is room for the terminator.
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(window, buffer.data(), length + 1);
  buffer.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return utf8::from_wide(buffer);
}

std::string get_edit_text(HWND window) {
  return from_control_line_breaks(get_window_text(window));
}

// Every LF goes to the window as CR LF, the form edit controls break lines at; get_edit_text turns
// it back.
void set_window_text(HWND window, std::string_view text) {
  std::wstring converted = wide(to_control_line_breaks(text));
  // Called only for its check, as SetWindowTextW takes no length.
  checked_length(converted);
  SetWindowTextW(window, converted.c_str());
}

void set_cue_banner(HWND edit, std::string_view text) {
  std::wstring converted = wide(text);
  // The 1 keeps the cue visible while the empty edit has the focus.
  SendMessageW(edit, EM_SETCUEBANNER, 1, reinterpret_cast<LPARAM>(converted.c_str()));
}

// ---- Fonts and measuring ---------------------------------------------------------------------

LONG ui_font_height(LONG message_font_height, int dpi, float factor) {
  // A negative height asks for the character height, not the cell height. Without a message font
  // height 9 points are used: at 96 dpi, 96 × 9 / -72 = -12, and a factor of 1.5 then gives -18.
  long long base = message_font_height != 0 ? message_font_height
                                            : static_cast<long long>(effective_dpi(dpi)) * 9 / -72;
  double height = static_cast<double>(factor) * static_cast<double>(base);
  // Clamping does not remove NaN, and casting NaN or an out-of-range double to LONG is undefined.
  // A height of 0 lets GDI pick its default.
  if (std::isnan(height)) return 0;
  constexpr double lo = std::numeric_limits<LONG>::min();
  constexpr double hi = std::numeric_limits<LONG>::max();
  return static_cast<LONG>(std::clamp(height, lo, hi));
}

UniqueFont create_ui_font(int dpi, float factor, bool bold) {
  dpi = effective_dpi(dpi);
  NONCLIENTMETRICSW metrics{};
  static_assert(sizeof(metrics) == 504, "the message font is read with the Vista-sized record");
  metrics.cbSize = sizeof(metrics);
  // The metrics come back already scaled for this dpi, so only the factor is left to apply. If the
  // call fails the record stays zero, and its height of 0 makes ui_font_height fall back to 9
  // points.
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0,
                             static_cast<UINT>(dpi));
  LOGFONTW font = metrics.lfMessageFont;
  font.lfHeight = ui_font_height(font.lfHeight, dpi, factor);
  if (bold) font.lfWeight = FW_SEMIBOLD;
  return UniqueFont(CreateFontIndirectW(&font));
}

// The control does not own the font, so the caller must keep it alive while the control uses it.
// The property marks the control as having its own font, which set_font_unless_own_enum_proc then
// leaves alone.
void set_control_font(HWND control, HFONT font) {
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SetPropW(control, FONT_PROPERTY, font);
}

BOOL CALLBACK font_enum_found_proc(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

bool font_family_exists(std::string_view family) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  std::wstring name = wide(family);
  // The face field holds 32 units; copying at most 31 leaves the last one zero as the terminator.
  // An empty family matches any font, so the answer for it would be true.
  size_t units = std::min<size_t>(name.size(), LF_FACESIZE - 1);
  std::copy_n(name.begin(), units, query.lfFaceName);
  bool found = false;
  WindowDc screen(nullptr);
  if (!screen) return false;
  EnumFontFamiliesExW(screen.get(), &query, font_enum_found_proc, reinterpret_cast<LPARAM>(&found),
                      0);
  return found;
}

int measure_text(HWND window, HFONT font, std::string_view text) {
  WindowDc dc(window);
  if (!dc) return 0;
  // Declared after dc, so it is destroyed before the context is released.
  SelectGuard select(dc.get(), font);
  std::wstring converted = wide(text);
  SIZE size{};
  GetTextExtentPoint32W(dc.get(), converted.c_str(), checked_length(converted), &size);
  return size.cx;
}

int measure_window_text(HWND control) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return measure_text(control, font, get_window_text(control));
}

int measure_window_text_in_font(HWND control, HFONT font) {
  return measure_text(control, font, get_window_text(control));
}

// ---- Controls --------------------------------------------------------------------------------

HWND create_multiline_edit(HWND parent, std::string_view text, int control_id, bool read_only) {
  // With no horizontal scroll style, long lines wrap at the control's width. ES_WANTRETURN lets
  // Enter start a new line in a dialog instead of pressing the default button.
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                ES_WANTRETURN | (read_only ? ES_READONLY : 0);
  HWND edit = create_child_window(WS_EX_CLIENTEDGE, "EDIT", "", style, parent, control_id);
  // 0 raises the typing limit from its default to the largest the control allows.
  SendMessageW(edit, EM_LIMITTEXT, 0, 0);
  set_window_text(edit, text);
  return edit;
}

// Returns the new item's index, which in a sorted combo need not be the last, or a negative value
// on failure.
int combo_add_string(HWND combo, std::string_view text) {
  std::wstring converted = wide(text);
  return static_cast<int>(
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(converted.c_str())));
}

void list_box_add_string(HWND list_box, std::string_view text) {
  std::wstring converted = wide(text);
  SendMessageW(list_box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(converted.c_str()));
}

HWND create_list_view(HWND parent, int control_id, DWORD extra_styles) {
  HWND list = create_child_window(
      WS_EX_CLIENTEDGE, "SysListView32", "",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | extra_styles, parent,
      control_id);
  DWORD extended = LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP | LVS_EX_FULLROWSELECT;
  // The first value is the mask: these three styles are switched on and the others are left as
  // they were.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
  set_window_theme(list, "Explorer");
  return list;
}

void list_view_add_column(HWND list_view, int index, std::string_view title, int width) {
  std::wstring text = wide(title);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  column.cx = width;
  column.pszText = text.data();
  // Column and subitem numbers are the same, so column i shows cells[i] of list_view_add_row.
  column.iSubItem = index;
  SendMessageW(list_view, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&column));
}

void list_view_add_row(HWND list_view, int row, const std::vector<std::string>& cells,
                       LPARAM item_data, bool with_group, int group_id) {
  if (cells.empty()) return;
  std::wstring first = wide(cells[0]);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM | (with_group ? LVIF_GROUPID : 0);
  item.iItem = row;
  item.pszText = first.data();
  item.lParam = item_data;
  item.iGroupId = group_id;
  // The control may place the item elsewhere than at row, in a sorted list or when row is past the
  // end: row 9 in a list of 2 gives index 2. The other cells must therefore go to the index it
  // returns.
  auto index = static_cast<int>(
      SendMessageW(list_view, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return;
  for (size_t i = 1; i < cells.size(); ++i) {
    std::wstring text = wide(cells[i]);
    LVITEMW cell{};
    cell.mask = LVIF_TEXT;
    cell.iItem = index;
    cell.iSubItem = static_cast<int>(i);
    cell.pszText = text.data();
    SendMessageW(list_view, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&cell));
  }
}

// In a multiple-selection list, rows already selected stay selected. A row of -1 means all items
// to LVM_SETITEMSTATE.
void list_view_select_row(HWND list_view, int row) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_view, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&state));
  SendMessageW(list_view, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// Also removes the groups already there, so it has to run before list_view_add_group.
void list_view_enable_groups(HWND list_view) {
  SendMessageW(list_view, LVM_ENABLEGROUPVIEW, TRUE, 0);
  SendMessageW(list_view, LVM_REMOVEALLGROUPS, 0, 0);
  // A grouped list takes a different dark theme.
  theme_control(list_view);
}

void list_view_add_group(HWND list_view, int group_id, std::string_view header) {
  std::wstring text = wide(header);
  LVGROUP group{};
  group.cbSize = sizeof(group);
  group.mask = LVGF_HEADER | LVGF_GROUPID | LVGF_STATE;
  group.pszHeader = text.data();
  group.iGroupId = group_id;
  group.stateMask = LVGS_COLLAPSIBLE;
  group.state = LVGS_COLLAPSIBLE;
  SendMessageW(list_view, LVM_INSERTGROUP, static_cast<WPARAM>(-1),
               reinterpret_cast<LPARAM>(&group));
}

void add_tooltip(HWND tooltip, HWND parent, HWND control, std::string_view text) {
  std::wstring converted = wide(text);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  // uId is a window handle here, not a number. TTF_SUBCLASS lets the tooltip watch the control's
  // mouse messages itself, so the parent need not relay them.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = converted.data();
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The tooltip finds a tool by parent and control together, so both must be the ones given to
// add_tooltip.
void remove_tooltip(HWND tooltip, HWND parent, HWND control) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof(tool);
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = parent;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  SendMessageW(tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// ---- Menus -----------------------------------------------------------------------------------

void append_menu_item(HMENU menu, UINT command_id, std::string_view text) {
  AppendMenuW(menu, MF_STRING, command_id, wide(text).c_str());
}

void append_menu_separator(HMENU menu) {
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
}

// The submenu's handle goes in place of the command id. Once attached it is destroyed with the
// parent menu, so the caller must not destroy it as well.
void append_submenu(HMENU menu, HMENU submenu, std::string_view text) {
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), wide(text).c_str());
}

namespace {

PopupSeams& popup_seams_slot() {
  static PopupSeams seams;
  return seams;
}

}  // namespace

PopupSeams set_popup_seams(PopupSeams seams) {
  std::swap(popup_seams_slot(), seams);
  return seams;
}

const PopupSeams& popup_seams() {
  return popup_seams_slot();
}

// Takes ownership of the menu and destroys it on either way out, so the caller must not use the
// handle again.
int track_popup_menu(HWND owner, HMENU menu) {
  UniqueMenu owned(menu);
  if (popup_seams().track_menu) return popup_seams().track_menu(owner, menu);
  POINT point{};
  GetCursorPos(&point);
  // TPM_RETURNCMD hands back the chosen id instead of sending WM_COMMAND. 0 means dismissed or
  // failed, so no item may have the id 0.
  return static_cast<int>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, 0, owner, nullptr));
}

// ---- Shell and file dialogs ------------------------------------------------------------------

ShellCalls set_shell_calls(ShellCalls calls) {
  std::swap(shell_calls(), calls);
  return calls;
}

std::wstring file_filter_buffer(const std::vector<FileFilter>& filters) {
  std::wstring buffer;
  for (const auto& filter : filters) {
    buffer += wide(filter.name);
    buffer.push_back(L'\0');
    buffer += wide(filter.pattern);
    buffer.push_back(L'\0');
  }
  buffer.push_back(L'\0');
  return buffer;
}

std::vector<std::string> parse_open_file_buffer(std::wstring_view buffer) {
  // One chosen file arrives as a full path; several arrive as the folder followed by bare names.
  // The parts C:\pics, a.png and b.png give C:\pics\a.png and C:\pics\b.png.
  std::vector<std::wstring_view> parts;
  size_t pos = 0;
  while (pos < buffer.size()) {
    size_t end = buffer.find(L'\0', pos);
    if (end == std::wstring_view::npos) end = buffer.size();
    // An empty part is the double zero that ends the list; what follows is unused buffer.
    if (end == pos) break;
    parts.push_back(buffer.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<std::string> paths;
  if (parts.empty()) return paths;
  if (parts.size() == 1) {
    paths.push_back(utf8::from_wide(parts[0]));
    return paths;
  }
  // A folder chosen at a drive's root already ends in a backslash.
  std::string folder = utf8::from_wide(parts[0]);
  if (!folder.ends_with('\\')) folder.push_back('\\');
  for (size_t i = 1; i < parts.size(); ++i) paths.push_back(folder + utf8::from_wide(parts[i]));
  return paths;
}

// Opens whatever it is given, a web address or a file alike, so a caller with text from a page
// must check it first, as run_page_menu_action does. Failure is not reported.
void shell_open(std::string_view target) {
  std::wstring converted = wide(target);
  if (const auto& call = shell_calls().shell_execute) {
    call(converted);
    return;
  }
  ShellExecuteW(nullptr, L"open", converted.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Cancelling and failing both give an empty list; a selection too long for the buffer counts as a
// failure.
std::vector<std::string> open_file_dialog(HWND owner, std::string_view title,
                                          const std::vector<FileFilter>& filters,
                                          bool multi_select) {
  std::wstring filter = file_filter_buffer(filters);
  std::wstring title_text = wide(title);
  std::wstring buffer(OPEN_FILE_BUFFER_UNITS, L'\0');
  OPENFILENAMEW request{};
  request.lStructSize = sizeof(request);
  request.hwndOwner = owner;
  request.lpstrFilter = filters.empty() ? nullptr : filter.c_str();
  request.lpstrFile = buffer.data();
  request.nMaxFile = OPEN_FILE_BUFFER_UNITS;
  request.lpstrTitle = title_text.c_str();
  request.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
                  (multi_select ? OFN_ALLOWMULTISELECT : 0);
  // A replacement must fill lpstrFile the way the system does, since the same parsing follows.
  const auto& call = shell_calls().get_open_file_name;
  bool chosen = call ? call(request) : GetOpenFileNameW(&request) != FALSE;
  if (!chosen) return {};
  return parse_open_file_buffer(buffer);
}

std::optional<std::string> save_file_dialog(HWND owner, std::string_view title,
                                            const std::vector<FileFilter>& filters,
                                            std::string_view default_name,
                                            std::string_view default_extension) {
  std::wstring filter = file_filter_buffer(filters);
  std::wstring title_text = wide(title);
  std::wstring extension = wide(default_extension);
  std::wstring name = wide(default_name);
  std::wstring buffer(SAVE_FILE_BUFFER_UNITS, L'\0');
  std::copy_n(name.begin(), std::min(name.size(), SAVE_DEFAULT_NAME_MAX_UNITS), buffer.begin());
  OPENFILENAMEW request{};
  request.lStructSize = sizeof(request);
  request.hwndOwner = owner;
  request.lpstrFilter = filters.empty() ? nullptr : filter.c_str();
  request.lpstrFile = buffer.data();
  request.nMaxFile = SAVE_FILE_BUFFER_UNITS;
  request.lpstrTitle = title_text.c_str();
  // The dialog adds this when the user types a name without an extension; null adds nothing.
  request.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  request.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR;
  const auto& call = shell_calls().get_save_file_name;
  bool chosen = call ? call(request) : GetSaveFileNameW(&request) != FALSE;
  if (!chosen) return std::nullopt;
  return utf8::from_wide(std::wstring_view(buffer.c_str()));
}

std::string shorten_path_for_display(std::string_view path, const EnvironmentLookup& lookup) {
  // The order matters: the two application data folders normally lie inside the user profile, so
  // the profile is tried last. C:\Users\me\AppData\Roaming\X becomes %APPDATA%\X, not a longer
  // text under %USERPROFILE%.
  for (std::string_view name : {"APPDATA", "LOCALAPPDATA", "USERPROFILE"}) {
    std::optional<std::string> value = lookup(name);
    if (!value) continue;
    std::string_view prefix = *value;
    while (prefix.ends_with('\\')) prefix.remove_suffix(1);
    // A value of nothing but backslashes is empty by now and would match every path.
    if (prefix.empty() || path.size() < prefix.size()) continue;
    if (!ascii_iequal(path.substr(0, prefix.size()), prefix)) continue;
    std::string_view rest = path.substr(prefix.size());
    // The match must end at a folder boundary: a profile of C:\Users\me must not shorten
    // C:\Users\me2\X.
    if (!rest.empty() && rest.front() != '\\') continue;
    return "%" + std::string(name) + "%" + std::string(rest);
  }
  return std::string(path);
}

std::string shorten_path_for_display(std::string_view path) {
  return shorten_path_for_display(path, [](std::string_view name) -> std::optional<std::string> {
    std::wstring wide_name = wide(name);
    // This size counts the terminator and copied below does not, so copied is normally size - 1. A
    // copied at or above size means the value grew between the calls; an empty value gives 1 and
    // then 0. Both count as unset.
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    DWORD copied = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
    if (copied == 0 || copied >= size) return std::nullopt;
    value.resize(copied);
    std::u16string_view units(reinterpret_cast<const char16_t*>(value.data()), value.size());
    if (!utf8::is_valid_utf16(units)) return std::nullopt;
    return utf8::from_wide(value);
  });
}

// ---- System queries and accessibility --------------------------------------------------------

AccessibilitySink set_accessibility_sink(AccessibilitySink sink) {
  std::swap(accessibility_sink(), sink);
  return sink;
}

void set_accessible_name(HWND window, std::string_view name) {
  deliver_accessible({window, AccessibleProperty::Kind::Name, std::string(name), 0});
}

void set_accessible_role_and_state(HWND window, LONG role, LONG state) {
  deliver_accessible({window, AccessibleProperty::Kind::Role, {}, role});
  deliver_accessible({window, AccessibleProperty::Kind::State, {}, state});
}

// ---- Drawing ---------------------------------------------------------------------------------

RoundedBox rounded_box(const RECT& rect, float radius, float inset) {
  RoundedBox box;
  box.x = static_cast<float>(rect.left) + inset;
  box.y = static_cast<float>(rect.top) + inset;
  box.width = static_cast<float>(rect.right - rect.left) - 2 * inset;
  box.height = static_cast<float>(rect.bottom - rect.top) - 2 * inset;
  // A corner can take at most half the shorter side. A rectangle of 20 by 10 with inset 0.5 gives
  // a box of 19 by 9, so a radius of 8 becomes 4.5; a negative radius becomes 0.
  float limit = std::min(box.width / 2, box.height / 2);
  box.radius = std::max(0.0f, std::min(radius, limit));
  if (std::isnan(box.radius)) box.radius = 0;
  return box;
}

void GraphicsPathDeleter::operator()(Gdiplus::GraphicsPath* path) const {
  delete path;
}

// GDI+ must be running before this is called; fill_rounded_rect sees to that.
GraphicsPathPtr rounded_rect_path(const RECT& rect, float radius, float inset) {
  RoundedBox box = rounded_box(rect, radius, inset);
  GraphicsPathPtr path(new Gdiplus::GraphicsPath());
  if (!box.rounded()) {
    path->AddRectangle(Gdiplus::RectF(box.x, box.y, box.width, box.height));
    return path;
  }
  // Each arc is a quarter circle of diameter d, with angles running clockwise from the right. The
  // starts 180, 270, 0 and 90 go round from the top left corner, and GDI+ joins the arcs with
  // straight lines that form the sides.
  float d = box.radius * 2;
  float right = box.x + box.width - d;
  float bottom = box.y + box.height - d;
  path->AddArc(box.x, box.y, d, d, 180, 90);
  path->AddArc(right, box.y, d, d, 270, 90);
  path->AddArc(right, bottom, d, d, 0, 90);
  path->AddArc(box.x, bottom, d, d, 90, 90);
  path->CloseFigure();
  return path;
}

void fill_rounded_rect(HDC dc, const RECT& rect, float radius, bool fill, COLORREF fill_colour,
                       bool border, COLORREF border_colour) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  if (!gdiplus_available()) {
    // Without GDI+ the corners are square and the border is left out.
    if (fill) {
      UniqueBrush brush(CreateSolidBrush(fill_colour));
      FillRect(dc, &rect, brush.get());
    }
    return;
  }
  Gdiplus::Graphics graphics(dc);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  graphics.SetPageUnit(Gdiplus::UnitPixel);
  if (fill) {
    auto path = rounded_rect_path(rect, radius, 0);
    Gdiplus::SolidBrush brush(gdiplus_colour(fill_colour));
    graphics.FillPath(&brush, path.get());
  }
  if (border) {
    // The pen is centred on its path, so a path half a pixel in keeps the 1 pixel line inside the
    // rectangle. A radius of 8 becomes 7.5 here, and the line's outer edge again follows the
    // fill's corner of 8.
    auto path = rounded_rect_path(rect, radius - 0.5f, 0.5f);
    Gdiplus::Pen pen(gdiplus_colour(border_colour), 1.0f);
    graphics.DrawPath(&pen, path.get());
  }
}

// Background mode and text colour stay changed in dc after the call. The rectangle is a copy, so a
// flag such as DT_CALCRECT does not alter the caller's.
void draw_text_in_rect(HDC dc, std::string_view text, RECT rect, COLORREF colour, HFONT font,
                       UINT extra_flags) {
  if (text.empty()) return;
  std::wstring converted = wide(text);
  SelectGuard select(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  // DT_VCENTER works only together with DT_SINGLELINE. DT_NOPREFIX shows an ampersand as it is
  // instead of underlining the next letter.
  DrawTextW(dc, converted.c_str(), checked_length(converted), &rect,
            DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | extra_flags);
}

// ---- Enumeration callbacks -------------------------------------------------------------------

BOOL CALLBACK set_font_enum_proc(HWND window, LPARAM font) {
  SendMessageW(window, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  return TRUE;
}

// Spares the windows that set_control_font has marked; set_font_enum_proc replaces their font too.
BOOL CALLBACK set_font_unless_own_enum_proc(HWND window, LPARAM font) {
  if (!GetPropW(window, FONT_PROPERTY)) SendMessageW(window, WM_SETFONT, font, TRUE);
  return TRUE;
}

// Only gathers the handles, so the caller can destroy or change windows afterwards without
// disturbing the enumeration. list must point to a vector of HWND.
BOOL CALLBACK collect_windows_proc(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

BOOL CALLBACK collect_dialog_windows_proc(HWND window, LPARAM list) {
  if (class_name_of(window, 64) == L"CorvanelDialog") {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  }
  return TRUE;
}

// ---- Edit subclass ---------------------------------------------------------------------------

LRESULT CALLBACK ctrl_enter_edit_subclass_proc(HWND edit, UINT message, WPARAM wparam,
                                               LPARAM lparam, UINT_PTR id, DWORD_PTR callback) {
  switch (message) {
    case WM_KEYDOWN:
      if (wparam == VK_RETURN && ctrl_down()) {
        auto* send = reinterpret_cast<CtrlEnterCallback*>(callback);
        // Nothing touches the edit after the callback, which may have destroyed it. Without a
        // callback the key is still swallowed.
        if (send && *send) (*send)();
        return 0;
      }
      // Alt must be up here, so that AltGr+A can still type a character; Ctrl+Enter above has no
      // such test.
      if (wparam == 'A' && ctrl_shortcut_down()) {
        SendMessageW(edit, EM_SETSEL, 0, -1);
        return 0;
      }
      break;
    case WM_CHAR:
      // Ctrl+Enter also arrives as a character (LF); it must not break the line.
      if ((wparam == '\r' || wparam == '\n') && ctrl_down()) return 0;
      break;
    case WM_NCDESTROY:
      // The subclass must come off before the window is gone. The message still goes on to
      // DefSubclassProc so that the edit can clean up.
      RemoveWindowSubclass(edit, ctrl_enter_edit_subclass_proc, id);
      break;
  }
  return DefSubclassProc(edit, message, wparam, lparam);
}

// Only the pointer is stored, so the callback must outlive the edit. Installing again on the same
// edit replaces the pointer and adds no second handler.
void install_ctrl_enter_subclass(HWND edit, CtrlEnterCallback* callback) {
  SetWindowSubclass(edit, ctrl_enter_edit_subclass_proc, CTRL_ENTER_SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(callback));
}

}  // namespace corvanel::win
