/*
 * Fills the sidebar's version box, tree and chapter grid from the reader and its store, and turns
 * clicks and keys there into moves of the reader. A refresh builds a plain list of sections, then
 * apply_sections changes the tree to match and rebuilds items_, the flat list that each tree row
 * points into by its lParam. Tree notifications look their row up in items_, and opening a row is
 * posted to the UI queue rather than done inside the notification. The reader reports back through
 * PanelNeighbours, where sync_with_reader picks the smallest update that will do.
 */
#include "panels/sidebar.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <utility>

#include "canon/verse_range.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "panels/chapter_grid.h"
#include "panels/note_panel.h"
#include "reader/reader_view.h"
#include "scripture/annotations.h"
#include "scripture/chapter_view.h"
#include "scripture/companion.h"
#include "scripture/positions.h"
#include "scripture/reader_navigation.h"
#include "scripture/sidebar_rules.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "util/utf8.h"

namespace corvanel::panels {

namespace {

// The static lives inside the function, so it is built on first use. It stays empty until
// set_sidebar_grid_factory fills it, and make_sidebar_grid tests for that.
SidebarGridFactory& grid_factory() {
  static SidebarGridFactory factory;
  return factory;
}

// Reads at most 127 characters of the label; a longer one is cut. If the tree refuses the query
// the text is empty and state is left as the caller set it, so callers give it a starting value.
std::string tree_item_text(HWND tree, HTREEITEM item, UINT* state) {
  std::array<wchar_t, 128> buffer{};
  TVITEMW query{};
  query.mask = TVIF_TEXT | TVIF_STATE;
  query.hItem = item;
  query.stateMask = TVIS_EXPANDED;
  query.pszText = buffer.data();
  query.cchTextMax = static_cast<int>(buffer.size());
  if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query))) return {};
  if (state) *state = query.state;
  // A label that fills the buffer may arrive without a terminator, and the string built below
  // reads up to the first zero.
  buffer.back() = 0;
  std::u16string text(reinterpret_cast<const char16_t*>(buffer.data()));
  return utf8::from_utf16(text);
}

// Indexed by the numeric value of Testament, so the order must follow that enum. The texts are
// also keys: refresh finds the groups the user had open by comparing tree labels with these names.
constexpr std::array<const char*, 3> TESTAMENT_NAMES = {"Old Testament", "New Testament",
                                                        "Deuterocanon / Apocrypha"};

// The sidebar's grid: the chapter grid painting in the window's control 1003.
class PaintedSidebarGrid final : public SidebarGrid {
 public:
  explicit PaintedSidebarGrid(HWND window) : grid_(attach_chapter_grid(window, nullptr)) {}
  PaintedSidebarGrid(const PaintedSidebarGrid&) = delete;
  PaintedSidebarGrid& operator=(const PaintedSidebarGrid&) = delete;
  // The control may outlive the sidebar; it must not keep a record that is gone.
  ~PaintedSidebarGrid() override {
    // Cleared only while the control still points at this record. If another grid has been
    // attached to the same control since, its pointer stays.
    if (grid_->window && GetWindowLongPtrW(grid_->window, GWLP_USERDATA) ==
                             reinterpret_cast<LONG_PTR>(grid_.get())) {
      SetWindowLongPtrW(grid_->window, GWLP_USERDATA, 0);
    }
  }

  // The painted grid counts in unsigned numbers. A negative current chapter is raised to 0 first,
  // because -1 converted directly would become 18446744073709551615.
  void load_book(std::vector<std::int64_t> chapters, std::int64_t current_chapter) override {
    grid_->load_book(std::vector<std::uint64_t>(chapters.begin(), chapters.end()),
                     static_cast<std::uint64_t>(std::max<std::int64_t>(current_chapter, 0)));
  }
  void set_current_chapter(std::int64_t chapter) override {
    grid_->set_current_chapter(static_cast<std::uint64_t>(std::max<std::int64_t>(chapter, 0)));
  }
  std::size_t chapter_count() const override { return grid_->chapters.size(); }
  int columns(int width) const override { return grid_->columns(width); }
  int cell_height() const override { return grid_->cell_size().cy; }
  void select_focused() override { grid_->select(grid_->focused); }
  void set_font(HFONT font) override { grid_->set_font(font); }
  void set_callbacks(std::function<void(std::int64_t)> on_select,
                     std::function<void(std::int64_t)> on_context_menu) override {
    // The wrapper only converts the chapter number back to signed. It tests the inner function at
    // call time, so an empty callback may be passed to set_callbacks.
    grid_->on_select = [on_select = std::move(on_select)](std::uint64_t chapter) {
      if (on_select) on_select(static_cast<std::int64_t>(chapter));
    };
    grid_->on_context_menu = [on_menu = std::move(on_context_menu)](std::uint64_t chapter) {
      if (on_menu) on_menu(static_cast<std::int64_t>(chapter));
    };
  }

 private:
  std::shared_ptr<ChapterGrid> grid_;
};

}  // namespace

