/*
 * Checks the reading of companion editions, whose stories retell Bible chapters, from two tables:
 * one row per story and one row per linked chapter span. One query lists an edition's stories with
 * their spans, another starts from chapters and finds the stories linked to them across editions,
 * and others fetch a single story's HTML or text. A story or edition that is not there is an empty
 * success; a row that cannot be read is an error. The last test needs no database and covers where
 * a new group begins.
 */
#include "scripture/companion.h"

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "fixtures/bible_fixture.h"
#include "test_support.h"

namespace corvanel {
namespace {

using testing::exec_or_fail;
using testing::test_version;

class CompanionTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the code below could use a store that was never opened.
    if (HasFatalFailure()) return;
    add_edition("stories", "Bible Stories");
    // Stored out of idx order; story 3 has no links, story 2 two, and one link names a story
    // that does not exist.
    add_section("stories", 3, "The Kings", "Solomon");
    add_section("stories", 1, "The Beginning", "Creation");
    add_section("stories", 2, "The Beginning", "The Garden");
    add_ref("stories", 2, "GEN", 2, 3);
    add_ref("stories", 1, "GEN", 1, 2);
    add_ref("stories", 9, "GEN", 1, 1);
    add_ref("stories", 2, "EXO", 20, 20);
  }
  void exec(const std::string& sql) {
    store_->write([&](Connection& c) -> Status {
      exec_or_fail(c, sql);
      return {};
    });
  }
  void add_edition(const std::string& id, const std::string& title) {
    VersionRecord record = test_version(id, title);
    record.kind = "companion";
    ASSERT_TRUE(store_->write([&](Connection& c) { return upsert_version(c, record); }));
  }
  void add_section(const std::string& version, std::int64_t idx, const std::string& group,
                   const std::string& title) {
    ASSERT_TRUE(store_->write([&](Connection& c) {
      return c.run(
          "INSERT INTO companion_section(versionId, idx, groupTitle, title, html, plainText) "
          "VALUES (?, ?, ?, ?, ?, ?)",
          version, idx, group, title, "<p>" + title + "</p>", title + " text");
    }));
  }
  void add_ref(const std::string& version, std::int64_t idx, const std::string& book,
               std::int64_t start, std::int64_t end) {
    // companion_ref references its section, so a dangling link needs the check off.
    ASSERT_TRUE(store_->write([&](Connection& c) -> Status {
      exec_or_fail(c, "PRAGMA foreign_keys = OFF");
      // The result is held until foreign keys are back on, so a failed insert does not leave the
      // check off for later writes.
      auto done = c.run(
          "INSERT INTO companion_ref(versionId, sectionIdx, bookId, chapterStart, chapterEnd) "
          "VALUES (?, ?, ?, ?, ?)",
          version, idx, book, start, end);
      exec_or_fail(c, "PRAGMA foreign_keys = ON");
      return done;
    }));
  }
  // "edition:idx" of each section.
  static std::vector<std::string> ids(const Result<std::vector<CompanionSection>>& sections) {
    // A failed query also gives an empty list, so this expectation is what tells an error from "no
    // stories".
    EXPECT_TRUE(sections) << sections.error().format_message();
    std::vector<std::string> out;
    if (sections) {
      for (const auto& s : *sections) out.push_back(s.versionId + ":" + std::to_string(s.idx));
    }
    return out;
  }
  Result<std::vector<CompanionSection>> for_chapters(std::vector<ChapterRef> chapters) {
    return companion_sections_for_chapters(*store_, chapters);
  }

};

TEST_F(CompanionTest, StoriesComeInIdxOrderWithTheirSpansInStoredOrder) {
  auto sections = companion_sections(*store_, "stories");
  ASSERT_TRUE(sections) << sections.error().format_message();
  // The aggregate ends with idx, after the spans. Rows were stored as 3, 1, 2, so the order must
  // come from idx, while story 2 keeps GEN before EXO as inserted.
  EXPECT_EQ(*sections,
            (std::vector<CompanionSection>{
                {"stories", "The Beginning", "Creation", {{"GEN", 1, 2}}, 1},
                {"stories", "The Beginning", "The Garden", {{"GEN", 2, 3}, {"EXO", 20, 20}}, 2},
                {"stories", "The Kings", "Solomon", {}, 3}}));
  EXPECT_TRUE(companion_sections(*store_, "none").value().empty());
}

