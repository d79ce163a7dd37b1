#include "selftest/check_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "library_test_support.h"
#include "reader_library_fixture.h"
#include "selftest/version_checks.h"
#include "util/platform.h"

namespace corvanel {
namespace {

using testing::ReaderLibraryTest;

const SelfTestCheck* find_row(const SelfTestChecks& checks, std::string_view name) {
  for (const auto& check : checks) {
    if (check.name == name) return &check;
  }
  return nullptr;
}

class CheckRunnerTest : public ReaderLibraryTest {
 protected:
  SelfTestChecks database_rows() {
    SelfTestChecks checks;
    database_checks(checks, store(), root_.path());
    return checks;
  }
};

TEST_F(CheckRunnerTest, FreshLibraryPassesDatabaseAndCanonRows) {
  SelfTestChecks checks = database_rows();
  canon_checks(checks);
  ASSERT_EQ(checks.size(), 8u);
  for (const auto& check : checks) {
    EXPECT_EQ(check.status, CheckStatus::Pass) << check.name << ": " << check.detail;
  }
  EXPECT_EQ(checks[0].detail,
            "v1, v2-companions, v3-ask-cost, v4-verse-prefix, v5-verse-fold, v6-verse-version, "
            "v7-notes-rows, v8-mark-spans, v9-verse-words");
  EXPECT_EQ(checks[1].detail, "ok");
  EXPECT_EQ(checks[2].detail, "verse_fts, notes_fts");
  EXPECT_EQ(checks[3].detail, path_to_utf8(root_.path()));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / ".selftest-write"));
  EXPECT_EQ(checks[4].group, "Canon");
  EXPECT_TRUE(checks[4].detail.ends_with(" books, 1189 Protestant-canon chapters"));
  EXPECT_TRUE(checks[5].detail.ends_with(" aliases"));
  EXPECT_EQ(checks[6].name, "Reference parser \xC2\xA7" "5.2 vectors");
  EXPECT_EQ(checks[6].detail, "18 vectors");
  EXPECT_TRUE(checks[7].detail.starts_with("vulgate: "));
}

TEST_F(CheckRunnerTest, MissingMigrationsTableListsEveryMigrationAsPending) {
  run("DROP TABLE vadl_migrations");
  auto checks = database_rows();
  EXPECT_EQ(checks[0].status, CheckStatus::Fail);
  EXPECT_EQ(checks[0].detail,
            "pending: v1, v2-companions, v3-ask-cost, v4-verse-prefix, v5-verse-fold, "
            "v6-verse-version, v7-notes-rows, v8-mark-spans, v9-verse-words");
  EXPECT_EQ(rows("SELECT count(*) FROM vadl_migrations"), std::vector<std::string>{"0"});
}

TEST_F(CheckRunnerTest, DesynchronisedFullTextIndexFailsItsRow) {
  add_note("n1", VerseRange{"JHN", 3, 16, 3, 16}, "shepherds and sheep");
  // The stored text changes behind the index's back: its terms no longer match the content.
  run("UPDATE notes_fts_content SET c3 = 'nothing alike'");
  auto checks = database_rows();
  const auto* fts = find_row(checks, "Full-text indexes consistent");
  ASSERT_NE(fts, nullptr);
  EXPECT_EQ(fts->status, CheckStatus::Fail);
  EXPECT_TRUE(fts->detail.starts_with("notes_fts: ")) << fts->detail;
}

TEST_F(CheckRunnerTest, UnwritableDataFolderFailsWithItsPath) {
  SelfTestChecks checks;
  auto missing = root_.path() / "gone";
  database_checks(checks, store(), missing);
  EXPECT_EQ(checks[3].status, CheckStatus::Fail);
  EXPECT_TRUE(checks[3].detail.starts_with(path_to_utf8(missing) + ": ")) << checks[3].detail;
}

