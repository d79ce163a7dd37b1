// Versification maps: a version's own ("native") chapter and verse numbering against the canon's,
// and the "BOOK.C.V" text form of a VerseKey. Only the "vulgate" scheme has rules; every other
// scheme name maps each verse to itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/string_hash.h"
#include "canon/verse_key.h"

namespace corvanel {

// Native verses from..to (inclusive) of one native chapter lie in one canonical chapter at
// verse + offset.
struct Rule {
  std::string book;
  std::int64_t chapter = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string canonBook;
  std::int64_t canonChapter = 0;
  std::int64_t offset = 0;

  bool operator==(const Rule&) const = default;
};

// Immutable once built; shared between threads through versification_map's handles.
struct VersificationMap {
  std::string scheme;  // "kjv" for a map without rules
  // Chapter key "BOOK.C" → rules of that chapter, in table order.
  StringMap<std::vector<Rule>> by_native;
  StringMap<std::vector<Rule>> by_canonical;

  explicit VersificationMap(std::string scheme, const std::vector<Rule>& rules = {});

  // Canonical to native. Never fails: a verse no rule covers comes back unchanged when it means
  // the same verse in both numberings, else it is placed at the start of the chapter's first
  // rule.
  VerseKey to_native(const VerseKey& key) const;
};

// Native to canonical. Never fails: a verse no rule covers comes back unchanged.
VerseKey map_verse_by_versification(const VersificationMap& map, std::string_view book,
                                    std::int64_t chapter, std::int64_t verse);

// The map of a scheme (exact, case-sensitive name), built on first request and then shared for
// the life of the process.
std::shared_ptr<const VersificationMap> versification_map(std::string_view scheme);

// Builds the "vulgate" map from a rules table; a damaged table is logged once ("vulgate
// versification: …") and gives the identity map "kjv".
VersificationMap vulgate_map_from(std::string_view rules_json);

// {"scheme": …, "rules": [...]}: all seven rule keys required, a key given twice is an error.
struct RulesTable {
  std::string scheme;
  std::vector<Rule> rules;
};
Result<RulesTable> read_rules_table(std::string_view json_text);

// Appends "JHN.3.16" to the sink.
void write_verse_key(const VerseKey& key, std::string& sink);
std::string verse_key_text(const VerseKey& key);

}  // namespace corvanel
