/*
 * Checks how a chapter or story becomes the JSON payload that the reading page receives.
 * build_chapter_view takes the HTML from the cache or the store and adds titles and studies; a
 * Bible chapter also gets highlights, notes, retellings and a scroll target, a story its passages.
 * A missing chapter is a not-found message inside a successful result. The plain TEST cases cover
 * helpers that map a version's chapter to canonical chapters and expand the spans linking stories
 * to chapters.
 */
#include "scripture/chapter_view.h"

#include <gtest/gtest.h>

#include <limits>

#include "scripture/canonical_chapters.h"
#include "reader_library_fixture.h"

namespace corvanel {
namespace {

using testing::install_bible;
using testing::test_book;
using testing::test_chapter;
using testing::two_book_bible;

// Members sorted by name, as the page receives them; the chapter HTML is checked on its own.
constexpr const char* kJohn3Payload =
    R"({"annotations":{"highlights":[{"color":"yellow","end":"JHN.3.16","id":"h1",)"
    R"("label":"John 3:16","start":"JHN.3.16"}],"notes":[{"end":"JHN.3.2","id":"n2",)"
    R"("label":"John 2:23–3:2","start":"JHN.2.23"},{"end":"JHN.3.17","id":"n1",)"
    R"("label":"John 3:16–17","start":"JHN.3.16"}]},"bookId":"JHN","chapter":3,"flash":true,)"
    R"("retellings":[{"abbrev":"KIDS","idx":4,"title":"Night Visit","versionId":"kids"},)"
    R"({"abbrev":"TALES","idx":1,"title":"Nicodemus","versionId":"tales"}],)"
    R"("scrollTo":"JHN.3.16","studies":[{"id":"s2","title":"Birth"},{"id":"s1","title":"Love"}],)"
    R"("subtitle":"King James Version","title":"John 3"})";

constexpr const char* kStoryPayload =
    R"({"annotations":{"highlights":[],"notes":[]},"bookId":"STORY","chapter":0,"flash":false,)"
    R"("html":"<p>In the Beginning</p>","passages":[{"label":"Genesis 1–2","ref":"GEN.1"},)"
    R"({"label":"Genesis 6","ref":"GEN.6"}],"scrollTo":null,"studies":[{"id":"s3","title":"Creation"}],)"
    R"("subtitle":"Bible Tales · Origins","title":"In the Beginning"})";

// Insertion order differs from the expected order: study s2 is newer than s1 and comes first, note
// n2 starts at 2:23 and precedes n1, and the kids edition precedes tales. Highlight h0 lies in
// Genesis and must stay out of John 3.
class ChapterViewTest : public testing::ReaderLibraryTest {
 protected:
  void SetUp() override {
    ReaderLibraryTest::SetUp();
    install_kjv();
    add_edition("tales", "Bible Tales", "TALES");
    add_story("tales", 0, "Origins", "In the Beginning", {{"GEN", 1, 2}, {"GEN", 6, 6}});
    add_story("tales", 1, "", "Nicodemus", {{"JHN", 3, 3}});
    add_edition("kids", "Stories for Children", "KIDS");
    add_story("kids", 4, "Gospels", "Night Visit", {{"JHN", 1, 5}});
    add_highlight("h1", {"JHN", 3, 16, 3, 16}, "yellow");
    add_highlight("h0", {"GEN", 1, 1, 1, 1}, "green");
    add_note("n1", {"JHN", 3, 16, 3, 17}, "Love");
    // This note starts in chapter 2 but ends at 3:2, so matching on the start chapter alone would
    // lose it.
    add_note("n2", {"JHN", 2, 23, 3, 2}, "Across the chapter boundary");
    add_study("s1", "Love", "2024-02-01 00:00:00.000", {{"JHN", 3}});
    add_study("s2", "Birth", "2024-03-01 00:00:00.000", {{"JHN", 3}, {"JHN", 4}});
    add_study("s3", "Creation", "2024-01-01 00:00:00.000", {{"GEN", 1}, {"GEN", 2}});
  }

