// WM_NOTIFY of a main window: the view and inspector switches, the sidebar's tree, the studies list
// and the search results. What is not handled here goes to the default procedure.
#include <windows.h>
// (needs windows.h first)
#include <commctrl.h>

#include "shell/main_window.h"

namespace corvanel::shell {

std::pair<bool, LRESULT> MainWindow::on_notify(int id, UINT code, const NMHDR& header) {
  if (code == TCN_SELCHANGE && (id == ids::VIEW || id == ids::INSPECTOR)) {
    auto selected = SendMessageW(header.hwndFrom, TCM_GETCURSEL, 0, 0);
    if (id == ids::INSPECTOR) {
      show_inspector(selected == 1 ? InspectorMode::Note : InspectorMode::Ask);
    } else {
      layout_.answers_focus = false;
      select_view(selected == 1   ? ViewTab::Studies
                  : selected == 2 ? ViewTab::Search
                                  : ViewTab::Read);
    }
    return {true, 0};
  }
  if (id == 1002 && panes_.sidebar.behaviour) {
    // Held: opening an item may close the window.
    auto sidebar = panes_.sidebar.behaviour;
    return sidebar->on_tree_notify(header);
  }
  if (id == ids::STUDY_LIST && code == LVN_ITEMCHANGED && panes_.studies.behaviour) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if ((change.uNewState & LVIS_SELECTED) != 0) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = change.iItem;
      SendMessageW(header.hwndFrom, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      auto studies = panes_.studies.behaviour;
      studies->on_row_selected(item.lParam);
    }
    return {true, 0};
  }
  if (id == ids::SEARCH_RESULTS && panes_.search.behaviour) {
    auto search = panes_.search.behaviour;
    if (auto result = search->on_list_notify(header)) return {true, *result};
  }
  return {false, 0};
}

}  // namespace corvanel::shell
