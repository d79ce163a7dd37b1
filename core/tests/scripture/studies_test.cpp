#include "scripture/studies.h"

#include <gtest/gtest.h>

#include "db_test_support.h"

namespace corvanel {
namespace {

using StudiesTest = testing::StoreTest;

TEST_F(StudiesTest, LoadsStudiesNewestUpdateFirstAndRefsInStoredOrder) {
  exec(
      "INSERT INTO study VALUES ('a', 'A', 'qa', 'ans', '', '[]', NULL, '2026-01-01 00:00:00.000', "
      "'2026-01-01 00:00:00.000'), ('b', 'B', 'qb', 'ans', 'n', '[\"t\"]', 'sess', "
      "'2026-01-02 00:00:00.000', '2026-03-01 00:00:00.000')");
  exec(
      "INSERT INTO study_ref VALUES ('b', 'ROM', 8, 28, NULL), ('b', 'GEN', 1, NULL, NULL), "
      "('a', 'JHN', 1, 1, 5)");
  auto studies = load_studies(*store_);
  ASSERT_TRUE(studies) << studies.error().format_message();
  ASSERT_EQ(studies->size(), 2u);
  EXPECT_EQ((*studies)[0].id, "b");
  EXPECT_EQ((*studies)[0].sourceSessionId, "sess");
  EXPECT_EQ((*studies)[0].tags, "[\"t\"]");
  EXPECT_EQ((*studies)[1].sourceSessionId, std::nullopt);
  store_->read([&](Connection& c) -> Status {
    auto refs = study_refs(c, "b");
    EXPECT_TRUE(refs);
    if (!refs) return {};
    EXPECT_EQ(*refs, (std::vector<StudyRef>{{"b", "ROM", 8, 28, std::nullopt},
                                            {"b", "GEN", 1, std::nullopt, std::nullopt}}));
    return {};
  });
}

TEST(PassageLabel, NamesChapterVerseOrRange) {
  struct Case {
    StudyRef ref;
    const char* label;
  } cases[] = {
      {{"s", "JHN", 3, std::nullopt, std::nullopt}, "John 3"},
      {{"s", "JHN", 3, 16, std::nullopt}, "John 3:16"},
      {{"s", "JHN", 3, 16, 16}, "John 3:16"},
      {{"s", "JHN", 3, 16, 18}, "John 3:16\u201318"},
      {{"s", "ZZZ", 2, 1, 4}, "ZZZ 2:1\u20134"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_passage_label(c.ref), c.label);
}

}  // namespace
}  // namespace corvanel
