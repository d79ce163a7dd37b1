/*
 * Assembles the JSON object for one reading position, or a not-found text. build_chapter_view
 * reads the version's record and branches: a companion edition goes to story_view, everything else
 * to bible_view. Both reduce the position to a list of canonical chapters, one through the
 * versification map and the other by expanding the story's spans, and look up linked material by
 * that list. Store errors are passed up at the first failing step, so a partly filled payload is
 * never returned.
 */
#include "scripture/chapter_view.h"

#include <fmt/format.h>

#include <algorithm>

#include "scripture/annotations.h"
#include "canon/canon.h"
#include "scripture/canonical_chapters.h"
#include "scripture/scripture.h"
#include "util/string_hash.h"
#include "canon/versification.h"

namespace corvanel {
namespace {

// The braces are filled with the text of chapter_condition. study_ref is only tested through IN,
// not joined, so a study that refers to several of the chapters is still listed once.
constexpr std::string_view kStudiesSql =
    "SELECT id, title FROM study WHERE id IN (SELECT DISTINCT studyId FROM study_ref WHERE {}) "
    "ORDER BY updatedAt DESC";
constexpr std::string_view kStudyProbeSql = "SELECT 1 FROM study_ref WHERE {} LIMIT 1";

// The position's chapter: from the cache when it holds it, else from the store (and then cached).
// The cache's lock is never held while the store is read.
Result<std::optional<StoredChapter>> load_chapter(Store& store, ChapterCache* cache,
                                                  const ReadingPosition& position) {
  // A null cache is allowed and means that the store is read each time.
  if (cache != nullptr) {
    auto hit =
        cache->lookup(chapter_cache_key(position.versionId, position.bookId, position.chapter));
    if (hit) return hit;
  }
  auto stored = chapter_html(store, position.versionId, position.bookId, position.chapter);
  if (!stored) return fail(std::move(stored.error()));
  // Inserts a copy, because stored is still returned to the caller. A chapter that is not stored
  // leaves no trace in the cache, so the next request asks the store again.
  if (*stored && cache != nullptr) cache->insert(**stored);
  return stored;
}

std::string bible_title(const std::vector<VersionBook>& books, const ReadingPosition& position) {
  auto book = std::ranges::find(books, position.bookId, &VersionBook::bookId);
  std::string name =
      book != books.end() ? book->nativeName : global_canon().book_name(position.bookId);
  return fmt::format("{} {}", name, position.chapter);
}

Result<std::string> title_for(Store& store, const std::optional<VersionRecord>& record,
                              const ReadingPosition& position) {
  // For a companion edition position.chapter holds a story's idx, not a chapter number. A version
  // without a record takes the Bible branch below, where a book missing from the list gets its
  // name from the canon.
  if (record && record->is_companion()) {
    auto stories = companion_sections(store, position.versionId);
    if (!stories) return fail(std::move(stories.error()));
    const CompanionSection* story = find_story(*stories, position.chapter);
    return story != nullptr ? story->title : record->title;
  }
  auto books = version_books(store, position.versionId);
  if (!books) return fail(std::move(books.error()));
  return bible_title(*books, position);
}

// The scroll verse in the canon's numbering, when one is known.
std::optional<std::string> scroll_target(const VersificationMap& map,
                                         const ReadingPosition& position,
                                         std::optional<std::int64_t> scroll_verse) {
  std::optional<std::int64_t> verse = scroll_verse ? scroll_verse : position.verse;
  if (!verse) return std::nullopt;
  // The position's book, chapter and verse go in together, because the map may move a verse into
  // another chapter as well as renumber it.
  return verse_key_text(map_verse_by_versification(map, position.bookId, position.chapter, *verse));
}

Result<ChapterView> bible_view(Store& store, ChapterCache* cache,
                               const std::optional<VersionRecord>& record,
                               const ReadingPosition& position,
                               std::optional<std::int64_t> scroll_verse, bool flash) {
  auto chapter = load_chapter(store, cache, position);
  if (!chapter) return fail(std::move(chapter.error()));
  // The chapter is loaded first so that a missing one returns here, before the queries for title,
  // annotations, studies and retellings are made.
  if (!*chapter) return ChapterView{ChapterView::NotFound{std::string(CHAPTER_NOT_FOUND)}};
  auto map = map_for_version(record);
  // Annotations, studies and retellings are all looked up by this one list, not by
  // position.chapter, so versions that number their chapters differently share them.
  auto chapters =
      canonical_chapters_of(*map, position.bookId, position.chapter, CANONICAL_CHAPTER_SCAN_VERSES);
  auto title = title_for(store, record, position);
  if (!title) return fail(std::move(title.error()));
  auto annotations = chapter_annotations_json(store, chapters);
  if (!annotations) return fail(std::move(annotations.error()));
  auto studies = studies_for_chapters(store, chapters);
  if (!studies) return fail(std::move(studies.error()));
  auto retellings = retellings_for_chapters(store, chapters);
  if (!retellings) return fail(std::move(retellings.error()));

  json::Value payload = json::Value::object();
  // Moving the text out is harmless to the cache, since lookup hands out a copy and load_chapter
  // inserts one.
  payload["html"] = std::move((*chapter)->html);
  payload["title"] = std::move(*title);
  // Without a record there is no title to show, and the subtitle becomes an empty string instead
  // of being left out.
  payload["subtitle"] = record ? record->title : std::string();
  payload["bookId"] = position.bookId;
  payload["chapter"] = position.chapter;
  payload["flash"] = flash;
  payload["annotations"] = std::move(*annotations);
  payload["studies"] = std::move(*studies);
  payload["retellings"] = std::move(*retellings);
  // Null, not absent: the page's protocol lists scrollTo in every payload.
  payload["scrollTo"] = nullptr;
  if (auto target = scroll_target(*map, position, scroll_verse)) payload["scrollTo"] = *target;
  return ChapterView{ChapterView::Payload{std::move(payload)}};
}

// Joins the two titles with a middle dot only when both are present: "A" and "B" give "A · B", "A"
// and an empty group give "A", and two empty titles give an empty string.
std::string story_subtitle(std::string_view edition_title, std::string_view group_title) {
  if (edition_title.empty()) return std::string(group_title);
  if (group_title.empty()) return std::string(edition_title);
  return fmt::format("{} \u00b7 {}", edition_title, group_title);
}

// Builds a story's payload without the chapter cache, so the HTML is read from the store on each
// call. It carries passages where a Bible chapter carries retellings, and its annotations are two
// empty lists.
Result<ChapterView> story_view(Store& store, const VersionRecord& record,
                               const ReadingPosition& position) {
  auto stories = companion_sections(store, position.versionId);
  if (!stories) return fail(std::move(stories.error()));
  // Points into stories, which therefore has to stay alive and unchanged until the payload is
  // complete.
  const CompanionSection* story = find_story(*stories, position.chapter);
  std::optional<CompanionSectionHtml> content;
  if (story != nullptr) {
    auto read = companion_section_html(store, position.versionId, story->idx);
    if (!read) return fail(std::move(read.error()));
    content = std::move(*read);
  }
  // Reached with no content in two cases: no story has this idx, or the story is listed but has no
  // HTML. Past this line story is not null, since content is only read for a found story.
  if (!content) return ChapterView{ChapterView::NotFound{std::string(STORY_NOT_FOUND)}};
  // The spans are used as canonical chapters directly, with no versification map in between.
  auto studies = studies_for_chapters(store, expand_companion_spans(story->refs));
  if (!studies) return fail(std::move(studies.error()));

  json::Value payload = json::Value::object();
  payload["html"] = std::move(content->html);
  payload["title"] = story->title;
  payload["subtitle"] = story_subtitle(record.title, story->groupTitle);
  payload["bookId"] = STORY_BOOK_ID;
  payload["chapter"] = story->idx;
  payload["flash"] = false;
  payload["scrollTo"] = nullptr;
  payload["passages"] = story_passages_json(story->refs);
  payload["annotations"] = {{"highlights", json::Value::array()}, {"notes", json::Value::array()}};
  payload["studies"] = std::move(*studies);
  return ChapterView{ChapterView::Payload{std::move(payload)}};
}

// Up to this many chapters are matched by one "(bookId = ? AND chapter = ?)" term each, joined
// by " OR ". SQLite nests such a chain one level per term and refuses expressions deeper than
// 1000, which a story over many books reaches; longer lists go in as one JSON parameter.
constexpr std::size_t kMaxInlineChapters = 100;
// json_each yields one row per [bookId, chapter] pair. The ->> operator returns plain SQL values,
// text for the id and an integer for the chapter, so the pair can be compared with the two
// columns.
constexpr std::string_view kChapterListCondition =
    "(bookId, chapter) IN (SELECT value ->> 0, value ->> 1 FROM json_each(?))";

// Produces only placeholders, never values, so the text depends on the count alone. Two chapters
// give two terms joined by OR with four placeholders; 101 chapters give the list form with one. A
// count of 0 would give an empty condition and an invalid WHERE clause, which is why
// studies_for_chapters returns early for an empty list.
std::string chapter_condition(std::size_t count) {
  if (count > kMaxInlineChapters) return std::string(kChapterListCondition);
  std::string condition;
  for (std::size_t i = 0; i < count; ++i) {
    condition += i == 0 ? "(bookId = ? AND chapter = ?)" : " OR (bookId = ? AND chapter = ?)";
  }
  return condition;
}

// Fills the placeholders that chapter_condition wrote, so both must test the same limit against
// the same number of chapters. For GEN 6 and GEN 7 the parameters are 1 = GEN, 2 = 6, 3 = GEN, 4 =
// 7; above the limit the whole list is parameter 1.
Status bind_chapters(Statement& statement, const std::vector<ChapterRef>& chapters) {
  if (chapters.size() > kMaxInlineChapters) {
    json::Value list = json::Value::array();
    for (const auto& ref : chapters) list.push_back({ref.bookId, ref.chapter});
    return statement.bind_text(1, json::dump(list));
  }
  int index = 0;
  for (const auto& ref : chapters) {
    // SQLite numbers parameters from 1, hence the increment before each use.
    if (auto bound = statement.bind_text(++index, ref.bookId); !bound) return bound;
    if (auto bound = statement.bind_int64(++index, ref.chapter); !bound) return bound;
  }
  return {};
}

// The sql must already contain the condition built for the number of chapters passed here. The
// statement belongs to the reader connection, so it is prepared, stepped and dropped inside one
// store.read call.
Result<Statement> bound_chapter_query(Connection& reader, std::string_view sql,
                                      const std::vector<ChapterRef>& chapters) {
  auto statement = reader.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = bind_chapters(*statement, chapters); !bound) return fail(bound.error());
  return statement;
}

Result<json::Value> read_studies(Statement& statement) {
  json::Value studies = json::Value::array();
  auto rows = statement.collect([&](Statement& row) -> Result<bool> {
    // Columns are read by position and have to follow the order of id and title in kStudiesSql.
    auto id = row.column_text(0);
    if (!id) return fail(std::move(id.error()));
    auto title = row.column_text(1);
    if (!title) return fail(std::move(title.error()));
    studies.push_back({{"id", std::move(*id)}, {"title", std::move(*title)}});
    return true;
  });
  if (!rows) return fail(std::move(rows.error()));
  return studies;
}

// Distinct chapters keep the statement short when spans overlap; the condition is an OR, so the
// rows are the same.
std::vector<ChapterRef> distinct_chapters(const std::vector<ChapterRef>& chapters) {
  std::vector<ChapterRef> distinct;
  for (const auto& ref : chapters) {
    // Keeps the first appearance and its place: 6, 7, 7, 8 becomes 6, 7, 8.
    if (std::ranges::find(distinct, ref) == distinct.end()) distinct.push_back(ref);
  }
  return distinct;
}

}  // namespace

