/*
 * Builds a main window's menu bar as plain data, turns that data into Windows menus and keeps
 * check marks, greyed items and the favourites text in step with the window. build_menu_bar
 * gathers versions and presets, makes the new bar, swaps it in and ends with refresh_menu_state,
 * which collects the window's state, lets menu_state reduce it to lists of command ids and has
 * apply_menu_state write them to the bar. Versions, themes and presets are tied to their items by
 * list position added to a first id, so building and refreshing must see the same lists in the
 * same order.
 */
#include "shell/menu_bar.h"

#include <algorithm>

#include "kit/segmented.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "util/utf8.h"

namespace corvanel::shell {

namespace {

// The text is in Windows menu syntax: & marks the mnemonic, && draws one ampersand, and what
// follows \t is the shortcut column. That column is a label and registers no key.
MenuEntry item(std::string_view text, int id) {
  return MenuEntry{MenuEntry::Kind::Item, std::string(text), id, false, {}};
}
MenuEntry separator() {
  return MenuEntry{MenuEntry::Kind::Separator, {}, 0, false, {}};
}
MenuEntry popup(std::string_view text, std::vector<MenuEntry> children) {
  return MenuEntry{MenuEntry::Kind::Popup, std::string(text), 0, false, std::move(children)};
}

// "Law & Prophets" becomes "Law && Prophets", which the menu draws with a single ampersand. Going
// byte by byte is fine for UTF-8, where the & byte does not occur inside a longer character.
std::string doubled_ampersands(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

std::vector<MenuEntry> highlight_items() {
  std::vector<MenuEntry> items;
  for (std::size_t i = 0; i < HIGHLIGHT_COLOR_NAMES.size(); ++i) {
    std::string name(HIGHLIGHT_COLOR_NAMES[i]);
    // Upper-cases by ASCII arithmetic, so each name must begin with a lowercase a to z: 'g' - 'a'
    // + 'A' gives 'G'. The shortcut digit is the index plus one, while the command id uses the
    // index itself.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    items.push_back(item("&" + name + "\tCtrl+Alt+" + std::to_string(i + 1),
                         cmd::HIGHLIGHT_FIRST + static_cast<int>(i)));
  }
  return items;
}

std::vector<MenuEntry> theme_items() {
  std::vector<MenuEntry> items;
  for (std::size_t i = 0; i < THEME_NAMES.size(); ++i) {
    items.push_back(item(THEME_NAMES[i], cmd::THEME_FIRST + static_cast<int>(i)));
  }
  return items;
}

std::vector<MenuEntry> preset_items(const std::vector<std::string>& names) {
  std::vector<MenuEntry> items;
  // Presets past MAX_MENU_PRESETS get no item, which keeps the ids within their range; menu_state
  // applies the same limit before it checks one.
  for (std::size_t i = 0; i < names.size() && i < MAX_MENU_PRESETS; ++i) {
    items.push_back(item(names[i], cmd::PRESET_FIRST + static_cast<int>(i)));
  }
  items.push_back(separator());
  items.push_back(item("&Customize\u2026", cmd::CUSTOMIZE));
  return items;
}

std::vector<MenuEntry> version_items(const std::vector<MenuSources::Version>& versions) {
  std::vector<MenuEntry> items;
  for (std::size_t i = 0; i < versions.size() && i < MAX_MENU_VERSIONS; ++i) {
    // The abbreviation goes in as it is: an ampersand there marks a mnemonic.
    items.push_back(item(versions[i].abbrev + " \u2014 " + doubled_ampersands(versions[i].title),
                         cmd::VERSION_FIRST + static_cast<int>(i)));
  }
  // With no versions a greyed placeholder fills the popup. It borrows the first version's id, and
  // apply_menu_state leaves its greying alone because that id is not among those it enables.
  if (items.empty()) {
    items.push_back(item(NO_VERSIONS_ITEM, cmd::VERSION_FIRST));
    items.back().grayed = true;
  }
  return items;
}

// Walks the menu depth first and hands visit the menu that directly holds the item, along with its
// id. A popup's own entry is entered, not visited; separators have id 0 and are skipped.
void for_each_item(HMENU menu, const auto& visit) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      for_each_item(sub, visit);
      continue;
    }
    UINT id = GetMenuItemID(menu, i);
    if (id != 0 && id != static_cast<UINT>(-1)) visit(menu, static_cast<int>(id));
  }
}

}  // namespace

