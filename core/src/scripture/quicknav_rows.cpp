/*
 * Turns typed text into rows in three steps: reading_context gathers what the shown version can
 * tell the parser, parse_references yields candidates, and find_target looks for another version
 * when the shown one will not do. Candidates stay in canonical numbering and are mapped to the
 * target's own numbers just before the position is made. Store errors pass up through build_rows
 * and end in quicknav_suggestions as an empty list.
 */
#include "scripture/quicknav_rows.h"

#include <algorithm>

#include "canon/versification.h"
#include "scripture/scripture.h"
#include "scripture/start_version.h"
#include "util/unicode.h"

namespace corvanel {
namespace {

// The version being read and what the parser learns from it.
struct ReadingContext {
  // Empty when nothing is shown or the shown version is not installed.
  std::optional<VersionRecord> version;
  std::vector<VersionBook> books;
  StringMap<ChapterRange> ranges;
  // The canonical id of the shown book, except that an uninstalled version's book id is taken
  // unmapped; nothing for a story.
  std::optional<std::string> context_book;
};

Result<ReadingContext> reading_context(Store& store, const std::optional<ReadingPosition>& shown) {
  ReadingContext context;
  if (!shown) return context;
  auto found = version(store, shown->versionId);
  if (!found) return std::unexpected(found.error());
  if (!*found) {
    // Without the version's record its numbering scheme is unknown, so the id cannot be mapped.
    if (!shown->is_story()) context.context_book = shown->bookId;
    return context;
  }
  context.version = std::move(**found);
  // Taken after the move, so that it refers to the record kept in context.
  const VersionRecord& current = *context.version;
  auto map = versification_map(current.versificationScheme);
  if (!current.is_companion()) {
    auto books = version_books(store, current.id);
    if (!books) return std::unexpected(books.error());
    context.books = std::move(*books);
    // A version that numbers unlike the canon cannot bound canonical chapters.
    if (map->by_native.empty() && map->by_canonical.empty()) {
      auto ranges = chapter_ranges(store, current.id);
      if (!ranges) return std::unexpected(ranges.error());
      context.ranges = std::move(*ranges);
    }
  }
  if (!shown->is_story()) {
    context.context_book =
        map_verse_by_versification(*map, shown->bookId, shown->chapter, 1).bookId;
  }
  return context;
}

bool has_book(const std::vector<VersionBook>& books, std::string_view book_id) {
  return std::any_of(books.begin(), books.end(),
                     [&](const VersionBook& book) { return book.bookId == book_id; });
}

// A candidate without a verse stands as verse 1 for the mapping; build_rows leaves that verse out
// of the position again.
VerseKey canonical_key(const ParsedReference& candidate) {
  return VerseKey{candidate.book_id, candidate.chapter, candidate.verse.value_or(1)};
}

// The first of the chosen version and the installed Bibles (by title) that has the book.
Result<std::optional<VersionRecord>> find_target(Store& store, const ParsedReference& candidate) {
  std::vector<VersionRecord> tried;
  auto chosen = resolve_reader_versions(store);
  if (!chosen) return std::unexpected(chosen.error());
  // Put first so that it wins over the title order. It can turn up again in the full list, which
  // costs only a second look.
  if (*chosen) tried.push_back(**chosen);
  auto all = list_versions(store);
  if (!all) return std::unexpected(all.error());
  for (auto& one : *all) {
    if (!one.is_companion()) tried.push_back(std::move(one));
  }
  for (auto& one : tried) {
    VerseKey native =
        versification_map(one.versificationScheme)->to_native(canonical_key(candidate));
    auto books = version_books(store, one.id);
    if (!books) return std::unexpected(books.error());
    // The test uses the mapped id, since a version's numbering may place the passage in a
    // different book than the canon does.
    if (has_book(*books, native.bookId)) return std::optional<VersionRecord>(std::move(one));
  }
  return std::optional<VersionRecord>();
}

Result<std::vector<ResolvedReference>> build_rows(Store& store,
                                                  const std::optional<ReadingPosition>& shown,
                                                  std::string_view text) {
  auto context = reading_context(store, shown);
  if (!context) return std::unexpected(context.error());
  StringMap<std::string> native_names;
  for (const VersionBook& book : context->books) native_names[book.bookId] = book.nativeName;
  // Empties context->ranges; after this only the version and context_book are read from context.
  BookNameGroups names = book_name_groups(std::move(native_names), std::move(context->ranges));
  std::vector<ResolvedReference> rows;
  const std::optional<VersionRecord>& current = context->version;
  for (ParsedReference& candidate :
       parse_references(names, text, context->context_book, QUICKNAV_MAX_ROWS)) {
    std::optional<VersionRecord> target;
    // in_version comes with the candidate, so the shown version's book list is not searched again.
    // A companion edition cannot be the target itself.
    if (current && !current->is_companion() && candidate.in_version) {
      target = current;
    } else {
      auto found = find_target(store, candidate);
      if (!found) return std::unexpected(found.error());
      target = std::move(*found);
    }
    ResolvedReference row;
    row.label = candidate.label();
    if (target) {
      VerseKey native =
          versification_map(target->versificationScheme)->to_native(canonical_key(candidate));
      ResolvedLocation location;
      // For a typed chapter 3 the mapped key holds the verse that 3:1 became; it is dropped and
      // flash stays 0. For 3:16 the mapped verse is kept and flash is 1.
      location.position =
          ReadingPosition{target->id, native.bookId, native.chapter,
                          candidate.verse ? std::optional(native.verse) : std::nullopt};
      location.version_name = target->abbrev;
      location.flash = candidate.verse ? 1 : 0;
      // With no installed version in view, every target counts as another version.
      location.other_version = (!current || current->id != target->id) ? 1 : 0;
      row.location = std::move(location);
      row.openable = 1;
    }
    if (!candidate.in_version) {
      row.detail_is_notice = 1;
      if (!target) {
        row.detail = "Not in any installed version";
      } else {
        // in_version is only cleared when a version is in view.
        row.detail = "Not in " + (current ? current->abbrev : std::string()) + " \u2014 open in " +
                     target->abbrev;
      }
    } else {
      row.detail = candidate.note;
    }
    // Moved last, because the label, the note and in_version are read from the candidate above.
    row.reference = std::move(candidate);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::vector<ResolvedReference> quicknav_suggestions(Store& store,
                                                    const std::optional<ReadingPosition>& shown,
                                                    std::string_view text) {
  if (unicode::trim_white_space(text).empty()) return {};
  auto rows = build_rows(store, shown, text);
  if (!rows) return {};
  return std::move(*rows);
}

std::string quicknav_row_text(const ResolvedReference& row) {
  if (!row.detail) return row.label;
  return row.label + "   \u2014 " + *row.detail;
}

// A row can lack both a target and a detail, as when no version is shown and the candidate carries
// no note; the general sentence covers that.
std::string quicknav_unopenable_message(const ResolvedReference& row) {
  return row.detail.value_or("That reference is not in any installed version.");
}

}  // namespace corvanel
