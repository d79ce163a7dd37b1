// The Studies the Studies view holds: loading them with their passages, deleting a Study with
// the images no Study links any more, and a Study as Markdown and as Ask context.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_context_item.h"
#include "scripture/store.h"
#include "scripture/studies.h"
#include "util/data_folder.h"
#include "util/error.h"
#include "ai/stored_rows.h"
#include "util/sqlite.h"

namespace corvanel {

struct StudyCollection {
  DataFolder dataFolder;
  std::vector<Study> studies;  // newest update first
  std::vector<StudyRef> refs;  // of all studies, in stored order
  std::optional<std::string> selected;
  SharedStore store;
  // study_search_text of each Study in turn, made at each load.
  std::vector<std::string> search_texts;

  // On failure the lists keep what they held (studies are replaced before refs are read).
  Status reload();
  // Deletes the study and every asset no study links, rows first, then their files; the id
  // need not exist. Reloads at the end.
  Status delete_study(std::string_view id);
};

std::vector<StudyRef> refs_of_study(const std::vector<StudyRef>& refs, std::string_view study_id);
std::string study_markdown(const Study& study);
AskContextItem study_context_item(const Study& study);

}  // namespace corvanel