// The pointer leads into this view and is valid only while the view lives and keeps its value. For
// a view from build_chapter_view exactly one of payload and not_found is non-null, so callers can
// test either.
const json::Value* ChapterView::payload() const {
  const auto* found = std::get_if<Payload>(&value);
  return found != nullptr ? &found->json : nullptr;
}

const std::string* ChapterView::not_found() const {
  const auto* missing = std::get_if<NotFound>(&value);
  return missing != nullptr ? &missing->message : nullptr;
}

Result<ChapterView> build_chapter_view(Store& store, ChapterCache* cache,
                                       const ReadingPosition& position,
                                       std::optional<std::int64_t> scroll_verse, bool flash) {
  auto record = version(store, position.versionId);
  if (!record) return fail(std::move(record.error()));
  // scroll_verse and flash are not passed on for a story, whose payload has no scroll target and
  // no flash. A version without a record falls through to bible_view, which accepts an empty
  // record.
  if (*record && (*record)->is_companion()) return story_view(store, **record, position);
  return bible_view(store, cache, *record, position, scroll_verse, flash);
}

Result<std::string> location_title(Store& store, const ReadingPosition& position) {
  auto record = version(store, position.versionId);
  if (!record) return fail(std::move(record.error()));
  return title_for(store, *record, position);
}

