// The context items that the Ask panel's "+ Context" menu makes without a window: the user's
// notes and highlights of the chapters on screen, and a file from disk, quoted when it is modest
// UTF-8 text and otherwise named by its path (the ask controller copies it for the assistant).
// UI thread; each read holds the store's reader for that read only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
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
// At most max_bytes from the start of the file; its I/O error when that fails.
Result<std::string> read_file_head(const std::filesystem::path& path, std::size_t max_bytes);
// How read_file_context_item reads a file's bytes; tests count what passes through it.
using FileHeadReader =
    std::function<Result<std::string>(const std::filesystem::path& path, std::size_t max_bytes)>;
// The size is looked at first: a file of FILE_QUOTE_LIMIT bytes or more goes by path unread, so a
// huge one neither stalls the UI thread nor exhausts memory; a smaller one is read through read.
// The I/O error when the file cannot be opened or read.
Result<AskContextItem> read_file_context_item(const std::filesystem::path& path,
                                              const FileHeadReader& read = read_file_head);

}  // namespace corvanel
