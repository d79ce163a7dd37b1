// Thin wrappers over the Win32 calls the program makes: UTF-8 in, UTF-16 only at the call.
// Message boxes pass through one replaceable sink so that tests never wait on a modal box.
// Shell execution, the file dialogs and accessibility names likewise pass through seams.
// Everything here runs on the UI thread.
#pragma once

#include <windows.h>
// (needs windows.h first)
#include <commdlg.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/handles.h"

namespace Gdiplus {
class GraphicsPath;
}

namespace corvanel::win {

inline constexpr std::string_view PRODUCT_NAME = "Corvanel";

// What a message box would have shown; the sink answers with the button id.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT flags = 0;
};
using MessageBoxSink = std::function<int(const MessageBoxRequest&)>;

// Replaces the sink (an empty one restores MessageBoxW); returns the previous sink.
MessageBoxSink set_message_box_sink(MessageBoxSink sink);

// MessageBoxW, or the sink when one is set. Returns the button id.
int message_box(HWND owner, std::string_view text, std::string_view caption, UINT flags);

// Logs the text at ERROR, then a box with the caption "Corvanel" and the error icon.
void show_error(HWND owner, std::string_view text);

// ---- Checked calls ---------------------------------------------------------------------------

// A failed checked call carries the Win32 last error as an HRESULT (E_FAIL when Windows set none).
template <class T = void>
using WinResult = std::expected<T, HRESULT>;
HRESULT last_error_hresult();

// ---- DPI -------------------------------------------------------------------------------------
// Lengths are given at 96 DPI and scaled in truncating integer arithmetic; a window that reports
// DPI 0 counts as 96, which also gives every dpi / k fraction its 96-DPI value.

inline constexpr int BASE_DPI = 96;
constexpr int effective_dpi(int dpi) {
  return dpi > 0 ? dpi : BASE_DPI;
}
constexpr int scale_for_dpi(int px, int dpi) {
  return px * effective_dpi(dpi) / BASE_DPI;
}
// GetDpiForWindow, 96 when it reports 0.
int dpi_for_window(HWND window);

// ---- Windows and classes ---------------------------------------------------------------------

// RegisterClassExW with icon resource 1; without a brush the class uses COLOR_WINDOW + 1.
ATOM register_window_class(std::string_view class_name, WNDPROC proc, bool has_brush, HBRUSH brush);
HWND create_child_window(DWORD ex_style, std::string_view class_name, std::string_view text,
                         DWORD style, HWND parent, int control_id);
HINSTANCE module_handle();
bool move_window(HWND window, int x, int y, int width, int height);
RECT get_client_rect(HWND window);
HWND set_focus(HWND window);
WinResult<HWND> try_set_focus(HWND window);
void focus_next_dialog_control(HWND window, WPARAM wparam, LPARAM lparam);
WinResult<> set_window_pos(HWND window, HWND insert_after, int x, int y, int width, int height,
                           UINT flags);
WinResult<> destroy_window(HWND window);
WinResult<> release_capture();
WinResult<> track_mouse_event(HWND window, DWORD flags);
WinResult<POINT> get_cursor_pos();
WinResult<> post_command(HWND window, int command_id);
bool is_webview_window(HWND window);
bool is_multiline_edit(HWND window);

// ---- Texts -----------------------------------------------------------------------------------

// Controls use CRLF; the program's own texts use LF.
std::string to_control_line_breaks(std::string_view text);
std::string from_control_line_breaks(std::string_view text);

std::string get_window_text(HWND window);
std::string get_edit_text(HWND window);
void set_window_text(HWND window, std::string_view text);
void set_cue_banner(HWND edit, std::string_view text);

// ---- Fonts and measuring ---------------------------------------------------------------------

// The height create_ui_font gives: factor × the message font's lfHeight (9 pt when that is 0),
// truncated and saturated to the LONG range, NaN giving 0.
LONG ui_font_height(LONG message_font_height, int dpi, float factor);
UniqueFont create_ui_font(int dpi, float factor, bool bold);
// WM_SETFONT plus the property that keeps the font when a dialog applies its own to children.
void set_control_font(HWND control, HFONT font);
inline constexpr wchar_t FONT_PROPERTY[] = L"Corvanel.font";
bool font_family_exists(std::string_view family);
int measure_window_text(HWND control);
int measure_window_text_in_font(HWND control, HFONT font);
int measure_text(HWND window, HFONT font, std::string_view text);

// ---- Controls --------------------------------------------------------------------------------

HWND create_multiline_edit(HWND parent, std::string_view text, int control_id, bool read_only);
int combo_add_string(HWND combo, std::string_view text);
void list_box_add_string(HWND list_box, std::string_view text);
HWND create_list_view(HWND parent, int control_id, DWORD extra_styles);
void list_view_add_column(HWND list_view, int index, std::string_view title, int width);
void list_view_add_row(HWND list_view, int row, const std::vector<std::string>& cells,
                       LPARAM item_data, bool with_group, int group_id);
void list_view_select_row(HWND list_view, int row);
void list_view_enable_groups(HWND list_view);
void list_view_add_group(HWND list_view, int group_id, std::string_view header);
void add_tooltip(HWND tooltip, HWND parent, HWND control, std::string_view text);
void remove_tooltip(HWND tooltip, HWND parent, HWND control);

// ---- Menus -----------------------------------------------------------------------------------

void append_menu_item(HMENU menu, UINT command_id, std::string_view text);
void append_menu_separator(HMENU menu);
void append_submenu(HMENU menu, HMENU submenu, std::string_view text);
// Shows the popup at the cursor and returns the chosen id (0 for none); the menu is destroyed.
int track_popup_menu(HWND owner, HMENU menu);

