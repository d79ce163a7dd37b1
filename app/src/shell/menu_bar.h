// The main window's menu bar: File, Edit, Annotate, View, Go and Help, built in code. The command
// ids are the program's command vocabulary; accelerators, toolbar and page scripts send the same.
// The bar is described first as plain entries (menu_bar_entries), then made into Windows menus;
// check marks, greyed items and the favourites text are set afterwards from a MenuState.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/saved_layout.h"

namespace corvanel::shell {

namespace cmd {
inline constexpr int NEW_WINDOW = 40001, IMPORT_EPUB = 40002, SETTINGS = 40003,
                     BIBLE_LIBRARY = 40004, BACK_UP = 40005, RESTORE = 40006, EXPORT = 40007,
                     CLOSE_WINDOW = 40008, EXIT = 40009;
inline constexpr int COPY = 40101, COPY_WITH_REFERENCE = 40102, COPY_CHAPTER = 40103,
                     COPY_VERSE_RANGE = 40104, SELECT_ALL = 40105, EDIT_SEARCH = 40106;
inline constexpr int ADD_NOTE = 40201, HIGHLIGHT_FIRST = 40210, HIGHLIGHT_LAST = 40214,
                     REMOVE_HIGHLIGHT = 40220, FAVORITE = 40221, SHOW_ANNOTATIONS = 40222,
                     ASK_ABOUT_SELECTION = 40223;
inline constexpr int VIEW_READ = 40301, VIEW_STUDIES = 40302, VIEW_SEARCH = 40303, ASK_AI = 40304,
                     NEW_ASK_CONVERSATION = 40305, SIDEBAR = 40306, FOCUS_MODE = 40307,
                     FULL_SCREEN = 40308, ANSWERS_FOCUS = 40309;
inline constexpr int THEME_FIRST = 40320, THEME_LAST = 40339, PRESET_FIRST = 40340,
                     PRESET_LAST = 40359, CUSTOMIZE = 40360, NOTE_EDITOR = 40361;
inline constexpr int GO_TO_REFERENCE = 40401, GO_SEARCH = 40402, BACK = 40403, FORWARD = 40404,
                     PREVIOUS_CHAPTER = 40405, NEXT_CHAPTER = 40406, PREVIOUS_BOOK = 40407,
                     NEXT_BOOK = 40408;
inline constexpr int VERSION_FIRST = 40500, VERSION_LAST = 40899;
inline constexpr int SHORTCUTS = 40901, SELF_TEST = 40902, LOGS_FOLDER = 40903,
                     DATA_FOLDER = 40904, ABOUT = 40905, USER_GUIDE = 40906,
                     CHECK_FOR_UPDATES = 40907;
}  // namespace cmd

inline constexpr std::size_t MAX_MENU_PRESETS = 20;
inline constexpr std::size_t MAX_MENU_VERSIONS = 400;
inline constexpr std::array<std::string_view, 5> HIGHLIGHT_COLOR_NAMES = {"yellow", "green", "blue",
                                                                          "pink", "purple"};
inline constexpr std::array<std::string_view, 6> THEME_NAMES = {
    "Light", "Sepia", "Paper", "Dark", "Midnight", "High Contrast"};
inline constexpr std::string_view NO_VERSIONS_ITEM = "(no versions installed)";
inline constexpr std::string_view ADD_FAVORITE_TEXT = "Add to &Favorites\tCtrl+D";
inline constexpr std::string_view REMOVE_FAVORITE_TEXT = "Remove from &Favorites\tCtrl+D";

struct MenuEntry {
  enum class Kind { Item, Separator, Popup };
  Kind kind = Kind::Item;
  std::string text;
  int id = 0;  // 0 for separators and submenus
  bool grayed = false;
  std::vector<MenuEntry> children;
};

// What the generated submenus list: the installed versions (abbreviation and title) as the
// reader lists them, and the names of the text-size presets.
struct MenuSources {
  struct Version {
    std::string abbrev;
    std::string title;
  };
  std::vector<Version> versions;
  std::vector<std::string> preset_names;
};

// The six menus in order with every item as the program shows it.
std::vector<MenuEntry> menu_bar_entries(const MenuSources& sources);

// The bar as Windows menus; insertion failures leave the bar as far as it was built.
HMENU create_menu_from_entries(const std::vector<MenuEntry>& entries);

// Everything the menu shows of the window's state.
struct MenuState {
  std::vector<int> checked;  // ids to check; every other id the menu shows stays unchecked
  std::vector<int> grayed;   // ids to grey; the others are enabled
  bool favorite = false;
};

// The window's state as the menu shows it.
struct MenuStateInput {
  ViewTab view = ViewTab::Read;
  bool sidebar_visible = true, inspector_visible = false, focus_mode = false,
       answers_focus = false, full_screen = false;
  InspectorMode inspector_mode = InspectorMode::Ask;
  bool can_go_back = false, can_go_forward = false, favorite = false;
  std::optional<std::size_t> version_index;  // in the reader's installed list
  std::size_t theme_index = 0;
  std::optional<std::size_t> preset_index;  // in the App's preset list
  std::vector<int> unavailable;             // commands whose pane has not come yet
};
MenuState menu_state(const MenuStateInput& input);

// Sets every check mark and greyed state the bar's own items can have, and the favourites
// item's text. Failures are ignored.
void apply_menu_state(HMENU bar, const MenuState& state);

}  // namespace corvanel::shell
