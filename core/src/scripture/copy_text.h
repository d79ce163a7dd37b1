// Copied passages: the text of a chapter or verse range in the user's copy format, the Markdown
// quotation form, and the reference label of a set of selected verses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "canon/verse_key.h"
#include "scripture/reader_settings.h"
#include "scripture/reading_position.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

// The shown chapter's verses (first..last of its native verse numbers, when given) as numbered
// lines with their reference, laid out in the format. Nothing when no verse is left, and always
// for a story.
Result<std::optional<std::string>> copy_text(Store& store, const ReadingPosition& position,
                                             std::optional<std::int64_t> first,
                                             std::optional<std::int64_t> last, CopyFormat format);

// "John 3:16–4:2 (KJV)": from the earliest selected verse to the latest one in the same book, in
// the version's numbering and book name (the canon's name when the version lacks the book). The
// empty text for no keys, without reading the store.
Result<std::string> selection_label(Store& store, std::string_view version_id,
                                    const std::vector<VerseKey>& keys);

// The lines of the text as a Markdown quotation ("> " each; empty lines dropped), then
// "\n> — " and the reference.
std::string format_copy_markdown(std::string_view text, std::string_view reference);

// Lays numbered verse lines and their reference out in a copy format.
std::string layout_copied_text(CopyFormat format, std::string_view text,
                               std::string_view reference);

// What "Copy with Reference" puts on the clipboard for selected text and its label. The text is
// trimmed; plain is “text” — label, referenceFirst the label, a space and the text, markdown a
// quotation. verseNumbers quotes the numbered verses ("16 text 17 text", from the version's
// texts of the selected verses) and falls back on the text when they give nothing.
std::string selection_copy_text(CopyFormat format, std::string_view text, std::string_view label,
                                const std::vector<VerseText>& verses);

// The verse bounds of a typed "Copy Verse Range…" answer: its runs of ASCII digits are the
// numbers (anything else separates them; a run too long for 64 bits is skipped). One number n
// gives n..n, two or more the first two in ascending order; none gives nothing.
std::optional<std::pair<std::int64_t, std::int64_t>> parse_verse_range_answer(
    std::string_view answer);

// The label of a copied chapter or range: "John 3", "John 3:16" or "John 3:16–18". first and last
// are the verse numbers of the rows kept; ranged says whether the caller asked for a range.
std::string copy_label(std::string_view book_name, std::int64_t chapter, bool ranged,
                       std::int64_t first, std::int64_t last);

// The label of a selection from its two ends in the version's numbering: "John 3:16",
// "John 3:16–18" or "John 3:16–4:2".
std::string selection_range_label(std::string_view book_name, const VerseKey& first,
                                  const VerseKey& last);

}  // namespace corvanel