TEST(GuardedCheck, ThrowingBodyBecomesPanickedAndLaterRowsStillRun) {
  SelfTestChecks checks;
  run_guarded_check(checks, "G", "throws", []() -> CheckVerdict {
    throw std::logic_error("invariant broken");
  });
  run_guarded_check(checks, "G", "throws nothing useful", []() -> CheckVerdict { throw 7; });
  run_guarded_check(checks, "G", "after", [] { return CheckVerdict{true, "fine"}; });
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].status, CheckStatus::Fail);
  EXPECT_EQ(checks[0].detail, "panicked: invariant broken");
  EXPECT_EQ(checks[1].detail, "panicked: ");
  EXPECT_EQ(checks[2].status, CheckStatus::Pass);
  EXPECT_GE(checks[2].ms, 0.0);
}

TEST(QuotedList, EscapesAsTheChecksPrintThem) {
  EXPECT_EQ(quoted_list({"JUD 1", "JDG 1"}), "[\"JUD 1\", \"JDG 1\"]");
  EXPECT_EQ(quoted_list({}), "[]");
  EXPECT_EQ(quoted_text("a\"b\\c\td\re\nf\x01g"), "\"a\\\"b\\\\c\\td\\re\\nf\\u{1}g\"");
}

TEST_F(CheckRunnerTest, VersionsRowsForBiblesAndCompanionsPass) {
  install_kjv();
  add_edition("stories", "Bible Stories", "BS");
  add_story("stories", 0, "Beginnings", "Creation", {{"GEN", 1, 2}});
  add_story("stories", 1, "Beginnings", "Unlinked");
  SelfTestChecks checks;
  auto versions = version_checks(store(), checks);
  performance_checks(store(), versions, checks);
  // Titles order the versions: "Bible Stories" before "King James Version".
  std::vector<std::string> names;
  for (const auto& check : checks) names.push_back(check.group + "/" + check.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Version BS/Stories linked to passages",
                       "Version KJV/Books present",
                       "Version KJV/Chapter counts match canon",
                       "Version KJV/Sample chapter renders",
                       "Version KJV/Search returns results for \xE2\x80\x9CGod\xE2\x80\x9D",
                       "Performance/Chapter switch < 100 ms",
                       "Performance/Search < 200 ms",
                   }));
  // The two-book fixture is far from the canon's chapter counts; every other row passes.
  for (const auto& check : checks) {
    if (check.name == "Chapter counts match canon") continue;
    EXPECT_EQ(check.status, CheckStatus::Pass) << check.name << ": " << check.detail;
  }
  EXPECT_EQ(checks[2].status, CheckStatus::Fail);
  EXPECT_EQ(checks[2].detail, "GEN 2/50, JHN 1/21");
  EXPECT_EQ(checks[0].detail, "2 stories");
  EXPECT_EQ(checks[1].detail, "2 books");
  EXPECT_TRUE(checks[3].detail.starts_with("Genesis 1 (")) << checks[3].detail;
  EXPECT_EQ(checks[4].detail, "4 verses");
}

TEST_F(CheckRunnerTest, NoVersionGivesOneWarningAndNoPerformanceRows) {
  SelfTestChecks checks;
  auto versions = version_checks(store(), checks);
  performance_checks(store(), versions, checks);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].group, "Versions");
  EXPECT_EQ(checks[0].status, CheckStatus::Warn);
  EXPECT_EQ(checks[0].detail, "none installed \xE2\x80\x94 per-version checks skipped");
}

TEST_F(CheckRunnerTest, UnreadableVersionListIsAFailureNotAnEmptyLibrary) {
  run("ALTER TABLE version RENAME TO version_gone");
  SelfTestChecks checks;
  version_checks(store(), checks);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].name, "Installed versions");
  EXPECT_EQ(checks[0].status, CheckStatus::Fail);
  EXPECT_FALSE(checks[0].detail.empty());
}

