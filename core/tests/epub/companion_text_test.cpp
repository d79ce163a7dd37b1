#include "epub/companion_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "segment_test_support.h"

namespace corvanel {
namespace {

TEST(CompanionText, RefPatternReadsBookAndChapterSpan) {
  struct Case {
    const char* line;
    bool matches;
    const char* book;
    const char* first;
    const char* last;
  };
  const std::vector<Case> cases = {
      {"Genesis 6-9", true, "Genesis", "6", "9"},
      {"1 Kings 18", true, "1 Kings", "18", ""},
      {"Song of Songs 2 – 3", true, "Song of Songs", "2", "3"},
      {"Gen. 1", true, "Gen.", "1", ""},
      {"Genesis 1:1", false, "", "", ""},
      {"Read Genesis 6 today", false, "", "", ""},
      {"5 Kings 1", false, "", "", ""},
  };
  const Regex* regex = COMPANION_REF_PATTERN.regex();
  ASSERT_NE(regex, nullptr);
  for (const Case& c : cases) {
    auto match = regex->find(c.line);
    ASSERT_EQ(match.has_value(), c.matches) << c.line;
    if (!match) continue;
    EXPECT_EQ(match->group(1), c.book) << c.line;
    EXPECT_EQ(match->group(2), c.first) << c.line;
    EXPECT_EQ(match->group(3), c.last) << c.line;
  }
}

TEST(CompanionText, ElementTextGathersDescendantsAndTrims) {
  HtmlDocument doc = parse_html_document(
      testing::body_document("<div id=\"d\">\n  The <b>Flood</b><p>Genesis 6</p>\t</div>"));
  EXPECT_EQ(element_text(doc, testing::find_element(doc, "d")), "The Flood Genesis 6");
}

}  // namespace
}  // namespace corvanel