// Returns the factory that was in place, so a caller can put it back afterwards. Grids already
// made are not affected.
SidebarGridFactory set_sidebar_grid_factory(SidebarGridFactory factory) {
  return std::exchange(grid_factory(), std::move(factory));
}

// The installed factory is asked first and may decline by returning null. After that a real
// control gets the painted grid, and a missing one gets the plain grid, so the sidebar has a grid
// object to call in either case.
std::shared_ptr<SidebarGrid> make_sidebar_grid(HWND grid_window, int dpi) {
  if (grid_factory()) {
    if (auto grid = grid_factory()(grid_window, dpi)) return grid;
  }
  if (grid_window) return std::make_shared<PaintedSidebarGrid>(grid_window);
  return std::make_shared<PlainSidebarGrid>(grid_window, dpi);
}

Sidebar::Sidebar(shell::WindowLink window, const shell::Sidebar& controls, int dpi)
    : window_(std::move(window)),
      grid_(make_sidebar_grid(controls.chapter_grid, dpi)),
      combo_(controls.version_combo),
      tree_(controls.tree),
      caption_(controls.label),
      grid_window_(controls.chapter_grid) {}

// Looked up afresh on every call and null once the window is gone or has no reader view, so each
// caller tests the result before using it.
std::shared_ptr<reader::ReaderView> Sidebar::reader_view() const {
  auto owner = window_.lock();
  if (!owner) return nullptr;
  return reader::reader_view_of(*owner);
}

// Falls back to 96, the unscaled Windows value, when the window is gone, so that layout still has
// a number to divide.
int Sidebar::dpi() const {
  auto owner = window_.lock();
  return owner ? win::dpi_for_window(owner->hwnd()) : 96;
}

// Returns an index rather than a reference, because adding the next root can move the vector's
// storage and would leave a reference dangling.
std::size_t Sidebar::add_root(std::vector<SidebarSection>& sections, const std::string& text,
                              SidebarItem item, bool expanded) {
  SidebarSection section;
  section.text = text;
  section.item = std::move(item);
  section.expanded = expanded;
  sections.push_back(std::move(section));
  return sections.size() - 1;
}

// The root must be an index that add_root returned for the same list. Text and item are pushed
// together, so one child index serves both vectors, and later child_items as well.
std::size_t Sidebar::add_child(std::vector<SidebarSection>& sections, std::size_t root,
                               const std::string& text, SidebarItem item) {
  SidebarSection& section = sections[root];
  section.child_texts.push_back(text);
  section.children.push_back(std::move(item));
  return section.children.size() - 1;
}

