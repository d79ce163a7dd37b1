/*
 * Turns stored annotations and files on disk into context items. Both file routes end in
 * file_item, and the byte count and UTF-8 validity decide whether the content is the quoted text
 * or the bare absolute path. The notes route makes two store reads and hands both results to the
 * formatter, so an item comes into being only after both succeed. Errors travel up in the Result.
 */
#include "ai/picked_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "ai/ask_context.h"
#include "canon/canon.h"
#include "scripture/annotations.h"
#include "util/file.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

std::string range_label(const VerseRange& range) {
  return format_range_label(range.bookId, range.chapter, range.verseStart, range.chapterEnd,
                            range.verseEnd);
}

// fileName is set on quoted and by-path items alike, so its presence does not tell the two apart;
// the content does.
AskContextItem file_item(std::string_view name, std::string content) {
  AskContextItem item =
      new_context_item(AskContextKind::File, fmt::format("File: {}", name), std::move(content));
  item.fileName = std::string(name);
  return item;
}

AskContextItem by_path_item(std::string_view name, std::string_view absolute_path) {
  return file_item(name, std::string(absolute_path));
}

}  // namespace

std::string notes_context_content(std::string_view title, const RangeValues& notes,
                                  const RangeValues& highlights) {
  std::string out = fmt::format("# My notes and highlights \u2014 {}\n\n", title);
  for (const auto& [range, markdown] : notes)
    out += fmt::format("## Note on {}\n\n{}\n\n", range_label(range), markdown);
  if (!highlights.empty()) {
    out += "## Highlighted verses\n\n";
    std::vector<std::string> lines;
    for (const auto& [range, color] : highlights)
      lines.push_back(fmt::format("- {} ({})", range_label(range), color));
    out += fmt::format("{}\n", fmt::join(lines, "\n"));
  }
  // Without this line an item with nothing to show would be a bare heading.
  if (notes.empty() && highlights.empty()) out += fmt::format("{}\n", NO_NOTES_TEXT);
  return out;
}

Result<AskContextItem> notes_context_item(Store& store, std::span<const ChapterRef> passages,
                                          std::string_view title) {
  // Several passages in one book give its id once: chapters 1 and 2 of the same book make one
  // entry.
  std::vector<std::string> books;
  for (const ChapterRef& passage : passages) {
    if (std::find(books.begin(), books.end(), passage.bookId) == books.end())
      books.push_back(passage.bookId);
  }
  auto notes = range_values_in_books(store, RangeValueSource::NoteMarkdown, books, passages);
  if (!notes) return fail(std::move(notes.error()));
  auto highlights = range_values_in_books(store, RangeValueSource::HighlightColor, books, passages);
  // A failure here also drops the notes already read, so the caller never gets a half-filled item.
  if (!highlights) return fail(std::move(highlights.error()));
  return new_context_item(AskContextKind::Notes, fmt::format("My notes: {}", title),
                          notes_context_content(title, *notes, *highlights));
}

std::string context_file_name(const std::filesystem::path& path) {
  std::string name = path_to_utf8(path.filename());
  return name.empty() ? std::string("file") : name;
}

AskContextItem file_context_item(std::string_view name, std::string_view bytes,
                                 std::string_view absolute_path) {
  // The limit itself is excluded: 399,999 valid bytes are quoted, 400,000 go by path. The length
  // is tested first, which spares long input the UTF-8 scan.
  if (bytes.size() >= FILE_QUOTE_LIMIT || !utf8::is_valid(bytes))
    return by_path_item(name, absolute_path);
  return file_item(name, fmt::format("# File: {}\n\n{}", name, bytes));
}

Result<std::string> read_file_head(const std::filesystem::path& path, std::size_t max_bytes) {
  auto file = File::open_read(path);
  if (!file) return fail(std::move(file.error()));
  // The buffer takes the full max_bytes whatever the file's length, then is cut to the count read:
  // a 12-byte file leaves 12 bytes and no zero padding.
  std::string bytes(max_bytes, '\0');
  auto got = file->read_at(0, bytes);
  if (!got) return fail(std::move(got.error()));
  bytes.resize(*got);
  return bytes;
}

Result<AskContextItem> read_file_context_item(const std::filesystem::path& path,
                                              const FileHeadReader& read) {
  // The inner block ends the handle's life before read opens the same path again.
  std::uint64_t size = 0;
  {
    auto file = File::open_read(path);
    if (!file) return fail(std::move(file.error()));
    auto measured = file->size();
    if (!measured) return fail(std::move(measured.error()));
    size = *measured;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // The error_code overload reports failure instead of throwing; the path as given, possibly
  // relative, then stands in.
  std::string absolute_text = path_to_utf8(error ? path : absolute);
  std::string name = context_file_name(path);
  if (size >= FILE_QUOTE_LIMIT) return by_path_item(name, absolute_text);
  // At most the limit: a file that grew since it was measured reaches it and goes by path.
  auto bytes = read(path, FILE_QUOTE_LIMIT);
  if (!bytes) return fail(std::move(bytes.error()));
  return file_context_item(name, *bytes, absolute_text);
}

}  // namespace corvanel
