/*
 * Collects what the reader has on screen into a ReadingContext and renders it as Markdown for a
 * question. gather_reading_context looks up the version and passes the work to fill_story for a
 * companion edition or fill_chapter for any other. Both run their queries in separate store reads
 * and write into the same context, which is dropped as a whole when one of them fails.
 * reading_item_content then chooses its layout by whether a story was set. question_mentions
 * stands apart and works on the question string alone.
 */
#include "ai/ask_composer.h"

#include <fmt/format.h>

#include <algorithm>

#include "canon/canon.h"
#include "scripture/canonical_chapters.h"
#include "scripture/companion.h"
#include "scripture/scripture.h"
#include "util/regex.h"

namespace corvanel {

namespace {

// Verses assumed when neither the version nor the canon knows the chapter's length.
constexpr std::int64_t FALLBACK_VERSE_COUNT = 200;

// The rowid order is what chapter_range_labels later carries over into the story's list of
// passages.
Result<std::vector<CompanionRef>> query_companion_refs(Store& store, std::string_view version_id,
                                                       std::int64_t index) {
  return store.read([&](Connection& c) -> Result<std::vector<CompanionRef>> {
    auto statement = c.query(
        "SELECT bookId, chapterStart, chapterEnd FROM companion_ref WHERE versionId = ? AND "
        "sectionIdx = ? ORDER BY rowid",
        version_id, index);
    if (!statement) return fail(std::move(statement.error()));
    return statement->collect([](Statement& row) -> Result<CompanionRef> {
      CompanionRef ref;
      if (auto read = read_columns(row, ref.bookId, ref.chapterStart, ref.chapterEnd); !read)
        return fail(std::move(read.error()));
      return ref;
    });
  });
}

bool fill_story(Store& store, const VersionRecord& version, std::int64_t index, bool with_text,
                ReadingContext& context) {
  auto text =
      store.read([&](Connection& c) { return query_companion_section_text(c, version.id, index); });
  if (!text) return false;
  // A section without a row becomes an empty story, not a failure, and the book name then falls
  // back to the version's title.
  CompanionSectionText story = text->value_or(CompanionSectionText{});
  context.book_name = story.title.empty() ? version.title : story.title;
  // The story is set even without text, because reading_context_label uses its presence to tell a
  // companion from a Bible chapter.
  if (!with_text) {
    context.story = ReadingStory{story.title, story.groupTitle, {}, {}};
    return true;
  }
  auto refs = query_companion_refs(store, version.id, index);
  if (!refs) return false;
  context.canonical_chapters = expand_chapter_ranges(*refs);
  context.chapter_text = story.plainText;
  context.story = ReadingStory{story.title, story.groupTitle,
                               chapter_range_labels(*refs, global_canon()), story.plainText};
  return true;
}

// Works from the version's own chapter numbering: finds the chapter's last verse, maps that span
// to canonical chapters, then reads the native chapter's rows through them.
bool fill_chapter(Store& store, const VersionRecord& version, std::string_view book_id,
                  std::int64_t chapter, bool with_text, ReadingContext& context) {
  auto names = store.read([&](Connection& c) { return native_book_names(c, version.id); });
  if (!names) return false;
  auto named = names->find(std::string(book_id));
  context.book_name = named != names->end() ? named->second : global_canon().book_name(book_id);
  if (!with_text) return true;

  // max() over no rows still gives one row holding NULL, so a chapter without verses arrives as an
  // empty optional and goes on to the canon's count instead of failing.
  auto last = store.read([&](Connection& c) -> Result<std::optional<std::int64_t>> {
    auto statement = c.query(
        "SELECT max(nativeVerse) FROM verse WHERE versionId = ? AND bookId = ? AND "
        "nativeChapter = ?",
        version.id, book_id, chapter);
    if (!statement) return fail(std::move(statement.error()));
    auto row = statement->next_row([](Statement& r) { return r.column_optional_int64(0); });
    if (!row) return fail(std::move(row.error()));
    return row->value_or(std::nullopt);
  });
  if (!last) return false;
  std::int64_t verses = 0;
  if (*last) {
    verses = **last;
  } else if (const Book* book = global_canon().book(book_id)) {
    verses = book->verse_count(chapter);
  }
  // Catches a book the canon lacks, where verses is still 0, so the mapping below gets a span with
  // at least one verse.
  if (verses <= 0) verses = FALLBACK_VERSE_COUNT;

  std::vector<ChapterRef> chapters =
      canonical_chapters_of(*map_for_version(version), book_id, chapter, verses);
  for (const ChapterRef& ref : chapters)
    context.canonical_chapters.emplace_back(ref.bookId, ref.chapter);
  auto rows = store.read(
      [&](Connection& c) { return query_native_chapter_rows(c, chapters, version.id, chapter); });
  if (!rows) return false;
  std::vector<std::string> lines;
  // Lines carry the version's own verse numbers, which can differ from the canonical ones.
  for (const VerseText& verse : *rows)
    lines.push_back(fmt::format("{} {}", verse.nativeVerse, verse.text));
  context.chapter_text = fmt::format("{}", fmt::join(lines, "\n"));
  return true;
}

}  // namespace

std::optional<ReadingContext> gather_reading_context(
    Store& store, std::string_view version_id, std::string_view book_id, std::int64_t chapter,
    std::optional<std::pair<std::string, std::string>> selection, bool with_text) {
  auto found = version(store, version_id);
  // Two layers: the outer one is a failed query, the inner one a version that does not exist. Both
  // end as no context.
  if (!found || !*found) return std::nullopt;
  const VersionRecord& record = **found;
  ReadingContext context;
  context.version_id = std::string(version_id);
  context.version_title = record.title;
  context.version_abbrev = record.abbrev;
  context.book_id = std::string(book_id);
  context.chapter = chapter;
  context.selection = std::move(selection);
  // For a companion edition, chapter serves as the section index, and book_id is kept in the
  // context without being used for a lookup.
  bool filled = record.is_companion()
                    ? fill_story(store, record, chapter, with_text, context)
                    : fill_chapter(store, record, book_id, chapter, with_text, context);
  if (!filled) return std::nullopt;
  return context;
}

std::string reading_item_content(const ReadingContext& context) {
  std::string label = reading_context_label(context);
  std::string out;
  if (const auto& story = context.story) {
    out +=
        fmt::format("# {}\n\nSource: {} \u2014 a retold, abridged edition (not a translation).\n",
                    label, context.version_title);
    if (!story->group_title.empty()) out += fmt::format("Section: {}\n", story->group_title);
    std::vector<std::string> links;
    // The label shows the whole span but the key only its first chapter, as in "Romans 5–7
    // [[ref:ROM.5]]".
    for (const auto& [text, key] : story->passages)
      links.push_back(fmt::format("{} [[ref:{}]]", text, key));
    out += fmt::format("This story covers: {}\n", fmt::join(links, "; "));
    out +=
        "When quoting Scripture, cite those passages (the reader can open them in a full "
        "Bible).\n";
    out += fmt::format("\n## Story text\n\n{}\n", story->plain_text);
    return out;
  }
  out += fmt::format("# {}\n\nVersion: {} ({})\n", label, context.version_title,
                     context.version_abbrev);
  // Canonical chapters are written as book id and number, so ROM 5 and ROM 6 come out as "ROM.5,
  // ROM.6".
  std::vector<std::string> chapters;
  for (const auto& [book, number] : context.canonical_chapters)
    chapters.push_back(fmt::format("{}.{}", book, number));
  out += fmt::format("Book: {} \u2014 chapter {} (canonical: {})\n",
                     context.book_name.empty() ? context.book_id : context.book_name,
                     context.chapter, fmt::join(chapters, ", "));
  if (const auto& chosen = context.selection) {
    out += fmt::format("\n## Currently selected\n\n{}\n\n> {}\n", chosen->first, chosen->second);
  }
  out += fmt::format("\n## Chapter text\n\n{}\n", context.chapter_text);
  return out;
}

std::vector<std::string> question_mentions(std::string_view question) {
  // Compiled on the first call and kept for later ones; if compiling failed, each call returns an
  // empty list. "@Romans 8:28" yields "Romans 8:28", and a passage mentioned twice is listed
  // twice.
  static const auto pattern = Regex::compile(MENTION_PATTERN);
  std::vector<std::string> mentions;
  if (!pattern) return mentions;
  for (const RegexMatch& match : pattern->find_all(question)) mentions.emplace_back(match.group(1));
  return mentions;
}

}  // namespace corvanel
