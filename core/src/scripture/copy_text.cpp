/*
 * Lays out Bible text for copying along two paths. copy_text loads the shown chapter from the
 * store, keeps the verses asked for, and hands numbered lines and a reference to
 * layout_copied_text. selection_copy_text works on text the caller already has, together with a
 * label; selection_label builds a label from verse keys by finding the two ends in canon order and
 * then mapping them to the version's numbering. The layout, label and parsing helpers do not touch
 * the store.
 */
#include "scripture/copy_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "canon/canon.h"
#include "canon/versification.h"
#include "scripture/canonical_chapters.h"
#include "scripture/scripture.h"
#include "util/unicode.h"

namespace corvanel {

std::string format_copy_markdown(std::string_view text, std::string_view reference) {
  std::string quoted;
  std::size_t start = 0;
  // Each pass takes one line; the last has no newline, so end becomes the text's size and start
  // moves past it, which ends the loop. "a\n\nb" with reference "R" gives "> a\n> b\n> — R".
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      if (!quoted.empty()) quoted += '\n';
      quoted += "> ";
      quoted += line;
    }
    start = end + 1;
  }
  return fmt::format("{}\n> \u2014 {}", quoted, reference);
}

std::string layout_copied_text(CopyFormat format, std::string_view text,
                               std::string_view reference) {
  switch (format) {
    case CopyFormat::ReferenceFirst:
      return fmt::format("{}\n{}", reference, text);
    case CopyFormat::Markdown:
      return format_copy_markdown(text, reference);
    // The lines copy_text passes in already carry their verse numbers, so both formats share one
    // layout here.
    case CopyFormat::Plain:
    case CopyFormat::VerseNumbers:
      break;
  }
  return fmt::format("{}\n\u2014 {}", text, reference);
}

std::string selection_copy_text(CopyFormat format, std::string_view text, std::string_view label,
                                const std::vector<VerseText>& verses) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  switch (format) {
    case CopyFormat::ReferenceFirst:
      return fmt::format("{} {}", label, trimmed);
    case CopyFormat::Markdown:
      return format_copy_markdown(trimmed, label);
    case CopyFormat::VerseNumbers: {
      std::string numbered;
      for (const VerseText& verse : verses) {
        if (!numbered.empty()) numbered += ' ';
        numbered += fmt::format("{} {}", verse.nativeVerse, verse.text);
      }
      // Reached only when verses is empty: a verse with empty text still adds its number.
      if (numbered.empty()) numbered = trimmed;
      return fmt::format("\u201c{}\u201d \u2014 {}", numbered, label);
    }
    case CopyFormat::Plain:
      break;
  }
  return fmt::format("\u201c{}\u201d \u2014 {}", trimmed, label);
}

std::optional<std::pair<std::int64_t, std::int64_t>> parse_verse_range_answer(
    std::string_view answer) {
  std::vector<std::int64_t> numbers;
  // The header has no increment: a separator advances i by one, a run of digits by its whole
  // length. Scanning stops once two numbers are found, so "1-2-3" gives 1 and 2.
  for (std::size_t i = 0; i < answer.size() && numbers.size() < 2;) {
    if (answer[i] < '0' || answer[i] > '9') {
      ++i;
      continue;
    }
    std::int64_t value = 0;
    bool fits = true;
    for (; i < answer.size() && answer[i] >= '0' && answer[i] <= '9'; ++i) {
      const int digit = answer[i] - '0';
      // Tests before multiplying, since signed overflow is undefined. After a misfit the loop
      // still consumes the rest of the run, so its tail is not taken for a number of its own.
      if (value > (INT64_MAX - digit) / 10) fits = false;
      if (fits) value = value * 10 + digit;
    }
    if (fits) numbers.push_back(value);
  }
  if (numbers.empty()) return std::nullopt;
  if (numbers.size() == 1) return std::pair{numbers[0], numbers[0]};
  // An answer typed backwards still works: "18-16" gives 16 and 18.
  return std::pair{std::min(numbers[0], numbers[1]), std::max(numbers[0], numbers[1])};
}

std::string copy_label(std::string_view book_name, std::int64_t chapter, bool ranged,
                       std::int64_t first, std::int64_t last) {
  // For a whole chapter, first and last are ignored.
  if (!ranged) return fmt::format("{} {}", book_name, chapter);
  if (first == last) return fmt::format("{} {}:{}", book_name, chapter, first);
  return fmt::format("{} {}:{}\u2013{}", book_name, chapter, first, last);
}

