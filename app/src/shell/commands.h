// Commands whose pane or dialog is not part of the program yet (settings, the Ask panel, studies,
// the self-test dialog, the update check and banner) go through handlers those parts register
// here. Until a command has one, its menu item is greyed and the command does nothing.
//
// UI thread only.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

namespace corvanel::shell {

class MainWindow;

// The window the command came from and its id.
using CommandHandler = std::function<void(MainWindow& window, int id)>;

// Handles the ids first to last (inclusive) from now on; an empty handler removes it. Returns
// the handler that was there for `first`, so tests can put it back.
CommandHandler set_command_handler(int first, int last, CommandHandler handler);
// True when a handler took the command.
bool run_command_handler(MainWindow& window, int id);

// Menu ids that stay greyed until a handler registers for them.
bool is_deferred_command(int id);

// Edit > Select All outside an edit, and the reader's own menu: selects the contents of the
// reader page's chapter element; the page then reports the selection.
inline constexpr std::string_view SELECT_ALL_SCRIPT =
    "(function(){var c=document.getElementById('content'); if(!c) return; var "
    "r=document.createRange(); r.selectNodeContents(c); var s=window.getSelection(); "
    "s.removeAllRanges(); s.addRange(r);})()";
std::vector<int> unavailable_commands();

}  // namespace corvanel::shell