// Depends on nothing but its sources, so the bar's structure can be had without a window. The
// favourites item starts with the "add" text until apply_menu_state sets the one that fits the
// chapter.
std::vector<MenuEntry> menu_bar_entries(const MenuSources& sources) {
  return {
      popup("&File",
            {item("&New Window\tCtrl+N", cmd::NEW_WINDOW), separator(),
             item("&Import EPUB\u2026\tCtrl+Shift+I", cmd::IMPORT_EPUB),
             item("Bible &Library\u2026", cmd::BIBLE_LIBRARY), separator(),
             item("&Back Up Library\u2026", cmd::BACK_UP),
             item("&Restore from Backup\u2026", cmd::RESTORE),
             item("E&xport Notes && Studies as Markdown\u2026", cmd::EXPORT), separator(),
             item("&Settings\u2026\tCtrl+,", cmd::SETTINGS), separator(),
             item("&Close Window\tCtrl+W", cmd::CLOSE_WINDOW), item("E&xit\tAlt+F4", cmd::EXIT)}),
      popup("&Edit",
            {item("&Copy\tCtrl+C", cmd::COPY),
             item("Copy with &Reference\tCtrl+Shift+C", cmd::COPY_WITH_REFERENCE),
             item("Copy C&hapter", cmd::COPY_CHAPTER),
             item("Copy &Verse Range\u2026", cmd::COPY_VERSE_RANGE), separator(),
             item("Select &All\tCtrl+A", cmd::SELECT_ALL), separator(),
             item("&Search\u2026\tCtrl+Shift+F", cmd::EDIT_SEARCH)}),
      popup("&Annotate",
            {item("Add &Note to Selection\tCtrl+Alt+N", cmd::ADD_NOTE),
             popup("&Highlight Selection", highlight_items()),
             item("&Remove Highlight from Selection", cmd::REMOVE_HIGHLIGHT),
             item("Ask &AI about Selection", cmd::ASK_ABOUT_SELECTION), separator(),
             item(ADD_FAVORITE_TEXT, cmd::FAVORITE),
             item("Show &Annotations\u2026\tCtrl+Shift+A", cmd::SHOW_ANNOTATIONS)}),
      popup("&View",
            {item("&Read\tCtrl+1", cmd::VIEW_READ), item("&Studies\tCtrl+2", cmd::VIEW_STUDIES),
             item("S&earch\tCtrl+3", cmd::VIEW_SEARCH), separator(),
             item("Si&debar\tCtrl+Alt+S", cmd::SIDEBAR), item("&Ask AI\tCtrl+Alt+A", cmd::ASK_AI),
             item("&Note Editor", cmd::NOTE_EDITOR),
             item("New Ask AI &Conversation\tCtrl+Alt+Shift+A", cmd::NEW_ASK_CONVERSATION),
             item("Focus on Ans&wers", cmd::ANSWERS_FOCUS), separator(),
             popup("&Theme", theme_items()),
             popup("&Text Size && Layout", preset_items(sources.preset_names)), separator(),
             item("&Focus Mode\tCtrl+Shift+Enter", cmd::FOCUS_MODE),
             item("F&ull Screen\tF11", cmd::FULL_SCREEN)}),
      popup("&Go",
            {item("&Go to Reference\u2026\tCtrl+L", cmd::GO_TO_REFERENCE),
             popup("&Version", version_items(sources.versions)),
             item("&Search\u2026\tCtrl+Shift+F", cmd::GO_SEARCH), separator(),
             item("&Back\tAlt+Left", cmd::BACK), item("&Forward\tAlt+Right", cmd::FORWARD),
             separator(), item("&Previous Chapter\tCtrl+PgUp", cmd::PREVIOUS_CHAPTER),
             item("&Next Chapter\tCtrl+PgDn", cmd::NEXT_CHAPTER),
             item("Previous B&ook\tCtrl+Shift+PgUp", cmd::PREVIOUS_BOOK),
             item("Next Boo&k\tCtrl+Shift+PgDn", cmd::NEXT_BOOK)}),
      popup("&Help",
            {item("&Keyboard Shortcuts\tF1", cmd::SHORTCUTS),
             item("&User Guide (online)", cmd::USER_GUIDE), separator(),
             item("Run &Self-Test\u2026", cmd::SELF_TEST),
             item("Open &Logs Folder", cmd::LOGS_FOLDER),
             item("Open &Data Folder", cmd::DATA_FOLDER), separator(),
             item("Check for &Updates\u2026", cmd::CHECK_FOR_UPDATES),
             item("&About Corvanel", cmd::ABOUT)}),
  };
}