// The index becomes the row's lParam and must be the place in items_ that its item will take;
// item_at reads it back. A null parent makes a root row, which is drawn bold. The tree copies the
// text, so the local label may go out of scope.
HTREEITEM Sidebar::insert_tree_item(HTREEITEM parent, HTREEITEM after, const std::string& text,
                                    std::size_t index, bool expanded) {
  std::wstring label = utf8::to_wide(text);
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent ? parent : TVI_ROOT;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
  UINT state = parent ? 0 : TVIS_BOLD;
  // Set at insertion, before the root has children, so apply_sections sends no TVM_EXPAND for a
  // new section.
  if (expanded) state |= TVIS_EXPANDED;
  insert.item.state = state;
  insert.item.stateMask = state;
  insert.item.pszText = label.data();
  insert.item.lParam = static_cast<LPARAM>(index);
  return reinterpret_cast<HTREEITEM>(
      SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Sections that show exactly what they showed keep their tree items: new items would have to be
// measured again by the tree, which for a thousand open rows costs more than the rest of the
// refresh. The others are replaced in place; the order is the new one. Redraw is off only while
// the tree changes.
void Sidebar::apply_sections(std::vector<SidebarSection> next) {
  // The first real change turns redraw off and later calls find it already off. A refresh that
  // changes no row never touches redraw, and so causes no repaint from here.
  bool redraw_off = false;
  auto change = [&] {
    if (!redraw_off) SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
    redraw_off = true;
  };
  // Which old section each new one keeps, matched in order.
  std::vector<std::optional<std::size_t>> kept(next.size());
  std::vector<bool> used(sections_.size(), false);
  // The search for each new section starts after the last match, so kept sections have the same
  // relative order in both lists; their rows are never moved in the tree. With old A, B, C and new
  // B, A, C, B keeps 1 and C keeps 2, while A finds nothing from 2 on, so it is deleted and
  // inserted again after B.
  std::size_t old_at = 0;
  for (std::size_t i = 0; i < next.size(); ++i) {
    const SidebarSection& section = next[i];
    for (std::size_t k = old_at; k < sections_.size(); ++k) {
      const SidebarSection& old = sections_[k];
      if (old.text == section.text && old.item == section.item &&
          old.child_texts == section.child_texts && old.children == section.children) {
        kept[i] = k;
        used[k] = true;
        old_at = k + 1;
        break;
      }
    }
  }
  // The rest go first, so the tree is small while the new rows arrive.
  for (std::size_t k = 0; k < sections_.size(); ++k) {
    // Deleting a root takes its children with it, so the child handles of a dropped section need
    // no messages of their own.
    if (used[k]) continue;
    change();
    SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(sections_[k].root));
  }

  items_.clear();
  HTREEITEM after = TVI_FIRST;
  auto set_param = [this](HTREEITEM item, std::size_t index) {
    TVITEMW param{};
    param.mask = TVIF_PARAM;
    param.hItem = item;
    param.lParam = static_cast<LPARAM>(index);
    SendMessageW(tree_, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&param));
  };
  for (std::size_t i = 0; i < next.size(); ++i) {
    SidebarSection& section = next[i];
    // items_ is laid out as each root followed by its children. Sections with 2 and 3 children get
    // bases 0 and 3, and the second one's children are 4, 5 and 6.
    std::size_t base = items_.size();
    if (kept[i]) {
      SidebarSection& old = sections_[*kept[i]];
      section.root = old.root;
      section.child_items = std::move(old.child_items);
      // A kept section whose place in items_ moved needs new lParams on its root and all its
      // children, or its rows would open other items. When Favorites grows from one row to two,
      // the base of the section after it goes from 2 to 3.
      if (old.base != base) {
        change();
        set_param(section.root, base);
        for (std::size_t c = 0; c < section.child_items.size(); ++c) {
          set_param(section.child_items[c], base + 1 + c);
        }
      }
      // The tree is asked instead of the old section, because the user may have opened or closed
      // the root since the last refresh.
      auto state = static_cast<UINT>(SendMessageW(
          tree_, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(section.root), TVIS_EXPANDED));
      if (((state & TVIS_EXPANDED) != 0) != section.expanded) {
        change();
        SendMessageW(tree_, TVM_EXPAND, section.expanded ? TVE_EXPAND : TVE_COLLAPSE,
                     reinterpret_cast<LPARAM>(section.root));
      }
    } else {
      change();
      section.root = insert_tree_item(nullptr, after, section.text, base, section.expanded);
      section.child_items.clear();
      for (std::size_t c = 0; c < section.child_texts.size(); ++c) {
        section.child_items.push_back(
            insert_tree_item(section.root, TVI_LAST, section.child_texts[c], base + 1 + c, false));
      }
    }
    section.base = base;
    // The next new root is inserted after this one, whether this one was kept or just made; that
    // is what puts the sections in their new order.
    after = section.root;
    items_.push_back(section.item);
    items_.insert(items_.end(), section.children.begin(), section.children.end());
  }
  // Done last, because the loop above still reads handles out of the old sections. From here on
  // sections_ owns the handles of the rows now in the tree.
  sections_ = std::move(next);
  if (redraw_off) SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
}

