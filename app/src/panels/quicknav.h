// The "Go to" box: each change of the typed text lists the matching passages in the installed
// versions under the edit; Enter or a click on a row opens one in the reader.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "scripture/reference.h"
#include "shell/main_panes.h"

namespace corvanel::panels {

class QuickNav : public shell::QuickNavPane, public std::enable_shared_from_this<QuickNav> {
 public:
  void on_command(int id, int code) override;
  void open_suggestion(std::size_t index) override;
  void show_dropdown() override;

  void rebuild_suggestions();
  // Up and Down in the edit: the list's selection by one row, clamped, no wrap-around.
  void move_selection(int step);
  const std::vector<ResolvedReference>& suggestions() const { return suggestions_; }

 private:
  // Installed on the edit once the window has its handle.
  void attach();
  std::vector<ResolvedReference> suggestions_;
  bool attached_ = false;
};

// For set_quick_nav_factory.
shell::QuickNavFactory quick_nav_factory();

}  // namespace corvanel::panels