// The caller owns the returned bar, and destroying it destroys the popups attached to it. Null
// comes back when Windows cannot create the bar; an entry that fails further down is left out and
// the rest is still built.
HMENU create_menu_from_entries(const std::vector<MenuEntry>& entries) {
  // A lambda cannot name itself, so it receives itself as self in order to recurse into popups.
  auto fill = [](auto& self, HMENU menu, const std::vector<MenuEntry>& list) -> void {
    for (const MenuEntry& entry : list) {
      std::wstring text = utf8::to_wide(entry.text);
      switch (entry.kind) {
        case MenuEntry::Kind::Separator:
          (void)AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
          break;
        case MenuEntry::Kind::Popup: {
          HMENU sub = CreatePopupMenu();
          if (!sub) break;
          self(self, sub, entry.children);
          if (!AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub),
                           text.c_str())) {
            // Until the append succeeds the popup belongs to no menu, so destroying the bar would
            // not free it.
            DestroyMenu(sub);
          }
          break;
        }
        case MenuEntry::Kind::Item:
          (void)AppendMenuW(menu, MF_STRING | (entry.grayed ? MF_GRAYED : 0),
                            static_cast<UINT_PTR>(entry.id), text.c_str());
          break;
      }
    }
  };
  HMENU bar = CreateMenu();
  if (bar) fill(fill, bar, entries);
  return bar;
}

// Works purely on its input and lists every id to be checked; apply_menu_state clears the mark of
// whatever is not listed, so no "uncheck" list is needed.
MenuState menu_state(const MenuStateInput& in) {
  MenuState state;
  auto check = [&](bool on, int id) {
    if (on) state.checked.push_back(id);
  };
  check(in.view == ViewTab::Read, cmd::VIEW_READ);
  check(in.view == ViewTab::Studies, cmd::VIEW_STUDIES);
  check(in.view == ViewTab::Search, cmd::VIEW_SEARCH);
  // Focus mode takes the mark off the sidebar item even while sidebar_visible is still set.
  check(in.sidebar_visible && !in.focus_mode, cmd::SIDEBAR);
  check(in.inspector_visible && in.inspector_mode == InspectorMode::Ask, cmd::ASK_AI);
  check(in.inspector_visible && in.inspector_mode == InspectorMode::Note, cmd::NOTE_EDITOR);
  check(in.focus_mode, cmd::FOCUS_MODE);
  check(in.answers_focus, cmd::ANSWERS_FOCUS);
  check(in.full_screen, cmd::FULL_SCREEN);
  // An index at or past the limit has no item in the menu, and adding it to VERSION_FIRST would
  // give an id outside the versions' range.
  if (in.version_index && *in.version_index < MAX_MENU_VERSIONS) {
    state.checked.push_back(cmd::VERSION_FIRST + static_cast<int>(*in.version_index));
  }
  if (in.theme_index < THEME_NAMES.size()) {
    state.checked.push_back(cmd::THEME_FIRST + static_cast<int>(in.theme_index));
  }
  if (in.preset_index && *in.preset_index < MAX_MENU_PRESETS) {
    state.checked.push_back(cmd::PRESET_FIRST + static_cast<int>(*in.preset_index));
  }
  if (!in.can_go_back) state.grayed.push_back(cmd::BACK);
  if (!in.can_go_forward) state.grayed.push_back(cmd::FORWARD);
  state.grayed.insert(state.grayed.end(), in.unavailable.begin(), in.unavailable.end());
  state.favorite = in.favorite;
  return state;
}

