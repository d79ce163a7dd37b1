/*
 * Checks the mapping between vulgate (native) verse numbers and the canon's, in both directions,
 * first on chosen verses and then by round trips over the whole rule table. to_canon() goes from
 * native to canonical and to_native() comes back, both over one shared map. The rest covers how
 * maps are shared per scheme, also between threads, extreme verse numbers, the identity map that
 * replaces a damaged table, and the text form of a key.
 */
#include "canon/versification.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "canon/canon.h"
#include "log_capture.h"

namespace corvanel {

// googletest finds this by argument-dependent lookup, so it has to stay in corvanel and outside
// the unnamed namespace below. Failures then show a key as JHN.3.16.
void PrintTo(const VerseKey& key, std::ostream* out) {
  *out << verse_key_text(key);
}

namespace {

// The static pointer keeps the map alive to the end of the program, so the returned reference
// stays valid. A later test compares its address with a fresh request.
const VersificationMap& vulgate() {
  static const auto map = versification_map("vulgate");
  return *map;
}

VerseKey to_canon(const VerseKey& native) {
  return map_verse_by_versification(vulgate(), native.bookId, native.chapter, native.verse);
}

struct Pair {
  VerseKey from, to;
};

TEST(VersificationTest, VulgateNativeToCanonical) {
  // A rule adds its offset to the verse: DAN 3:24 with -23 is S3Y 1:1. Native psalm 9 needs two
  // rules, as 9:21 becomes 9:20 but 9:22 opens canonical psalm 10. PSA 4:1 and 4:2 share one rule
  // and both give verse 0, the heading, so results below 0 are raised to it.
  const Pair cases[] = {
      {{"PSA", 22, 1}, {"PSA", 23, 1}},
      {{"PSA", 3, 1}, {"PSA", 3, 0}},
      {{"PSA", 4, 1}, {"PSA", 4, 0}},
      {{"PSA", 4, 2}, {"PSA", 4, 0}},
      {{"PSA", 9, 21}, {"PSA", 9, 20}},
      {{"PSA", 9, 22}, {"PSA", 10, 1}},
      {{"PSA", 113, 9}, {"PSA", 115, 1}},
      {{"PSA", 115, 1}, {"PSA", 116, 10}},
      {{"PSA", 147, 1}, {"PSA", 147, 12}},
      {{"PSA", 118, 176}, {"PSA", 119, 176}},
      {{"DAN", 3, 24}, {"S3Y", 1, 1}},
      {{"DAN", 3, 91}, {"DAN", 3, 24}},
      {{"DAN", 3, 98}, {"DAN", 4, 1}},
      {{"DAN", 4, 1}, {"DAN", 4, 4}},
      {{"DAN", 13, 5}, {"SUS", 1, 5}},
      {{"DAN", 14, 42}, {"BEL", 1, 42}},
      {{"EST", 10, 4}, {"ESG", 10, 4}},
      {{"EST", 16, 24}, {"ESG", 16, 24}},
      // No rule: kept as given.
      {{"DAN", 3, 5}, {"DAN", 3, 5}},
      {{"EST", 10, 2}, {"EST", 10, 2}},
      {{"PSA", 22, 0}, {"PSA", 22, 0}},
      {{"PSA", 3, 10}, {"PSA", 3, 10}},
      {{"JHN", 3, 16}, {"JHN", 3, 16}},
      {{"psa", 22, 1}, {"psa", 22, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_canon(c.from), c.to) << verse_key_text(c.from);
  }
}

TEST(VersificationTest, VulgateCanonicalToNative) {
  // The way back subtracts the offset: S3Y 1:5 is 5 + 23, so DAN 3:28. Canonical psalm 116 joins
  // two native psalms, so verse 5 goes to 114 and verse 10 to 115:1.
  const Pair cases[] = {
      {{"PSA", 10, 1}, {"PSA", 9, 22}},
      {{"PSA", 116, 5}, {"PSA", 114, 5}},
      {{"PSA", 116, 10}, {"PSA", 115, 1}},
      {{"PSA", 147, 12}, {"PSA", 147, 1}},
      {{"PSA", 3, 0}, {"PSA", 3, 1}},
      {{"PSA", 23, 1}, {"PSA", 22, 1}},
      {{"S3Y", 1, 5}, {"DAN", 3, 28}},
      {{"DAN", 4, 1}, {"DAN", 3, 98}},
      {{"DAN", 4, 4}, {"DAN", 4, 1}},
      {{"DAN", 3, 24}, {"DAN", 3, 91}},
      {{"SUS", 1, 64}, {"DAN", 13, 64}},
      {{"JHN", 3, 16}, {"JHN", 3, 16}},
      // No rule covers these: placed at the start of the chapter's first rule.
      {{"ESG", 10, 1}, {"EST", 10, 4}},    // below the only rule's from, raised to it
      {{"PSA", 23, 0}, {"PSA", 22, 1}},    // heading of a psalm that begins in native 22
      {{"PSA", 147, 0}, {"PSA", 146, 1}},  // canonical 147 begins in native 146
      {{"DAN", 4, 0}, {"DAN", 3, 98}},     // canonical DAN 4 begins at native 3:98
      {{"PSA", 10, 0}, {"PSA", 9, 22}},
      // Canonical DAN 3:1-23 is native DAN 3:1-23: no rule, same verse in both numberings.
      {{"DAN", 3, 1}, {"DAN", 3, 1}},
      {{"DAN", 3, 23}, {"DAN", 3, 23}},
      {{"PSA", 1, 0}, {"PSA", 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vulgate().to_native(c.from), c.to) << verse_key_text(c.from);
  }
}

// The verse a version switch or a saved position lands on must be the one the reader left.
TEST(VersificationTest, CanonicalDaniel3BeforeTheSongKeepsItsNumber) {
  for (std::int64_t verse = 1; verse <= 23; ++verse) {
    // The first rule for canonical DAN 3 starts at verse 24, native 3:91. Raising uncovered verses
    // to it, as happens for ESG 10:1, would send verse 5 to 3:91 and lose the reader's place.
    VerseKey canonical{"DAN", 3, verse};
    VerseKey native = vulgate().to_native(canonical);
    EXPECT_EQ(native, canonical);
    EXPECT_EQ(to_canon(native), canonical);
  }
}

TEST(VersificationTest, EveryRuleVerseRoundTrips) {
  int checked = 0;
  for (const auto& [key, rules] : vulgate().by_native) {
    for (const auto& rule : rules) {
      for (std::int64_t verse = rule.from; verse <= rule.to; ++verse) {
        VerseKey native{rule.book, rule.chapter, verse};
        VerseKey canonical = to_canon(native);
        if (canonical.verse == 0) continue;  // several native heading verses share verse 0
        EXPECT_EQ(vulgate().to_native(canonical), native) << verse_key_text(native);
        ++checked;
      }
    }
  }
  // Guards against a loop that passes because the map is empty or most verses were skipped.
  EXPECT_GT(checked, 2500);
}

// Canonical verses that no native vulgate verse names: ESG 10:1-3 are EST 10:1-3 there, and
// the Song of the Three has 67 verses in DAN 3:24-90 against the canon's 68.
bool reachable(const VerseKey& key) {
  if (key.bookId == "ESG" && key.chapter == 10 && key.verse <= 3) return false;
  // The last native verse of the Song, DAN 3:90, gives 90 - 23 = 67, which leaves 68 without a
  // partner.
  return !(key.bookId == "S3Y" && key.verse == 68);
}

TEST(VersificationTest, EveryCanonicalVerseOfTheMappedBooksComesBack) {
  // Starting from the canonical side finds verses that fall in a gap between rules, which a walk
  // over the rules themselves cannot show.
  for (const char* id : {"PSA", "DAN", "EST", "ESG", "S3Y", "SUS", "BEL"}) {
    const Book* book = global_canon().book(id);
    ASSERT_NE(book, nullptr);
    for (std::int64_t chapter = 1; chapter <= book->chapters; ++chapter) {
      for (std::int64_t verse = 1; verse <= book->verse_count(chapter); ++verse) {
        VerseKey canonical{id, chapter, verse};
        if (!reachable(canonical)) continue;
        EXPECT_EQ(to_canon(vulgate().to_native(canonical)), canonical) << verse_key_text(canonical);
      }
    }
  }
}

TEST(VersificationTest, VulgateIndexes) {
  EXPECT_EQ(vulgate().scheme, "vulgate");
  std::size_t rules = 0;
  std::map<std::string, std::size_t> several;
  for (const auto& [key, list] : vulgate().by_native) {
    rules += list.size();
    if (list.size() > 1) several[key] = list.size();
  }
  // 161 native keys hold 165 rules: PSA.9 and PSA.113 have one extra each and DAN.3 has two. On
  // the canonical side 162 keys and three extras give the same 165.
  EXPECT_EQ(rules, 165u);
  EXPECT_EQ(vulgate().by_native.size(), 161u);
  EXPECT_EQ(several,
            (std::map<std::string, std::size_t>{{"PSA.9", 2}, {"PSA.113", 2}, {"DAN.3", 3}}));
  several.clear();
  for (const auto& [key, list] : vulgate().by_canonical) {
    if (list.size() > 1) several[key] = list.size();
  }
  EXPECT_EQ(vulgate().by_canonical.size(), 162u);
  EXPECT_EQ(several,
            (std::map<std::string, std::size_t>{{"PSA.116", 2}, {"PSA.147", 2}, {"DAN.4", 2}}));
  // Table order within a chapter: the Song of the Three before the rest of chapter 3.
  const auto& dan3 = vulgate().by_native.at("DAN.3");
  EXPECT_EQ(dan3[0], (Rule{"DAN", 3, 24, 90, "S3Y", 1, -23}));
  // Native 3:98-100 becomes 4:1-3 (98 - 97 = 1), which is why native DAN 4:1 is canonical 4:4.
  EXPECT_EQ(dan3[2], (Rule{"DAN", 3, 98, 100, "DAN", 4, -97}));
}

TEST(VersificationTest, OtherSchemesAreSeparateIdentityMaps) {
  auto kjv = versification_map("kjv");
  auto capitalised = versification_map("Vulgate");
  auto empty = versification_map("");
  for (const auto& map : {kjv, capitalised, empty}) {
    // The map reports "kjv" whatever unknown scheme was asked for, yet each requested name has its
    // own map, so the pointers below differ while a repeated request returns the same one.
    EXPECT_EQ(map->scheme, "kjv");
    EXPECT_TRUE(map->by_native.empty() && map->by_canonical.empty());
    EXPECT_EQ(map_verse_by_versification(*map, "PSA", 22, 1), (VerseKey{"PSA", 22, 1}));
    EXPECT_EQ(map->to_native({"DAN", 4, 1}), (VerseKey{"DAN", 4, 1}));
  }
  EXPECT_NE(kjv, capitalised);
  EXPECT_NE(kjv, empty);
  EXPECT_EQ(versification_map("kjv"), kjv);
  EXPECT_EQ(versification_map("vulgate").get(), &vulgate());
}

TEST(VersificationTest, ConcurrentFirstRequestsShareOneMap) {
  const std::string scheme = "concurrent-scheme";
  std::vector<std::shared_ptr<const VersificationMap>> maps(8);
  std::vector<std::thread> threads;
  // The scheme name is not used by the other tests here, so the first request happens inside the
  // threads. Each thread writes its own slot of a vector sized beforehand, and the slots are read
  // after the joins.
  for (auto& slot : maps) threads.emplace_back([&] { slot = versification_map(scheme); });
  for (auto& thread : threads) thread.join();
  for (const auto& map : maps) EXPECT_EQ(map, maps.front());
}

TEST(VersificationTest, ExtremeVerseNumbersDoNotOverflow) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  // Signed overflow is undefined in C++, so an offset cannot simply be applied to these values. A
  // very high verse keeps its number; a very low one lands where verse 0 would, at the start of
  // the chapter's first rule.
  EXPECT_EQ(to_canon({"PSA", 2, max}), (VerseKey{"PSA", 2, max}));
  EXPECT_EQ(vulgate().to_native({"DAN", 4, min}), (VerseKey{"DAN", 3, 98}));
  EXPECT_EQ(vulgate().to_native({"ESG", 11, max}), (VerseKey{"EST", 11, max}));
  EXPECT_EQ(vulgate().to_native({"PSA", 147, min}), (VerseKey{"PSA", 146, 1}));
}

TEST(VersificationTest, DamagedRulesTableGivesTheIdentityMap) {
  const char* const rule =
      R"({"book": "PSA", "chapter": 2, "from": 1, "to": 13, "canonBook": "PSA",
          "canonChapter": 2, "offset": -1, "note": "ignored"})";
  auto table = [](const std::string& rules) {
    return R"({"scheme": "vulgate", "description": "d", "rules": [)" + rules + "]}";
  };
  {
    testing::LogCapture log;
    VersificationMap map = vulgate_map_from(table(rule));
    EXPECT_EQ(map.scheme, "vulgate");
    EXPECT_EQ(map_verse_by_versification(map, "PSA", 2, 2), (VerseKey{"PSA", 2, 1}));
    EXPECT_TRUE(log.lines().empty());
  }
  struct Case {
    const char* what;
    std::string text;
  };
  // One bad rule discards the whole table, and a repeated key is refused even when both values are
  // equal.
  const Case cases[] = {
      {"syntax", "{\"scheme\": \"vulgate\", \"rules\": ["},
      {"no scheme", R"({"rules": []})"},
      {"no rules", R"({"scheme": "vulgate"})"},
      {"scheme twice", R"({"scheme": "vulgate", "scheme": "x", "rules": []})"},
      {"rule key twice", table(R"({"book": "PSA", "book": "PSA", "chapter": 2, "from": 1,
          "to": 13, "canonBook": "PSA", "canonChapter": 2, "offset": -1})")},
      {"missing offset", table(R"({"book": "PSA", "chapter": 2, "from": 1, "to": 13,
          "canonBook": "PSA", "canonChapter": 2})")},
      {"chapter as text", table(R"({"book": "PSA", "chapter": "2", "from": 1, "to": 13,
          "canonBook": "PSA", "canonChapter": 2, "offset": -1})")},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    VersificationMap map = vulgate_map_from(c.text);
    EXPECT_EQ(map.scheme, "kjv") << c.what;
    EXPECT_TRUE(map.by_native.empty() && map.by_canonical.empty()) << c.what;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find(" [ERROR] vulgate versification: "), std::string::npos)
        << c.what << ": " << lines[0];
  }
}

TEST(VersificationTest, WriteVerseKey) {
  EXPECT_EQ(verse_key_text({"JHN", 3, 16}), "JHN.3.16");
  EXPECT_EQ(verse_key_text({"PSA", 3, 0}), "PSA.3.0");
  // The parts are joined as they are, with no check for an empty book or negative numbers.
  EXPECT_EQ(verse_key_text({"", -1, std::numeric_limits<std::int64_t>::min()}),
            ".-1.-9223372036854775808");
  std::string sink = "ref:";
  write_verse_key({"GEN", 1, 1}, sink);
  // write_verse_key appends, so text already in the sink stays.
  EXPECT_EQ(sink, "ref:GEN.1.1");
}

}  // namespace
}  // namespace corvanel