// version_ids_ must stay parallel to the combo's rows, since on_command turns a row into an id by
// position alone; this relies on the box keeping rows in the order they were added. The
// placeholder row has no id, so version_ids_ is then empty and choosing that row does nothing.
// CB_SETCURSEL sends no CBN_SELCHANGE, so filling the box does not switch the version.
void Sidebar::reload_versions() {
  auto reader = reader_view();
  if (!reader) return;
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  std::vector<std::string> ids;
  auto current = reader->current_version_id();
  std::optional<int> chosen;
  for (const VersionRecord& version : reader->installed_versions()) {
    std::string row = version.abbrev + " \u2014 " + version.title;
    if (version.is_companion()) row += " (retelling)";
    std::wstring text = utf8::to_wide(row);
    auto index = static_cast<int>(
        SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    if (current && version.id == *current) chosen = index;
    ids.push_back(version.id);
  }
  if (ids.empty()) {
    std::wstring text = L"No Bibles installed";
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(combo_, CB_SETCURSEL, 0, 0);
  } else {
    // Selecting -1 clears the box when the current version is not among the installed ones, rather
    // than showing a version that is not being read.
    SendMessageW(combo_, CB_SETCURSEL,
                 chosen ? static_cast<WPARAM>(*chosen) : static_cast<WPARAM>(-1), 0);
  }
  version_ids_ = std::move(ids);
  refresh();
}

void Sidebar::refresh() {
  auto reader = reader_view();
  if (!reader) return;
  // 1. The root items' expansion, kept across the rebuild (not on the first one).
  std::vector<std::string> expanded;
  for (auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0));
       root; root = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(root)))) {
    UINT state = 0;
    std::string text = tree_item_text(tree_, root, &state);
    if (state & TVIS_EXPANDED) expanded.push_back(std::move(text));
  }
  // Names are stored instead of handles, because a section that is replaced gets new handles.
  // Below, only the testament groups consult the list; the other sections get their expansion from
  // fixed rules at each refresh.
  if (!items_.empty()) expanded_names_ = std::move(expanded);

  // 2.
  refreshing_ = true;
  // Until step 11 refreshing_ makes on_tree_notify ignore selection changes. Deleting and
  // selecting rows raises them too, and they would otherwise be taken for the user's choice and
  // load the grid.
  refreshed_ = true;
  std::vector<SidebarSection> built;

  // 3.
  auto position = reader->current_position();
  auto version = reader->current_version();
  auto version_id = reader->current_version_id();
  auto passage = reader->current_passage();
  // The version and book this tree was built for. sync_with_reader compares them with the reader's
  // to tell a mere change of chapter from one that needs the rows rebuilt.
  key_version_ = version_id;
  key_book_ = passage ? std::optional<std::string>(passage->bookId) : std::nullopt;
  SharedStore shared = reader->store();
  const Canon& canon = global_canon();
  // The row of the shown book or story: section and child.
  std::optional<std::pair<std::size_t, std::size_t>> remembered;

  // 4. Favorites.
  std::size_t favorites = add_root(built, "Favorites", {SidebarItem::Header{"Favorites"}}, true);
  std::vector<Favorite> favorite_rows;
  if (shared) {
    if (auto rows = list_favorites(*shared)) favorite_rows = std::move(*rows);
  }
  for (const Favorite& favorite : favorite_rows) {
    add_child(built, favorites, favorite.display_title(),
              {SidebarItem::Favorite{favorite.id, favorite.bookId, favorite.chapter}});
  }
  // The hint is a Header item, which matches no branch of open_item, so clicking it or pressing
  // Enter on it does nothing.
  if (favorite_rows.empty()) {
    add_child(built, favorites, "(Ctrl+D adds the current chapter)", {SidebarItem::Header{"hint"}});
  }

  // 5. Recent.
  std::vector<ReadingPosition> recent;
  if (shared) recent = load_recent_positions(*shared);
  if (!recent.empty()) {
    std::size_t root = add_root(built, "Recent", {SidebarItem::Header{"Recent"}}, true);
    auto installed = reader->installed_versions();
    for (std::size_t i = 0; i < recent.size() && i < SIDEBAR_RECENT_LIMIT; ++i) {
      const ReadingPosition& at = recent[i];
      std::string title;
      if (auto found = location_title(*shared, at)) title = std::move(*found);
      // Stays empty when the position's version is no longer installed; the row is still listed.
      std::string abbrev;
      for (const VersionRecord& v : installed) {
        if (v.id == at.versionId) {
          abbrev = v.abbrev;
          break;
        }
      }
      add_child(built, root, recent_row_text(title, abbrev), {SidebarItem::Recent{at}});
    }
  }

  // 6. The shown book's highlights and notes.
  if (position && shared && !(version && version->is_companion())) {
    // The shown passage decides the book, and the saved position is used only when there is no
    // passage.
    std::string book = passage ? passage->bookId : position->bookId;
    std::string name = canon.book_name(book);
    std::vector<ChapterRef> chapters;
    // Every chapter the canon gives the book is asked for, from 1 to its last. A book the canon
    // does not know leaves the list empty.
    if (const Book* known = canon.book(book)) {
      for (std::int64_t c = 1; c <= known->chapters; ++c) chapters.push_back({book, c});
    }
    // Only the ranges and colours: the rows' ids and times are not shown.
    std::vector<std::string> books{book};
    if (auto rows =
            range_values_in_books(*shared, RangeValueSource::HighlightColor, books, chapters);
        rows && !rows->empty()) {
      std::size_t root =
          add_root(built, "Highlights in " + name, {SidebarItem::Header{"Highlights"}}, false);
      for (const auto& [range, color] : *rows) {
        add_child(built, root, highlight_row_text(range.label(), color),
                  {SidebarItem::Highlight{range.bookId, range.chapter, range.verseStart}});
      }
    }
    if (auto rows = notes_in_books(*shared, chapters); rows && !rows->empty()) {
      std::size_t root = add_root(built, "Notes in " + name, {SidebarItem::Header{"Notes"}}, true);
      for (const VerseNote& n : *rows) {
        add_child(built, root, note_row_text(n.range.label(), note_snippet(n.markdown)),
                  {SidebarItem::Note{n.id, n.range.bookId, n.range.chapter, n.range.verseStart}});
      }
    }
  }

  if (!version_id || !shared) {
    // 7. Nothing installed.
    add_root(built, "No Bibles installed yet", {SidebarItem::Header{"empty"}}, false);
    add_root(built, "File \u25B8 Import EPUB\u2026 or File \u25B8 Bible Library\u2026",
             {SidebarItem::Header{"empty"}}, false);
    // Without a grid book, layout passes no grid metrics to the geometry and
    // on_grid_chapter_selected returns at once.
    grid_book_.reset();
  } else if (!(version && version->is_companion())) {
    // 8. The books of a Bible, by testament.
    std::vector<VersionBook> books;
    if (auto rows = list_version_books(*shared, *version_id, reader->show_deuterocanon())) {
      books = std::move(*rows);
    }
    // The groups hold pointers into books, so that vector must not change until the loops below
    // are done. A book without a testament goes under the Old Testament.
    std::array<std::vector<const VersionBook*>, 3> groups;
    for (const VersionBook& book : books) {
      auto testament = book.testament().value_or(Testament::OT);
      groups[static_cast<std::size_t>(testament)].push_back(&book);
    }
    bool position_book_listed = false;
    for (std::size_t t = 0; t < groups.size(); ++t) {
      if (groups[t].empty()) continue;
      std::string name = TESTAMENT_NAMES[t];
      // A testament opens if the user had it open or if it holds the book being read, so the row
      // selected at the end is not inside a closed group.
      bool expand =
          std::find(expanded_names_.begin(), expanded_names_.end(), name) != expanded_names_.end();
      if (!expand && position) {
        expand = std::any_of(groups[t].begin(), groups[t].end(),
                             [&](const VersionBook* b) { return b->bookId == position->bookId; });
      }
      std::size_t root =
          add_root(built, name, {SidebarItem::TestamentGroup{static_cast<Testament>(t)}}, expand);
      for (const VersionBook* book : groups[t]) {
        std::size_t child = add_child(built, root, book->nativeName, {SidebarItem::Book{*book}});
        if (position && book->bookId == position->bookId) {
          // Section and child indices are kept because the tree rows do not exist yet;
          // apply_sections creates them and fills child_items, and only then can the pair be
          // turned into a handle.
          remembered = {root, child};
          position_book_listed = true;
        }
      }
    }
    if (position && position_book_listed) show_book_chapters(position->bookId);
  } else {
    // 9. The stories of a companion edition.
    std::vector<CompanionSection> sections;
    if (auto rows = companion_sections(*shared, *version_id)) sections = std::move(*rows);
    std::size_t group = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const CompanionSection& section = sections[i];
      // A group is a run of neighbouring stories with the same group title, so a title that comes
      // back after another one starts a second group. Stories without a group title go under the
      // edition's own title.
      if (i == 0 || section.groupTitle != sections[i - 1].groupTitle) {
        std::string title = section.groupTitle.empty() ? version->title : section.groupTitle;
        // Tested against the first story of the group, so each group that starts at or before the
        // story being read opens. With groups starting at 1, 5 and 9 and story 6 being read, the
        // first two open.
        bool expand = position && position->chapter >= section.idx;
        group = add_root(built, title, {SidebarItem::CompanionGroup{}}, expand);
      }
      std::size_t child =
          add_child(built, group, section.title, {SidebarItem::CompanionSection{section.idx}});
      if (position && position->chapter == section.idx) remembered = {group, child};
    }
    grid_book_.reset();
  }

  apply_sections(std::move(built));
  HTREEITEM remembered_item =
      remembered ? sections_[remembered->first].child_items[remembered->second] : nullptr;

  // 10, 11.
  if (remembered_item) {
    SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(remembered_item));
  }
  // Cleared only after the selection above, whose notification must still be ignored.
  refreshing_ = false;
  // Layout comes before the scroll below, because it can change the tree's height and so which
  // rows are in view.
  layout(last_rect_);
  if (remembered_item) {
    SendMessageW(tree_, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(remembered_item));
  }
  InvalidateRect(tree_, nullptr, TRUE);
}