void apply_menu_state(HMENU bar, const MenuState& state) {
  if (!bar) return;
  auto contains = [](const std::vector<int>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // Sets or clears the mark on each item, so the same state can be applied repeatedly and nothing
  // is left over from the previous one.
  for_each_item(bar, [&](HMENU menu, int id) {
    CheckMenuItem(menu, static_cast<UINT>(id),
                  MF_BYCOMMAND | (contains(state.checked, id) ? MF_CHECKED : MF_UNCHECKED));
    // Only these change; "(no versions installed)" stays greyed as it was built.
    if (id == cmd::BACK || id == cmd::FORWARD || is_deferred_command(id)) {
      EnableMenuItem(menu, static_cast<UINT>(id),
                     MF_BYCOMMAND | (contains(state.grayed, id) ? MF_GRAYED : MF_ENABLED));
    }
  });
  // The item is replaced under the same command id, so the next call finds it again whichever text
  // it shows.
  std::wstring text =
      utf8::to_wide(state.favorite ? REMOVE_FAVORITE_TEXT : ADD_FAVORITE_TEXT);
  (void)ModifyMenuW(bar, cmd::FAVORITE, MF_BYCOMMAND | MF_STRING, cmd::FAVORITE, text.c_str());
}

// ---- The window's bar ---------------------------------------------------------------------------

void MainWindow::build_menu_bar() {
  MenuSources sources;
  for (const VersionRecord& version : panes_.reader->installed_versions()) {
    sources.versions.push_back({version.abbrev, version.title});
  }
  if (app_) {
    for (const ReaderPreset& preset : app_->reader_presets()) {
      sources.preset_names.push_back(preset.name);
    }
  }
  // The new bar is complete before the old one is touched. SetMenu does not destroy the menu it
  // replaces, so the old bar is destroyed here, after the window has let go of it.
  HMENU bar = create_menu_from_entries(menu_bar_entries(sources));
  HMENU previous = menu_bar_;
  // Full screen keeps the bar detached; leaving it attaches menu_bar_ again.
  if (!full_screen_) (void)SetMenu(window_, bar);
  if (previous) (void)DestroyMenu(previous);
  // Must be set before the refresh, which works on menu_bar_ and returns at once when it is null.
  menu_bar_ = bar;
  refresh_menu_state();
}

void MainWindow::refresh_menu_state() {
  if (!menu_bar_) return;
  const ReaderPane& reader = *panes_.reader;
  MenuStateInput in;
  in.view = layout_.view;
  in.sidebar_visible = layout_.sidebar_visible;
  in.inspector_visible = layout_.inspector_visible;
  in.inspector_mode = layout_.inspector_mode;
  in.focus_mode = layout_.focus_mode;
  in.answers_focus = layout_.answers_focus;
  in.full_screen = full_screen_;
  in.can_go_back = reader.can_go_back();
  in.can_go_forward = reader.can_go_forward();
  in.favorite = reader.is_current_chapter_favorite();
  // Turns the current version's id into its position in the installed list, the number its menu
  // item was built from. The third version, at position 2, is checked as VERSION_FIRST + 2. If the
  // id is not in the list, no version is checked.
  if (auto current = reader.current_version_id()) {
    std::vector<VersionRecord> versions = reader.installed_versions();
    auto found = std::find_if(versions.begin(), versions.end(),
                              [&](const VersionRecord& v) { return v.id == *current; });
    if (found != versions.end()) {
      in.version_index = static_cast<std::size_t>(found - versions.begin());
    }
  }
  if (app_) {
    // The theme id's numeric value serves as the index into THEME_NAMES, so both must keep the
    // same order.
    in.theme_index = static_cast<std::size_t>(app_->current_theme_id());
    // Settings without a preset id, or with one that matches no preset, leave preset_index empty
    // and no preset checked.
    if (const auto& preset_id = app_->reader_settings().presetId) {
      std::vector<ReaderPreset> presets = app_->reader_presets();
      auto found = std::find_if(presets.begin(), presets.end(),
                                [&](const ReaderPreset& p) { return p.id == *preset_id; });
      if (found != presets.end()) {
        in.preset_index = static_cast<std::size_t>(found - presets.begin());
      }
    }
  }
  in.unavailable = unavailable_commands();
  apply_menu_state(menu_bar_, menu_state(in));
  // The toolbar's Ask button and the Ask AI and Studies segments lead where the Ask AI and
  // Studies items do, so they are greyed with them.
  auto available = [&](int id) {
    return std::find(in.unavailable.begin(), in.unavailable.end(), id) == in.unavailable.end();
  };
  EnableWindow(toolbar_button(ids::ASK), available(cmd::ASK_AI));
  // Segment numbers match those on_notify reads: 0 is Ask in the inspector switch, and 1 is
  // Studies in the view switch.
  win::set_segment_enabled(inspector_control_, 0, available(cmd::ASK_AI));
  win::set_segment_enabled(view_control_, 1, available(cmd::VIEW_STUDIES));
  // Windows does not repaint the bar itself when its menu changes. In full screen the bar is
  // detached, so there is nothing to draw.
  if (!full_screen_) DrawMenuBar(window_);
}

}  // namespace corvanel::shell
