// A synthetic full Bible for benchmarks: every verse the canon counts (a chapter it counts no
// verses for, such as Greek Esther 1–9, has nothing to store), with generated words and a few
// headings, built through the chapter builder and stored through the import's write, so that
// benchmarks of reading, search and annotations have a realistic library to work on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scripture/store.h"
#include "util/error.h"
#include "library/version_write.h"

namespace corvanel::bench {

inline constexpr const char* SYNTH_VERSION_ID = "synthetic";

// The same books for the same seed.
std::vector<ImportedBook> synthetic_bible(std::uint64_t seed = 1);
VersionRecord synthetic_version(const std::string& version_id);

struct SynthResult {
  std::string versionId;
  std::int64_t chapters = 0;
  std::int64_t verses = 0;
  double seconds = 0;  // replace_version_text alone
};

// Builds the books, then times their write (a first import, or a replacement when the version
// is there already).
Result<SynthResult> write_synthetic_bible(Store& store, const std::string& version_id);

}  // namespace corvanel::bench
