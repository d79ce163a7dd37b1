#include "epub/markup_segmenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "segment_test_support.h"

namespace corvanel {
namespace {

using testing::body_document;

SegmentedBook segment(const std::vector<std::string>& bodies) {
  std::vector<HtmlDocument> documents;
  for (const auto& body : bodies) documents.push_back(parse_html_document(body_document(body)));
  return segment_verse_markup(documents, "GEN", versification_map("kjv"));
}

std::vector<std::int64_t> chapter_numbers(const SegmentedBook& book) {
  std::vector<std::int64_t> numbers;
  for (const auto& chapter : book.chapters) numbers.push_back(chapter.chapter);
  return numbers;
}

std::size_t verse_count(const SegmentedBook& book) {
  std::size_t count = 0;
  for (const auto& chapter : book.chapters) count += chapter.verses.size();
  return count;
}

TEST(MarkupSegmenter, TwoMarkersAreNotEnoughForAMarkupPass) {
  SegmentedBook book =
      segment({R"(<h2>Chapter 1</h2>)"
               R"(<p><span class="verse-num">1</span>a <span class="verse-num">2</span>b</p>)"
               R"(<h2>Chapter 2</h2><p>c</p>)"});
  EXPECT_FALSE(book.verses_found);
  EXPECT_EQ(chapter_numbers(book), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(verse_count(book), 0u);
  EXPECT_EQ(book.chapters[0].html, "<p class=\"p\">1a 2b</p>");
}

TEST(MarkupSegmenter, MarkersOnlyInSkippedElementsFallThroughToTheNextPass) {
  SegmentedBook book = segment({R"(<nav><span class="verse-num">1</span>)"
                                R"(<span class="verse-num">2</span><span class="v3">3</span></nav>)"
                                R"(<p><sup>1</sup>In <sup>2</sup>the <sup>3</sup>beginning</p>)"});
  EXPECT_TRUE(book.verses_found);
  ASSERT_EQ(book.chapters.size(), 1u);
  ASSERT_EQ(book.chapters[0].verses.size(), 3u);
  EXPECT_EQ(book.chapters[0].verses[2].text, "beginning");
}

TEST(MarkupSegmenter, WithoutAnyVersesChaptersComeFromHeadings) {
  SegmentedBook book =
      segment({R"(<h1>Genesis</h1><h2>Chapter 1</h2><p>Text</p>)",
               R"(<div class="chapter-head">Chapter 2</div><p>More 2:1 text</p>)"});
  EXPECT_FALSE(book.verses_found);
  EXPECT_EQ(chapter_numbers(book), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(book.chapters[1].html, "<p class=\"p\">More 2:1 text</p>");
}

TEST(MarkupSegmenter, NumberingContinuesAcrossDocuments) {
  SegmentedBook book = segment(
      {R"(<p><span class="verse-num">1</span>a</p><p><span class="verse-num">2</span>b)",
       R"(continued</p>)", R"(<h2>Chapter 2</h2><p><span class="verse-num">1</span>c</p>)"});
  EXPECT_TRUE(book.verses_found);
  EXPECT_EQ(chapter_numbers(book), (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(book.chapters[0].verses.size(), 2u);
  EXPECT_EQ(book.chapters[0].verses[1].text, "b continued");
}

TEST(MarkupSegmenter, NoDocumentsGiveNoChapters) {
  SegmentedBook book = segment({});
  EXPECT_FALSE(book.verses_found);
  EXPECT_TRUE(book.chapters.empty());
}

}  // namespace
}  // namespace corvanel
