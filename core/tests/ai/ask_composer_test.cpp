#include "ai/ask_composer.h"

#include <gtest/gtest.h>

#include "db_test_support.h"
#include "fixtures/bible_fixture.h"

namespace corvanel {
namespace {

class AskComposerTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    VersionRecord kjv = corvanel::testing::test_version("kjv", "King James Version");
    kjv.abbrev = "KJV";
    corvanel::testing::install_bible(*store_, kjv, corvanel::testing::two_book_bible());
  }
};

TEST_F(AskComposerTest, BibleChapterWithASelection) {
  auto context = gather_reading_context(*store_, "kjv", "GEN", 1,
                                        std::pair<std::string, std::string>("Genesis 1:1", "In"));
  ASSERT_TRUE(context);
  EXPECT_EQ(context->book_name, "Genesis");
  EXPECT_EQ(reading_item_content(*context),
            "# Reading: Genesis 1 (KJV)\n\nVersion: King James Version (KJV)\n"
            "Book: Genesis \u2014 chapter 1 (canonical: GEN.1)\n"
            "\n## Currently selected\n\nGenesis 1:1\n\n> In\n"
            "\n## Chapter text\n\n"
            "1 In the beginning God created the heaven and the earth.\n"
            "2 And the earth was without form, and void.\n"
            "3 And God said, Let there be light: and there was light.\n");
}

// The chip reads only its label's fields, and its label is the whole context's.
TEST_F(AskComposerTest, TheLabelOnlyContextSkipsTheTextButKeepsTheLabel) {
  auto whole = gather_reading_context(*store_, "kjv", "GEN", 1, std::nullopt);
  auto label = gather_reading_context(*store_, "kjv", "GEN", 1, std::nullopt, false);
  ASSERT_TRUE(whole && label);
  EXPECT_EQ(reading_context_label(*label), reading_context_label(*whole));
  EXPECT_EQ(reading_context_label(*label), "Reading: Genesis 1 (KJV)");
  EXPECT_TRUE(label->chapter_text.empty());
}

TEST_F(AskComposerTest, NothingForAMissingVersion) {
  EXPECT_FALSE(gather_reading_context(*store_, "gone", "GEN", 1, std::nullopt));
}

TEST_F(AskComposerTest, CompanionStoryGivesTheCompanionLayout) {
  exec(
      "INSERT INTO version(id, title, abbrev, source, kind) VALUES ('tales', 'Bible Tales', 'BT', "
      "'test', 'companion')");
  exec(
      "INSERT INTO companion_section(versionId, idx, groupTitle, title, html, plainText) VALUES "
      "('tales', 2, 'Beginnings', 'The Garden', '', 'A garden grew.')");
  exec("INSERT INTO companion_ref VALUES ('tales', 2, 'GEN', 2, 3), ('tales', 2, 'JHN', 1, 1)");
  auto context = gather_reading_context(*store_, "tales", "GEN", 2, std::nullopt);
  ASSERT_TRUE(context);
  auto label = gather_reading_context(*store_, "tales", "GEN", 2, std::nullopt, false);
  ASSERT_TRUE(label);
  EXPECT_EQ(reading_context_label(*label), "Reading: The Garden (BT)");
  EXPECT_EQ(context->canonical_chapters, (std::vector<std::pair<std::string, std::int64_t>>{
                                             {"GEN", 2}, {"GEN", 3}, {"JHN", 1}}));
  EXPECT_EQ(reading_item_content(*context),
            "# Reading: The Garden (BT)\n\n"
            "Source: Bible Tales \u2014 a retold, abridged edition (not a translation).\n"
            "Section: Beginnings\n"
            "This story covers: Genesis 2\u20133 [[ref:GEN.2]]; John 1 [[ref:JHN.1]]\n"
            "When quoting Scripture, cite those passages (the reader can open them in a full "
            "Bible).\n"
            "\n## Story text\n\nA garden grew.\n");
}

TEST(AskComposer, CompanionLayoutKeepsTheCoversLineWithoutPassages) {
  ReadingContext context;
  context.version_title = "Stories";
  context.version_abbrev = "ST";
  context.story = ReadingStory{"The Flood", "", {}, "Rain."};
  EXPECT_EQ(reading_item_content(context),
            "# Reading: The Flood (ST)\n\n"
            "Source: Stories \u2014 a retold, abridged edition (not a translation).\n"
            "This story covers: \n"
            "When quoting Scripture, cite those passages (the reader can open them in a full "
            "Bible).\n"
            "\n## Story text\n\nRain.\n");
  context.story->group_title = "Beginnings";
  context.story->passages = {{"Genesis 6\u20139", "GEN.6"}, {"Luke 17", "LUK.17"}};
  EXPECT_NE(reading_item_content(context).find(
                "Section: Beginnings\nThis story covers: Genesis 6\u20139 [[ref:GEN.6]]; Luke 17 "
                "[[ref:LUK.17]]\n"),
            std::string::npos);
}

TEST(AskComposer, Mentions) {
  struct Case {
    std::string question;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"What does @John 3:16 mean?", {"John 3:16"}},
      {"Compare @1 Kings 3 and @Song of Solomon 2:1", {"1 Kings 3", "Song of Solomon 2:1"}},
      {"@rom 5:1\u20135 then @Gen. 1", {"rom 5:1\u20135", "Gen. 1"}},
      {"mail me@home or @John", {}},
      {"Read @Romans 7:1-8:39 and @Genesis 1:1\u20132:3.",
       {"Romans 7:1-8:39", "Genesis 1:1\u20132:3"}},
      {"@Psalm 151 1:3, @Psalm 151 and @John 3 16", {"Psalm 151 1:3", "Psalm 151", "John 3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(question_mentions(c.question), c.mentions) << c.question;
}

}  // namespace
}  // namespace corvanel
