// EPUB import: one EPUB file on disk becomes an installed version. The file is read once; the
// same bytes are hashed, read as the archive, parsed and written as the stored copy. A book
// without Bible structure is offered to the companion segmenter before the import gives up.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "epub/import_error.h"
#include "epub/import_progress.h"
#include "library/import_report.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/data_folder.h"
#include "util/error.h"
#include "library/version_id_claims.h"
#include "library/version_write.h"

namespace corvanel {

// What a caller fixes instead of letting the import derive it.
struct ImportOptions {
  std::optional<std::string> id;  // used unchanged
  std::optional<std::string> title;
  std::optional<std::string> abbrev;
  std::optional<std::string> source;
  std::optional<std::string> source_id;
  std::optional<std::string> license;
  std::optional<std::string> versification_scheme;
  bool skip_duplicate_check = false;  // re-imports read their own stored copy
};

// The version row as stored, with its report.
struct ImportOutcome {
  VersionRecord version;
  ImportReport report;
};

ImportResult<ImportOutcome> import_epub(const SharedStore& store, const DataFolder& data_folder,
                                        const std::filesystem::path& path,
                                        const ImportOptions& options,
                                        const ProgressCallback& progress,
                                        const std::atomic<bool>& cancel);

// How an import runs rather than what it stores: benchmarks limit the parse workers with it.
struct ImportTuning {
  std::optional<unsigned> parse_workers;  // nothing: one per processor
};
ImportResult<ImportOutcome> import_epub(const SharedStore& store, const DataFolder& data_folder,
                                        const std::filesystem::path& path,
                                        const ImportOptions& options,
                                        const ProgressCallback& progress,
                                        const std::atomic<bool>& cancel, ImportTuning tuning);

// Keeps a copy of the file as epubs/{id}.epub, written beside it and renamed into place. Does
// nothing when the source already is that file (a re-import of the stored copy).
Status store_epub_copy(const DataFolder& data_folder, std::string_view id,
                       const std::filesystem::path& source_path, const std::string& bytes);

// The installed version whose stored copy has these bytes (SHA-256, lower-case hex).
Result<std::optional<VersionRecord>> version_by_content_hash(Connection& connection,
                                                             std::string_view hash);

// The version row and the parsed books' text in one transaction; the books' chapters are moved
// into the write, not copied. check runs first inside the transaction.
Status store_bible_version(Store& store, const VersionRecord& record, std::vector<ParsedBook> books,
                           const VersionWriteCheck& check = {});

// ---- steps the Bible and the companion import share ----

// The id to store under (the given one, else derived from the file name and title), held against
// every other running import for as long as the claim lives. A derived id is also checked
// against rows stored after the installed ids were listed.
ImportResult<VersionIdClaim> claim_import_version_id(Store& store,
                                                     const std::filesystem::path& path,
                                                     std::string_view package_title,
                                                     const ImportOptions& options);

// What an import decided without the write lock, checked again inside its storing transaction:
// that it was not cancelled, that its derived id is still free, and (unless duplicates are
// allowed) that no import beside it installed the same bytes meanwhile.
class StoreRecheck {
 public:
  StoreRecheck(const VersionIdClaim& claim, const ImportOptions& options,
               std::string_view content_hash, const std::atomic<bool>& cancel)
      : claim_(claim), options_(options), content_hash_(content_hash), cancel_(cancel) {}

  Status operator()(Connection& writer);
  // The import's error for a failed storing transaction.
  ImportError error_of(CoreError error) const;
  VersionWriteCheck as_check() {
    return [this](Connection& writer) { return (*this)(writer); };
  }

 private:
  const VersionIdClaim& claim_;
  const ImportOptions& options_;
  std::string_view content_hash_;
  const std::atomic<bool>& cancel_;
  std::optional<std::string> installed_as_;
};

double seconds_since(std::chrono::steady_clock::time_point started);
// Calls the sink when there is one.
void report_progress(const ProgressCallback& progress, double fraction, const std::string& message);

}  // namespace corvanel
