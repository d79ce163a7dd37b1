#include "ai/studies_list.h"

#include <gtest/gtest.h>

#include "canon/canon.h"

namespace corvanel {
namespace {

using std::nullopt;

Study study(std::string id, std::string title, std::string updated, std::string answer = "",
            std::string tags = "[]") {
  return {id,
          std::move(title),
          "q",
          std::move(answer),
          "",
          std::move(tags),
          nullopt,
          "2024-01-01 00:00:00.000",
          std::move(updated)};
}

// "Group: title, title | Group: title".
std::string shape(const std::vector<StudyGroup>& groups) {
  std::string text;
  for (const StudyGroup& group : groups) {
    if (!text.empty()) text += " | ";
    text += group.label + ":";
    for (std::size_t i = 0; i < group.studies.size(); ++i) {
      text += (i ? ", " : " ") + group.studies[i].title;
    }
  }
  return text;
}

class StudiesListTest : public ::testing::Test {
 protected:
  // Newest update first, as the collection loads them.
  std::vector<Study> studies{
      study("b", "born again", "2024-05-03 09:00:00.000", "Grace upon grace", R"(["grace"])"),
      study("z", "Zeal", "2024-05-02 09:00:00.000", "", R"(["Prayer"])"),
      study("u", "Unlinked one", "2024-05-01 10:00:00.000", "", "not json"),
      study("a", "all things", "2024-04-01 09:00:00.000", "", R"(["prayer","grace"])"),
  };
  std::vector<StudyRef> refs{
      {"b", "ROM", 5, nullopt, nullopt}, {"b", "JHN", 3, 16, 16}, {"b", "JHN", 3, 1, 5},
      {"z", "JHN", 3, nullopt, nullopt}, {"a", "ROM", 5, 1, 1},   {"a", "XYZ", 2, nullopt, nullopt},
  };
};

TEST_F(StudiesListTest, GroupsByChapterInBibleOrderOrNewestFirst) {
  struct Case {
    StudyListFilter filter;
    std::string expected;
  };
  const Case cases[] = {
      // A study stands once in each chapter it links; titles in byte order; unknown books
      // after the canon; "Unlinked" last.
      {{},
       "John 3: Zeal, born again | Romans 5: all things, born again | XYZ 2: all things | "
       "Unlinked: Unlinked one"},
      {{.newest_first = true}, "Newest first: born again, Zeal, Unlinked one, all things"},
      // The book filter keeps only that book's chapters and drops the unlinked.
      {{.book = "ROM"}, "Romans 5: all things, born again"},
      {{.book = "GEN"}, ""},
      // Text is matched lower-cased in title, question, answer and notes, not in tags.
      {{.text = "GRACE"}, "John 3: born again | Romans 5: born again"},
      {{.text = "Grace", .newest_first = true}, "Newest first: born again"},
      // Tags are matched exactly; a tags text that is no array has none.
      {{.tag = "Prayer"}, "John 3: Zeal"},
      {{.tag = "prayer"}, "Romans 5: all things | XYZ 2: all things"},
      {{.text = "nothing matches"}, ""},
      {{.text = "nothing matches", .newest_first = true}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape(group_studies(studies, refs, c.filter)), c.expected)
        << c.filter.text << " " << c.filter.tag.value_or("-") << " " << c.filter.book.value_or("-")
        << " " << c.filter.newest_first;
  }
  std::vector<StudyGroup> groups = group_studies(studies, refs, {});
  EXPECT_EQ(groups[0].book_id, "JHN");
  EXPECT_EQ(groups[0].order_key, global_canon().book("JHN")->defaultOrder * 1000 + 3);
  EXPECT_EQ(groups[2].order_key, 999000 + 2);
  EXPECT_FALSE(groups[3].book_id);
}

TEST_F(StudiesListTest, CombosOfferTagsInByteOrderAndBooksInCanonOrder) {
  EXPECT_EQ(studies_tags(studies), (std::vector<std::string>{"Prayer", "grace", "prayer"}));
  EXPECT_EQ(studies_books(refs), (std::vector<std::string>{"XYZ", "JHN", "ROM"}));
  // The index is carried over, not the text: tag 3 of three, then of two or of four.
  EXPECT_EQ(carried_combo_index(3, 2), 0);
  EXPECT_EQ(carried_combo_index(3, 4), 3);
  EXPECT_EQ(carried_combo_index(3, 3), 3);
  EXPECT_EQ(carried_combo_index(0, 3), 0);
  EXPECT_EQ(carried_combo_index(-1, 3), 0);
}

TEST(StudiesListDate, FirstTenBytesWhenTheyEndOnACharacter) {
  EXPECT_EQ(study_list_date("2024-05-01 10:00:00.000"), "2024-05-01");
  EXPECT_EQ(study_list_date("2024-05-01"), "2024-05-01");
  EXPECT_EQ(study_list_date("short"), "short");
  EXPECT_EQ(study_list_date("123456789\u00E9x"), "123456789\u00E9x");
}

TEST(StudiesListPane, ShowsPassagesAndTagsOnlyWhenThereAreAny) {
  Study s = study("b", "Born", "2024-05-03", "Answer.", R"(["grace","faith"])");
  s.userNotesMarkdown = "  ";
  std::vector<StudyRef> refs{
      {"b", "JHN", 3, 16, 16}, {"b", "JHN", 3, nullopt, nullopt}, {"b", "ROM", 5, 1, 5}};
  EXPECT_EQ(study_pane_markdown(s, refs),
            "# Born\n\n**Passages:** [[ref:JHN.3.16]] \u00B7 [[ref:JHN.3]] \u00B7 "
            "[[ref:ROM.5.1-5]]\n\n**Tags:** grace, faith\n\n## Question\n\nq\n\n## "
            "Answer\n\nAnswer.\n");
  s.tags = "[]";
  s.userNotesMarkdown = " mine";
  EXPECT_EQ(study_pane_markdown(s, {}),
            "# Born\n\n## Question\n\nq\n\n## Answer\n\nAnswer.\n\n## My notes\n\n mine\n");
}

}  // namespace
}  // namespace corvanel
