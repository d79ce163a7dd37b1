/*
 * Builds several modal dialogs on top of Dialog, following one pattern: create the window, add its
 * controls, set on_layout and, where buttons need their own handling, on_command, then call
 * run_modal. The layout callbacks place the button row first and give the space above it to the
 * main control. Control handles are captured by value, and text that a handler needs is copied
 * into it. About does not open the licences itself: it ends with ABOUT_LICENSES, and show_licenses
 * then passes the text to the viewer set for the thread or, without one, to a plain text dialog.
 */
#include "kit/dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kit/clipboard.h"
#include "kit/dialog.h"
#include "kit/win.h"
#include "platform/webview2/loader.h"
#include "upkeep/app_version.h"
#include "util/data_folder.h"
#include "util/log.h"
#include "util/platform.h"

namespace corvanel::win {

// Text for display only; no key is bound here. The length 24 is repeated in the header and in
// shortcut_group_ids, so adding a row means changing it in those places too.
const std::array<ShortcutRow, 24> KEYBOARD_SHORTCUTS = {{
    {"Navigation", "Go to reference (quick-nav bar)", "Ctrl+L"},
    {"Navigation", "Back / Forward", "Alt+\u2190 / Alt+\u2192  (also Ctrl+[ / Ctrl+])"},
    {"Navigation", "Previous / next chapter",
     "Ctrl+PgUp / Ctrl+PgDn  (also Ctrl+Alt+\u2190 / \u2192)"},
    {"Navigation", "Previous / next book",
     "Ctrl+Shift+PgUp / PgDn  (also Ctrl+Alt+\u2191 / \u2193)"},
    {"Navigation", "Search", "Ctrl+Shift+F"},
    {"Navigation", "Read / Studies / Search tabs", "Ctrl+1 / Ctrl+2 / Ctrl+3"},
    {"Navigation", "Sidebar: move / open", "\u2191 \u2193 \u2190 \u2192 / Enter"},
    {"Reading", "Copy selection", "Ctrl+C"},
    {"Reading", "Copy with reference", "Ctrl+Shift+C"},
    {"Annotate", "Add note to selection", "Ctrl+Alt+N"},
    {"Annotate", "Highlight selection (yellow, green, blue, pink, purple)",
     "Ctrl+Alt+1 \u2026 Ctrl+Alt+5"},
    {"Annotate", "Add / remove favorite", "Ctrl+D"},
    {"Annotate", "Show annotations", "Ctrl+Shift+A"},
    {"View", "Toggle Ask AI", "Ctrl+Alt+A"},
    {"View", "New Ask AI conversation", "Ctrl+Alt+Shift+A"},
    {"View", "Toggle sidebar", "Ctrl+Alt+S"},
    {"View", "Focus mode", "Ctrl+Shift+Enter"},
    {"View", "Full screen", "F11"},
    {"Ask AI", "Send question", "Ctrl+Enter"},
    {"Ask AI", "New line in question", "Enter"},
    {"Window", "New window", "Ctrl+N"},
    {"Window", "Import EPUB", "Ctrl+Shift+I"},
    {"Window", "Settings", "Ctrl+,"},
    {"Help", "Keyboard shortcuts", "F1  (also Ctrl+/)"},
}};

namespace {

// Control ids have to be unique only within one dialog. ABOUT_LICENSES is also 102, but it belongs
// to About, which has no Save button.
constexpr int TEXT_ID = 100;
constexpr int COPY_ID = 101;
constexpr int SAVE_ID = 102;

// An eighth of an inch: 12 px at 96 DPI, 18 px at 144.
int margin(const Dialog& dialog) {
  return dialog.dpi / 8;
}

void save_report(HWND owner, std::string_view text, std::string_view default_name) {
  auto path = save_file_dialog(owner, "Save", {{"Text files", "*.txt"}, {"All files", "*.*"}},
                               default_name, "txt");
  // Without a chosen path nothing is written and no message appears.
  if (!path) return;
  // The user's earlier file stays whole until the new one is on the disk.
  auto written = write_file_atomically(path_from_utf8(*path), to_control_line_breaks(text));
  // The report dialog stays open after a failure, so the user can press Save again with another
  // path.
  if (!written) show_error(owner, "Could not save: " + written.error().format_message());
}

// The fallback when no viewer is set. An empty text is replaced by the placeholder, so the dialog
// never opens blank.
void show_plain_licenses(HWND owner, std::string_view markdown) {
  auto dialog = Dialog::create(owner, "Licenses", 820, 640, true);
  HWND edit = create_multiline_edit(
      dialog->hwnd, markdown.empty() ? LICENSES_PLACEHOLDER : markdown, TEXT_ID, true);
  HWND done = create_dialog_button(*dialog, "Done", IDOK, true);
  dialog->on_layout = [edit, done](Dialog& d, int w, int h) {
    int m = margin(d);
    int top = layout_dialog_button_row(d, w, h, {done});
    // One margin is left above the edit and one between it and the buttons. At 96 DPI with the row
    // at 590, the edit runs from 12 to 578.
    move_window(edit, m, m, w - 2 * m, top - 2 * m);
  };
  dialog->apply_fonts();
  // Set after apply_fonts so that the edit ends up with the monospace font. A control does not own
  // the font it is given, so mono has to live until run_modal has returned.
  UniqueFont mono = create_monospace_font(dialog->dpi);
  set_control_font(edit, mono.get());
  dialog->run_modal();
}

// Each thread has its own viewer, empty at first, so one set on another thread is not seen here.
// The reference lets set_licenses_viewer swap it in place.
LicensesViewer& licenses_viewer() {
  thread_local LicensesViewer viewer;
  return viewer;
}

}  // namespace

// Looks each row's group up among the names seen so far; the id is the position there plus one.
// Navigation's seven rows get 1, the two Reading rows 2, the four Annotate rows 3, and the single
// Help row at the end gets 7.
std::array<int, 24> shortcut_group_ids() {
  std::array<int, 24> ids{};
  std::vector<std::string_view> groups;
  for (size_t i = 0; i < KEYBOARD_SHORTCUTS.size(); ++i) {
    auto found = std::find(groups.begin(), groups.end(), KEYBOARD_SHORTCUTS[i].group);
    // insert may move the vector's storage, so found is taken again from its result; the old
    // iterator could dangle.
    if (found == groups.end()) found = groups.insert(groups.end(), KEYBOARD_SHORTCUTS[i].group);
    ids[i] = static_cast<int>(found - groups.begin()) + 1;
  }
  return ids;
}

UniqueFont create_monospace_font(int dpi) {
  LOGFONTW font{};
  // A negative height asks for the character height without internal leading. Multiplying before
  // dividing keeps precision: 96 * 9 / 72 gives 12 px, and 144 DPI gives 18 px.
  font.lfHeight = -(effective_dpi(dpi) * 9 / 72);
  font.lfWeight = FW_NORMAL;
  wcscpy_s(font.lfFaceName, L"Consolas");
  return UniqueFont(CreateFontIndirectW(&font));
}

void show_text_report(HWND owner, std::string_view title, std::string_view text,
                      std::optional<std::string_view> default_file_name) {
  auto dialog = Dialog::create(owner, title, 640, 480, true);
  HWND edit = create_multiline_edit(dialog->hwnd, text, TEXT_ID, true);
  HWND copy = create_dialog_button(*dialog, "Copy", COPY_ID, false);
  HWND save = create_dialog_button(*dialog, "Save\u2026", SAVE_ID, false);
  // The button is still created and passed to the layout, so the callbacks are the same with or
  // without a file name.
  if (!default_file_name) ShowWindow(save, SW_HIDE);
  HWND close = create_dialog_button(*dialog, "Close", IDOK, true);
  dialog->on_layout = [edit, copy, save, close](Dialog& d, int w, int h) {
    int m = margin(d);
    int top = layout_dialog_button_row(d, w, h, {copy, save, close});
    move_window(edit, m, m, w - 2 * m, top - 2 * m);
  };
  // Copy and Save work from this copy of the whole report, so what is selected in the edit makes
  // no difference to them.
  std::string report(text);
  std::string name(default_file_name.value_or(""));
  // True means the command was dealt with and the dialog stays open. Close carries IDOK, gets
  // false here and is left to Dialog's own handling.
  dialog->on_command = [report, name](Dialog& d, WORD id, WORD, HWND) {
    if (id == COPY_ID) {
      if (!copy_text_to_clipboard(d.hwnd, report)) show_error(d.hwnd, CLIPBOARD_BUSY);
      return true;
    }
    if (id == SAVE_ID) {
      save_report(d.hwnd, report, name);
      return true;
    }
    return false;
  };
  dialog->apply_fonts();
  UniqueFont mono = create_monospace_font(dialog->dpi);
  set_control_font(edit, mono.get());
  dialog->run_modal();
}

std::optional<std::string> prompt_for_text(HWND owner, std::string_view title,
                                           std::string_view prompt, std::string_view initial_text) {
  // A prompt set in the popup seams replaces the dialog entirely, and its answer is returned
  // unchanged.
  if (popup_seams().prompt) return popup_seams().prompt(owner, title, prompt, initial_text);
  auto dialog = Dialog::create(owner, title, 380, 140, false);
  // SS_NOPREFIX shows an ampersand in the prompt as typed instead of underlining the next letter;
  // a prompt too long for the line ends in an ellipsis.
  HWND label = create_child_window(
      0, "STATIC", prompt, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS, dialog->hwnd, -1);
  HWND edit = create_child_window(WS_EX_CLIENTEDGE, "EDIT", initial_text,
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, dialog->hwnd,
                                  TEXT_ID);
  HWND ok = create_dialog_button(*dialog, "OK", IDOK, true);
  HWND cancel = create_dialog_button(*dialog, "Cancel", IDCANCEL, false);
  dialog->on_layout = [label, edit, ok, cancel](Dialog& d, int w, int h) {
    int m = margin(d);
    // At 96 DPI the label is 20 px high from y 12, and the edit follows 8 px below it, at y 40, 24
    // px high.
    int label_h = d.dpi * 20 / 96;
    move_window(label, m, m, w - 2 * m, label_h);
    move_window(edit, m, m + label_h + d.dpi / 12, w - 2 * m, d.dpi / 4);
    layout_dialog_button_row(d, w, h, {ok, cancel});
  };
  // Shared between the handler and this function. It starts without a value and gets one only when
  // OK is pressed, which keeps an empty answer apart from no answer.
  auto answer = std::make_shared<std::optional<std::string>>();
  dialog->on_command = [answer, edit](Dialog& d, WORD id, WORD, HWND) {
    if (id != IDOK) return false;
    *answer = get_window_text(edit);
    // The text is read before the dialog ends, while the edit still exists.
    d.end(IDOK);
    return true;
  };
  // Selects the whole initial text, so typing replaces it.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  dialog->run_modal();
  return *answer;
}

std::string_view program_version() {
  return APP_VERSION;
}

std::string about_text(std::string_view version, const std::optional<std::string>& runtime,
                       std::string_view data_folder) {
  std::string text = "Corvanel for Windows\nVersion ";
  text.append(version);
  text.append("\n\nRead EPUB Bibles with highlights, notes, search, Ask AI and Studies.\n\n");
  text.append("WebView2 runtime: ").append(runtime.value_or("not installed"));
  text.append("\nData folder: ").append(data_folder);
  text.append("\n\nThird-party components and their licenses are listed under Licenses.");
  return text;
}

// The agreement opens through the shell and leaves About open, whereas Licenses closes About
// first.
void show_about_dialog(HWND main_window, std::string_view data_folder) {
  std::string text =
      about_text(program_version(), webview2::installed_runtime_version(), data_folder);
  auto dialog = Dialog::create(main_window, "About Corvanel", 560, 300, false);
  HWND label =
      create_child_window(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, dialog->hwnd, -1);
  HWND licenses = create_dialog_button(*dialog, "Licenses\u2026", ABOUT_LICENSES, false);
  HWND agreement = create_dialog_button(*dialog, "License Agreement", 101, false);
  HWND ok = create_dialog_button(*dialog, "OK", IDOK, true);
  dialog->on_layout = [label, licenses, agreement, ok](Dialog& d, int w, int h) {
    // A sixth of an inch, 16 px at 96 DPI, so the text sits further in than the controls of the
    // other dialogs.
    int c = d.dpi / 6;
    int top = layout_dialog_button_row(d, w, h, {licenses, agreement, ok});
    move_window(label, c, c, w - 2 * c, top - 2 * c);
  };
  dialog->on_command = [](Dialog& d, WORD id, WORD, HWND) {
    // The same id as the License Agreement button above; the two have to change together.
    if (id == 101) {
      shell_open(LICENSE_AGREEMENT_URL);
      return true;
    }
    if (id == ABOUT_LICENSES) {
      d.end(ABOUT_LICENSES);
      return true;
    }
    return false;
  };
  // The licences open after About has ended and are owned by the main window, so the two dialogs
  // are not stacked.
  if (dialog->run_modal() == ABOUT_LICENSES) show_licenses(main_window);
}

// The caller can keep the returned viewer and set it again later. Setting an empty one brings back
// the plain text dialog.
LicensesViewer set_licenses_viewer(LicensesViewer viewer) {
  return std::exchange(licenses_viewer(), std::move(viewer));
}

void show_licenses(HWND owner) {
  std::string_view markdown = embedded_licenses();
  // Missing text is logged but still shown: a set viewer receives the empty string as it is, while
  // the plain dialog puts in the placeholder.
  if (markdown.empty()) log_message("WARN", "licenses.md is missing from the embedded resources");
  if (const auto& viewer = licenses_viewer()) {
    viewer(owner, markdown);
  } else {
    show_plain_licenses(owner, markdown);
  }
}

void show_keyboard_shortcuts(HWND owner) {
  auto dialog = Dialog::create(owner, "Keyboard Shortcuts", 620, 520, true);
  HWND list = create_list_view(dialog->hwnd, TEXT_ID, 0);
  // Column widths are scaled once, when the dialog is built: 300 and 260 px at 96 DPI, 450 and 390
  // at 144.
  list_view_add_column(list, 0, "Action", dialog->dpi * 300 / 96);
  list_view_add_column(list, 1, "Shortcut", dialog->dpi * 260 / 96);
  list_view_enable_groups(list);
  auto group_ids = shortcut_group_ids();
  int groups_added = 0;
  for (size_t row = 0; row < KEYBOARD_SHORTCUTS.size(); ++row) {
    const auto& shortcut = KEYBOARD_SHORTCUTS[row];
    // Ids are handed out in order of first appearance, so a new one is exactly one above the
    // number added so far. Row 7, the first Reading row, has id 2 while groups_added is 1, so
    // group 2 is added before the row that refers to it.
    if (group_ids[row] > groups_added) {
      list_view_add_group(list, ++groups_added, shortcut.group);
    }
    list_view_add_row(list, static_cast<int>(row),
                      {std::string(shortcut.action), std::string(shortcut.shortcut)}, 0, true,
                      group_ids[row]);
  }
  HWND close = create_dialog_button(*dialog, "Close", IDOK, true);
  dialog->on_layout = [list, close](Dialog& d, int w, int h) {
    int m = margin(d);
    int top = layout_dialog_button_row(d, w, h, {close});
    move_window(list, m, m, w - 2 * m, top - 2 * m);
  };
  dialog->run_modal();
}

}  // namespace corvanel::win