TEST_F(CheckRunnerTest, PerformanceRowsUseTheClock) {
  install_kjv();
  auto versions = list_versions(store()).value();
  // Every reading of the clock advances 500 ms: the chapter loop reads it twice (1 s / 10 rounds).
  auto instant = std::chrono::steady_clock::time_point{};
  SelfTestClock clock = [&] { return instant += std::chrono::milliseconds(500); };
  SelfTestChecks checks;
  performance_checks(store(), versions, checks, clock);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].status, CheckStatus::Pass);
  EXPECT_EQ(checks[0].detail, "50.0 ms per chapter (fetch + payload)");
  EXPECT_EQ(checks[1].status, CheckStatus::Fail);
  EXPECT_EQ(checks[1].detail, "500.0 ms");
}

TEST(VersionVerdicts, ThresholdsAndTolerances) {
  EXPECT_FALSE(chapter_switch_verdict(100.0).pass);
  EXPECT_EQ(chapter_switch_verdict(99.96).detail, "100.0 ms per chapter (fetch + payload)");
  EXPECT_FALSE(search_speed_verdict(200.0).pass);
  EXPECT_TRUE(search_speed_verdict(199.9).pass);

  EXPECT_EQ(stories_verdict(10, 5).detail, "10 stories");
  EXPECT_TRUE(stories_verdict(10, 5).pass);
  EXPECT_FALSE(stories_verdict(10, 6).pass);
  EXPECT_EQ(stories_verdict(10, 6).detail, "6 of 10 stories unlinked");
  EXPECT_EQ(stories_verdict(0, 0).detail, "no stories");
}

TEST(VersionVerdicts, ChapterCountsAllowOneBookInTen) {
  const Canon& canon = global_canon();
  auto books_with_differences = [&](std::size_t differing) {
    std::vector<VersionBook> books;
    for (const auto& book : canon.books) {
      if (book.testament == Testament::DC) continue;
      VersionBook row;
      row.bookId = book.id;
      row.chapterCount = book.chapters + (books.size() < differing ? 5 : 0);
      books.push_back(row);
    }
    return books;
  };
  auto six = chapter_counts_verdict(books_with_differences(6), 0, canon);
  EXPECT_TRUE(six.pass);
  EXPECT_TRUE(six.detail.starts_with("within tolerance; differs: GEN 55/50")) << six.detail;
  EXPECT_FALSE(chapter_counts_verdict(books_with_differences(7), 0, canon).pass);
  EXPECT_EQ(chapter_counts_verdict(books_with_differences(0), 0, canon).detail, "all books");

  std::vector<VersionBook> psalms = {VersionBook{"v", "PSA", "Psalms", 1, 151}};
  EXPECT_EQ(chapter_counts_verdict(psalms, 0, canon).detail, "PSA 151/150");
  EXPECT_EQ(chapter_counts_verdict(psalms, 3, canon).detail, "all books");
}

TEST_F(CheckRunnerTest, OutwardGroupsFollowThePerformanceRowsAndNeedAFetcher) {
  testing::ScopedEnv env;
  env.set("CORVANEL_CLAUDE_CLI", "none").set("CORVANEL_UPDATE_FEED", "https://feed.test/latest.json");
  auto groups = [](const SelfTestChecks& checks) {
    std::vector<std::string> blocks;
    for (const auto& check : checks) {
      if (blocks.empty() || blocks.back() != check.group) blocks.push_back(check.group);
    }
    return blocks;
  };
  const std::vector<std::string> expected = {"Database", "Canon",   "Versions", "Claude",
                                             "OpenRouter", "Updates", "Network"};
  auto offline = run_core_checks(store(), root_.path(), SelfTestOptions{});
  EXPECT_EQ(groups(offline), expected);
  EXPECT_EQ(offline.back().name, "Catalog sources");

  testing::FakeFetcher fetcher;  // every probe fails, the feed answers 404
  auto online = run_core_checks(store(), root_.path(), SelfTestOptions{&fetcher, false});
  EXPECT_EQ(groups(online), expected);
  ASSERT_GE(online.size(), 3u);
  EXPECT_EQ(online.back().name, "OpenStreetMap tiles reachable");
  EXPECT_EQ(online.back().status, CheckStatus::Warn);
  EXPECT_EQ(fetcher.requested(), std::vector<std::string>{"https://feed.test/latest.json"});
}

}  // namespace
}  // namespace corvanel
