// The study editor's Save: reads the fields, stores the Study with its passages and images in
// one transaction, closes the editor and shows the Study in the window's Studies view. A
// failure leaves the editor open with its fields as they were.
//
// UI thread only.
#pragma once

#include <windows.h>

#include "kit/dialog.h"
#include "studies/study_editor.h"

namespace corvanel::studies {

// The editor's edit fields, by their ids 101 to 106.
struct StudyEditorFields {
  HWND title = nullptr, question = nullptr, answer = nullptr, passages = nullptr, tags = nullptr,
       notes = nullptr;
};

void save_study_from_editor(shell::MainWindow& window, win::Dialog& dialog, StudyDraft& draft,
                            const StudyEditorFields& fields);

}  // namespace corvanel::studies
