/*
 * Pins the exact text put together for a copied passage: the reference label, its place before or
 * after the verses, and Markdown quoting. The expected strings fix line breaks and dashes too, so
 * any change of layout shows up here.
 */
#include "copy_text.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(FormatCopyMarkdown, QuotesEachNonEmptyLine) {
  // Empty lines are dropped, but text with no other lines still leaves one blank line before the
  // reference. A carriage return stays with its line.
  const std::pair<const char*, const char*> cases[] = {
      {"16 For God\n\n18 He that", "> 16 For God\n> 18 He that\n> \u2014 John 3 (KJV)"},
      {"", "\n> \u2014 John 3 (KJV)"},
      {"\n\n", "\n> \u2014 John 3 (KJV)"},
      {"1 a\r\n2 b", "> 1 a\r\n> 2 b\n> \u2014 John 3 (KJV)"},
      {"1 a\n", "> 1 a\n> \u2014 John 3 (KJV)"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(format_copy_markdown(text, "John 3 (KJV)"), expected) << text;
  }
}

TEST(LayoutCopiedText, PlacesTheReferenceByFormat) {
  // Plain and VerseNumbers give the same layout, as the numbers are already in the text.
  const std::pair<CopyFormat, const char*> cases[] = {
      {CopyFormat::Plain, "16 a\n17 b\n\u2014 John 3 (KJV)"},
      {CopyFormat::VerseNumbers, "16 a\n17 b\n\u2014 John 3 (KJV)"},
      {CopyFormat::ReferenceFirst, "John 3 (KJV)\n16 a\n17 b"},
      {CopyFormat::Markdown, "> 16 a\n> 17 b\n> \u2014 John 3 (KJV)"},
  };
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(layout_copied_text(format, "16 a\n17 b", "John 3 (KJV)"), expected)
        << copy_format_name(format);
  }
}

TEST(CopyLabels, UseAnEnDashBetweenTheEnds) {
  // With false, the verses 1 and 36 are ignored.
  EXPECT_EQ(copy_label("John", 3, false, 1, 36), "John 3");
  EXPECT_EQ(copy_label("John", 3, true, 16, 16), "John 3:16");
  EXPECT_EQ(copy_label("John", 3, true, 16, 18), "John 3:16\u201318");
  EXPECT_EQ(selection_range_label("John", {"JHN", 3, 16}, {"JHN", 3, 16}), "John 3:16");
  EXPECT_EQ(selection_range_label("John", {"JHN", 3, 16}, {"JHN", 3, 18}), "John 3:16\u201318");
  EXPECT_EQ(selection_range_label("John", {"JHN", 3, 16}, {"JHN", 4, 2}), "John 3:16\u20134:2");
}

}  // namespace
}  // namespace corvanel
