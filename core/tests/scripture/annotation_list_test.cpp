#include "scripture/annotation_list.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// Every entry was edited after all were made: the order and the Date go by when it was made.
const std::string EDITED_LATER = "2026-12-31 00:00:00.000";

AnnotationEntry highlight(std::string id, VerseRange range, std::string color, std::string text,
                          std::string at) {
  std::string label = range.label();
  return {std::move(id),    std::move(range), std::move(text),           EDITED_LATER,
          std::move(label), std::move(color), AnnotationKind::Highlight, std::move(at)};
}
AnnotationEntry note(std::string id, VerseRange range, std::string text, std::string at) {
  std::string label = range.label();
  return {std::move(id),    std::move(range), std::move(text),      EDITED_LATER,
          std::move(label), std::nullopt,     AnnotationKind::Note, std::move(at)};
}

std::vector<std::string> ids(const std::vector<AnnotationEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.id);
  return out;
}

// Loaded order: highlights, then notes. Made at first use: labels need the canon, which is not
// there yet while the test program's globals are made.
const std::vector<AnnotationEntry>& entries() {
  static const std::vector<AnnotationEntry> made = {
    highlight("h-jhn", {"JHN", 3, 16, 3, 16}, "yellow", "For God so loved",
              "2026-03-01 00:00:00.000"),
    highlight("h-gen", {"GEN", 1, 1, 1, 1}, "green", "In the beginning", "2026-01-01 00:00:00.000"),
    highlight("h-jhn-2", {"JHN", 3, 16, 3, 17}, "yellow", "For God so", "2026-01-01 00:00:00.000"),
    note("n-jhn", {"JHN", 3, 16, 3, 16}, "Loved\nthe WORLD", "2026-01-01 00:00:00.000"),
    note("n-xyz", {"XYZ", 1, 1, 1, 1}, "unknown book", "2026-02-01 00:00:00.000"),
  };
  return made;
}

TEST(AnnotationFilterTest, FiltersByKindBookColourAndText) {
  using Kind = AnnotationFilter::Kind;
  struct Case {
    AnnotationFilter filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {"n-xyz", "h-gen", "h-jhn", "h-jhn-2", "n-jhn"}},
      {{Kind::Highlights}, {"h-gen", "h-jhn", "h-jhn-2"}},
      {{Kind::Notes}, {"n-xyz", "n-jhn"}},
      {{Kind::Any, "JHN"}, {"h-jhn", "h-jhn-2", "n-jhn"}},
      {{Kind::Any, std::nullopt, "yellow"}, {"h-jhn", "h-jhn-2"}},
      {{Kind::Notes, std::nullopt, "yellow"}, {}},                    // notes have no colour
      {{Kind::Any, std::nullopt, std::nullopt, "world"}, {"n-jhn"}},  // text, either case
      {{Kind::Any, std::nullopt, std::nullopt, "john"}, {"h-jhn", "h-jhn-2", "n-jhn"}},  // label
      {{Kind::Any, std::nullopt, std::nullopt, "loved the"}, {}},  // a line feed is no blank
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(filtered_annotations(entries(), c.filter)), c.expected) << c.filter.query;
  }
}

TEST(AnnotationFilterTest, SortsAreStable) {
  AnnotationFilter newest;
  newest.newest_first = true;
  // Equal times keep the loaded order: highlights before notes.
  EXPECT_EQ(ids(filtered_annotations(entries(), newest)),
            (std::vector<std::string>{"h-jhn", "n-xyz", "h-gen", "h-jhn-2", "n-jhn"}));
}

TEST(AnnotationFilterTest, RowCellsAndBookList) {
  EXPECT_EQ(annotation_row_cells(entries()[0]),
            (std::vector<std::string>{"John 3:16", "Highlight (yellow)", "For God so loved",
                                      "2026-03-01"}));
  AnnotationEntry long_note = note("n", {"GEN", 1, 1, 1, 1}, "a\nb" + std::string(300, 'c'), "x");
  auto cells = annotation_row_cells(long_note);
  EXPECT_EQ(cells[1], "Note");
  EXPECT_EQ(cells[2], "a b" + std::string(197, 'c'));
  EXPECT_EQ(cells[3], "x");
  EXPECT_EQ(annotation_book_ids(entries()), (std::vector<std::string>{"XYZ", "GEN", "JHN"}));
}

// The window's list gives what the plain filter gives, for every filter and both orders, and
// a removed entry is gone from both.
TEST(AnnotationFilterTest, TheListAnswersAsThePlainFilter) {
  using Kind = AnnotationFilter::Kind;
  AnnotationList list(entries());
  auto list_ids = [&](const AnnotationFilter& filter) {
    std::vector<std::string> out;
    for (std::size_t i : list.filter(filter)) out.push_back(list.entries()[i].id);
    return out;
  };
  std::vector<AnnotationFilter> filters;
  for (Kind kind : {Kind::Any, Kind::Highlights, Kind::Notes}) {
    for (std::optional<std::string> book : {std::optional<std::string>(), std::optional<std::string>("JHN")}) {
      for (std::string query : {"", "world", "john", "for god", "\u00e9"}) {
        for (bool newest : {false, true}) {
          AnnotationFilter f;
          f.kind = kind;
          f.book_id = book;
          f.query = query;
          f.newest_first = newest;
          filters.push_back(f);
        }
      }
    }
  }
  AnnotationFilter yellow;
  yellow.color = "yellow";
  filters.push_back(yellow);
  for (const AnnotationFilter& f : filters) {
    EXPECT_EQ(list_ids(f), ids(filtered_annotations(entries(), f))) << f.query;
  }

  EXPECT_TRUE(list.remove("n-jhn", AnnotationKind::Note));
  EXPECT_FALSE(list.remove("n-jhn", AnnotationKind::Note));
  EXPECT_FALSE(list.remove("h-jhn", AnnotationKind::Note)) << "the id of a highlight";
  std::vector<AnnotationEntry> rest = entries();
  std::erase_if(rest, [](const AnnotationEntry& e) { return e.id == "n-jhn"; });
  for (const AnnotationFilter& f : filters) {
    EXPECT_EQ(list_ids(f), ids(filtered_annotations(rest, f))) << f.query;
  }
}

// Text that is not all ASCII is lowered by its letters, once, as the plain filter lowers it.
TEST(AnnotationFilterTest, TheListLowersTextBeyondAscii) {
  std::vector<AnnotationEntry> entries = {
      note("n-1", {"GEN", 1, 1, 1, 1}, "\u00c9LOHIM \u0391\u0393\u0391\u03a0\u0397", "x")};
  AnnotationList list(entries);
  AnnotationFilter f;
  f.query = "\u00e9lohim \u03b1\u03b3\u03b1\u03c0\u03b7";
  EXPECT_EQ(list.filter(f).size(), 1u);
  EXPECT_EQ(filtered_annotations(entries, f).size(), 1u);
}

}  // namespace
}  // namespace corvanel