TEST_F(CompanionTest, OneStorysHtmlAndText) {
  auto html = companion_section_html(*store_, "stories", 2).value();
  ASSERT_TRUE(html);
  EXPECT_EQ(html->html, "<p>The Garden</p>");
  EXPECT_EQ(html->plainText, "The Garden text");
  EXPECT_FALSE(companion_section_html(*store_, "stories", 9).value());

  auto text =
      store_->read([](Connection& c) { return query_companion_section_text(c, "stories", 3); });
  ASSERT_TRUE(text.value());
  EXPECT_EQ((*text)->title, "Solomon");
  EXPECT_EQ((*text)->groupTitle, "The Kings");
  EXPECT_EQ((*text)->plainText, "Solomon text");
  EXPECT_FALSE(
      store_->read([](Connection& c) { return query_companion_section_text(c, "x", 1); }).value());
}

TEST_F(CompanionTest, StoriesRetellingChaptersComeOnceInOrderOfFirstAppearance) {
  add_edition("aa-retold", "Retold");
  add_section("aa-retold", 5, "", "Eden Again");
  add_ref("aa-retold", 5, "GEN", 3, 3);

  EXPECT_EQ(ids(for_chapters({{"GEN", 2}})), (std::vector<std::string>{"stories:1", "stories:2"}));
  // Story 2 is linked to EXO 20, which must not match a request for EXO 2.
  EXPECT_TRUE(ids(for_chapters({{"EXO", 2}})).empty());
  // GEN 1 reaches story 1 (and the link to the missing story 9, which yields nothing).
  EXPECT_EQ(ids(for_chapters({{"GEN", 1}})), (std::vector<std::string>{"stories:1"}));
  // Story 2 is linked to both chapters: it comes once, where GEN 3 first brings it, and the
  // other edition's story of GEN 3 comes first by edition id.
  EXPECT_EQ(ids(for_chapters({{"EXO", 20}, {"GEN", 3}, {"GEN", 2}})),
            (std::vector<std::string>{"stories:2", "aa-retold:5", "stories:1"}));
  // Nothing earlier has brought stories:2 here, so both come from GEN 3 and the edition id
  // decides. In the call above, EXO 20 brings stories:2 first, GEN 3 adds aa-retold:5 and GEN 2
  // adds stories:1.
  EXPECT_EQ(ids(for_chapters({{"GEN", 3}})),
            (std::vector<std::string>{"aa-retold:5", "stories:2"}));
  EXPECT_TRUE(ids(for_chapters({})).empty());

  // The match came through GEN 3, yet the story carries its complete span list, including EXO 20.
  auto found = for_chapters({{"GEN", 3}}).value();
  EXPECT_EQ(found.back().refs, (std::vector<CompanionRef>{{"GEN", 2, 3}, {"EXO", 20, 20}}));
}

TEST_F(CompanionTest, AnUnreadableRowFailsTheWholeList) {
  exec("UPDATE companion_section SET title = x'00ff' WHERE idx = 3");
  auto sections = companion_sections(*store_, "stories");
  ASSERT_FALSE(sections);
  EXPECT_TRUE(sections.error().is_database());
  // GEN 1 does not lead to story 3, whose title is the unreadable one, yet this lookup fails too
  // instead of returning a partial list.
  EXPECT_FALSE(for_chapters({{"GEN", 1}}));
}

TEST(CompanionGroups, AGroupStartsWhereTheGroupTitleChanges) {
  std::vector<CompanionSection> sections;
  // Titles are compared exactly with the one before, so "kings" after "Kings" starts a group, and
  // "" starts one again after it. The first section starts a group even with an empty title.
  for (const char* group : {"", "", "Kings", "Kings", "kings", ""}) {
    sections.push_back({"v", group, "t", {}, static_cast<std::int64_t>(sections.size())});
  }
  std::vector<bool> starts;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    starts.push_back(section_starts_group(sections, i));
  }
  EXPECT_EQ(starts, (std::vector<bool>{true, false, true, false, true, true}));
}

}  // namespace
}  // namespace corvanel
