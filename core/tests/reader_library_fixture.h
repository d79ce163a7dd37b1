// A small library for the reader-side tests: installed Bibles (one in Vulgate numbering), a
// companion edition with stories, and the user's highlights, notes and studies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scripture/companion.h"
#include "db_test_support.h"
#include "fixtures/bible_fixture.h"
#include "scripture/scripture.h"
#include "scripture/setting_store.h"
#include "test_support.h"
#include "canon/verse_range.h"
#include "canon/versification.h"
#include "library/version_write.h"

namespace corvanel::testing {

// Fills a fresh test store with the library a reader-side test needs, by install and add helpers
// that write through store_, most of them in a write call of their own. Bibles go through
// install_bible, while editions, stories, marks and studies are single rows, so a test adds just
// what it asks about. The versions are joined to their content by id: add_story takes the id that
// add_edition stored. A failed ASSERT_TRUE returns from the helper alone, and the test body goes
// on unless it checks HasFatalFailure.
class ReaderLibraryTest : public StoreTest {
 protected:
  Store& store() { return *store_; }

  // Runs the SQL text as it stands, with no bound values, so quotes inside a literal must already
  // be doubled.
  void run(const std::string& sql) {
    ASSERT_TRUE(store_->write([&](Connection& c) { return c.exec(sql); }));
  }

  // GEN 1 (3 verses), GEN 2 (1), JHN 3 (17) as "kjv", "King James Version", "KJV".
  void install_kjv() {
    install_bible(*store_, version_record("kjv", "King James Version", "KJV"), two_book_bible());
  }

  // The defaults describe a Bible in "kjv" numbering; install_vulgate overrides the scheme and
  // add_edition the kind. Abbreviation and kind are set after test_version, replacing whatever it
  // filled in.
  static VersionRecord version_record(const std::string& id, const std::string& title,
                                      const std::string& abbrev, const std::string& scheme = "kjv",
                                      const std::string& kind = "bible") {
    VersionRecord record = test_version(id, title, scheme);
    record.abbrev = abbrev;
    record.kind = kind;
    return record;
  }

  // A Douay–Rheims-like version, "dra": Tobit first, then Psalms 9 and 22 in Vulgate numbering
  // (native Psalm 9 holds canonical Psalms 9 (verses 2–21) and 10 (22–39); native 22 is
  // canonical 23), with the native book name "Psalmi".
  void install_vulgate() {
    // Spans are given in canonical numbers and appended in this order, so 20 + 18 verses make one
    // native chapter of 38. Swapping the spans would put native verse 22 before verse 2.
    BuiltChapter psalm9 = vulgate_chapter(9, {{9, 1, 20}, {10, 1, 18}});
    BuiltChapter psalm22 = vulgate_chapter(22, {{23, 1, 6}});
    install_bible(*store_, version_record("dra", "Douay-Rheims", "DRA", "vulgate"),
                  {test_book("TOB", "Tobias", {test_chapter("TOB", 1, {"Tobias of the tribe."})}),
                   test_book("PSA", "Psalmi", {psalm9, psalm22})});
  }

  // Stores the version record alone: an edition has no verses, and its stories come from
  // add_story.
  void add_edition(const std::string& id, const std::string& title, const std::string& abbrev) {
    VersionRecord record = version_record(id, title, abbrev, "kjv", "companion");
    ASSERT_TRUE(store_->write([&](Connection& c) { return upsert_version(c, record); }));
  }

  // The pair of version and idx ties each span to its story, so idx must differ between the
  // stories of one edition. A story with no spans is stored without any reference to a chapter.
  void add_story(const std::string& version, std::int64_t idx, const std::string& group,
                 const std::string& title, const std::vector<CompanionRef>& spans = {}) {
    ASSERT_TRUE(store_->write([&](Connection& c) -> Status {
      auto done = c.run(
          "INSERT INTO companion_section(versionId, idx, groupTitle, title, html, plainText) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          version, idx, group, title, "<p>" + title + "</p>", title);
      for (const auto& span : spans) {
        // Stops at the first failed insert and hands that status to write, so a later success
        // can't cover it up.
        if (!done) break;
        done = c.run(
            "INSERT INTO companion_ref(versionId, sectionIdx, bookId, chapterStart, chapterEnd) "
            "VALUES (?, ?, ?, ?, ?)",
            version, idx, span.bookId, span.chapterStart, span.chapterEnd);
      }
      return done;
    }));
  }

  // The colour is stored unchecked, so a test can plant a name the app doesn't know. The fixed
  // times make all rows added here equally old; a test of ordering by time can't tell them apart.
  void add_highlight(const std::string& id, const VerseRange& range, const std::string& color) {
    ASSERT_TRUE(store_->write([&](Connection& c) {
      return c.run(
          "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
          "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, '2024-01-01 00:00:00.000', "
          "'2024-01-01 00:00:00.000')",
          id, range.bookId, range.chapter, range.verseStart, range.chapterEnd, range.verseEnd,
          color);
    }));
  }

  void add_note(const std::string& id, const VerseRange& range, const std::string& markdown) {
    ASSERT_TRUE(store_->write([&](Connection& c) {
      return c.run(
          "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, "
          "markdown, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, "
          "'2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
          id, range.bookId, range.chapter, range.verseStart, range.chapterEnd, range.verseEnd,
          markdown);
    }));
  }

  // One time fills both createdAt and updatedAt, which lets a test choose the order of its studies
  // by date.
  void add_study(const std::string& id, const std::string& title, const std::string& updated_at,
                 const std::vector<ChapterRef>& chapters) {
    ASSERT_TRUE(store_->write([&](Connection& c) -> Status {
      auto done = c.run(
          "INSERT INTO study(id, title, question, answerMarkdown, createdAt, updatedAt) "
          "VALUES (?, ?, '', '', ?, ?)",
          id, title, updated_at, updated_at);
      for (const auto& ref : chapters) {
        if (!done) break;
        done = c.run("INSERT INTO study_ref(studyId, bookId, chapter) VALUES (?, ?, ?)", id,
                     ref.bookId, ref.chapter);
      }
      return done;
    }));
  }

  void set_setting(std::string_view key, std::string_view value) {
    ASSERT_TRUE(save_setting(*store_, key, value));
  }

 private:
  // Both ends are included: {9, 1, 20} is twenty verses.
  struct CanonicalSpan {
    std::int64_t chapter, from, to;
  };

  // The canonical verses of the spans, numbered by the Vulgate map; text "Psalm c:v" (canonical).
  static BuiltChapter vulgate_chapter(std::int64_t native_chapter,
                                      const std::vector<CanonicalSpan>& spans) {
    auto map = versification_map("vulgate");
    BuiltChapter built;
    built.chapter = native_chapter;
    for (const auto& span : spans) {
      for (std::int64_t v = span.from; v <= span.to; ++v) {
        VerseKey native = map->to_native({"PSA", span.chapter, v});
        // Catches a span that the map places in another native chapter. It is EXPECT because
        // ASSERT can't be used in a function that returns a value.
        EXPECT_EQ(native.chapter, native_chapter);
        std::string text = "Psalm " + std::to_string(span.chapter) + ":" + std::to_string(v);
        // Each verse carries both numberings, canonical first and native last: canonical Psalm
        // 10:1 is stored with native 9:22, while its text still reads "Psalm 10:1".
        built.verses.push_back({"PSA", span.chapter, v, text, native.chapter, native.verse});
        built.html += "<span>" + text + "</span>";
      }
    }
    return built;
  }

};

}  // namespace corvanel::testing
