// Storing an imported Bible's text: the version row, its book list, chapter HTML and verse texts
// replace what the version had, in one transaction, so readers see the old text or the complete
// new one. Also the two patterns the importer's title matcher strips from contents titles.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "epub/chapter_builder.h"
#include "scripture/scripture.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/regex.h"

namespace corvanel {

// One book as the importer built it; its place in the list becomes its ordinal.
struct ImportedBook {
  std::string id;  // canon book id
  std::string nativeName;
  std::vector<BuiltChapter> chapters;
};

// Run on the writer inside the transaction before anything is written; a failure rolls back and
// is returned as it is. Lets an import re-check, under the write lock, what it decided earlier
// (that its derived id is still free, that it was not cancelled meanwhile).
using VersionWriteCheck = std::function<Status(Connection& writer)>;

// Holds the writer from BEGIN to COMMIT. Every row of the version's books, chapters and verses
// is replaced; a verse key met twice keeps its first text. Any failure (a chapter number given
// twice in a book, a book given twice, a failing check) rolls everything back, leaving the
// earlier text and row as they were; database failures come back as Database errors. Never logs:
// the import job does.
Status replace_version_text(Store& store, const VersionRecord& version,
                            const std::vector<ImportedBook>& books,
                            const VersionWriteCheck& check = {});

}  // namespace corvanel
