// The bodies of the Library's jobs: importing a file from disk, downloading and importing a
// catalogue entry, and re-importing an installed version from its stored copy.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>

#include "library/catalog.h"
#include "epub/import_progress.h"
#include "library/library.h"
#include "scripture/scripture.h"
#include "util/url_fetcher.h"

namespace corvanel {

class FileImportTask : public ImportTask {
 public:
  explicit FileImportTask(std::filesystem::path path) : path_(std::move(path)) {}
  Result<std::string> run(Library& library, const ProgressCallback& progress,
                          const std::atomic<bool>& cancel) override;

 private:
  std::filesystem::path path_;
};

// Downloads into a temporary file, imports it under the entry's id, and deletes the file on every
// way out. The bar runs to 0.5 while the file arrives and on to 1 while it is imported.
class CatalogDownloadTask : public ImportTask {
 public:
  explicit CatalogDownloadTask(CatalogEntry entry) : entry_(std::move(entry)) {}
  Result<std::string> run(Library& library, const ProgressCallback& progress,
                          const std::atomic<bool>& cancel) override;

 private:
  CatalogEntry entry_;
};

// Imports the stored copy again under the same id and with the same metadata.
class ReimportTask : public ImportTask {
 public:
  explicit ReimportTask(VersionRecord version) : version_(std::move(version)) {}
  Result<std::string> run(Library& library, const ProgressCallback& progress,
                          const std::atomic<bool>& cancel) override;

 private:
  VersionRecord version_;
};

// Turns bytes received into the download half of the job's bar: "Downloading {p}%" when the
// total is known, else "Downloading {size}" at fraction 0.
DownloadProgressCallback download_progress_sink(ProgressCallback progress);
// Passes every report on into the second half of the bar: fraction × 0.5 + 0.5.
ProgressCallback second_half_progress(ProgressCallback progress);

}  // namespace corvanel
