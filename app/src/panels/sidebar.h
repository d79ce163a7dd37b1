// The sidebar: the version combo, the navigator tree (favourites, recent chapters, the shown
// book's highlights and notes, the books or stories of the shown version) and the chapter grid
// below it. Every refresh builds the tree anew, keeping the rows of sections that did not change;
// opening an item moves the window's reader.
//
// UI thread only. One per main window, held by the window's panes; it holds the window weakly and
// does nothing once the window is gone.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canon/canon.h"
#include "panels/sidebar_grid.h"
#include "reader/reader_neighbours.h"
#include "scripture/reading_position.h"
#include "scripture/scripture.h"
#include "scripture/sidebar_rules.h"
#include "shell/main_panes.h"

namespace corvanel::shell {
class MainWindow;
}
namespace corvanel::reader {
class ReaderView;
}

namespace corvanel::panels {

struct SidebarItem {
  struct Header {
    std::string tag;  // "Favorites", "hint", "Recent", "Highlights", "Notes", "empty"
    bool operator==(const Header&) const = default;
  };
  struct Favorite {
    std::string id, book_id;
    std::int64_t chapter = 0;
    bool operator==(const Favorite&) const = default;
  };
  struct Recent {
    ReadingPosition position;
    bool operator==(const Recent&) const = default;
  };
  struct Highlight {
    std::string book_id;
    std::int64_t chapter = 0, verse = 0;
    bool operator==(const Highlight&) const = default;
  };
  struct Note {
    std::string id, book_id;
    std::int64_t chapter = 0, verse = 0;
    bool operator==(const Note&) const = default;
  };
  struct TestamentGroup {
    Testament testament = Testament::OT;
    bool operator==(const TestamentGroup&) const = default;
  };
  struct Book {
    VersionBook book;
    bool operator==(const Book&) const = default;
  };
  struct CompanionGroup {
    bool operator==(const CompanionGroup&) const = default;
  };
  struct CompanionSection {
    std::int64_t index = 0;
    bool operator==(const CompanionSection&) const = default;
  };
  std::variant<Header, Favorite, Recent, Highlight, Note, TestamentGroup, Book, CompanionGroup,
               CompanionSection>
      value;
  friend bool operator==(const SidebarItem&, const SidebarItem&) = default;

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
};

// One root row of the tree with its children, as a refresh builds it and the tree holds it.
struct SidebarSection {
  std::string text;
  SidebarItem item;
  bool expanded = false;
  std::vector<std::string> child_texts;
  std::vector<SidebarItem> children;
  // Once in the tree: its items and the index of its root in the sidebar's item list.
  HTREEITEM root = nullptr;
  std::vector<HTREEITEM> child_items;
  std::size_t base = 0;
};

class Sidebar : public shell::SidebarBehaviour, public std::enable_shared_from_this<Sidebar> {
 public:
  Sidebar(shell::WindowLink window, const shell::Sidebar& controls, int dpi);

  void reload_versions() override;
  void refresh() override;
  void layout(const RECT& area) override;
  void set_fonts(HFONT grid_font, HFONT caption_font) override;
  void on_command(int id, int code) override;
  std::pair<bool, LRESULT> on_tree_notify(const NMHDR& header) override;

  void show_book_chapters(const std::string& book_id);
  std::optional<SidebarItem> item_at(HTREEITEM item) const;
  std::optional<SidebarItem> selected_item() const;
  void open_item(const SidebarItem& item, bool open);
  void open_item_later(const SidebarItem& item, bool open);
  void open_selected() override;
  void select_focused_chapter() override { grid_->select_focused(); }
  void on_grid_chapter_selected(std::int64_t chapter);
  // The right-click menus: a chapter of the grid; the tree item under the pointer.
  void on_grid_context_menu(std::int64_t chapter);
  void on_tree_context_menu();
  // After a move of the reader: only the grid follows when nothing else changed.
  void sync_with_reader(reader::ReaderView& reader);

  const std::vector<SidebarItem>& items() const { return items_; }
  const std::vector<std::string>& version_ids() const { return version_ids_; }
  const std::optional<std::string>& grid_book() const { return grid_book_; }
  const std::shared_ptr<SidebarGrid>& grid() const { return grid_; }
  bool refreshing() const { return refreshing_; }

 private:
  std::shared_ptr<reader::ReaderView> reader_view() const;
  int dpi() const;
  void run_favorite_command(int command, const SidebarItem::Favorite& favorite);
  void run_note_command(int command, const SidebarItem& item);
  static std::size_t add_root(std::vector<SidebarSection>& sections, const std::string& text,
                              SidebarItem item, bool expanded);
  static std::size_t add_child(std::vector<SidebarSection>& sections, std::size_t root,
                               const std::string& text, SidebarItem item);
  HTREEITEM insert_tree_item(HTREEITEM parent, HTREEITEM after, const std::string& text,
                             std::size_t index, bool expanded);
  void apply_sections(std::vector<SidebarSection> next);

  shell::WindowLink window_;
  std::shared_ptr<SidebarGrid> grid_;
  HWND combo_ = nullptr, tree_ = nullptr, caption_ = nullptr, grid_window_ = nullptr;
  std::vector<SidebarItem> items_;
  std::vector<SidebarSection> sections_;
  std::vector<std::string> version_ids_;
  std::optional<std::string> grid_book_;
  RECT last_rect_{};
  std::optional<SidebarGeometry> placed_;  // what layout last applied
  bool placed_visible_ = false;
  std::vector<std::string> expanded_names_{"Old Testament", "New Testament", "Favorites"};
  std::optional<std::string> key_version_, key_book_;
  bool refreshed_ = false;
  bool refreshing_ = false;
};

class NotePanel;

// The reader's neighbours as far as the panels go: the sidebar and the note panel follow every
// move, and the reader's note links and "note" action reach the note panel.
class PanelNeighbours : public reader::ReaderNeighbours {
 public:
  explicit PanelNeighbours(std::weak_ptr<Sidebar> sidebar, std::weak_ptr<NotePanel> note = {},
                           shell::WindowLink window = {})
      : sidebar_(std::move(sidebar)), note_(std::move(note)), window_(std::move(window)) {}
  void sync_sidebar(reader::ReaderView& reader) override;
  void sync_note_panel(reader::ReaderView& reader) override;
  void refresh_reading_chip(reader::ReaderView& reader) override;
  void open_note(const std::string& note_id) override;
  void open_study(const std::string& study_id) override;
  void save_note() override;
  void edit_note(const VerseRange& range, const std::optional<VerseNote>& note) override;
  void refresh_sidebar() override;
  bool show_ask_panel() override;
  void set_ask_selection(const std::string& label, const std::string& text) override;
  void focus_ask_question() override;

 private:
  std::weak_ptr<Sidebar> sidebar_;
  std::weak_ptr<NotePanel> note_;
  shell::WindowLink window_;
};

// The shell's sidebar factory: makes the window's Sidebar and hands its reader the neighbours.
shell::SidebarFactory sidebar_factory();

}  // namespace corvanel::panels