  // A null cache makes the view read the store directly. On an error or a not-found view this
  // records a failure and returns an empty value instead of dereferencing null.
  json::Value payload(const ReadingPosition& position, std::optional<std::int64_t> scroll = {},
                      bool flash = false, ChapterCache* cache = nullptr) {
    auto view = build_chapter_view(store(), cache, position, scroll, flash);
    // The streamed error is evaluated only if the expectation fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(view) << view.error().format_message();
    if (!view || view->payload() == nullptr) {
      ADD_FAILURE() << "no payload";
      return {};
    }
    return *view->payload();
  }
  // The text "(a payload)" cannot equal an expected message, so a chapter found by mistake, or an
  // error, shows up in the caller's comparison.
  std::string not_found(const ReadingPosition& position, ChapterCache* cache = nullptr) {
    auto view = build_chapter_view(store(), cache, position, std::nullopt, true);
    EXPECT_TRUE(view) << view.error().format_message();
    return view && view->not_found() ? *view->not_found() : "(a payload)";
  }
  std::string stored_html(const std::string& version, const std::string& book, int chapter) {
    auto stored = chapter_html(store(), version, book, chapter);
    return stored && *stored ? (*stored)->html : "";
  }
};

TEST_F(ChapterViewTest, BiblePayloadCarriesAnnotationsStudiesAndRetellings) {
  json::Value p = payload({"kjv", "JHN", 3, 16}, std::nullopt, true);
  EXPECT_EQ(p["html"], stored_html("kjv", "JHN", 3));
  p.erase("html");
  EXPECT_EQ(json::dump(p), kJohn3Payload);
}

TEST_F(ChapterViewTest, ScrollTargetComesFromTheCallerElseThePosition) {
  EXPECT_EQ(payload({"kjv", "JHN", 3, 16})["scrollTo"], "JHN.3.16");
  EXPECT_EQ(payload({"kjv", "JHN", 3, 16}, 5)["scrollTo"], "JHN.3.5");
  EXPECT_EQ(payload({"kjv", "JHN", 3, {}}, 5)["scrollTo"], "JHN.3.5");
  json::Value none = payload({"kjv", "JHN", 3, {}});
  ASSERT_TRUE(none.contains("scrollTo"));
  EXPECT_TRUE(none["scrollTo"].is_null()) << "null, not absent";
  EXPECT_EQ(none["flash"], false);
}

TEST_F(ChapterViewTest, ScrollTargetIsInCanonicalNumbering) {
  install_vulgate();
  // Verse 23 of this version's Psalm 9 is canonical PSA 10:2, as its verses from 22 on belong to
  // chapter 10. The title keeps the version's own number, 9.
  json::Value p = payload({"dra", "PSA", 9, 23});
  EXPECT_EQ(p["scrollTo"], "PSA.10.2");
  EXPECT_EQ(p["title"], "Psalmi 9");
  EXPECT_EQ(p["subtitle"], "Douay-Rheims");
}

TEST_F(ChapterViewTest, StoryPayloadHasPassagesAndNoBibleMembers) {
  // Verse 3 of the position, scroll verse 2 and the flash request are all ignored for a story: the
  // expected payload has scrollTo null and flash false.
  json::Value p = payload({"tales", "STORY", 0, 3}, 2, true);
  EXPECT_EQ(json::dump(p), kStoryPayload);

  EXPECT_EQ(payload({"tales", "STORY", 1, {}})["subtitle"], "Bible Tales") << "no group title";
  run("UPDATE version SET title = '' WHERE id = 'tales'");
  EXPECT_EQ(payload({"tales", "STORY", 1, {}})["subtitle"], "");
  // Story 0 has a group, so with the edition title blank the subtitle is the group alone, without
  // the " · " separator.
  EXPECT_EQ(payload({"tales", "STORY", 0, {}})["subtitle"], "Origins");
}

TEST_F(ChapterViewTest, MissingChapterOrStoryIsNotFound) {
  ChapterCache cache(20);
  EXPECT_EQ(not_found({"kjv", "JHN", 4, {}}, &cache), "Chapter not found.");
  EXPECT_EQ(not_found({"kjv", "EXO", 1, 1}, &cache), "Chapter not found.");
  EXPECT_EQ(not_found({"gone", "JHN", 3, {}}, &cache), "Chapter not found.")
      << "a version no longer installed is read as a Bible";
  EXPECT_TRUE(cache.keys().empty()) << "nothing is cached for a missing chapter";
  EXPECT_EQ(not_found({"tales", "STORY", 7, {}}), "Story not found.");
  EXPECT_EQ(not_found({"tales", "JHN", 3, {}}), "Story not found.")
      << "a companion edition has stories only";
}

TEST_F(ChapterViewTest, CachedChapterIsNotReadAgain) {
  ChapterCache cache(20);
  std::string html = stored_html("kjv", "JHN", 3);
  EXPECT_EQ(payload({"kjv", "JHN", 3, {}}, {}, false, &cache)["html"], html);
  EXPECT_EQ(cache.keys(), std::vector<std::string>{"kjv|JHN|3"});
  // The row changes behind the cache's back: the cached view must still show the old HTML, and the
  // uncached one proves that the update took effect.
  run("UPDATE chapter SET html = 'changed' WHERE versionId = 'kjv' AND bookId = 'JHN'");
  EXPECT_EQ(payload({"kjv", "JHN", 3, {}}, {}, false, &cache)["html"], html);
  EXPECT_EQ(payload({"kjv", "JHN", 3, {}})["html"], "changed") << "without a cache";
}

TEST_F(ChapterViewTest, LocationTitles) {
  // A chapter row for a book the version does not list, under a known and an unknown id.
  run("INSERT INTO chapter(versionId, bookId, chapter, html) VALUES ('kjv', 'EXO', 2, ''), "
      "('kjv', 'XYZ', 4, '')");
  // Titles fall back in steps: the name of a listed book, the known name of an unlisted one, then
  // the bare id. A missing story falls back to its edition's title.
  const std::pair<ReadingPosition, const char*> cases[] = {
      {{"kjv", "JHN", 3, {}}, "John 3"},        {{"kjv", "EXO", 2, {}}, "Exodus 2"},
      {{"kjv", "XYZ", 4, {}}, "XYZ 4"},         {{"gone", "ROM", 8, {}}, "Romans 8"},
      {{"tales", "STORY", 1, {}}, "Nicodemus"}, {{"tales", "STORY", 9, {}}, "Bible Tales"},
  };
  for (const auto& [position, expected] : cases) {
    EXPECT_EQ(location_title(store(), position).value(), expected) << expected;
  }
  EXPECT_EQ(payload({"kjv", "XYZ", 4, {}})["title"], "XYZ 4");
}

TEST_F(ChapterViewTest, StudiesAndRetellingsOfChapterLists) {
  EXPECT_EQ(json::dump(studies_for_chapters(store(), {}).value()), "[]");
  EXPECT_EQ(json::dump(studies_for_chapters(store(), {{"JHN", 4}, {"GEN", 2}, {"JHN", 4}}).value()),
            R"([{"id":"s2","title":"Birth"},{"id":"s3","title":"Creation"}])");
  EXPECT_EQ(json::dump(retellings_for_chapters(store(), {}).value()), "[]");
  EXPECT_EQ(json::dump(retellings_for_chapters(store(), {{"EXO", 1}}).value()), "[]");

  // A story left behind by an edition that is no longer installed.
  run("PRAGMA foreign_keys = OFF; "
      "INSERT INTO companion_section(versionId, idx, title, html, plainText) "
      "VALUES ('old', 2, 'Flood', '', ''); "
      "INSERT INTO companion_ref(versionId, sectionIdx, bookId, chapterStart, chapterEnd) "
      "VALUES ('old', 2, 'GEN', 6, 8); PRAGMA foreign_keys = ON;");
  // Chapter 7 lies inside the span 6 to 8 and still finds the story. The edition has no version
  // row, so its id stands in for the abbreviation.
  EXPECT_EQ(json::dump(retellings_for_chapters(store(), {{"GEN", 7}, {"GEN", 6}}).value()),
            R"([{"abbrev":"old","idx":2,"title":"Flood","versionId":"old"},)"
            R"({"abbrev":"TALES","idx":0,"title":"In the Beginning","versionId":"tales"}])");
}

TEST_F(ChapterViewTest, StoryCoveringManyChaptersListsItsStudies) {
  // 1,300 chapters: far more terms than one SQL expression may hold.
  add_story("tales", 5, "", "Everything", {{"GEN", 1, 1000}, {"EXO", 1, 300}});
  add_study("s4", "Late", "2024-04-01 00:00:00.000", {{"EXO", 250}});
  json::Value p = payload({"tales", "STORY", 5, {}});
  // s4 is found only through EXO 250, late in the list, yet it leads because it is newer. If the
  // chapters are looked up in batches, the results must still be put in one date order.
  EXPECT_EQ(json::dump(p["studies"]),
            R"([{"id":"s4","title":"Late"},{"id":"s3","title":"Creation"}])");
}

TEST(CanonicalChaptersOf, FollowsTheRulesOfTheChapter) {
  auto vulgate = versification_map("vulgate");
  auto kjv = versification_map("kjv");
  using Refs = std::vector<ChapterRef>;
  EXPECT_EQ(canonical_chapters_of(*kjv, "JHN", 3, 200), (Refs{{"JHN", 3}}));
  EXPECT_EQ(canonical_chapters_of(*vulgate, "JHN", 3, 200), (Refs{{"JHN", 3}}));
  EXPECT_EQ(canonical_chapters_of(*vulgate, "PSA", 9, 200), (Refs{{"PSA", 9}, {"PSA", 10}}));
  // The last argument is the number of verses looked at: 21 stops before the first verse that
  // belongs to chapter 10, and 0 still yields the chapter itself.
  EXPECT_EQ(canonical_chapters_of(*vulgate, "PSA", 9, 21), (Refs{{"PSA", 9}})) << "n caps the scan";
  EXPECT_EQ(canonical_chapters_of(*vulgate, "PSA", 9, 0), (Refs{{"PSA", 9}}));
  EXPECT_EQ(canonical_chapters_of(*vulgate, "DAN", 3, 200),
            (Refs{{"DAN", 3}, {"S3Y", 1}, {"DAN", 4}}));

  // Rules that move a chapter's first verses back into the chapter before it.
  VersificationMap shifted("test", {{"XYZ", 2, 1, 3, "XYZ", 1, 20}});
  EXPECT_EQ(canonical_chapters_of(shifted, "XYZ", 2, 200), (Refs{{"XYZ", 1}, {"XYZ", 2}}));
}

TEST(CompanionSpans, ExpandAndLabel) {
  using Refs = std::vector<ChapterRef>;
  std::vector<CompanionRef> spans = {{"GEN", 6, 7}, {"GEN", 3, 3}, {"EXO", 5, 2}, {"GEN", 7, 7}};
  // A reversed span, EXO 5 to 2, counts as its start chapter alone, though its label keeps both
  // numbers. Repeats across spans are kept: GEN 7 appears twice.
  EXPECT_EQ(expand_companion_spans(spans),
            (Refs{{"GEN", 6}, {"GEN", 7}, {"GEN", 3}, {"EXO", 5}, {"GEN", 7}}));
  EXPECT_EQ(json::dump(story_passages_json(spans)),
            R"([{"label":"Genesis 6–7","ref":"GEN.6"},{"label":"Genesis 3","ref":"GEN.3"},)"
            R"({"label":"Exodus 5–2","ref":"EXO.5"},{"label":"Genesis 7","ref":"GEN.7"}])");
  EXPECT_EQ(json::dump(story_passages_json({{"ABC", 1, 1}})),
            R"([{"label":"ABC 1","ref":"ABC.1"}])");
}

TEST(CompanionSpans, DamagedSpansStayBounded) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  auto huge = expand_companion_spans({{"GEN", 1, kMax}});
  ASSERT_EQ(huge.size(), static_cast<std::size_t>(MAX_SPAN_CHAPTERS));
  EXPECT_EQ(huge.back().chapter, MAX_SPAN_CHAPTERS);
  // The span ends at the largest int64, so a loop that steps past the last chapter before testing
  // would overflow.
  EXPECT_EQ(expand_companion_spans({{"GEN", kMax, kMax}}).size(), 1u);
  EXPECT_EQ(expand_companion_spans({{"GEN", kMax - 1, kMax}}).back().chapter, kMax);
  // The distance from kMin to kMax does not fit in an int64, so the cap must hold without
  // computing end minus start in signed arithmetic.
  EXPECT_EQ(expand_companion_spans({{"GEN", kMin, kMax}}).size(),
            static_cast<std::size_t>(MAX_SPAN_CHAPTERS));
}

}  // namespace
}  // namespace corvanel
