/*
 * Turns references, verse rows and companion spans into the labels, lines and items that a
 * question carries as context. The longest path is add_passage_context: it reads the version's
 * book names, parses the typed text against them, collects the verse lines chapter by chapter, and
 * touches the caller's pending list only after all of that has succeeded. Nothing here keeps state
 * between calls, and query failures travel up in a Result. The global canon supplies a chapter's
 * length when a reference names no verse.
 */
#include "ai/ask_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "canon/book_name_groups.h"
#include "scripture/canonical_chapters.h"
#include "scripture/reference.h"
#include "util/uuid.h"

namespace corvanel {

AskContextItem new_context_item(AskContextKind kind, std::string label, std::string content) {
  return AskContextItem{new_uuid_v4(), kind, std::move(label), std::move(content), std::nullopt};
}

// Gives "Reading: Romans 8 (ABC)" for chapter 8 of a version abbreviated ABC. With a story, its
// title replaces book and chapter, and the version's title stands in when the story has none.
std::string reading_context_label(const ReadingContext& context) {
  std::string place;
  if (!context.story) {
    place = fmt::format("{} {}", context.book_name, context.chapter);
  } else {
    place = context.story->title.empty() ? context.version_title : context.story->title;
  }
  return fmt::format("Reading: {} ({})", place, context.version_abbrev);
}

Result<StringMap<std::string>> native_book_names(Connection& connection,
                                                 std::string_view version_id) {
  auto statement = connection.query(
      "SELECT bookId, nativeName FROM version_book WHERE versionId = ?", version_id);
  if (!statement) return fail(std::move(statement.error()));
  auto rows = statement->collect([](Statement& row) -> Result<std::pair<std::string, std::string>> {
    auto book = row.column_text(0);
    if (!book) return fail(std::move(book.error()));
    auto name = row.column_text(1);
    if (!name) return fail(std::move(name.error()));
    return std::pair(std::move(*book), std::move(*name));
  });
  if (!rows) return fail(std::move(rows.error()));
  StringMap<std::string> names;
  for (auto& [book, name] : *rows) names[std::move(book)] = std::move(name);
  return names;
}

// Selects by the canonical chapter and verse columns, not the native ones. BETWEEN includes both
// ends, and a first verse above the last matches nothing, which gives an empty list and not an
// error.
Result<std::vector<std::string>> passage_verse_lines(Connection& connection,
                                                     std::string_view version_id,
                                                     std::string_view book_id, std::int64_t chapter,
                                                     std::int64_t first_verse,
                                                     std::int64_t last_verse) {
  auto statement = connection.query(
      "SELECT verse, text FROM verse WHERE versionId = ? AND bookId = ? AND chapter = ? AND "
      "verse BETWEEN ? AND ? ORDER BY verse",
      version_id, book_id, chapter, first_verse, last_verse);
  if (!statement) return fail(std::move(statement.error()));
  auto rows =
      statement->collect([](Statement& row) -> Result<std::pair<std::int64_t, std::string>> {
        auto verse = row.column_int64(0);
        if (!verse) return fail(std::move(verse.error()));
        auto text = row.column_text(1);
        if (!text) return fail(std::move(text.error()));
        return std::pair(*verse, std::move(*text));
      });
  if (!rows) return fail(std::move(rows.error()));
  std::vector<std::string> lines;
  for (const auto& [verse, text] : *rows) {
    // A verse stored with empty text would leave a bare number in the quote. If all verses in the
    // range are empty, the list is empty too and add_passage_context treats the passage as absent.
    if (!text.empty()) lines.push_back(fmt::format("{} {}", verse, text));
  }
  return lines;
}

namespace {

// The last verse of a reference without one: the whole chapter as the canon counts it; 200 for
// a book the canon lacks, so a version's own book is still quoted.
std::int64_t whole_chapter_end(std::string_view book_id, std::int64_t chapter) {
  const Book* book = global_canon().book(book_id);
  if (!book) return 200;
  // With 0 as the last verse the query asks for verses between 1 and 0 and finds none, so a
  // chapter beyond the book's end is quoted as not in the version.
  if (chapter < 1 || chapter > book->chapters) return 0;
  return book->verse_count(chapter);
}

}  // namespace

Result<bool> add_passage_context(Store& store, std::vector<AskContextItem>& pending,
                                 std::string_view reference_text, std::string_view version_id,
                                 std::string_view version_label) {
  auto names = store.read([&](Connection& c) { return native_book_names(c, version_id); });
  if (!names) return fail(std::move(names.error()));
  std::optional<ParsedReference> reference;
  {
    // The names are moved into the groups and must not be read afterwards. The block drops the
    // groups once parsing is done, while the reference, declared outside, lives on for the
    // queries.
    BookNameGroups groups = book_name_groups(std::move(*names), {});
    reference = parse_first_reference(groups, reference_text);
  }
  if (!reference) return false;

  std::int64_t first = reference->verse.value_or(1);
  // With verse 28 and end verse 30 the range is 28 to 30; with verse 28 alone it is 28 to 28; with
  // neither it runs from 1 to the chapter's end.
  std::int64_t last = reference->end_verse ? *reference->end_verse
                      : reference->verse
                          ? *reference->verse
                          : whole_chapter_end(reference->book_id, reference->chapter);
  // Across chapters: the rest of the first, the chapters between, the last up to its end verse.
  const std::int64_t end_chapter = reference->end_chapter.value_or(reference->chapter);
  auto lines = store.read([&](Connection& c) -> Result<std::vector<std::string>> {
    std::vector<std::string> all;
    // For Romans 7:1-8:39, chapter 7 is read from verse 1 without an upper limit and chapter 8
    // from 1 to 39. Within a single chapter both tests hold, so the range is simply first to last.
    // One failing chapter ends the whole read, so no partial quote is built.
    for (std::int64_t chapter = reference->chapter; chapter <= end_chapter; ++chapter) {
      std::int64_t from = chapter == reference->chapter ? first : 1;
      std::int64_t to = chapter == end_chapter ? last : INT64_MAX;
      auto some = passage_verse_lines(c, version_id, reference->book_id, chapter, from, to);
      if (!some) return fail(std::move(some.error()));
      all.insert(all.end(), std::make_move_iterator(some->begin()),
                 std::make_move_iterator(some->end()));
    }
    return all;
  });
  if (!lines) return fail(std::move(lines.error()));

  std::string label = reference->label();
  // Only the first verse goes into the canonical line: verses 28 to 30 of Romans 8 give
  // "ROM.8.28", the whole chapter gives "ROM.8".
  std::string verse_part = reference->verse ? fmt::format(".{}", first) : std::string();
  // A passage the version lacks still becomes an item, holding this notice in place of the text,
  // and the result is still true.
  std::string text = lines->empty() ? std::string(PASSAGE_NOT_IN_VERSION)
                                    : fmt::format("{}", fmt::join(*lines, "\n"));
  std::string content =
      fmt::format("# Passage: {} ({})\n\nCanonical: {}.{}{}\n\n{}", label, version_label,
                  reference->book_id, reference->chapter, verse_part, text);
  // The content has already been built from the label, so both can be moved here.
  pending.push_back(
      new_context_item(AskContextKind::Passage, std::move(label), std::move(content)));
  return true;
}

std::vector<std::pair<std::string, std::int64_t>> expand_chapter_ranges(
    const std::vector<CompanionRef>& refs) {
  std::vector<std::pair<std::string, std::int64_t>> pairs;
  for (ChapterRef& chapter : expand_companion_spans(refs)) {
    pairs.emplace_back(std::move(chapter.bookId), chapter.chapter);
  }
  return pairs;
}

std::vector<std::pair<std::string, std::string>> chapter_range_labels(
    const std::vector<CompanionRef>& refs, const Canon& canon) {
  std::vector<std::pair<std::string, std::string>> labels;
  for (const CompanionRef& ref : refs) {
    std::string name = canon.book_name(ref.bookId);
    std::string label = ref.chapterStart == ref.chapterEnd
                            ? fmt::format("{} {}", name, ref.chapterStart)
                            : fmt::format("{} {}\u2013{}", name, ref.chapterStart, ref.chapterEnd);
    // The key holds the start chapter only, so it does not tell a one-chapter span from a longer
    // one.
    labels.emplace_back(std::move(label), fmt::format("{}.{}", ref.bookId, ref.chapterStart));
  }
  return labels;
}

// The keys may come in any order: one pass finds the smallest sort key, a second the largest
// within that key's book. John 3:18, Romans 8:1 and John 3:16 give John 3:16 to 3:18, and the
// verse from Romans is left out.
std::optional<VerseRange> earliest_passage(const std::vector<VerseKey>& keys) {
  if (keys.empty()) return std::nullopt;
  const VerseKey* start = &keys.front();
  for (const VerseKey& key : keys) {
    if (canon_sort_key(key) < canon_sort_key(*start)) start = &key;
  }
  // Starting from the first verse makes a single key a range of one verse.
  const VerseKey* end = start;
  for (const VerseKey& key : keys) {
    if (key.bookId == start->bookId && !(canon_sort_key(key) < canon_sort_key(*end))) end = &key;
  }
  return VerseRange{start->bookId, start->chapter, start->verse, end->chapter, end->verse};
}

}  // namespace corvanel
