// What a sent question carries besides its text, apart from the window: the reading context of
// the chapter or story on screen, the Reading item's Markdown, and the passages named by
// @-mentions in the question. The Ask panel gathers the position and the selection and calls
// these on the UI thread; each query holds the store's reader for that query only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ask_context.h"
#include "scripture/store.h"

namespace corvanel {

// After an "@": an optional book number, a book word (and "of" and a word), a chapter, and
// optionally a verse and a range end, which may name its own chapter ("Romans 7:1-8:39"). A
// number before the chapter belongs to the book's name ("Psalm 151 1:3"). Group 1 is the
// mention without its "@".
inline constexpr std::string_view MENTION_PATTERN =
    "(?i)@((?:[1-4]|i{1,3}|iv)?\\s?[A-Za-z][A-Za-z.]*(?:\\s(?:of\\s)?[A-Za-z]+)?\\.?\\s?\\d{1,3}"
    "(?:\\s\\d{1,3}(?=:\\d))?(?::\\d{1,3}(?:[-\u2013]\\d{1,3}(?::\\d{1,3})?)?)?)";

// What the reader shows (a Bible chapter or a companion story) as context for a question; none
// when the version is gone or any query fails. Without with_text only what the chip's label
// needs is read (version, book or story title): the chip follows every chapter change.
std::optional<ReadingContext> gather_reading_context(
    Store& store, std::string_view version_id, std::string_view book_id, std::int64_t chapter,
    std::optional<std::pair<std::string, std::string>> selection, bool with_text = true);

// The Reading item's content: the Bible layout, or the companion layout when a story is present.
std::string reading_item_content(const ReadingContext& context);

// Group 1 of every non-overlapping mention, in order of appearance.
std::vector<std::string> question_mentions(std::string_view question);

}  // namespace corvanel