Result<json::Value> studies_for_chapters(Store& store, const std::vector<ChapterRef>& chapters) {
  if (chapters.empty()) return json::Value::array();
  // The number of distinct chapters, not the length of the input, decides between the inline and
  // the JSON form, so the same list must go to the condition and to both queries.
  std::vector<ChapterRef> distinct = distinct_chapters(chapters);
  std::string condition = chapter_condition(distinct.size());
  return store.read([&](Connection& reader) -> Result<json::Value> {
    // Most chapters have no study. The listing's IN (SELECT DISTINCT …) builds a temporary index
    // each time it runs, which costs more than the rest of the chapter view together; a plain
    // probe on the study_ref index settles the common case without it.
    auto linked =
        bound_chapter_query(reader, fmt::format(fmt::runtime(kStudyProbeSql), condition), distinct);
    if (!linked) return fail(std::move(linked.error()));
    auto any = linked->step();
    if (!any) return fail(std::move(any.error()));
    // No row from the probe means no study is linked, and the listing is never prepared.
    if (!*any) return json::Value::array();
    auto listing =
        bound_chapter_query(reader, fmt::format(fmt::runtime(kStudiesSql), condition), distinct);
    if (!listing) return fail(std::move(listing.error()));
    return read_studies(*listing);
  });
}

