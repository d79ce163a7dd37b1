/*
 * Feeds ready-made script answers to the functions that turn web view probes into self-test rows,
 * so no web view is needed. An answer is the JSON text of the script's result: two comma-separated
 * fields from the reader page, five counts from the Markdown viewer. Malformed answers and script
 * errors must become failed rows. The last test pins the sample content that the probes show.
 */
#include "selftest/web_probe.h"

#include <gtest/gtest.h>

#include <optional>

namespace corvanel {
namespace {

// Gives the value side of the expected type; the helper below gives its error side.
ProbeScriptResult answer(std::string text) {
  return text;
}
ProbeScriptResult error(std::string text) {
  return std::unexpected(std::move(text));
}

TEST(WebProbe, ReaderAnswersBecomeTheirRow) {
  struct Case {
    ProbeScriptResult result;
    CheckStatus status;
    std::string detail;
  };
  // Strings arrive with their JSON quotes, which the details no longer show. The first field must
  // be a whole number of at least 1: "+3" counts as 3, while "1x" and twenty nines fail. The
  // second field is shown as plain text, so "x" is accepted there and a missing one becomes a
  // question mark.
  const Case cases[] = {
      {answer("\"1,7\""), CheckStatus::Pass, "1 verse spans, highlights applied: 7"},
      {answer("12"), CheckStatus::Pass, "12 verse spans, highlights applied: ?"},
      {answer("\"+3,x,y\""), CheckStatus::Pass, "3 verse spans, highlights applied: x"},
      {answer("\"0,0\""), CheckStatus::Fail, "no verses rendered (0,0)"},
      {answer("\"-4,2\""), CheckStatus::Fail, "no verses rendered (-4,2)"},
      {answer("\"1x,2\""), CheckStatus::Fail, "no verses rendered (1x,2)"},
      {answer("\"99999999999999999999,1\""), CheckStatus::Fail,
       "no verses rendered (99999999999999999999,1)"},
      {answer("null"), CheckStatus::Fail, "no verses rendered (null)"},
      {answer(""), CheckStatus::Fail, "no verses rendered ()"},
  };
  for (const Case& c : cases) {
    SelfTestCheck check = reader_probe_check(c.result, 12.5);
    // Valid only while each case in this table holds an answer. A script error has no value to
    // dereference and belongs in the next test.
    SCOPED_TRACE(*c.result);
    EXPECT_EQ(check.group, "Web view");
    EXPECT_EQ(check.name, "Reader page renders a chapter");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.detail, c.detail);
    EXPECT_EQ(check.ms, 12.5);
  }
}

TEST(WebProbe, AReaderScriptErrorFailsWithItsTextAndNoDuration) {
  SelfTestCheck check = reader_probe_check(error("page not ready"), 40);
  EXPECT_EQ(check.status, CheckStatus::Fail);
  EXPECT_EQ(check.detail, "page not ready");
  // The 40 ms passed in are dropped: no page was measured, so the row shows no time.
  EXPECT_EQ(check.ms, 0);
}

TEST(WebProbe, ViewerPassesOnlyOnFiveCountsOfAtLeastOne) {
  struct Case {
    ProbeScriptResult result;
    CheckStatus status;
    std::string detail;
  };
  // Missing or unreadable counts become 0, so four fields end in "tables 0" and "a" gives "images
  // 0". A sixth field fails the row even though the five shown are all at least 1. A script error
  // looks like five zeros, and its text isn't shown.
  const Case cases[] = {
      {answer("\"1,1,2,1,1\""), CheckStatus::Pass,
       "mermaid 1 \u00b7 map 1 \u00b7 images 2 \u00b7 ref links 1 \u00b7 tables 1"},
      {answer("\"1,1,1,1\""), CheckStatus::Fail,
       "mermaid 1 \u00b7 map 1 \u00b7 images 1 \u00b7 ref links 1 \u00b7 tables 0"},
      {answer("\"1,2,3,4,5,6\""), CheckStatus::Fail,
       "mermaid 1 \u00b7 map 2 \u00b7 images 3 \u00b7 ref links 4 \u00b7 tables 5"},
      {answer("\"0,1,1,1,1\""), CheckStatus::Fail,
       "mermaid 0 \u00b7 map 1 \u00b7 images 1 \u00b7 ref links 1 \u00b7 tables 1"},
      {answer("\"1,1,a,1,1\""), CheckStatus::Fail,
       "mermaid 1 \u00b7 map 1 \u00b7 images 0 \u00b7 ref links 1 \u00b7 tables 1"},
      {error("no web view"), CheckStatus::Fail,
       "mermaid 0 \u00b7 map 0 \u00b7 images 0 \u00b7 ref links 0 \u00b7 tables 0"},
  };
  for (const Case& c : cases) {
    SelfTestCheck check = viewer_probe_check(c.result);
    // The detail labels the case here because the last result is an error and has no value to
    // print.
    SCOPED_TRACE(c.detail);
    EXPECT_EQ(check.name, "Markdown viewer: Mermaid, image, map, table, reference link");
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.detail, c.detail);
    EXPECT_EQ(check.ms, 0);
  }
}

TEST(WebProbe, SamplesHoldTheirExactBytes) {
  // Sizes are in bytes, so an added blank or a lost line end in a sample shows up here, and a
  // deliberate edit must change these numbers too.
  EXPECT_EQ(PROBE_MARKDOWN.size(), 381u);
  EXPECT_TRUE(PROBE_MARKDOWN.ends_with("```\n"));
  json::Value chapter = sample_probe_chapter();
  EXPECT_EQ(chapter["html"].get<std::string>().size(), 122u);
  EXPECT_EQ(chapter["chapter"], 3);
  EXPECT_FALSE(chapter.contains("scrollTo"));
  EXPECT_EQ(chapter["annotations"]["highlights"][0]["color"], "yellow");
}

}  // namespace
}  // namespace corvanel
