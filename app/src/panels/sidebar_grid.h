// What the sidebar needs of the chapter grid below its tree: load a book's chapters, mark the
// current one, and the measures its layout divides the space by. The grid itself answers the
// user; it reports a chosen chapter through the callbacks the sidebar installs.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvanel::panels {

class SidebarGrid {
 public:
  virtual ~SidebarGrid() = default;

  virtual void load_book(std::vector<std::int64_t> chapters, std::int64_t current_chapter) = 0;
  virtual void set_current_chapter(std::int64_t chapter) = 0;
  virtual std::size_t chapter_count() const = 0;
  virtual int columns(int width) const = 0;
  virtual int cell_height() const = 0;
  virtual void set_font(HFONT font) = 0;
  virtual void set_callbacks(std::function<void(std::int64_t)> on_select,
                             std::function<void(std::int64_t)> on_context_menu) = 0;
  // Enter while the grid has the focus: the focused cell, as a click on it.
  virtual void select_focused() {}
};

// Makes the grid for control 1003 of a window at a DPI. Without one the sidebar keeps a record of
// the chapters only (PlainSidebarGrid).
using SidebarGridFactory = std::function<std::shared_ptr<SidebarGrid>(HWND grid_window, int dpi)>;
SidebarGridFactory set_sidebar_grid_factory(SidebarGridFactory factory);
std::shared_ptr<SidebarGrid> make_sidebar_grid(HWND grid_window, int dpi);

// Holds the chapters and lays them out in 36 by 26 pixel cells (at 96 DPI) with 3 between them.
class PlainSidebarGrid : public SidebarGrid {
 public:
  PlainSidebarGrid(HWND window, int dpi) : window_(window), dpi_(dpi > 0 ? dpi : 96) {}
  void load_book(std::vector<std::int64_t> chapters, std::int64_t current_chapter) override {
    chapters_ = std::move(chapters);
    current_ = current_chapter;
    if (window_) InvalidateRect(window_, nullptr, FALSE);
  }
  void set_current_chapter(std::int64_t chapter) override { current_ = chapter; }
  std::size_t chapter_count() const override { return chapters_.size(); }
  int columns(int width) const override {
    int pitch = 39 * dpi_ / 96;
    return width / pitch > 1 ? width / pitch : 1;
  }
  int cell_height() const override { return 26 * dpi_ / 96; }
  void set_font(HFONT) override {}
  void set_callbacks(std::function<void(std::int64_t)> on_select,
                     std::function<void(std::int64_t)> on_context_menu) override {
    on_select_ = std::move(on_select);
    on_context_menu_ = std::move(on_context_menu);
  }

  const std::vector<std::int64_t>& chapters() const { return chapters_; }
  std::int64_t current_chapter() const { return current_; }
  // What a click on a chapter does.
  void choose(std::int64_t chapter) const {
    if (on_select_) on_select_(chapter);
  }

 private:
  HWND window_;
  int dpi_;
  std::vector<std::int64_t> chapters_;
  std::int64_t current_ = 0;
  std::function<void(std::int64_t)> on_select_, on_context_menu_;
};

}  // namespace corvanel::panels
