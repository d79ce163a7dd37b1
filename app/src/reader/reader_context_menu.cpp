// The reader's context menu and the three copies it shares with the Edit menu: the selection
// with its reference, the whole chapter, and a typed verse range.
#include "reader/reader_context_menu.h"

#include <array>
#include <utility>

#include "kit/clipboard.h"
#include "kit/dialogs.h"
#include "kit/handles.h"
#include "kit/win.h"
#include "reader/page_body.h"
#include "reader/reader_view.h"
#include "scripture/annotations.h"
#include "scripture/copy_text.h"
#include "scripture/reader_settings.h"
#include "scripture/reference.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "util/page_links.h"
#include "web/asset_server.h"

namespace corvanel::reader {
namespace {

void show_information(HWND owner, std::string_view text) {
  win::message_box(owner, text, win::PRODUCT_NAME, MB_OK | MB_ICONINFORMATION);
}

// The order matters: entry i gets the id MENU_HIGHLIGHT_FIRST + i, and show_context_menu turns
// that id back into a HighlightColor::Value by subtraction. "Blue" is entry 2, so its id is 22 and
// its colour value 2. A reordered or added entry has to match that enum and the id range.
constexpr std::array<std::string_view, 5> HIGHLIGHT_ITEMS = {"Yellow", "Green", "Blue", "Pink",
                                                             "Purple"};

// What build_menu needs to know about the click. has_selection brings in the two selection copies,
// while has_verses enables the note and AI items; the two are independent, since a click without a
// selection can still name a verse.
struct MenuInput {
  bool has_selection = false;
  std::optional<std::string> href;
  bool has_verses = false;
  bool favorite = false;
};

// The link items follow any http… address; opening one in the browser only a web address away
// from the program's own pages.
HMENU build_menu(const MenuInput& in) {
  HMENU menu = CreatePopupMenu();
  if (in.href && in.href->size() > 3 && in.href->starts_with("http")) {
    if (is_web_link(*in.href, web::APP_BASE_URL)) {
      win::append_menu_item(menu, MENU_OPEN_LINK, "Open Link in Browser");
    }
    win::append_menu_item(menu, MENU_COPY_LINK, "Copy Link");
    win::append_menu_separator(menu);
  }
  if (in.has_selection) {
    win::append_menu_item(menu, MENU_COPY, "Copy\tCtrl+C");
    win::append_menu_item(menu, MENU_COPY_WITH_REFERENCE, "Copy with Reference\tCtrl+Shift+C");
  }
  win::append_menu_item(menu, MENU_COPY_CHAPTER, "Copy Chapter");
  win::append_menu_item(menu, MENU_COPY_VERSE_RANGE, "Copy Verse Range\u2026");
  win::append_menu_separator(menu);
  HMENU colours = CreatePopupMenu();
  for (std::size_t i = 0; i < HIGHLIGHT_ITEMS.size(); ++i) {
    win::append_menu_item(colours, MENU_HIGHLIGHT_FIRST + static_cast<UINT>(i), HIGHLIGHT_ITEMS[i]);
  }
  win::append_menu_separator(colours);
  win::append_menu_item(colours, MENU_REMOVE_HIGHLIGHT, "Remove Highlight");
  win::append_submenu(menu, colours, "Highlight");
  win::append_menu_item(menu, MENU_ADD_NOTE, "Add Note\u2026");
  win::append_menu_item(menu, MENU_ASK, "Ask AI about This");
  // Runs after both items are appended, because MF_BYCOMMAND finds them by id. The highlight
  // colours stay enabled without verses; choosing one then shows a message instead.
  if (!in.has_verses) {
    EnableMenuItem(menu, MENU_ADD_NOTE, MF_BYCOMMAND | MF_GRAYED);
    EnableMenuItem(menu, MENU_ASK, MF_BYCOMMAND | MF_GRAYED);
  }
  win::append_menu_separator(menu);
  win::append_menu_item(menu, MENU_FAVORITE,
                        in.favorite ? "Remove Chapter from Favorites" : "Add Chapter to Favorites");
  win::append_menu_item(menu, MENU_SELECT_ALL, "Select All");
  return menu;
}

}  // namespace

// Gathers the state of the click, tracks the menu until it closes, then carries out the chosen
// command. The link decides whether there is still a window to own the menu; without one nothing
// is shown.
void ReaderView::show_context_menu(const json::Value& body, const shell::WindowLink& link) {
  auto owner = link.lock();
  if (!owner || !main_window()) return;
  const PageBody read(body);
  MenuInput in;
  in.has_selection = read.flag("hasSelection");
  in.href = read.string("href");
  // A copy, because messages can be handled while the menu is open and may change selection_. The
  // commands given verses below thus act on the selection the menu was opened for.
  ReaderSelection chosen = selection_;
  std::vector<VerseKey> verses = chosen.refs;
  // Selected verses win over the one the page names in "verse", which is used only when the
  // selection holds none. A text that does not parse as a key leaves the list empty, so Add Note
  // and Ask are greyed.
  if (verses.empty()) {
    if (auto verse = read.string("verse")) {
      if (auto key = parse_verse_key(*verse)) verses.push_back(std::move(*key));
    }
  }
  in.has_verses = !verses.empty();
  in.favorite = is_current_chapter_favorite();

  const int id = win::track_popup_menu(owner->hwnd(), build_menu(in));
  switch (id) {
    case MENU_OPEN_LINK:
      if (in.href && is_web_link(*in.href, web::APP_BASE_URL)) win::shell_open(*in.href);
      break;
    case MENU_COPY_LINK:
      if (in.href) (void)win::copy_text_to_clipboard(owner->hwnd(), *in.href);
      break;
    case MENU_COPY:
      // The page performs this copy itself, from whatever it has selected at that moment, not from
      // the text held in chosen.
      if (host) host->eval("document.execCommand('copy')");
      break;
    case MENU_COPY_WITH_REFERENCE:
      copy_with_reference(verses, chosen.text);
      break;
    case MENU_COPY_CHAPTER:
      copy_chapter();
      break;
    case MENU_COPY_VERSE_RANGE:
      copy_verse_range();
      break;
    case MENU_REMOVE_HIGHLIGHT:
      apply_selection_action("clear", std::nullopt, verses, chosen.text);
      break;
    case MENU_ADD_NOTE:
      apply_selection_action("note", std::nullopt, verses, chosen.text);
      break;
    case MENU_ASK:
      apply_selection_action("ask", std::nullopt, verses, chosen.text);
      break;
    case MENU_FAVORITE:
      toggle_favorite();
      break;
    case MENU_SELECT_ALL:
      if (host) host->eval(std::string(shell::SELECT_ALL_SCRIPT));
      break;
    default:
      // The five colour ids, 20 to 24, must cover the entries of HIGHLIGHT_ITEMS. An id outside
      // them that matches no case above does nothing.
      if (id >= MENU_HIGHLIGHT_FIRST && id < MENU_HIGHLIGHT_FIRST + 5) {
        if (verses.empty()) {
          show_information(owner->hwnd(), "Select one or more verses first.");
        } else {
          auto color =
              HighlightColor::name(static_cast<HighlightColor::Value>(id - MENU_HIGHLIGHT_FIRST));
          apply_selection_action("highlight", std::string(color), verses, chosen.text);
        }
      }
      break;
  }
}

// Joins the selected text with a reference label made from the verses. A missing window, version
// or store ends it silently, while a failed label or verse lookup is shown as an error and leaves
// the clipboard untouched.
void ReaderView::copy_with_reference(const std::vector<VerseKey>& verses, const std::string& text) {
  auto owner = main_window();
  auto version_id = current_version_id();
  SharedStore shared = store();
  if (!owner || !version_id || !shared) return;
  const CopyFormat format = copy_format(*shared);
  auto label = selection_label(*shared, *version_id, verses);
  if (!label) {
    win::show_error(owner->hwnd(), "Could not copy: " + label.error().format_message());
    return;
  }
  std::vector<VerseText> numbered;
  // Only this format needs the text split by verse, so only here is it read from the store; for
  // the others numbered stays empty.
  if (format == CopyFormat::VerseNumbers) {
    auto texts = passage_text(*shared, *version_id, verses);
    if (!texts) {
      win::show_error(owner->hwnd(), "Could not copy: " + texts.error().format_message());
      return;
    }
    numbered = std::move(*texts);
  }
  // As for the page's own copy, a busy clipboard is not reported here.
  (void)win::copy_text_to_clipboard(owner->hwnd(),
                                    selection_copy_text(format, text, *label, numbered));
}

namespace {

// Copies a chapter or range text and says so in the status bar, or says why it did not.
void copy_and_report(shell::MainWindow& owner, const std::string& text, std::string_view done) {
  const bool copied = win::copy_text_to_clipboard(owner.hwnd(), text);
  owner.set_status_text(copied ? done : win::CLIPBOARD_BUSY);
}

}  // namespace

void ReaderView::copy_chapter() {
  auto owner = main_window();
  SharedStore shared = store();
  if (!owner || !shared || !position_) return;
  // Two absent bounds ask for the whole chapter. The result has three outcomes: an error, success
  // without text, and success with text, so it is tested twice before **text is read.
  auto text = copy_text(*shared, *position_, std::nullopt, std::nullopt, copy_format(*shared));
  if (!text) {
    win::show_error(owner->hwnd(), "Could not copy: " + text.error().format_message());
  } else if (!*text) {
    show_information(owner->hwnd(), "There is no chapter text to copy here.");
  } else {
    copy_and_report(*owner, **text, "Chapter copied");
  }
}

// Asks for a range, parses the answer, and only then takes the store and reads the text. A
// dismissed prompt ends quietly, whereas an answer that does not parse gets a hint and has to be
// started again from the command.
void ReaderView::copy_verse_range() {
  auto owner = main_window();
  if (!owner || !position_) return;
  auto answer =
      win::prompt_for_text(owner->hwnd(), "Copy Verse Range",
                           "Verses of " + current_chapter_title() + " to copy (e.g. 5-12):", "1-");
  if (!answer) return;
  auto bounds = parse_verse_range_answer(*answer);
  if (!bounds) {
    show_information(owner->hwnd(), "Enter a verse or a range such as 5-12.");
    return;
  }
  // The dialog's loop may have let the reader move or close.
  SharedStore shared = store();
  if (!shared || !position_) return;
  // The same call as in copy_chapter, now with both bounds set. Success without text here means
  // the range matched no verse of the chapter, which is told as information and not as an error.
  auto text = copy_text(*shared, *position_, bounds->first, bounds->second, copy_format(*shared));
  if (!text) {
    win::show_error(owner->hwnd(), "Could not copy: " + text.error().format_message());
  } else if (!*text) {
    show_information(owner->hwnd(), "Those verses are not in this chapter.");
  } else {
    copy_and_report(*owner, **text, "Verses copied");
  }
}

}  // namespace corvanel::reader
