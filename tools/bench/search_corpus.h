// A Bible-sized version whose words follow a Zipf distribution over about 13,000 words, like a
// real translation's, with the "love" family at about its real frequency (search-corpus).
#pragma once

#include <string>
#include <vector>

#include "library/version_write.h"
#include "scripture/scripture.h"

namespace corvanel::bench {

// The same books on every call: the Old and New Testament books, every verse the canon counts.
std::vector<ImportedBook> corpus_books();
VersionRecord corpus_version(const std::string& version_id);

}  // namespace corvanel::bench