Result<json::Value> retellings_for_chapters(Store& store, const std::vector<ChapterRef>& chapters) {
  json::Value retellings = json::Value::array();
  if (chapters.empty()) return retellings;
  auto stories = companion_sections_for_chapters(store, chapters);
  if (!stories) return fail(std::move(stories.error()));
  // The versions are listed only when there is a story to label.
  if (stories->empty()) return retellings;
  auto versions = list_versions(store);
  if (!versions) return fail(std::move(versions.error()));
  StringMap<std::string> abbrevs;
  // Collected once, so that each story below finds its abbreviation by a map lookup instead of a
  // search through the versions.
  for (const auto& record : *versions) abbrevs.emplace(record.id, record.abbrev);
  for (const auto& story : *stories) {
    auto abbrev = abbrevs.find(story.versionId);
    retellings.push_back({{"versionId", story.versionId},
                          {"idx", story.idx},
                          {"title", story.title},
                          {"abbrev", abbrev != abbrevs.end() ? abbrev->second : story.versionId}});
  }
  return retellings;
}

// Labels each span with the canon's English or other book name as stored there, while ref keeps
// the book id and only the first chapter, so it names the place where the span begins. A span of
// GEN from 6 to 6 is labelled with the single number, without a dash.
json::Value story_passages_json(const std::vector<CompanionRef>& spans) {
  json::Value passages = json::Value::array();
  for (const auto& span : spans) {
    std::string name = global_canon().book_name(span.bookId);
    std::string label =
        span.chapterStart == span.chapterEnd
            ? fmt::format("{} {}", name, span.chapterStart)
            : fmt::format("{} {}\u2013{}", name, span.chapterStart, span.chapterEnd);
    passages.push_back({{"label", std::move(label)},
                        {"ref", fmt::format("{}.{}", span.bookId, span.chapterStart)}});
  }
  return passages;
}

}  // namespace corvanel
