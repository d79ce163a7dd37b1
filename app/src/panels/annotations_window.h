// The annotations window: every highlight and note of the library in one modal dialog, narrowed
// by kind, book, colour and text, in Bible order or newest first; an entry opens in the reader
// (a note also in the note panel) or is deleted, after which every open reader shows the change.
//
// UI thread only. The entries are loaded once, when the window opens; a delete takes its entry out
// of the list. The list view is virtual: it asks for the cells it shows, so a refill costs one
// filter pass and an item count. The dialog and its state go when the modal loop returns.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/dialog.h"
#include "scripture/annotation_list.h"

namespace corvanel::shell {
class MainWindow;
}

namespace corvanel::panels {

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
  HWND control(int id) const { return GetDlgItem(dialog_->hwnd, id); }

 private:
  void reload_entries();
  AnnotationFilter read_filter() const;
  std::optional<std::size_t> selected_row() const;
  void give_cell(NMLVDISPINFOW& info) const;

  std::shared_ptr<win::Dialog> dialog_;
  std::weak_ptr<shell::MainWindow> window_;
  AnnotationList list_;
  std::vector<std::string> book_ids_;
  std::vector<std::size_t> rows_;  // positions in list_.entries(), in the list view's order
};

// Opens the window over the main window and returns when it is closed.
void show_annotations_window(shell::MainWindow& window);

}  // namespace corvanel::panels
