// Storing a segmented companion edition: its version row, stories and passage links replace
// what the version had, in one transaction, with a report that counts what the stories link to.
#include "library/companion_edition.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "library/stored_copy.h"
#include "util/log.h"
#include "util/timestamp.h"
#include "library/version_identity.h"

namespace corvanel {
namespace {

constexpr std::string_view DELETE_SECTIONS_SQL =
    "DELETE FROM companion_section WHERE versionId = ?";
constexpr std::string_view INSERT_SECTION_SQL =
    "INSERT INTO companion_section(versionId, idx, groupTitle, title, html, plainText) VALUES (?, "
    "?, ?, ?, ?, ?)";
constexpr std::string_view INSERT_REF_SQL =
    "INSERT INTO companion_ref(versionId, sectionIdx, bookId, chapterStart, chapterEnd) VALUES "
    "(?, ?, ?, ?, ?)";

struct CompanionCounts {
  std::size_t stories = 0;
  std::size_t chapters = 0;
  std::size_t books = 0;
};

// Sets do the counting, so a chapter or book that several stories link to counts once: one story
// on Genesis 6 to 9 and another on Genesis 9 to 10 give 2 stories, 5 chapters and 1 book.
CompanionCounts count_links(const std::vector<SegmentedSection>& sections) {
  std::set<std::pair<std::string, std::uint64_t>> chapters;
  std::set<std::string> books;
  for (const SegmentedSection& section : sections) {
    companion_chapter_keys(section.refs, chapters);
    for (const PassageSpan& span : section.refs) books.insert(span.bookId);
  }
  return {sections.size(), chapters.size(), books.size()};
}

std::string companion_summary(const CompanionCounts& counts) {
  // The literal is split before "Also" because a hex escape takes in every hex digit that follows
  // it, and the letter A is one. Joined up, the quotation mark's last byte and that A would be
  // read as a single escape too large for a char.
  return fmt::format(
      "Imported as a companion edition: {} stories linked to {} chapters in {} books. It is read "
      "in its own order; each story links to the passages it covers, and those chapters show "
      "\xE2\x80\x9C"
      "Also told in\xE2\x80\x9D in your Bibles.",
      counts.stories, counts.chapters, counts.books);
}

// A source given in the options wins. Otherwise the package identifier decides, by a
// case-sensitive search.
std::string companion_source(const ImportOptions& options, const EpubPackage& package) {
  if (options.source) return *options.source;
  return package.identifier.find("gutenberg") != std::string::npos ? "gutenberg" : "user";
}

// Values given in the options come before those of the package. The import report is left for the
// caller to add, because turning it into JSON can fail and this function has no way to report
// that.
VersionRecord companion_record(const std::string& id, const EpubPackage& package,
                               const std::filesystem::path& path, const std::string& content_hash,
                               const ImportOptions& options) {
  VersionRecord record;
  record.id = id;
  record.title = options.title.value_or(derive_title(package.title, path));
  // Derived from the title just settled, so a title given in the options shapes the abbreviation
  // too, unless the options also give one.
  record.abbrev = options.abbrev.value_or(derive_abbreviation(record.title));
  record.language = language_or_default(package.language);
  record.source = companion_source(options, package);
  record.sourceId = options.source_id ? options.source_id : non_empty_text(package.identifier);
  record.license = options.license ? options.license : non_empty_text(package.rights);
  record.versificationScheme = "kjv";
  record.verseLevel = false;
  record.epubPath = stored_copy_relative_path(id);
  record.contentHash = content_hash;
  record.importedAt = format_db_timestamp(now_unix_seconds());
  record.parserVersion = PARSER_VERSION;
  record.kind = std::string(VERSION_KIND_COMPANION);
  return record;
}

// Both statements are prepared once and rerun with new values for each row. The first failure
// stops the loop and is returned, so the transaction that calls this sees it.
Status insert_sections(Connection& writer, std::string_view id,
                       const std::vector<SegmentedSection>& sections) {
  auto section_insert = writer.prepare(INSERT_SECTION_SQL);
  if (!section_insert) return fail(std::move(section_insert.error()));
  auto ref_insert = writer.prepare(INSERT_REF_SQL);
  if (!ref_insert) return fail(std::move(ref_insert.error()));
  for (const SegmentedSection& s : sections) {
    if (auto done = section_insert->rerun(id, s.idx, s.groupTitle, s.title, s.html, s.plainText);
        !done) {
      return done;
    }
    // The story's row goes in before its links, which find it again by the same version id and
    // idx. The idx values must therefore be distinct within one version; link_section_passages
    // numbers them from 0 without gaps.
    for (const PassageSpan& span : s.refs) {
      if (auto done = ref_insert->rerun(id, s.idx, span.bookId, span.chapterStart, span.chapterEnd);
          !done) {
        return done;
      }
    }
  }
  return {};
}

// Deleting the old stories takes their links and search entries with them (cascade, trigger);
// the version row is updated in place so nothing else of the version cascades away.
Status write_companion(Connection& writer, StoreRecheck& recheck, const VersionRecord& record,
                       const std::vector<SegmentedSection>& sections) {
  // The recheck comes before the first change, so when it refuses, no story has been deleted yet.
  if (auto checked = recheck(writer); !checked) return checked;
  if (auto done = writer.run(DELETE_SECTIONS_SQL, record.id); !done) return done;
  // The version row has to exist before the stories that carry its id are inserted. For an id that
  // is new to the store, the delete above simply matches no rows.
  if (auto done = upsert_version(writer, record); !done) return done;
  return insert_sections(writer, record.id, sections);
}

}  // namespace

// Adds to the caller's set without clearing it, which lets count_links gather the chapters of all
// stories in one set with one call per story.
void companion_chapter_keys(const std::vector<PassageSpan>& refs,
                            std::set<std::pair<std::string, std::uint64_t>>& keys) {
  for (const PassageSpan& span : refs) {
    // A span whose end lies before its start counts as its start chapter alone: for 9 to 6, last
    // becomes 9 and the one key added is chapter 9.
    std::uint64_t last = std::max(span.chapterEnd, span.chapterStart);
    for (std::uint64_t chapter = span.chapterStart; chapter <= last; ++chapter) {
      keys.emplace(span.bookId, chapter);
      if (chapter == last) break;  // a last chapter of UINT64_MAX must not wrap around
    }
  }
}

ImportReport companion_import_report(const std::vector<SegmentedSection>& sections,
                                     double duration_seconds) {
  CompanionCounts counts = count_links(sections);
  ImportReport report;
  report.profile = "companion";
  report.booksFound = counts.books;
  report.verseCoverage = 0.0;
  report.verseLevel = false;
  report.warnings = {companion_summary(counts)};
  report.durationSeconds = duration_seconds;
  report.importedAt = log_timestamp_now();
  return report;
}

// Each step needs the one before it: the claimed id names both the stored copy and the row, and
// the report must be finished before the record can carry it. The stories are replaced last, so a
// failure in an earlier step leaves the old ones in place.
ImportResult<ImportOutcome> store_companion_edition(
    const SharedStore& store, const DataFolder& data_folder,
    const std::vector<SegmentedSection>& sections, const EpubPackage& package,
    const EpubBytes& bytes, const std::filesystem::path& path, const std::string& content_hash,
    const ImportOptions& options, std::chrono::steady_clock::time_point started,
    const ProgressCallback& progress, const std::atomic<bool>& cancel) {
  // Segmenting can take a while; a cancel meanwhile should not leave a stored copy behind.
  if (cancel) return fail(ImportError::cancelled());
  auto claim = claim_import_version_id(*store, path, package.title, options);
  if (!claim) return fail(std::move(claim.error()));
  if (auto copied = store_epub_copy(data_folder, claim->id(), path, *bytes); !copied) {
    return fail(ImportError::from_core_error(std::move(copied.error())));
  }
  // The duration is measured here because the report becomes part of the row about to be written.
  // It therefore leaves out the time the transaction takes.
  ImportReport report = companion_import_report(sections, seconds_since(started));
  VersionRecord record = companion_record(claim->id(), package, path, content_hash, options);
  auto report_json = report.to_json();
  if (!report_json) return fail(ImportError::from_core_error(std::move(report_json.error())));
  record.importReport = std::move(*report_json);

  report_progress(progress, 0.92, "Saving");
  // Declared outside the callback because it is needed twice: within the transaction to check, and
  // after it to turn a store error into the import error the caller receives.
  StoreRecheck recheck(*claim, options, content_hash, cancel);
  auto stored = store->transaction(
      [&](Connection& writer) { return write_companion(writer, recheck, record, sections); });
  if (!stored) return fail(recheck.error_of(std::move(stored.error())));
  store->shrink_log();

  report_progress(progress, 1.0, fmt::format("Imported {} (companion)", record.abbrev));
  // Taking the first warning relies on companion_import_report having set one. Both messages read
  // the record or the report, so they must be built before the return below moves those away.
  log_info_owned(
      fmt::format("Imported {} as a companion edition: {}", record.id, report.warnings.front()));
  return ImportOutcome{std::move(record), std::move(report)};
}

}  // namespace corvanel
