// "+ Context" in the Ask panel: a menu of four ways to attach context to the next question (a
// typed passage, the user's notes and highlights of the chapter on screen, a saved Study, files
// from disk). Each choice appends items to the panel's pending chips and redraws them.
//
// UI thread only. Every prompt, box and dialog here is modal and keeps the message loop running,
// so the panel's AskState is taken only for the moment of appending, never across one of them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "kit/dialog.h"
#include "scripture/studies.h"

namespace corvanel::ask {

class AskPanel;

inline constexpr int STUDY_LIST_ID = 100;

enum class ContextChoice { Passage = 1, Notes = 2, Study = 3, File = 4 };

// Shows the menu at the mouse and runs the chosen flow; nothing when the window is gone.
void show_context_picker(AskPanel& panel);

// "Add a Study as Context": the studies' titles with the first selected; the confirmed line.
std::optional<std::size_t> choose_study(HWND owner, const std::vector<Study>& studies);
// The dialog's handlers. The selection is -1 until the user confirms.
void study_picker_layout(win::Dialog& dialog, int width, int height);
bool study_picker_command(win::Dialog& dialog, WORD id, WORD code, int& selection);

// Fills the Ask panel's "+ Context" and Copy as Rich Text seams, keeping the others.
void install_composer_seams();

}  // namespace corvanel::ask
