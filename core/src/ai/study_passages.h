// A Study's passages and tags as the editor's fields hold them: the passages field read back
// into StudyRef rows (verse keys such as "JHN.3.16-18" first, else the reference parser), the
// tags field into lower-cased tags, and a stored tags text read as a list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/book_name_groups.h"
#include "scripture/studies.h"

namespace corvanel {

// "JHN.3", "JHN.3.16", "JHN.3.16-18" or "JHN.3.16-JHN.3.18" with a canon book id in its exact
// case; nothing for any other text. The stored range is never inverted and stays inside the
// chapter: an end before the start, or in another book, is dropped (one verse); an end in a
// later chapter of the same book is clamped to the chapter's last verse; without a start verse
// there is no end.
std::optional<StudyRef> parse_verse_key_ref(std::string_view piece, std::string_view study_id);

// The passages field split at ",", ";" and line feeds; each piece as a verse key, else through
// the reference parser when it names a chapter. Pieces neither reads are left out. A typed range
// across chapters ("Romans 7:1-8:39") becomes one passage per chapter, covering the same verses.
std::vector<StudyRef> parse_linked_passages(std::string_view text, std::string_view study_id,
                                            const BookNameGroups& names);

// The tags field split at ",", trimmed and lower-cased; empty pieces go, order and repeats stay.
std::vector<std::string> parse_tags(std::string_view text);
// A compact JSON array of texts, "[]" for none.
std::string tags_json(const std::vector<std::string>& tags);

}  // namespace corvanel
