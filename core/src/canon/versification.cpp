#include "canon/versification.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "canon/table_json.h"
#include "util/embedded.h"
#include "util/json.h"
#include "util/log.h"

namespace corvanel {
namespace {

constexpr std::string_view VULGATE = "vulgate";
constexpr std::string_view VULGATE_TABLE = "versification/vulgate.json";

std::string chapter_key(std::string_view book, std::int64_t chapter) {
  return fmt::format("{}.{}", book, chapter);
}

// Verse numbers come from page messages and saved positions, so the arithmetic saturates rather
// than overflowing on absurd values.
std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t sub_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

Result<Rule> read_rule(const json::Value& value) {
  auto book = json::required<std::string>(value, "book");
  auto canon_book = json::required<std::string>(value, "canonBook");
  for (const auto* text : {&book, &canon_book}) {
    if (!*text) return fail(text->error());
  }
  Rule rule{.book = std::move(*book), .canonBook = std::move(*canon_book)};
  const std::pair<const char*, std::int64_t*> numbers[] = {{"chapter", &rule.chapter},
                                                           {"from", &rule.from},
                                                           {"to", &rule.to},
                                                           {"canonChapter", &rule.canonChapter},
                                                           {"offset", &rule.offset}};
  for (auto [key, field] : numbers) {
    auto number = json::required<std::int64_t>(value, key);
    if (!number) return fail(number.error());
    *field = *number;
  }
  return rule;
}

VersificationMap build_map(std::string_view scheme) {
  if (scheme != VULGATE) return VersificationMap("kjv");
  auto table = embedded_file(VULGATE_TABLE);
  if (!table) {
    log_error("vulgate versification: versification/vulgate.json is not embedded");
    return VersificationMap("kjv");
  }
  return vulgate_map_from(*table);
}

}  // namespace

VersificationMap::VersificationMap(std::string scheme_name, const std::vector<Rule>& rules)
    : scheme(std::move(scheme_name)) {
  for (const auto& rule : rules) {
    by_native[chapter_key(rule.book, rule.chapter)].push_back(rule);
    by_canonical[chapter_key(rule.canonBook, rule.canonChapter)].push_back(rule);
  }
}

VerseKey map_verse_by_versification(const VersificationMap& map, std::string_view book,
                                    std::int64_t chapter, std::int64_t verse) {
  auto it = map.by_native.find(chapter_key(book, chapter));
  if (it != map.by_native.end()) {
    for (const auto& rule : it->second) {
      if (rule.from <= verse && verse <= rule.to) {
        std::int64_t canonical = add_saturating(verse, rule.offset);
        return {rule.canonBook, rule.canonChapter, canonical < 1 ? 0 : canonical};
      }
    }
  }
  return {std::string(book), chapter, verse};
}

VerseKey VersificationMap::to_native(const VerseKey& key) const {
  auto it = by_canonical.find(chapter_key(key.bookId, key.chapter));
  if (it == by_canonical.end() || it->second.empty()) return key;
  for (const auto& rule : it->second) {
    std::int64_t native = sub_saturating(key.verse, rule.offset);
    if (rule.from <= native && native <= rule.to) return {rule.book, rule.chapter, native};
  }
  // No rule covers the verse. When its own number is the same verse in the native numbering
  // (canonical DAN 3:1-23 is native DAN 3:1-23, outside the rule for 3:91-97), keep it: moving it
  // to the rule's start would send readers to the wrong verse. Otherwise (a heading of a psalm
  // that starts in another native chapter, ESG in EST) the start of the first rule is the best
  // place there is.
  const Rule& first = it->second.front();
  if (first.book == key.bookId && first.chapter == key.chapter &&
      map_verse_by_versification(*this, key.bookId, key.chapter, key.verse) == key) {
    return key;
  }
  return {first.book, first.chapter, std::max(sub_saturating(key.verse, first.offset), first.from)};
}

Result<RulesTable> read_rules_table(std::string_view json_text) {
  auto document = json::parse_strict(json_text);
  if (!document) return fail(document.error());
  auto scheme = json::required<std::string>(*document, "scheme");
  if (!scheme) return fail(scheme.error());
  auto rules = json::required(
      *document, "rules", [](const json::Value& list) { return json::as_list(list, read_rule); });
  if (!rules) return fail(rules.error());
  return RulesTable{std::move(*scheme), std::move(*rules)};
}

VersificationMap vulgate_map_from(std::string_view rules_json) {
  auto table = read_rules_table(rules_json);
  if (!table) {
    log_error("vulgate versification: " + table_json::error_text(table.error()));
    return VersificationMap("kjv");
  }
  return VersificationMap(std::move(table->scheme), table->rules);
}

std::shared_ptr<const VersificationMap> versification_map(std::string_view scheme) {
  // Held across the build so that two threads asking for "vulgate" at once read the table once.
  static std::mutex mutex;
  static StringMap<std::shared_ptr<const VersificationMap>> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(scheme);
  if (it != cache.end()) return it->second;
  auto map = std::make_shared<const VersificationMap>(build_map(scheme));
  cache.emplace(std::string(scheme), map);
  return map;
}

void write_verse_key(const VerseKey& key, std::string& sink) {
  fmt::format_to(std::back_inserter(sink), "{}.{}.{}", key.bookId, key.chapter, key.verse);
}

std::string verse_key_text(const VerseKey& key) {
  std::string text;
  write_verse_key(key, text);
  return text;
}

}  // namespace corvanel
