/*
 * Tests the installed versions against the store and times the two operations a reader waits for.
 * The version list is read once, gives each version its own group of rows according to its kind,
 * and is returned in the form the performance checks take. Inside a check, store errors become
 * failing verdicts with the store's own message. The pass rules are separate functions of plain
 * numbers or records, so they can be judged without a store.
 */
#include "selftest/version_checks.h"

#include <fmt/format.h>

#include <cstdlib>

#include "canon/versification.h"
#include "scripture/chapter_view.h"
#include "scripture/companion.h"
#include "scripture/positions.h"
#include "scripture/search.h"

namespace corvanel {
namespace {

constexpr std::string_view PERFORMANCE = "Performance";
constexpr int CHAPTER_ROUNDS = 10;

// Totals the rules over all chapters. The verdict below uses only whether the total is above zero.
std::size_t rule_count(const VersificationMap& map) {
  std::size_t rules = 0;
  for (const auto& [chapter, chapter_rules] : map.by_native) rules += chapter_rules.size();
  return rules;
}

std::string chapter_html_of(const ChapterView& view) {
  // A missing payload, one that isn't an object and one without a text "html" all give an empty
  // string, which then fails the marker test for versions with verses.
  const json::Value* payload = view.payload();
  if (!payload || !payload->is_object()) return {};
  auto html = payload->find("html");
  if (html == payload->end() || !html->is_string()) return {};
  return html->get<std::string>();
}

// Each check reads what it needs from the store again instead of sharing results, so a failure in
// one row doesn't decide the next.
void bible_checks(Store& store, const VersionRecord& version, SelfTestChecks& checks) {
  std::string group = fmt::format("Version {}", version.abbrev);
  run_guarded_check(checks, group, "Books present", [&]() -> CheckVerdict {
    auto books = version_books(store, version.id);
    if (!books) return {false, books.error().format_message()};
    if (books->empty()) return {false, "no books"};
    return {true, fmt::format("{} books", books->size())};
  });
  run_guarded_check(checks, group, "Chapter counts match canon", [&]() -> CheckVerdict {
    auto books = version_books(store, version.id);
    if (!books) return {false, books.error().format_message()};
    auto map = versification_map(version.versificationScheme);
    return chapter_counts_verdict(*books, rule_count(*map), global_canon());
  });
  run_guarded_check(checks, group, "Sample chapter renders", [&]() -> CheckVerdict {
    auto first = first_location(store, version.id);
    // There are two layers to test: the outer one fails on a store error, and the inner one is
    // empty when the version has no first chapter.
    if (!first) return {false, first.error().format_message()};
    if (!*first) return {false, "no first chapter"};
    auto view = build_chapter_view(store, nullptr, **first, (*first)->verse, false);
    if (!view) return {false, view.error().format_message()};
    std::string html = chapter_html_of(*view);
    // Markers are demanded only of versions that are divided into verses.
    if (html.find("data-ref") == std::string::npos && version.verseLevel) {
      return {false, "chapter HTML has no verse markers"};
    }
    // A title that can't be read is left blank in the detail and doesn't fail the check.
    auto title = location_title(store, **first);
    return {true, fmt::format("{} ({} bytes)", title ? *title : std::string(), html.size())};
  });
  run_guarded_check(checks, group, "Search returns results for \xE2\x80\x9CGod\xE2\x80\x9D",
                    [&]() -> CheckVerdict {
                      std::vector<std::string> ids = {version.id};
                      auto found = search_verses(store, "God", ids, SearchScope{}, false, 5);
                      if (!found) return {false, found.error().format_message()};
                      if (found->hits.empty()) {
                        // With no verses to index, an empty result is expected here. A search
                        // error has already failed the check above, whatever the version's level.
                        if (!version.verseLevel) {
                          return {true, "chapter-level version (no verse search)"};
                        }
                        return {false, "no results"};
                      }
                      return {true, fmt::format("{} verses", found->total)};
                    });
}

void companion_checks(Store& store, const VersionRecord& version, SelfTestChecks& checks) {
  run_guarded_check(checks, fmt::format("Version {}", version.abbrev), "Stories linked to passages",
                    [&]() -> CheckVerdict {
                      auto stories = companion_sections(store, version.id);
                      if (!stories) return {false, stories.error().format_message()};
                      std::size_t unlinked = 0;
                      // A story counts as unlinked when it has no passage at all; how many it has
                      // doesn't matter.
                      for (const auto& story : *stories) unlinked += story.refs.empty() ? 1 : 0;
                      return stories_verdict(stories->size(), unlinked);
                    });
}

}  // namespace

// Compares each book's chapter count with the canon and tolerates a few that differ. An empty list
// passes, since the separate "Books present" check is what catches it.
CheckVerdict chapter_counts_verdict(const std::vector<VersionBook>& books, std::size_t scheme_rules,
                                    const Canon& canon) {
  std::vector<std::string> notes;
  for (const auto& row : books) {
    const Book* book = canon.book(row.bookId);
    // Books the canon doesn't know aren't compared, but they still count in the total that sets
    // the allowance below.
    if (!book) continue;
    // Numbering schemes split or join chapters, so a scheme with rules may be off by 2. A count of
    // 151 against 150 is then accepted, while without rules it is noted. Books of the DC testament
    // may be off by 6 in either case.
    std::int64_t tolerance = book->testament == Testament::DC ? 6 : (scheme_rules > 0 ? 2 : 0);
    // Saturating: a damaged row must not overflow the difference.
    std::int64_t a = row.chapterCount, b = book->chapters;
    // Taking the smaller from the larger in unsigned arithmetic gives the exact distance even for
    // negative counts: -1 against 50 gives 51.
    std::uint64_t difference = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                     : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    if (difference > static_cast<std::uint64_t>(tolerance)) {
      notes.push_back(fmt::format("{} {}/{}", row.bookId, row.chapterCount, book->chapters));
    }
  }
  std::string joined = fmt::format("{}", fmt::join(notes, ", "));
  // Whole-number division: 66 books allow 6 that differ and 27 allow 2, but fewer than 10 allow
  // none. Accepted differences are still listed in the detail.
  if (notes.size() <= books.size() / 10) {
    if (notes.empty()) return {true, "all books"};
    return {true, fmt::format("within tolerance; differs: {}", joined)};
  }
  return {false, joined};
}

CheckVerdict stories_verdict(std::size_t stories, std::size_t unlinked) {
  if (stories == 0) return {false, "no stories"};
  // Exactly half may be unlinked: 5 of 10 passes and 6 of 10 fails. Doubling the count avoids a
  // division that would round.
  if (2 * unlinked <= stories) return {true, fmt::format("{} stories", stories)};
  return {false, fmt::format("{} of {} stories unlinked", unlinked, stories)};
}

CheckVerdict chapter_switch_verdict(double average_ms) {
  // The unrounded average is compared, so 99.96 passes although it prints as 100.0, and 100 itself
  // fails.
  if (average_ms < 100.0) {
    return {true, fmt::format("{:.1f} ms per chapter (fetch + payload)", average_ms)};
  }
  return {false, fmt::format("{:.1f} ms per chapter", average_ms)};
}

CheckVerdict search_speed_verdict(double ms) {
  return {ms < 200.0, fmt::format("{:.1f} ms", ms)};
}

// Returns the installed versions, or an empty list after a store error or when none are installed.
// Given an empty list, performance_checks adds no rows.
std::vector<VersionRecord> version_checks(Store& store, SelfTestChecks& checks) {
  auto versions = list_versions(store);
  if (!versions) {
    checks.push_back(SelfTestCheck::make("Versions", "Installed versions", CheckStatus::Fail,
                                         versions.error().format_message()));
    return {};
  }
  if (versions->empty()) {
    checks.push_back(SelfTestCheck::with_text(
        "Versions", "Installed versions", CheckStatus::Warn,
        "none installed \xE2\x80\x94 per-version checks skipped"));
    return {};
  }
  for (const auto& version : *versions) {
    if (version.is_companion()) {
      companion_checks(store, version, checks);
    } else {
      bible_checks(store, version, checks);
    }
  }
  // The list sits inside the result object, so without the explicit move it would be copied.
  return std::move(*versions);
}

void performance_checks(Store& store, const std::vector<VersionRecord>& versions,
                        SelfTestChecks& checks, const SelfTestClock& clock) {
  // An empty clock falls back to the steady clock. A supplied one replaces it for the measured
  // spans only, not for the row times taken by the guard.
  auto now = [&] { return clock ? clock() : std::chrono::steady_clock::now(); };
  // The first version that isn't a companion stands for all of them. If there is none, no
  // performance rows appear.
  auto subject = std::find_if(versions.begin(), versions.end(),
                              [](const VersionRecord& v) { return !v.is_companion(); });
  if (subject == versions.end()) return;
  const std::string id = subject->id;
  run_guarded_check(checks, PERFORMANCE, "Chapter switch < 100 ms", [&]() -> CheckVerdict {
    auto first = first_location(store, id);
    if (!first) return {false, first.error().format_message()};
    if (!*first) return {false, "no chapter"};
    ReadingPosition position = **first;
    // Started after the first chapter is found, so that lookup isn't part of the average.
    auto started = now();
    for (int round = 0; round < CHAPTER_ROUNDS; ++round) {
      (void)build_chapter_view(store, nullptr, position, position.verse, false);
      // Moving on makes the rounds build different chapters instead of one repeated. Where there
      // is no next chapter the position stays and the same one is built again. The lookup itself
      // is inside the measured time.
      if (auto next = neighbour_chapter(store, position, 1, true); next && *next) {
        position = std::move(**next);
      }
    }
    std::chrono::duration<double, std::milli> elapsed = now() - started;
    // For example, 850 ms over the 10 rounds is 85.0 ms per chapter, which passes.
    return chapter_switch_verdict(elapsed.count() / CHAPTER_ROUNDS);
  });
  run_guarded_check(checks, PERFORMANCE, "Search < 200 ms", [&]() -> CheckVerdict {
    std::vector<std::string> ids = {id};
    // Only the duration is judged here; whether a search finds anything is tested in each
    // version's own rows.
    auto started = now();
    (void)search_verses(store, "love", ids, SearchScope{}, false, 200);
    std::chrono::duration<double, std::milli> elapsed = now() - started;
    return search_speed_verdict(elapsed.count());
  });
}

}  // namespace corvanel
