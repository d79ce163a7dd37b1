// The chapter grid under the sidebar's tree: one book's chapter numbers as rounded cells, the one
// being read in the accent colour, driven by mouse and keyboard. It knows nothing of books or
// versions; whoever loads it reacts to its two callbacks.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel::panels {

inline constexpr char CHAPTER_GRID_CLASS[] = "CorvanelChapterGrid";

using ChapterGridCallback = std::function<void(std::uint64_t chapter)>;

// Cells are 1-based; 0 means none. Shared between the pane that made the control and the
// sidebar; the control's GWLP_USERDATA points at it while both live.
struct ChapterGrid {
  std::vector<std::uint64_t> chapters;
  std::int64_t count = 0;
  std::int64_t current = 0;
  std::int64_t focused = 1;
  std::int64_t hover = 0;
  HWND window = nullptr;
  HFONT font = nullptr;
  std::optional<ChapterGridCallback> on_select;
  std::optional<ChapterGridCallback> on_context_menu;

  void load_book(std::vector<std::uint64_t> chapter_list, std::uint64_t current_chapter);
  void set_current_chapter(std::uint64_t chapter);
  // Moves the focus and reports the cell's chapter; the accent follows only when the reader
  // moves there and calls set_current_chapter.
  void select(std::int64_t cell);
  std::int64_t hit_test(int x, int y) const;
  int columns(int client_width) const;
  SIZE cell_size() const;
  int dpi() const;
  // The number cell i shows and reports; the index itself when the list is shorter.
  std::uint64_t chapter_of(std::int64_t cell) const;
  void set_font(HFONT new_font);
  void invalidate() const;
};

// Once per UI thread.
void register_chapter_grid_class();
// A child control with the window text "Chapters" and its record stored in the window.
std::shared_ptr<ChapterGrid> create_chapter_grid(HWND parent, int id, HFONT font);
// Makes an existing control of the class (the main window's pane builder may have made it
// before the grid's procedure was known) a chapter grid with a new record.
std::shared_ptr<ChapterGrid> attach_chapter_grid(HWND control, HFONT font);

LRESULT CALLBACK chapter_grid_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace corvanel::panels
