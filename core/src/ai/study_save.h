// Storing a Study the editor wrote: its images copied out of the Ask conversation's folder, the
// Study row inserted or updated, its passages replaced and its image links added, in one
// transaction. The editor's own steps (reading its fields, messages, closing) stay with it.
#pragma once

#include <optional>
#include <string>

#include "scripture/store.h"
#include "util/data_folder.h"
#include "util/error.h"

namespace corvanel {

// A stored Study as a save may replace it: present with this updatedAt, or absent (deleted).
struct StoredStudyState {
  bool present = true;
  std::string updatedAt;
  bool operator==(const StoredStudyState&) const = default;
};

// The editor's fields as the save reads them. Names follow the Study's own.
struct StudySaveFields {
  std::optional<std::string> studyId;  // the stored Study being edited; none for a new one
  std::string title;                   // trimmed, not empty
  std::string question, answer, notes;
  std::string passages, tags;  // as typed
  std::string createdAt;
  std::optional<std::string> sourceSessionId;
  // For a stored Study: the state it had when the editor opened it, or the one the user has
  // since agreed to replace. None: no check.
  std::optional<StoredStudyState> base;
};

// What a save did: stored the Study under id, or wrote nothing because the stored Study is no
// longer as base says (saved or deleted meanwhile, by another window); conflict says how it is.
struct StudySaveOutcome {
  std::string id;
  std::optional<StoredStudyState> conflict;
};

// The saved Study's id, or the conflict with its base. A new Study gets a new id each time. An
// edited Study keeps its stored source conversation. A failure removes the image files it copied
// that have no asset row; rows inserted before it stay with their files (the next deletion of a
// Study sweeps those rows).
Result<StudySaveOutcome> store_study(Store& store, const DataFolder& folder,
                                     const StudySaveFields& fields, const std::string& now);

}  // namespace corvanel
