/*
 * Checks the functions that turn installed versions, catalogue entries and job snapshots into the
 * cells, status lines and list positions a user sees. No library is opened and no job is started:
 * small builders make plain values, and the tests pass them straight to the functions and compare
 * the results. The tests share no state and can run in any order. Expected strings are compared
 * with their exact dashes, ellipses and double spaces, so a change of wording has to be made here
 * too.
 */
#include "library/library_page_texts.h"

#include <gtest/gtest.h>

#include "library/ebible_csv.h"

namespace corvanel {
namespace {

// Varies the fields that the cells depend on and fixes the rest. The report is left unset, which
// the report test below relies on for its first half. The book count is 81 for a companion as
// well, so the dash expected in that row must come from the kind and not from a missing count.
VersionDetails details(std::string kind, bool verse_level, bool reimport, bool is_default,
                       std::string size_text = "1.2 MB") {
  VersionDetails d;
  d.version.id = "eng-web";
  d.version.abbrev = "WEB";
  d.version.title = "World English Bible";
  d.version.source = "ebible";
  d.version.kind = std::move(kind);
  d.version.verseLevel = verse_level;
  d.book_count = 81;
  d.is_default = is_default;
  d.reimport_recommended = reimport;
  d.size_text = std::move(size_text);
  return d;
}

TEST(InstalledVersionCells, EachKindOfVersionReadsAsItsRow) {
  struct Case {
    VersionDetails in;
    std::array<std::string, 6> cells;
  };
  // The cells are, in order, the name with its marks, source, books, size, level of detail and the
  // tick for the default version. A companion reads "stories" even though its verse flag is set.
  const Case cases[] = {
      {details("bible", true, false, true),
       {"WEB — World English Bible", "ebible", "81", "1.2 MB", "verses", "✓"}},
      {details("bible", false, false, false, "—"),
       {"WEB — World English Bible", "ebible", "81", "—", "chapters", ""}},
      {details("bible", true, true, false),
       {"WEB — World English Bible  (re-import recommended)", "ebible", "81", "1.2 MB", "verses",
        ""}},
      // The retelling mark comes before the re-import mark; books and verses do not apply.
      {details("companion", true, true, false),
       {"WEB — World English Bible (retelling)  (re-import recommended)", "ebible", "—", "1.2 MB",
        "stories", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(installed_version_cells(c.in), c.cells);
}

TEST(ImportReportText, WithoutAReportSaysSoUnderTheHeading) {
  EXPECT_EQ(import_report_text(details("bible", true, false, false)),
            "WEB — World English Bible\n\nNo import report is stored for this version.");
  auto with = details("bible", true, false, false);
  // A default report is enough, because the expected text is built from the same report's summary
  // and rows. This checks the layout and not the figures.
  with.report = ImportReport{};
  std::string text = import_report_text(with);
  EXPECT_TRUE(
      text.starts_with("WEB — World English Bible\n\n" + with.report->summary_line() + "\n\n"));
  // The search proves that each row is present on its own line ending, but not that the rows keep
  // their order.
  for (const auto& [label, value] : with.report->detail_rows()) {
    EXPECT_NE(text.find(label + ": " + value + "\n"), std::string::npos) << label;
  }
}

CatalogEntry entry(std::string id, std::string abbrev, std::string title, std::string language,
                   std::string source) {
  CatalogEntry e;
  e.id = std::move(id);
  e.abbrev = std::move(abbrev);
  e.title = std::move(title);
  e.language = std::move(language);
  e.source = std::move(source);
  return e;
}

// Keeps the order of the entries, so comparing ids also checks that filtering does not reorder the
// catalogue.
std::vector<std::string> ids(const std::vector<CatalogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST(CatalogFilter, SearchSourceAndLanguageMustAllHold) {
  const std::vector<CatalogEntry> entries = {
      entry("eng-kjv", "KJV", "King James Version", "English (eng)", "ebible"),
      entry("pg10", "KJVPG", "The Bible, King James", "English (eng)", "gutenberg"),
      entry("deu1912", "LUT", "Lutherbibel", "German (deu)", "ebible"),
      entry("ell", "ΕΛΛ", "Ελληνική Βίβλος", "Greek (ell)", "ebible"),
  };
  using S = std::optional<std::string>;
  struct Case {
    std::string search;
    S source, language;
    std::vector<std::string> expected;
  };
  // An unset source or language lets everything through. The conditions are combined: "luther"
  // alone would match deu1912, but that entry comes from ebible, so asking for gutenberg as well
  // leaves nothing.
  const Case cases[] = {
      {"", {}, {}, {"eng-kjv", "pg10", "deu1912", "ell"}},
      {"kjv", {}, {}, {"eng-kjv", "pg10"}},  // id, then abbreviation
      {"KJV", {}, {}, {"eng-kjv", "pg10"}},  // any letter case
      {"german", {}, {}, {"deu1912"}},       // language
      {"ελλ", {}, {}, {"ell"}},              // beyond ASCII
      {" kjv", {}, {}, {}},                  // not trimmed
      {"", S("gutenberg"), {}, {"pg10"}},
      {"", S("ebible"), S("English (eng)"), {"eng-kjv"}},
      {"luther", S("gutenberg"), {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(filter_catalog_entries(entries, c.search, c.source, c.language)), c.expected)
        << "search '" << c.search << "'";
  }
  // Position 0 and a negative position both mean no source filter, so a list without a selection
  // shows the whole catalogue.
  EXPECT_EQ(source_filter_for_position(0), std::nullopt);
  EXPECT_EQ(source_filter_for_position(1), "ebible");
  EXPECT_EQ(source_filter_for_position(2), "gutenberg");
  EXPECT_EQ(source_filter_for_position(-1), std::nullopt);
}

TEST(DownloadRowCells, SourceLabelAndSizeFollowTheEntry) {
  // This entry has no size estimate, which is why its size cell is a dash.
  auto e = entry("pg10", "KJVPG", "The Bible", "English", "gutenberg");
  EXPECT_EQ(
      download_row_cells(e, "Installed"),
      (std::array<std::string, 6>{"The Bible", "KJVPG", "English", "Gutenberg", "—", "Installed"}));
  e.source = "ebible";
  e.sizeEstimate = 4'200'000;
  auto cells = download_row_cells(e, "");
  EXPECT_EQ(cells[3], "eBible");
  EXPECT_EQ(cells[4], format_byte_size(4'200'000));
  // A source without a label of its own is shown under its raw name.
  e.source = "local";
  EXPECT_EQ(download_row_cells(e, "")[3], "local");
}

// Sets just the three fields the status texts are checked against; id and title keep their
// defaults.
ImportJobSnapshot job(ImportJobState state, std::string status, double progress) {
  ImportJobSnapshot j;
  j.state = state;
  j.status = std::move(status);
  j.progress = progress;
  return j;
}

TEST(DownloadStatusText, InstalledThenTheJobsState) {
  using J = std::optional<ImportJobSnapshot>;
  const std::vector<std::string> installed = {"eng-kjv"};
  struct Case {
    std::string id;
    J job;
    std::string expected;
  };
  // A running job gets the overall progress appended even when its text has a percentage.
  // "Downloading 40%" with progress 0.2 becomes "Downloading 40% (20%)", since downloading fills
  // the first half of the bar.
  const Case cases[] = {
      {"eng-kjv", J(job(ImportJobState::Failed, "x", 0)), "Installed"},  // the list wins
      {"eng-web", {}, ""},
      {"eng-web", J(job(ImportJobState::Done, "Imported", 1)), "Installed"},
      {"eng-web", J(job(ImportJobState::Failed, "The server answered HTTP 404 for u", 0.1)),
       "Failed — The server answered HTTP 404 for u (Download to retry)"},
      {"eng-web", J(job(ImportJobState::Cancelled, "Cancelled", 0.3)), "Cancelled"},
      {"eng-web", J(job(ImportJobState::Running, "Downloading 40%", 0.2)), "Downloading 40% (20%)"},
      {"eng-web", J(job(ImportJobState::Running, "Waiting…", 0)), "Waiting… (0%)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_status_text(c.id, c.job, installed), c.expected) << c.expected;
  }
}

TEST(ProgressPercent, RoundsToNearestWithTiesToEven) {
  EXPECT_EQ(progress_percent(0.2), 20);
  EXPECT_EQ(progress_percent(0.004), 0);
  // 0.125 and 0.375 are exact in binary, so these are true ties at 12.5 and 37.5. Rounding halves
  // upwards would give 13 for the first.
  EXPECT_EQ(progress_percent(0.125), 12);  // 12.5 → 12
  EXPECT_EQ(progress_percent(0.375), 38);  // 37.5 → 38
  EXPECT_EQ(progress_percent(1.0), 100);
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the
  // conversion.
  EXPECT_EQ(progress_percent(std::nan("")), 0);
}

TEST(WelcomeStatusText, PercentIsAddedOnlyToRunningJobsThatLackOne) {
  using J = std::optional<ImportJobSnapshot>;
  EXPECT_EQ(welcome_status_text(true, J(job(ImportJobState::Failed, "x", 0))), "Installed ✓");
  // With no job yet, the dialog shows the same text as a job that has not begun to report.
  EXPECT_EQ(welcome_status_text(false, {}), "Waiting…");
  EXPECT_EQ(welcome_status_text(false, J(job(ImportJobState::Running, "Downloading…", 0.01))),
            "Downloading… (1%)");
  // The text already holds a percentage, so the 20% of the whole bar is not added. The download
  // table above does add it.
  EXPECT_EQ(welcome_status_text(false, J(job(ImportJobState::Running, "Downloading 40%", 0.2))),
            "Downloading 40%");
  EXPECT_EQ(welcome_status_text(false, J(job(ImportJobState::Failed, "No network", 0.2))),
            "No network");
  EXPECT_EQ(welcome_status_text(false, J(job(ImportJobState::Cancelled, "Cancelled", 0.2))),
            "Cancelled");
}

TEST(CatalogLanguages, SortedByBytesAndEnglishPreferred) {
  const std::vector<CatalogEntry> entries = {
      entry("a", "A", "A", "German (deu)", "ebible"),
      entry("b", "B", "B", "English, Old (ang)", "ebible"),
      entry("c", "C", "C", "English (eng)", "ebible"),
      entry("d", "D", "D", "German (deu)", "ebible"),
  };
  auto languages = catalog_languages(entries);
  // A space sorts before a comma in bytes, which puts "English (eng)" ahead of "English, Old
  // (ang)". The two German entries collapse into one item.
  EXPECT_EQ(languages,
            (std::vector<std::string>{"English (eng)", "English, Old (ang)", "German (deu)"}));
  // The first entry's English language, not the first English item of the sorted list.
  EXPECT_EQ(preferred_language_position(entries, languages), 1u);
  // "English" alone is long enough; "Englis" is not, so the first item stays in force.
  const std::vector<std::string> short_names = {"Abkhaz", "Englis", "English"};
  // The entries decide which language is preferred, but the result is its position in the list:
  // "English" is the second entry and item 2.
  EXPECT_EQ(preferred_language_position({entry("a", "A", "A", "Abkhaz", "ebible"),
                                         entry("x", "X", "X", "English", "ebible")},
                                        short_names),
            2u);
  EXPECT_EQ(preferred_language_position({entry("a", "A", "A", "Abkhaz", "ebible"),
                                         entry("x", "X", "X", "Englis", "ebible")},
                                        short_names),
            0u);
}

}  // namespace
}  // namespace corvanel