// The ends' book ids are not compared, so both must belong to the book named. The second chapter
// is written only when it differs from the first.
std::string selection_range_label(std::string_view book_name, const VerseKey& first,
                                  const VerseKey& last) {
  if (first.chapter != last.chapter) {
    return fmt::format("{} {}:{}\u2013{}:{}", book_name, first.chapter, first.verse, last.chapter,
                       last.verse);
  }
  if (first.verse == last.verse) {
    return fmt::format("{} {}:{}", book_name, first.chapter, first.verse);
  }
  return fmt::format("{} {}:{}\u2013{}", book_name, first.chapter, first.verse, last.verse);
}

namespace {

Result<std::vector<VerseText>> shown_verses(Store& store, const ReadingPosition& position) {
  // A story yields no verses, and this is settled before the store is asked for anything.
  if (position.is_story()) return std::vector<VerseText>{};
  auto chapters = canonical_chapters_for_location(store, position);
  if (!chapters) return fail(std::move(chapters.error()));
  if (chapters->empty()) return std::vector<VerseText>{};
  return store.read([&](Connection& reader) {
    return query_native_chapter_rows(reader, *chapters, position.versionId, position.chapter);
  });
}

// The version's own name of the book, or fallback when the version does not list it.
Result<std::string> native_book_name(Store& store, std::string_view version_id,
                                     std::string_view book_id, std::string fallback) {
  auto books = version_books(store, version_id);
  if (!books) return fail(std::move(books.error()));
  auto book = std::ranges::find(*books, book_id, &VersionBook::bookId);
  return book != books->end() ? book->nativeName : std::move(fallback);
}

}  // namespace

Result<std::optional<std::string>> copy_text(Store& store, const ReadingPosition& position,
                                             std::optional<std::int64_t> first,
                                             std::optional<std::int64_t> last, CopyFormat format) {
  auto rows = shown_verses(store, position);
  if (!rows) return fail(std::move(rows.error()));
  // Each bound is inclusive and works alone: first 16 without last keeps verse 16 to the chapter's
  // end.
  std::erase_if(*rows, [&](const VerseText& row) {
    return (first && row.nativeVerse < *first) || (last && row.nativeVerse > *last);
  });
  // Must come before the label is built, because front and back need at least one row.
  if (rows->empty()) return std::optional<std::string>();
  auto name = native_book_name(store, position.versionId, position.bookId, position.bookId);
  if (!name) return fail(std::move(name.error()));
  // The label takes its numbers from the rows kept, not from the request: asking for 16 to 99 in a
  // chapter that ends at 36 gives 16–36. One bound is enough to count as a range.
  std::string label = copy_label(*name, position.chapter, first || last, rows->front().nativeVerse,
                                 rows->back().nativeVerse);
  auto record = version(store, position.versionId);
  if (!record) return fail(std::move(record.error()));
  std::string reference = fmt::format("{} ({})", label, *record ? (*record)->abbrev : "");
  std::string text;
  for (const auto& row : *rows) {
    if (!text.empty()) text += '\n';
    text += fmt::format("{} {}", row.nativeVerse, row.text);
  }
  return layout_copied_text(format, text, reference);
}

Result<std::string> selection_label(Store& store, std::string_view version_id,
                                    const std::vector<VerseKey>& keys) {
  if (keys.empty()) return std::string();
  auto sort_key = [](const VerseKey& key) { return canon_sort_key(key); };
  // Safe to dereference because empty keys returned above. The ends are chosen in canon order,
  // before any renumbering.
  const VerseKey* first = &*std::ranges::min_element(keys, {}, sort_key);
  const VerseKey* last = first;
  for (const auto& key : keys) {
    // Keys of other books are passed over, so John 3:16 and Acts 1:1 together give a label for
    // John 3:16 alone. Starting from first means last always has a value.
    if (key.bookId == first->bookId && !(canon_sort_key(key) < canon_sort_key(*last))) last = &key;
  }
  auto record = version(store, version_id);
  if (!record) return fail(std::move(record.error()));
  auto map = map_for_version(*record);
  VerseKey native_first = map->to_native(*first);
  VerseKey native_last = map->to_native(*last);
  // Looks the name up by the mapped key's book id, with the canon's name for that same id as the
  // fallback.
  auto name = native_book_name(store, version_id, native_first.bookId,
                               global_canon().book_name(native_first.bookId));
  if (!name) return fail(std::move(name.error()));
  std::string label = selection_range_label(*name, native_first, native_last);
  if (*record) label += fmt::format(" ({})", (*record)->abbrev);
  return label;
}

}  // namespace corvanel