// Shows a book's chapters without moving the reader. The title is the version's own name for the
// book, or the canon's if the version does not list it. A failed query gives an empty grid.
void Sidebar::show_book_chapters(const std::string& book_id) {
  auto reader = reader_view();
  if (!reader) return;
  auto version_id = reader->current_version_id();
  SharedStore shared = reader->store();
  if (!version_id || !shared) return;
  std::vector<std::int64_t> chapters;
  if (auto rows = chapter_numbers(*shared, *version_id, book_id)) chapters = std::move(*rows);
  std::string title;
  bool found = false;
  if (auto rows = version_books(*shared, *version_id)) {
    for (const VersionBook& book : *rows) {
      if (book.bookId == book_id) {
        title = book.nativeName;
        found = true;
        break;
      }
    }
  }
  if (!found) title = global_canon().book_name(book_id);
  // A chapter is marked as current only when the reader is in this very book; for another book 0
  // is passed.
  auto position = reader->current_position();
  std::int64_t current = position && position->bookId == book_id ? position->chapter : 0;
  win::set_window_text(caption_, title);
  grid_->load_book(std::move(chapters), current);
  win::set_window_text(grid_window_, title + " chapters");
  // Set before layout, which measures the grid only when there is a grid book and takes the
  // chapter count just loaded.
  grid_book_ = book_id;
  layout(last_rect_);
}

