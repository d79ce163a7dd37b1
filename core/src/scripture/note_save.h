// Writing a note's text from the note editor: one transaction that inserts a new note or updates
// the stored one, and stores again under its old id a note whose row vanished while it was open.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "canon/verse_range.h"
#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

// The note's id afterwards: `id` when given, else a new random one. `timestamp` is the database
// text of the moment; a new row takes it as both createdAt and updatedAt.
Result<std::string> save_note_text(Store& store, const std::optional<std::string>& id,
                                   const VerseRange& passage, std::string_view markdown,
                                   std::string_view timestamp);

}  // namespace corvanel
