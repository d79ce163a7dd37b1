/*
 * Runs the flows behind the context menu: they ask the user for something or read what the reader
 * shows, build context items from it and hand them to the panel's AskState. show_context_picker
 * maps the menu's result to one flow and redraws the chips after it, unless the menu or the
 * passage prompt was dismissed. The flows fetch the AskState just before adding, since a prompt or
 * error box in between lets other UI code run. install_composer_seams makes the menu and the rich
 * copy reachable from the panel.
 */
#include "ask/context_picker.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/picked_context.h"
#include "ai/study_collection.h"
#include "ask/ask_panel.h"
#include "ask/rich_copy.h"
#include "kit/dialogs.h"
#include "kit/win.h"
#include "reader/reader_view.h"
#include "scripture/studies.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "util/log.h"
#include "util/platform.h"

namespace corvanel::ask {

namespace {

// Menu command ids. They start at 1, so a result of 0 matches no case in show_context_picker and
// changes nothing.
constexpr UINT PASSAGE = static_cast<UINT>(ContextChoice::Passage);
constexpr UINT NOTES = static_cast<UINT>(ContextChoice::Notes);
constexpr UINT STUDY = static_cast<UINT>(ContextChoice::Study);
constexpr UINT FILE = static_cast<UINT>(ContextChoice::File);

// Without an AskState the item is dropped, as nothing could send it.
void append(AskPanel& panel, AskContextItem item) {
  if (AskState* state = panel.state()) state->push_context_item(std::move(item));
}

void say(HWND owner, std::string_view text, UINT icon) {
  (void)win::message_box(owner, text, win::PRODUCT_NAME, MB_OK | icon);
}

// False when the prompt was dismissed: then the chips stay as they are.
bool add_typed_passage(AskPanel& panel, shell::MainWindow& window) {
  std::optional<std::string> text = win::prompt_for_text(
      window.hwnd(), "Add Passage", "Passage to include (e.g. 1 Kings 3 or Rom 5:1-11):", "");
  if (!text) return false;
  // The reader's current version goes along with the passage; with no reader or no version, both
  // strings are empty.
  std::optional<VersionRecord> version;
  if (auto reader = reader::reader_view_of(window)) version = reader->current_version();
  AskState* state = panel.state();
  if (!state) return true;
  // The result has two layers: an error means the passage could not be added, while a false value
  // means the text was not understood as a passage. Each gets its own message.
  auto added = state->add_passage_context(*text, version ? version->id : std::string(),
                                          version ? version->abbrev : std::string());
  if (!added) {
    win::show_error(window.hwnd(), "Could not add the passage: " + added.error().format_message());
  } else if (!*added) {
    say(window.hwnd(), fmt::format("\u201C{}\u201D is not a passage I recognise.", *text),
        MB_ICONINFORMATION);
  }
  // True even when nothing was added: the value tells only that the prompt was answered, and the
  // caller then redraws the chips.
  return true;
}

void add_chapter_notes(AskPanel& panel, shell::MainWindow& window) {
  auto reader = reader::reader_view_of(window);
  std::vector<ChapterRef> passages =
      reader ? reader->current_passages() : std::vector<ChapterRef>{};
  std::string title = reader ? reader->current_chapter_title() : std::string();
  if (!window.app() || !window.app()->store()) return;
  auto item = notes_context_item(*window.app()->store(), passages, title);
  if (!item) {
    win::show_error(window.hwnd(), "Could not read notes: " + item.error().format_message());
    return;
  }
  append(panel, std::move(*item));
}

void add_study(AskPanel& panel, shell::MainWindow& window) {
  std::optional<std::vector<Study>> studies;
  if (window.app() && window.app()->store()) {
    auto loaded = load_studies(*window.app()->store());
    if (loaded) studies = std::move(*loaded);
  }
  if (!studies || studies->empty()) {
    say(window.hwnd(), "You have no saved Studies yet.", MB_ICONINFORMATION);
    return;
  }
  // An index into this function's own copy of the list, so it stays valid even if the stored
  // Studies change while the dialog is open.
  std::optional<std::size_t> chosen = choose_study(window.hwnd(), *studies);
  if (!chosen) return;
  append(panel, study_context_item((*studies)[*chosen]));
}

void add_files(AskPanel& panel, shell::MainWindow& window) {
  std::vector<std::string> paths =
      win::open_file_dialog(window.hwnd(), "Add File as Context", {{"All files", "*.*"}}, true);
  // Files are added one by one: one that cannot be read is reported and skipped, and the others
  // still go in. An empty list adds nothing.
  for (const std::string& path : paths) {
    auto item = read_file_context_item(path_from_utf8(path));
    if (!item) {
      win::show_error(window.hwnd(),
                      fmt::format("Could not add {}: {}", path, item.error().format_message()));
      continue;
    }
    append(panel, std::move(*item));
  }
}

}  // namespace

void study_picker_layout(win::Dialog& dialog, int width, int height) {
  HWND add = GetDlgItem(dialog.hwnd, IDOK);
  HWND cancel = GetDlgItem(dialog.hwnd, IDCANCEL);
  // An eighth of an inch: 12 pixels at 96 dpi, 18 at 144.
  int m = dialog.dpi / 8;
  int row_top = win::layout_dialog_button_row(dialog, width, height, {add, cancel});
  // The list fills what the button row leaves. At 96 dpi, a width of 460 and a row_top of 340 give
  // a list 436 wide and 316 high, ending 12 pixels above the buttons.
  win::move_window(GetDlgItem(dialog.hwnd, STUDY_LIST_ID), m, m, width - 2 * m, row_top - 2 * m);
}

bool study_picker_command(win::Dialog& dialog, WORD id, WORD code, int& selection) {
  // The Add button and a double-click on a line both confirm. Other commands, Cancel included,
  // return false and leave the selection alone.
  if (id == IDOK || (id == STUDY_LIST_ID && code == LBN_DBLCLK)) {
    // Read before the dialog ends, while the list box is still there to ask. With no line selected
    // LB_GETCURSEL gives -1, the same value as an unconfirmed dialog.
    selection =
        static_cast<int>(SendMessageW(GetDlgItem(dialog.hwnd, STUDY_LIST_ID), LB_GETCURSEL, 0, 0));
    dialog.end(1);
    return true;
  }
  return false;
}

std::optional<std::size_t> choose_study(HWND owner, const std::vector<Study>& studies) {
  auto dialog = win::Dialog::create(owner, "Add a Study as Context", 460, 380, true);
  HWND list = win::create_child_window(
      WS_EX_CLIENTEDGE, "LISTBOX", "",
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
      dialog->hwnd, STUDY_LIST_ID);
  // The list box has no sort style, so a line's number is also the study's index in the vector.
  for (const Study& study : studies) win::list_box_add_string(list, study.title);
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  (void)win::create_dialog_button(*dialog, "Add", IDOK, true);
  (void)win::create_dialog_button(*dialog, "Cancel", IDCANCEL, false);
  // Held jointly by this function and the handler stored in the dialog.
  auto selection = std::make_shared<int>(-1);
  dialog->on_layout = study_picker_layout;
  dialog->on_command = [selection](win::Dialog& d, WORD id, WORD code, HWND) {
    return study_picker_command(d, id, code, *selection);
  };
  dialog->apply_fonts();
  dialog->run_modal();
  // Covers a cancelled dialog and a confirm with no line selected, both -1, as well as an index
  // past the end.
  if (*selection < 0 || static_cast<std::size_t>(*selection) >= studies.size()) return std::nullopt;
  return static_cast<std::size_t>(*selection);
}

void show_context_picker(AskPanel& panel) {
  // Keeps the window alive through the modal prompts below.
  auto window = panel.window().lock();
  if (!window) return;
  HMENU menu = CreatePopupMenu();
  win::append_menu_item(menu, PASSAGE, "Passage\u2026 (e.g. Romans 5:1-11)");
  win::append_menu_item(menu, NOTES, "My Notes && Highlights for This Chapter");
  win::append_menu_item(menu, STUDY, "A Saved Study\u2026");
  win::append_menu_item(menu, FILE, "File from Disk\u2026");
  int chosen = win::track_popup_menu(window->hwnd(), menu);
  switch (static_cast<UINT>(chosen)) {
    case PASSAGE:
      if (!add_typed_passage(panel, *window)) return;
      break;
    case NOTES:
      add_chapter_notes(panel, *window);
      break;
    case STUDY:
      add_study(panel, *window);
      break;
    case FILE:
      add_files(panel, *window);
      break;
    default:
      return;
  }
  panel.refresh_context_chips();
}

void install_composer_seams() {
  AskPanelSeams seams = ask_panel_seams();
  // The menu opens after the button's click has been handled.
  seams.show_context_picker = [](AskPanel& panel) {
    // The queued call holds only a weak link: if the panel is gone by the time it runs, no menu
    // opens.
    shell::post_to_ui([link = panel.weak_from_this()] {
      if (auto alive = link.lock()) show_context_picker(*alive);
    });
  };
  seams.copy_rich = copy_answer_as_rich_text;
  (void)set_ask_panel_seams(std::move(seams));
}

}  // namespace corvanel::ask