// Tests replace the panes' popup menus and text prompts (prompt_for_text) so that none waits on
// a modal loop; an empty member leaves the real one.
struct PopupSeams {
  std::function<int(HWND owner, HMENU menu)> track_menu;
  std::function<std::optional<std::string>(HWND owner, std::string_view title,
                                           std::string_view prompt, std::string_view initial)>
      prompt;
};
// Returns the set in force before; tests put theirs back.
PopupSeams set_popup_seams(PopupSeams seams);
const PopupSeams& popup_seams();

// ---- Shell and file dialogs ------------------------------------------------------------------

struct FileFilter {
  std::string name;
  std::string pattern;
};

// The system calls behind shell_open and the file dialogs; tests replace them.
struct ShellCalls {
  std::function<void(const std::wstring& target)> shell_execute;
  std::function<bool(OPENFILENAMEW&)> get_open_file_name;
  std::function<bool(OPENFILENAMEW&)> get_save_file_name;
};
// Replaces the calls (empty members mean the real ones); returns the previous set.
ShellCalls set_shell_calls(ShellCalls calls);

inline constexpr DWORD OPEN_FILE_BUFFER_UNITS = 32768;
inline constexpr DWORD SAVE_FILE_BUFFER_UNITS = 4096;
inline constexpr size_t SAVE_DEFAULT_NAME_MAX_UNITS = 4000;

// name NUL pattern NUL … NUL: the type list of both dialogs.
std::wstring file_filter_buffer(const std::vector<FileFilter>& filters);
// Reads GetOpenFileNameW's result: one path, or a folder followed by names in that folder.
std::vector<std::string> parse_open_file_buffer(std::wstring_view buffer);

void shell_open(std::string_view target);
std::vector<std::string> open_file_dialog(HWND owner, std::string_view title,
                                          const std::vector<FileFilter>& filters,
                                          bool multi_select);
std::optional<std::string> save_file_dialog(HWND owner, std::string_view title,
                                            const std::vector<FileFilter>& filters,
                                            std::string_view default_name,
                                            std::string_view default_extension);

// Writes a path under APPDATA, LOCALAPPDATA or USERPROFILE as %NAME%\rest. The lookup gives a
// variable's value, or nothing when it is unset or not valid Unicode.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::string shorten_path_for_display(std::string_view path, const EnvironmentLookup& lookup);
std::string shorten_path_for_display(std::string_view path);

// ---- System queries and accessibility --------------------------------------------------------

// One accessibility property a window is given. Tests replace the sink to read them.
struct AccessibleProperty {
  enum class Kind { Name, Role, State };
  HWND window = nullptr;
  Kind kind = Kind::Name;
  std::string name;  // for Name
  LONG value = 0;    // for Role and State
};
using AccessibilitySink = std::function<void(const AccessibleProperty&)>;
// Replaces the sink (an empty one restores IAccPropServices); returns the previous sink.
AccessibilitySink set_accessibility_sink(AccessibilitySink sink);
void set_accessible_name(HWND window, std::string_view name);
// Role then state, as VT_I4 values.
void set_accessible_role_and_state(HWND window, LONG role, LONG state);

// ---- Drawing ---------------------------------------------------------------------------------

// The box and radius of a rounded figure: the rect shrunk by the inset, the radius kept
// between 0 and half the smaller side. A radius of 0.5 or less means a plain box.
struct RoundedBox {
  float x = 0, y = 0, width = 0, height = 0, radius = 0;
  bool rounded() const { return radius > 0.5f; }
};
RoundedBox rounded_box(const RECT& rect, float radius, float inset);

struct GraphicsPathDeleter {
  void operator()(Gdiplus::GraphicsPath* path) const;
};
using GraphicsPathPtr = std::unique_ptr<Gdiplus::GraphicsPath, GraphicsPathDeleter>;
GraphicsPathPtr rounded_rect_path(const RECT& rect, float radius, float inset);

void fill_rounded_rect(HDC dc, const RECT& rect, float radius, bool fill, COLORREF fill_colour,
                       bool border, COLORREF border_colour);
void draw_text_in_rect(HDC dc, std::string_view text, RECT rect, COLORREF colour, HFONT font,
                       UINT extra_flags);

// ---- Enumeration callbacks -------------------------------------------------------------------

BOOL CALLBACK font_enum_found_proc(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found);
// lparam: the HFONT.
BOOL CALLBACK set_font_enum_proc(HWND window, LPARAM font);
BOOL CALLBACK set_font_unless_own_enum_proc(HWND window, LPARAM font);
// lparam: a std::vector<HWND>*.
BOOL CALLBACK collect_windows_proc(HWND window, LPARAM list);
BOOL CALLBACK collect_dialog_windows_proc(HWND window, LPARAM list);

// ---- Edit subclass ---------------------------------------------------------------------------

// Ctrl+Enter runs the callback (the reference data) instead of inserting a line break; Ctrl+A
// selects all, but not with Alt down (AltGr+A types a letter). Plain Enter still breaks the line.
using CtrlEnterCallback = std::function<void()>;
inline constexpr UINT_PTR CTRL_ENTER_SUBCLASS_ID = 2;
LRESULT CALLBACK ctrl_enter_edit_subclass_proc(HWND edit, UINT message, WPARAM wparam,
                                               LPARAM lparam, UINT_PTR id, DWORD_PTR callback);
// The callback must outlive the edit.
void install_ctrl_enter_subclass(HWND edit, CtrlEnterCallback* callback);

}  // namespace corvanel::win
