/*
 * Reads companion editions from two tables: companion_section holds the texts of each story,
 * companion_ref the chapter spans linked to it. Loading an edition reads its refs first, grouped
 * by story idx, then its stories, and joins the two in memory. Looking up chapters first collects
 * the keys of the matching stories, then picks those stories out of whole loaded editions. The
 * functions that take a Store do their work inside store.read; the others need a connection the
 * caller already holds. A database error ends the work at once and goes to the caller, so a
 * partial list is never returned.
 */
#include "scripture/companion.h"

#include <array>
#include <map>
#include <set>
#include <utility>

#include "util/string_hash.h"

namespace corvanel {

namespace {

// The loader appends refs as they arrive and never sorts them, so this ORDER BY alone fixes the
// order of a story's refs.
constexpr std::string_view REFS_SQL =
    "SELECT sectionIdx, bookId, chapterStart, chapterEnd FROM companion_ref WHERE versionId = ? "
    "ORDER BY rowid";
constexpr std::string_view SECTIONS_SQL =
    "SELECT idx, groupTitle, title FROM companion_section WHERE versionId = ? ORDER BY idx";
constexpr std::string_view SECTION_HTML_SQL =
    "SELECT html, plainText FROM companion_section WHERE versionId = ? AND idx = ?";
constexpr std::string_view SECTION_TEXT_SQL =
    "SELECT title, groupTitle, plainText FROM companion_section WHERE versionId = ? AND idx = ?";
// A span matches when the chapter lies between its two ends, both included, so the same chapter is
// bound twice: a span of 3 to 5 matches 3, 4 and 5. DISTINCT folds two matching spans of one story
// into one row, but only within a single chapter's run.
constexpr std::string_view SECTIONS_FOR_CHAPTER_SQL =
    "SELECT DISTINCT versionId, sectionIdx FROM companion_ref WHERE bookId = ? AND chapterStart "
    "<= ? AND chapterEnd >= ?\nORDER BY versionId, sectionIdx";

struct SectionRow {
  std::int64_t idx = 0;
  std::string groupTitle;
  std::string title;
};

using RefsBySection = std::map<std::int64_t, std::vector<CompanionRef>>;

// A story without refs gets no entry in the map, so look stories up with find and treat a miss as
// an empty list.
Result<RefsBySection> query_refs_by_section(Connection& reader, std::string_view version_id) {
  auto statement = reader.query(REFS_SQL, version_id);
  if (!statement) return fail(std::move(statement.error()));
  RefsBySection refs;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return fail(std::move(has_row.error()));
    if (!*has_row) return refs;
    auto idx = statement->column_int64(0);
    auto book = statement->column_text(1);
    auto start = statement->column_int64(2);
    auto end = statement->column_int64(3);
    if (!idx) return fail(std::move(idx.error()));
    if (!book) return fail(std::move(book.error()));
    if (!start) return fail(std::move(start.error()));
    if (!end) return fail(std::move(end.error()));
    refs[*idx].push_back({std::move(*book), *start, *end});
  }
}

// The column numbers follow the SELECT list of SECTIONS_SQL; change both together.
Result<SectionRow> read_section_row(Statement& row) {
  auto idx = row.column_int64(0);
  auto group = row.column_text(1);
  auto title = row.column_text(2);
  if (!idx) return fail(std::move(idx.error()));
  if (!group) return fail(std::move(group.error()));
  if (!title) return fail(std::move(title.error()));
  return SectionRow{*idx, std::move(*group), std::move(*title)};
}

// Reads the texts of a single-row statement's first row, when there is one.
template <std::size_t N>
Result<std::optional<std::array<std::string, N>>> first_row_texts(Statement& statement) {
  // N must match the statement's column count, and texts[i] holds column i, so the SELECT order
  // decides what each caller unpacks. One unreadable column fails the whole row.
  return statement.next_row([](Statement& row) -> Result<std::array<std::string, N>> {
    std::array<std::string, N> texts;
    for (std::size_t i = 0; i < N; ++i) {
      auto text = row.column_text(static_cast<int>(i));
      if (!text) return fail(std::move(text.error()));
      texts[i] = std::move(*text);
    }
    return texts;
  });
}

using SectionKey = std::pair<std::string, std::int64_t>;

// Keys come grouped by chapter in the order given, repeats included: a story spanning 3 to 4
// appears twice when chapters 3 and 4 are both asked for.
Result<std::vector<SectionKey>> query_sections_for_chapters(
    Connection& reader, const std::vector<ChapterRef>& chapters) {
  auto statement = reader.prepare(SECTIONS_FOR_CHAPTER_SQL);
  if (!statement) return fail(std::move(statement.error()));
  std::vector<SectionKey> keys;
  for (const ChapterRef& ref : chapters) {
    // One prepared statement serves all chapters. SQLite refuses new bindings on a statement that
    // has been stepped and not reset, so the reset has to come before bind_all.
    statement->reset();
    auto bound = statement->bind_all(ref.bookId, ref.chapter, ref.chapter);
    if (!bound) return fail(std::move(bound.error()));
    auto rows = statement->collect([](Statement& row) -> Result<SectionKey> {
      auto version_id = row.column_text(0);
      auto idx = row.column_int64(1);
      if (!version_id) return fail(std::move(version_id.error()));
      if (!idx) return fail(std::move(idx.error()));
      return SectionKey{std::move(*version_id), *idx};
    });
    if (!rows) return fail(std::move(rows.error()));
    std::move(rows->begin(), rows->end(), std::back_inserter(keys));
  }
  return keys;
}

Result<std::vector<CompanionSection>> sections_for_chapters(
    Connection& reader, const std::vector<ChapterRef>& chapters) {
  auto keys = query_sections_for_chapters(reader, chapters);
  if (!keys) return fail(std::move(keys.error()));
  std::set<SectionKey> seen;
  StringMap<std::vector<CompanionSection>> editions;  // each edition's stories, loaded once
  std::vector<CompanionSection> result;
  for (auto& key : *keys) {
    // Only the first appearance of a key counts, which also fixes the story's place in the result.
    if (!seen.insert(key).second) continue;
    auto edition = editions.find(key.first);
    if (edition == editions.end()) {
      // Loads the whole edition, refs included, so further stories of the same edition need no
      // more queries.
      auto sections = query_companion_sections(reader, key.first);
      if (!sections) return fail(std::move(sections.error()));
      edition = editions.emplace(key.first, std::move(*sections)).first;
    }
    // A key whose idx has no story in the edition matches nothing here and is left out without an
    // error. The story is copied, since the cached edition stays in use for later keys.
    for (const CompanionSection& section : edition->second) {
      if (section.idx == key.second) {
        result.push_back(section);
        break;
      }
    }
  }
  return result;
}

}  // namespace

