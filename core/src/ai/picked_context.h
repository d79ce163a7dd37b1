// The context items that the Ask panel's "+ Context" menu makes without a window: the user's
// notes and highlights of the chapters on screen, and a file from disk, quoted when it is modest
// UTF-8 text and otherwise named by its path (the ask controller copies it for the assistant).
// UI thread; each read holds the store's reader for that read only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ask_context_item.h"
#include "canon/chapter_ref.h"
#include "canon/verse_range.h"
#include "scripture/store.h"
#include "util/error.h"

namespace corvanel {

// Files of this many bytes or more go by path: quoting them would swamp the question.
inline constexpr std::size_t FILE_QUOTE_LIMIT = 400000;
inline constexpr std::string_view NO_NOTES_TEXT = "(No notes or highlights in this chapter.)";

// (range, note Markdown or highlight colour name), as the annotation reads give them.
using RangeValues = std::vector<std::pair<VerseRange, std::string>>;

// The "My notes" item's Markdown: a heading, each note, then the highlighted verses.
std::string notes_context_content(std::string_view title, const RangeValues& notes,
                                  const RangeValues& highlights);
// Reads the notes, then the highlights, whose ranges cover one of the passages; the item is
// labelled "My notes: {title}". The first failing read's error, and no item, otherwise.
Result<AskContextItem> notes_context_item(Store& store, std::span<const ChapterRef> passages,
                                          std::string_view title);

// The path's last component as text, or "file" when it has none.
std::string context_file_name(const std::filesystem::path& path);
// A File item from the file's bytes: quoted under its heading when shorter than the limit and
// valid UTF-8, else holding only the absolute path.
AskContextItem file_context_item(std::string_view name, std::string_view bytes,
                                 std::string_view absolute_path);
// Reads the whole file; its I/O error when that fails.
Result<AskContextItem> read_file_context_item(const std::filesystem::path& path);

}  // namespace corvanel