void Sidebar::layout(const RECT& area) {
  // Remembered so that refresh and show_book_chapters can lay out again without a new size. They
  // pass last_rect_ itself, and the assignment then changes nothing.
  last_rect_ = area;
  int d = dpi();
  std::optional<SidebarGridMetrics> metrics;
  if (grid_book_) {
    // The side margin scales with the DPI: 8 pixels at 96 and 12 at 144. A 300 pixel wide area at
    // 96 DPI leaves 284 for the grid's columns.
    int m = d / 12;
    int width = static_cast<int>(area.right - area.left) - 2 * m;
    metrics = SidebarGridMetrics{static_cast<std::int64_t>(grid_->chapter_count()),
                                 grid_->columns(width), grid_->cell_height()};
  }
  SidebarGeometry g = sidebar_geometry(area.left, area.top, area.right, area.bottom, d,
                                       metrics ? &*metrics : nullptr);
  // Moving the tree makes it measure its rows again; a refresh seldom moves anything.
  bool visible = (GetWindowLongPtrW(tree_, GWL_STYLE) & WS_VISIBLE) != 0;
  // Visibility is compared along with the rectangles, since showing or hiding the sidebar changes
  // neither but must still show or hide the caption and grid. It is the tree's own style bit,
  // which stays set while a parent window is hidden.
  if (placed_ && placed_->combo == g.combo && placed_->tree == g.tree &&
      placed_->caption == g.caption && placed_->grid == g.grid &&
      placed_->grid_shown == g.grid_shown && placed_visible_ == visible) {
    return;
  }
  placed_ = g;
  placed_visible_ = visible;
  auto place = [](HWND window, const SidebarRect& r) {
    win::move_window(window, r.x, r.y, r.width, r.height);
  };
  place(combo_, g.combo);
  place(tree_, g.tree);
  if (g.grid_shown) {
    place(caption_, g.caption);
    place(grid_window_, g.grid);
  }
  // Shown only while the whole sidebar is.
  ShowWindow(caption_, g.grid_shown && visible ? SW_SHOWNA : SW_HIDE);
  // SW_SHOWNA shows the window without activating it, so a layout does not take the focus.
  ShowWindow(grid_window_, g.grid_shown && visible ? SW_SHOWNA : SW_HIDE);
}

void Sidebar::set_fonts(HFONT grid_font, HFONT caption_font) {
  grid_->set_font(grid_font);
  if (grid_window_) InvalidateRect(grid_window_, nullptr, FALSE);
  win::set_control_font(caption_, caption_font);
}

// With no selection the index is -1 and is read as row 0. The range check then also stops the
// placeholder row, as version_ids_ is empty in that case.
void Sidebar::on_command(int id, int code) {
  if (id != 1001 || code != CBN_SELCHANGE) return;
  auto index = static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0));
  if (index < 0) index = 0;
  if (static_cast<std::size_t>(index) >= version_ids_.size()) return;
  auto reader = reader_view();
  if (!reader) return;
  // A copy, because reload_versions replaces version_ids_, and a reference into it would dangle if
  // the switch led back there.
  std::string id_chosen = version_ids_[static_cast<std::size_t>(index)];
  reader->switch_version(id_chosen);
  if (auto owner = window_.lock()) owner->select_view(shell::ViewTab::Read);
}

namespace {

// Custom draw comes in stages: the answer to the first one asks for a call per row, and without it
// the colours below would never be set. The tree then paints the row itself with the colours left
// in the structure. A selected row is accented while the tree has the focus and muted otherwise.
LRESULT selected_row_colours(NMTVCUSTOMDRAW& draw) {
  if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  // A selected row the tree draws itself keeps light-scheme colours in dark mode where the
  // dark theme does not paint it (Wine): white text on a pale bar, unreadable.
  win::Palette palette = win::current_palette();
  if (draw.nmcd.dwDrawStage != CDDS_ITEMPREPAINT || !palette.is_dark ||
      !(draw.nmcd.uItemState & CDIS_SELECTED)) {
    return CDRF_DODEFAULT;
  }
  bool focused = GetFocus() == draw.nmcd.hdr.hwndFrom;
  draw.clrText = focused ? palette.on_accent_text : palette.text;
  draw.clrTextBk = focused ? palette.accent : palette.item_hover_bg;
  return CDRF_DODEFAULT;
}

}  // namespace

// The first value says whether the notification was dealt with, and the second is the result to
// return for it.
std::pair<bool, LRESULT> Sidebar::on_tree_notify(const NMHDR& header) {
  switch (header.code) {
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW: {
      if (refreshing_) return {true, 0};
      const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
      auto item = item_at(change.itemNew.hItem);
      if (!item) return {true, 0};
      // Selecting a book by mouse or keyboard only shows its chapters. Other rows open on
      // selection only when it came from the mouse, so walking the tree with the arrow keys does
      // not move the reader at each step.
      if (const auto* book = item->as<SidebarItem::Book>()) {
        show_book_chapters(book->book.bookId);
      } else if (change.action == TVC_BYMOUSE) {
        open_item_later(*item, false);
      }
      return {true, 0};
    }
    case TVN_KEYDOWN: {
      const auto& key = reinterpret_cast<const NMTVKEYDOWN&>(header);
      // Tab moves to the chapter grid only while that is visible; otherwise the key is left
      // unhandled. The result 1 keeps the key out of the tree's search by typing.
      if (key.wVKey == VK_TAB && IsWindowVisible(grid_window_)) {
        SetFocus(grid_window_);
        return {true, 1};
      }
      if (key.wVKey == VK_RETURN) {
        open_selected();
        return {true, 1};
      }
      return {false, 0};
    }
    case NM_DBLCLK:
      open_selected();
      return {true, 0};
    case NM_RCLICK:
      on_tree_context_menu();
      return {true, 1};
    case NM_CUSTOMDRAW:
      // The tree reads the colours back from the structure it sent.
      return {true, selected_row_colours(const_cast<NMTVCUSTOMDRAW&>(
                        reinterpret_cast<const NMTVCUSTOMDRAW&>(header)))};
    default:
      return {false, 0};
  }
}

