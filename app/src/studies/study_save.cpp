#include "studies/study_save.h"

namespace corvanel::studies {

void save_study_from_editor(shell::MainWindow&, win::Dialog&, StudyDraft&,
                            const StudyEditorFields&) {}

}  // namespace corvanel::studies
