/*
 * Runs an EPUB import from the file to the stored version. import_epub packs its arguments into an
 * ImportRun, and run_import takes it through reading, parsing and storing. The file's bytes are
 * held once and shared by the steps, so the hash, the parsed text and the stored copy describe the
 * same content. A book refused for its structure branches off to import_as_companion. Cancellation
 * is tested between the long steps and again inside the storing transaction, and a failure at any
 * step returns its error at once.
 */
#include "library/epub_import.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

#include "canon/canon.h"
#include "library/companion_edition.h"
#include "epub/parser.h"
#include "library/stored_copy.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/sha256.h"
#include "util/timestamp.h"
#include "canon/versification.h"
#include "library/version_identity.h"

namespace corvanel {
namespace {

// Everything one import_epub call works with.
struct ImportRun {
  // These references point at the arguments of import_epub, so an ImportRun must not outlive that
  // call.
  const SharedStore& store;
  const DataFolder& data_folder;
  const std::filesystem::path& path;
  const ImportOptions& options;
  const ProgressCallback& progress;
  const std::atomic<bool>& cancel;
  ImportTuning tuning;
  // Set before the file is read, so the durations reported later include reading and parsing.
  std::chrono::steady_clock::time_point started;
};

// What was read from the file.
struct ReadEpub {
  // Shared and immutable: the package reader, the parser and the stored copy use this one buffer
  // without copying it.
  EpubBytes bytes;
  std::string content_hash;
  EpubPackage package;
};

// An early check outside the storing transaction. It spares the parsing of a known file, but
// another import could still store the same bytes afterwards, which is why StoreRecheck looks
// again.
ImportResult<void> refuse_installed_bytes(Store& store, const std::string& content_hash) {
  auto installed =
      store.read([&](Connection& reader) { return version_by_content_hash(reader, content_hash); });
  if (!installed) return fail(ImportError::from_core_error(std::move(installed.error())));
  if (*installed) return fail(ImportError::already_installed((*installed)->id));
  return {};
}

// Steps up to the package: read once, fingerprint, refuse bytes already installed.
ImportResult<ReadEpub> read_epub(const ImportRun& run) {
  report_progress(run.progress, 0.0, fmt::format("Reading {}", path_to_utf8(run.path.filename())));
  auto bytes = read_file(run.path);
  if (!bytes) return fail(ImportError::from_core_error(std::move(bytes.error())));
  EpubBytes shared = std::make_shared<const std::string>(std::move(*bytes));
  std::string content_hash = sha256_hex(*shared);
  // A re-import reads the stored copy of an installed version, whose hash would match that version
  // itself, so such callers skip the check.
  if (!run.options.skip_duplicate_check) {
    if (auto refused = refuse_installed_bytes(*run.store, content_hash); !refused) {
      return fail(std::move(refused.error()));
    }
  }
  // Opened after the duplicate check, so a file that is already installed costs a read and a hash
  // but no archive work.
  auto package = read_epub_package(shared);
  if (!package) return fail(std::move(package.error()));
  return ReadEpub{std::move(shared), std::move(content_hash), std::move(*package)};
}

// Other errors, such as a cancelled parse, say nothing about the kind of book and go back to the
// caller unchanged.
bool may_be_companion(const ImportError& error) {
  return error.is<ImportError::NoBibleBooks>() || error.is<ImportError::StructureMismatch>();
}

// A book the Bible parser refused for its structure may still be a companion edition; when it
// is not, the parser's error stands.
ImportResult<ImportOutcome> import_as_companion(const ImportRun& run, const ReadEpub& epub,
                                                ImportError parse_error) {
  auto sections = segment_companion_book(global_canon(), epub.package, epub.bytes);
  // The segmenter's own error is dropped here, since the caller asked for a Bible and the first
  // refusal explains more.
  if (!sections) return fail(std::move(parse_error));
  return store_companion_edition(run.store, run.data_folder, *sections, epub.package, epub.bytes,
                                 run.path, epub.content_hash, run.options, run.started,
                                 run.progress, run.cancel);
}

Result<VersionRecord> bible_record(const ImportRun& run, const ReadEpub& epub,
                                   const ParsedBible& parsed, const std::string& id,
                                   const std::string& scheme, const ImportReport& report) {
  auto report_json = report.to_json();
  if (!report_json) return fail(std::move(report_json.error()));
  const ImportOptions& options = run.options;
  VersionRecord record;
  // The id comes from the claim and also names the stored copy, so the row, epubPath and the file
  // on disk agree.
  record.id = id;
  record.title = options.title.value_or(derive_title(epub.package.title, run.path));
  // Derived from record.title, not from the package, so a title fixed by the caller also shapes
  // the abbreviation. The title must therefore be set first.
  record.abbrev = options.abbrev.value_or(derive_abbreviation(record.title));
  record.language = language_or_default(epub.package.language);
  record.source = source_for_layout(options.source, parsed.layout);
  record.sourceId = options.source_id ? options.source_id : non_empty_text(epub.package.identifier);
  record.license = options.license ? options.license : non_empty_text(epub.package.rights);
  record.versificationScheme = scheme;
  record.verseLevel = parsed.verseLevel;
  record.epubPath = stored_copy_relative_path(id);
  // Later imports are compared with this hash to find duplicates.
  record.contentHash = epub.content_hash;
  record.importedAt = format_db_timestamp(now_unix_seconds());
  record.parserVersion = PARSER_VERSION;
  record.importReport = std::move(*report_json);
  record.kind = std::string(VERSION_KIND_BIBLE);
  return record;
}

// From the id to the committed transaction. The claim is held until this returns, so no import
// beside this one can take the id while the copy and the rows are written.
ImportResult<ImportOutcome> store_bible(const ImportRun& run, const ReadEpub& epub,
                                        const std::string& scheme, ParsedBible parsed) {
  auto claim = claim_import_version_id(*run.store, run.path, epub.package.title, run.options);
  if (!claim) return fail(std::move(claim.error()));
  // The copy is put in place before the row that names it is written, so a committed row does not
  // wait for its file.
  if (auto copied = store_epub_copy(run.data_folder, claim->id(), run.path, *epub.bytes); !copied) {
    return fail(ImportError::from_core_error(std::move(copied.error())));
  }
  // Built before parsed.books is moved into the store below; afterwards there would be no chapters
  // left to count.
  ImportReport report = build_import_report(parsed, seconds_since(run.started));
  auto record = bible_record(run, epub, parsed, claim->id(), scheme, report);
  if (!record) return fail(ImportError::from_core_error(std::move(record.error())));
  if (run.cancel) return fail(ImportError::cancelled());

  report_progress(run.progress, 0.92, "Saving");
  // as_check captures a pointer to this object, so it has to live through the storing call.
  // error_of is asked of the same object, after the check has run on it.
  StoreRecheck recheck(*claim, run.options, epub.content_hash, run.cancel);
  if (auto stored =
          store_bible_version(*run.store, *record, std::move(parsed.books), recheck.as_check());
      !stored) {
    return fail(recheck.error_of(std::move(stored.error())));
  }
  report_progress(run.progress, 1.0, fmt::format("Imported {}", record->abbrev));
  // Just the books were moved out of parsed, so its layout is still valid here. The time is taken
  // anew and includes the storing, unlike the duration in the report.
  log_info_owned(fmt::format("Imported {} ({}) in {:.2f} s: {}", record->id,
                             source_layout_name(parsed.layout), seconds_since(run.started),
                             report.summary_line()));
  return ImportOutcome{std::move(*record), std::move(report)};
}

ImportResult<ImportOutcome> run_import(const ImportRun& run) {
  auto epub = read_epub(run);
  if (!epub) return fail(std::move(epub.error()));
  if (run.cancel) return fail(ImportError::cancelled());

  // The caller's scheme wins over the one detected from the title. The same value picks the
  // parser's map and is stored in the row, so the stored numbering can be interpreted later.
  std::string scheme =
      run.options.versification_scheme.value_or(detect_versification_scheme(epub->package.title));
  auto parsed = parse_bible_content(versification_map(scheme), epub->package, epub->bytes,
                                    run.progress, run.cancel, run.tuning.parse_workers);
  if (!parsed) {
    // Tested before the error is moved on, because may_be_companion has to inspect it.
    if (may_be_companion(parsed.error())) {
      return import_as_companion(run, *epub, std::move(parsed.error()));
    }
    return fail(std::move(parsed.error()));
  }
  if (run.cancel) return fail(ImportError::cancelled());
  return store_bible(run, *epub, scheme, std::move(*parsed));
}

}  // namespace

ImportResult<ImportOutcome> import_epub(const SharedStore& store, const DataFolder& data_folder,
                                        const std::filesystem::path& path,
                                        const ImportOptions& options,
                                        const ProgressCallback& progress,
                                        const std::atomic<bool>& cancel) {
  // Default tuning leaves parse_workers empty, which means one worker per processor.
  return import_epub(store, data_folder, path, options, progress, cancel, ImportTuning{});
}

ImportResult<ImportOutcome> import_epub(const SharedStore& store, const DataFolder& data_folder,
                                        const std::filesystem::path& path,
                                        const ImportOptions& options,
                                        const ProgressCallback& progress,
                                        const std::atomic<bool>& cancel, ImportTuning tuning) {
  // The clock starts here, at the last point before any work is done.
  ImportRun run{store,    data_folder, path,   options,
                progress, cancel,      tuning, std::chrono::steady_clock::now()};
  return run_import(run);
}

}  // namespace corvanel
