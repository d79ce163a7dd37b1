// The annotations window: every highlight and note of the library in one modal dialog, narrowed
// by kind, book, colour and text, in Bible order or newest first; an entry opens in the reader
// (a note also in the note panel) or is deleted, after which every open reader shows the change.
//
// UI thread only. The entries are loaded when the window opens and again after each delete; the
// dialog and its state go when the modal loop returns.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/dialog.h"
#include "scripture/annotations.h"

namespace corvanel::shell {
class MainWindow;
}

namespace corvanel::panels {

struct AnnotationFilter {
  enum class Kind { Any = 0, Highlights = 1, Notes = 2 } kind = Kind::Any;
  std::optional<std::string> book_id;
  std::optional<std::string> color;
  std::string query;  // lower-cased; empty matches everything
  bool newest_first = false;
};

// Whether the entry passes the filter (the order flag aside).
bool filter_annotations(const AnnotationEntry& entry, const AnnotationFilter& filter);
// The entries that pass, sorted stably: Bible order, or newest first by the stored time.
std::vector<AnnotationEntry> filtered_annotations(const std::vector<AnnotationEntry>& entries,
                                                  const AnnotationFilter& filter);
// Passage, Kind, Text (line feeds as blanks, at most 200 characters) and Date.
std::vector<std::string> annotation_row_cells(const AnnotationEntry& entry);
// The book combo's ids after "All books": each book once, in the canon's order.
std::vector<std::string> annotation_book_ids(const std::vector<AnnotationEntry>& entries);

// Where the controls go in a client area of w × h at a DPI.
struct AnnotationsLayout {
  RECT kind, book, color, text, order, list;
};
// The list's bottom is m above `button_top`.
AnnotationsLayout annotations_layout(int width, int button_top, int dpi);

class AnnotationsWindow {
 public:
  static constexpr int KIND_COMBO = 101, BOOK_COMBO = 102, COLOR_COMBO = 103, TEXT_EDIT = 104,
                       ORDER_COMBO = 105, LIST = 106, OPEN_BUTTON = 107, DELETE_BUTTON = 108;

  // The dialog built and filled, not yet shown; none when Windows refused the window.
  static std::shared_ptr<AnnotationsWindow> open(shell::MainWindow& window);

  void refill();
  void open_selected();
  void delete_selected();
  bool on_command(WORD id, WORD code);
  std::optional<LRESULT> on_notify(const NMHDR& header);
  void layout(int width, int height);

  const std::shared_ptr<win::Dialog>& dialog() const { return dialog_; }
  const std::vector<AnnotationEntry>& rows() const { return rows_; }
  HWND control(int id) const { return GetDlgItem(dialog_->hwnd, id); }

 private:
  void reload_entries();
  AnnotationFilter read_filter() const;
  std::optional<std::size_t> selected_row() const;

  std::shared_ptr<win::Dialog> dialog_;
  std::weak_ptr<shell::MainWindow> window_;
  std::vector<AnnotationEntry> entries_;
  std::vector<std::string> book_ids_;
  std::vector<AnnotationEntry> rows_;
};

// Opens the window over the main window and returns when it is closed.
void show_annotations_window(shell::MainWindow& window);

}  // namespace corvanel::panels