// Returns a copy, so the item stays good even if a refresh rebuilds items_ while the caller still
// uses it. A null handle, a failed query or an index outside items_ gives none.
std::optional<SidebarItem> Sidebar::item_at(HTREEITEM item) const {
  if (!item) return std::nullopt;
  TVITEMW query{};
  query.mask = TVIF_PARAM;
  query.hItem = item;
  if (!SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query))) return std::nullopt;
  if (query.lParam < 0 || static_cast<std::size_t>(query.lParam) >= items_.size()) {
    return std::nullopt;
  }
  return items_[static_cast<std::size_t>(query.lParam)];
}

std::optional<SidebarItem> Sidebar::selected_item() const {
  return item_at(reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

void Sidebar::open_selected() {
  if (auto item = selected_item()) open_item_later(*item, true);
}

// Opening moves the reader, which can come back through sync_sidebar and rebuild the tree, so it
// waits until the tree's notification has returned. The item is copied into the task, and the
// sidebar is found again through the weak window link, because either may be gone by the time the
// task runs.
void Sidebar::open_item_later(const SidebarItem& item, bool open) {
  shell::WindowLink link = window_;
  shell::post_to_ui([link, item, open] {
    auto owner = link.lock();
    if (!owner || !owner->panes().sidebar.behaviour) return;
    auto sidebar = std::dynamic_pointer_cast<Sidebar>(owner->panes().sidebar.behaviour);
    if (sidebar) sidebar->open_item(item, open);
  });
}

// The open flag matters only for a book: false shows its chapters in the grid, true also opens its
// first chapter in the reader. Headers, testament groups and companion groups match no branch and
// do nothing.
void Sidebar::open_item(const SidebarItem& item, bool open) {
  auto owner = window_.lock();
  auto reader = reader_view();
  if (!owner || !reader) return;
  if (const auto* favorite = item.as<SidebarItem::Favorite>()) {
    // References are joined with dots: chapter 3 of GEN gives GEN.3, and the highlight and note
    // branches add the verse, as in GEN.3.16.
    reader->open_reference(favorite->book_id + "." + std::to_string(favorite->chapter), false);
  } else if (const auto* recent = item.as<SidebarItem::Recent>()) {
    reader->open_position(recent->position, recent->position.verse, false, true);
    owner->select_view(shell::ViewTab::Read);
  } else if (const auto* highlight = item.as<SidebarItem::Highlight>()) {
    reader->open_reference(highlight->book_id + "." + std::to_string(highlight->chapter) + "." +
                               std::to_string(highlight->verse),
                           true);
  } else if (const auto* note = item.as<SidebarItem::Note>()) {
    reader->open_reference(
        note->book_id + "." + std::to_string(note->chapter) + "." + std::to_string(note->verse),
        true);
    if (auto panel = std::dynamic_pointer_cast<NotePanel>(owner->panes().note.behaviour)) {
      panel->open_note(note->id);
    }
    owner->show_inspector(shell::InspectorMode::Note);
  } else if (const auto* book = item.as<SidebarItem::Book>()) {
    show_book_chapters(book->book.bookId);
    if (open) {
      // The first chapter the store lists for this version is used, and 1 stands in when the store
      // is missing, the query fails or the list is empty.
      std::int64_t first = 1;
      if (SharedStore shared = reader->store()) {
        if (auto chapters = chapter_numbers(*shared, book->book.versionId, book->book.bookId);
            chapters && !chapters->empty()) {
          first = chapters->front();
        }
      }
      reader->open_book_chapter(book->book.versionId, book->book.bookId, first);
    }
  } else if (const auto* story = item.as<SidebarItem::CompanionSection>()) {
    if (auto version_id = reader->current_version_id()) {
      reader->open_retelling(*version_id, story->index);
    }
  }
}

// The book is the one the grid shows, which may differ from the one being read, since selecting a
// book in the tree loads the grid without moving the reader.
void Sidebar::on_grid_chapter_selected(std::int64_t chapter) {
  if (!grid_book_) return;
  if (auto reader = reader_view()) reader->open_book_chapter(std::nullopt, *grid_book_, chapter);
}

void Sidebar::sync_with_reader(reader::ReaderView& reader) {
  auto version_id = reader.current_version_id();
  auto passage = reader.current_passage();
  std::optional<std::string> book =
      passage ? std::optional<std::string>(passage->bookId) : std::nullopt;
  auto index = static_cast<int>(SendMessageW(combo_, CB_GETCURSEL, 0, 0));
  bool combo_matches = version_id && index >= 0 &&
                       static_cast<std::size_t>(index) < version_ids_.size() &&
                       version_ids_[static_cast<std::size_t>(index)] == *version_id;
  // Before the first refresh both keys are empty and would equal those of a reader showing
  // nothing; refreshed_ rules that out.
  bool key_same = refreshed_ && version_id == key_version_ && book == key_book_;
  if (combo_matches && !items_.empty() && key_same) {
    auto position = reader.current_position();
    if (!position) return;
    // The cheapest case: going from GEN 3 to GEN 4 only moves the mark. If the user had loaded
    // another book into the grid, the reader's book is brought back instead. Going on to another
    // book changes the key and takes the refresh below, because the highlights and notes sections
    // belong to one book.
    if (grid_book_ && *grid_book_ == position->bookId) {
      grid_->set_current_chapter(position->chapter);
    } else {
      show_book_chapters(position->bookId);
    }
  } else if (combo_matches && !items_.empty()) {
    refresh();
  } else {
    // The box shows another version (the reader moved to a Bible of its own accord): the rows
    // are read again and select the shown one.
    reload_versions();
  }
}

// The panels are held weakly here and in the methods below, so a call that arrives after a panel
// or the window has closed does nothing.
void PanelNeighbours::sync_sidebar(reader::ReaderView& reader) {
  if (auto sidebar = sidebar_.lock()) sidebar->sync_with_reader(reader);
}

void PanelNeighbours::sync_note_panel(reader::ReaderView&) {
  if (auto note = note_.lock()) note->sync_with_reader();
}

void PanelNeighbours::open_note(const std::string& note_id) {
  auto note = note_.lock();
  if (!note) return;
  // The note is loaded before the inspector turns to it. With no note panel the method has already
  // returned, and the inspector keeps its mode.
  note->open_note(note_id);
  if (auto window = window_.lock()) window->show_inspector(shell::InspectorMode::Note);
}

// The window's Studies view, which the reader's badge has already brought to the front.
void PanelNeighbours::open_study(const std::string& study_id) {
  if (auto window = window_.lock()) window->panes().studies.open_study(study_id);
}

void PanelNeighbours::save_note() {
  if (auto note = note_.lock()) note->save();
}

void PanelNeighbours::edit_note(const VerseRange& range, const std::optional<VerseNote>& note) {
  if (auto panel = note_.lock()) panel->edit_range(range, note);
}

void PanelNeighbours::refresh_sidebar() {
  if (auto sidebar = sidebar_.lock()) sidebar->refresh();
}

// The Ask panel's half goes through the window's panes: the panel is built above the panels.
void PanelNeighbours::refresh_reading_chip(reader::ReaderView&) {
  auto window = window_.lock();
  if (auto ask = window ? window->panes().ask.behaviour : nullptr) ask->refresh_reading_chip();
}

// False means that there is no window or no Ask panel and that the inspector was left as it was,
// so the caller can tell that nothing was shown.
bool PanelNeighbours::show_ask_panel() {
  auto window = window_.lock();
  if (!window || !window->panes().ask.behaviour) return false;
  window->show_inspector(shell::InspectorMode::Ask);
  return true;
}

void PanelNeighbours::set_ask_selection(const std::string& label, const std::string& text) {
  auto window = window_.lock();
  if (auto ask = window ? window->panes().ask.behaviour : nullptr)
    ask->set_selection_context(label, text);
}

void PanelNeighbours::focus_ask_question() {
  auto window = window_.lock();
  if (auto ask = window ? window->panes().ask.behaviour : nullptr) ask->focus_question();
}

// The callbacks are set here and not in the constructor, because a weak pointer to the sidebar
// exists only once make_shared has returned. They must hold it weakly: the sidebar owns the grid
// and the grid owns the callbacks, so a strong pointer would keep all of them alive for good. The
// box and tree are still empty on return; reload_versions fills them.
shell::SidebarFactory sidebar_factory() {
  return [](shell::MainWindow& window) -> std::shared_ptr<shell::SidebarBehaviour> {
    auto sidebar = std::make_shared<Sidebar>(window.weak_from_this(), window.panes().sidebar,
                                             win::dpi_for_window(window.hwnd()));
    std::weak_ptr<Sidebar> weak = sidebar;
    sidebar->grid()->set_callbacks(
        [weak](std::int64_t chapter) {
          if (auto alive = weak.lock()) alive->on_grid_chapter_selected(chapter);
        },
        [weak](std::int64_t chapter) {
          if (auto alive = weak.lock()) alive->on_grid_context_menu(chapter);
        });
    if (auto reader = reader::reader_view_of(window)) {
      reader->set_neighbours(std::make_shared<PanelNeighbours>(weak));
    }
    return sidebar;
  };
}

}  // namespace corvanel::panels