Result<std::vector<CompanionSection>> query_companion_sections(Connection& reader,
                                                               std::string_view version_id) {
  auto refs = query_refs_by_section(reader, version_id);
  if (!refs) return fail(std::move(refs.error()));
  auto statement = reader.query(SECTIONS_SQL, version_id);
  if (!statement) return fail(std::move(statement.error()));
  auto rows = statement->collect(read_section_row);
  if (!rows) return fail(std::move(rows.error()));
  std::vector<CompanionSection> sections;
  sections.reserve(rows->size());
  for (SectionRow& row : *rows) {
    CompanionSection section{
        std::string(version_id), std::move(row.groupTitle), std::move(row.title), {}, row.idx};
    // Moving the refs out is fine because the map is local to this call. Refs whose idx belongs to
    // no story are never looked up and vanish with the map.
    if (auto linked = refs->find(row.idx); linked != refs->end()) {
      section.refs = std::move(linked->second);
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

Result<std::optional<CompanionSectionText>> query_companion_section_text(
    Connection& reader, std::string_view version_id, std::int64_t idx) {
  auto statement = reader.query(SECTION_TEXT_SQL, version_id, idx);
  if (!statement) return fail(std::move(statement.error()));
  auto texts = first_row_texts<3>(*statement);
  if (!texts) return fail(std::move(texts.error()));
  // A story that does not exist is a success holding nothing, kept apart from a failed read.
  if (!*texts) return std::nullopt;
  auto& [title, group, plain] = **texts;
  return CompanionSectionText{std::move(title), std::move(group), std::move(plain)};
}

Result<std::vector<CompanionSection>> companion_sections(Store& store,
                                                         std::string_view version_id) {
  return store.read(
      [&](Connection& reader) { return query_companion_sections(reader, version_id); });
}

Result<std::optional<CompanionSectionHtml>> companion_section_html(Store& store,
                                                                   std::string_view version_id,
                                                                   std::int64_t idx) {
  // The return type is spelled out because the lambda returns a failure, nullopt and a struct,
  // from which no common type could be deduced.
  return store.read([&](Connection& reader) -> Result<std::optional<CompanionSectionHtml>> {
    auto statement = reader.query(SECTION_HTML_SQL, version_id, idx);
    if (!statement) return fail(std::move(statement.error()));
    auto texts = first_row_texts<2>(*statement);
    if (!texts) return fail(std::move(texts.error()));
    if (!*texts) return std::nullopt;
    auto& [html, plain] = **texts;
    return CompanionSectionHtml{std::move(html), std::move(plain)};
  });
}

Result<std::vector<CompanionSection>> companion_sections_for_chapters(
    Store& store, const std::vector<ChapterRef>& chapters) {
  // With no chapters the answer is known, so the store is not asked for a reader.
  if (chapters.empty()) return std::vector<CompanionSection>{};
  return store.read([&](Connection& reader) { return sections_for_chapters(reader, chapters); });
}

// The test for i == 0 must come first, as it keeps sections[i - 1] in range. Only neighbours are
// compared: the group titles A, A, B, A start groups at 0, 2 and 3.
bool section_starts_group(const std::vector<CompanionSection>& sections, std::size_t i) {
  return i == 0 || sections[i].groupTitle != sections[i - 1].groupTitle;
}

}  // namespace corvanel
