/*
 * Fills a store with notes and studies through plain SQL and compares the exported Markdown with
 * the exact text expected. The text tests call the two export functions directly with a fixed
 * date, so their output doesn't depend on the clock. The file tests go through
 * write_markdown_export, which writes the notes before the studies; the stop test depends on that
 * order. One test calls query_range_rows alone to check how it treats wrong parameter counts and
 * column types.
 */
#include "upkeep/markdown_export.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "db_test_support.h"
#include "scripture/annotations.h"
#include "scripture/studies.h"
#include "util/file.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

constexpr const char* DATE = "March 7, 2026 at 09:30 UTC";

class MarkdownExportTest : public testing::StoreTest {
 protected:
  void note(const std::string& id, const std::string& book, int chapter, int verse, int chapter_end,
            int verse_end, const std::string& markdown) {
    // The values are spliced into the statement, not bound, so a single quote in an argument would
    // end the SQL literal early. The test texts must avoid it.
    exec(
        fmt::format("INSERT INTO verse_note VALUES ('{}', '{}', {}, {}, {}, {}, '{}', '2026-01-01 "
                    "00:00:00.000', "
                    "'2026-01-01 00:00:00.000')",
                    id, book, chapter, verse, chapter_end, verse_end, markdown));
  }
  void study(const std::string& id, const std::string& title, const std::string& tags,
             const std::string& notes, const std::string& created, const std::string& updated) {
    // Question and answer are built from the title: a study titled Tied gets the question "Q Tied"
    // and the answer "A Tied", which is what the expected text below looks for.
    exec(fmt::format(
        "INSERT INTO study (id, title, question, answerMarkdown, userNotesMarkdown, tags, "
        "createdAt, "
        "updatedAt) VALUES ('{0}', '{1}', 'Q {1}', 'A {1}', '{2}', '{3}', '{4}', '{5}')",
        id, title, notes, tags, created, updated));
  }
};

TEST(ExportDate, ReadsTheLogStampAndFallsBackOnUnreadableFields) {
  struct Case {
    const char* stamp;
    const char* expected;
  } cases[] = {
      {"2026-03-07T09:30:00Z", "March 7, 2026 at 09:30 UTC"},
      {"2025-12-31T23:59:59Z", "December 31, 2025 at 23:59 UTC"},
      {"2025-13-01T00:00:00Z", "December 1, 2025 at 00:00 UTC"},
      {"2025-xx-yyT00:00:00Z", "January 1, 2025 at 00:00 UTC"},
  };
  // A month past the end is held at the last one, so 13 gives December, while letters in place of
  // month and day give January 1. The year and the time are kept in both cases.
  for (const auto& c : cases) EXPECT_EQ(format_export_date(c.stamp), c.expected) << c.stamp;
}

TEST_F(MarkdownExportTest, NoNotesGivesOnlyTheHeading) {
  auto text = export_notes_markdown(*store_, DATE);
  ASSERT_TRUE(text) << text.error().format_message();
  EXPECT_EQ(*text, "# Corvanel \u2014 Notes\n\nExported March 7, 2026 at 09:30 UTC.\n");
  auto studies = export_studies_markdown(*store_, DATE);
  ASSERT_TRUE(studies);
  EXPECT_EQ(*studies, "# Corvanel \u2014 Studies\n\nExported March 7, 2026 at 09:30 UTC.\n");
}

TEST_F(MarkdownExportTest, NotesFollowCanonOrderWithRangeLabels) {
  note("n1", "JHN", 3, 16, 4, 2, "across chapters");
  note("n2", "GEN", 1, 1, 1, 3, "In the *beginning*\r\nkept as stored");
  note("n3", "XYZ", 9, 1, 9, 1, "unknown book first");
  note("n4", "JHN", 3, 16, 3, 16, "one verse");
  // The rows go in out of order on purpose. The unknown book XYZ keeps its code as its label and
  // comes before Genesis, and the two notes that both start at John 3:16 each get a heading of
  // their own.
  auto text = export_notes_markdown(*store_, DATE);
  ASSERT_TRUE(text) << text.error().format_message();
  // A range within one chapter repeats only the verse, 1:1–3, while one across chapters repeats
  // both, 3:16–4:2. The \r\n inside the Genesis note must come through unchanged.
  EXPECT_EQ(*text,
            "# Corvanel \u2014 Notes\n\nExported March 7, 2026 at 09:30 UTC.\n"
            "\n## XYZ 9:1\n\nunknown book first\n"
            "\n## Genesis 1:1\u20133\n\nIn the *beginning*\r\nkept as stored\n"
            "\n## John 3:16\u20134:2\n\nacross chapters\n"
            "\n## John 3:16\n\none verse\n");
}

TEST_F(MarkdownExportTest, StudiesByCreationTimeWithPassagesTagsAndNotes) {
  study("s1", "Later", "[\"grace\", \"faith\"]", "mine", "2026-02-01 00:00:00.000",
        "2026-02-01 00:00:00.000");
  // Tags that don't parse and empty notes are not errors: the study is exported without a tags
  // line and without the "My notes" section.
  study("s2", "Earlier", "not json", "", "2026-01-01 00:00:00.000", "2026-01-05 00:00:00.000");
  // Same createdAt as s2 but updated earlier: load_studies lists it after s2, and so does the
  // export.
  study("s3", "Tied", "[1, \"x\"]", "", "2026-01-01 00:00:00.000", "2026-01-02 00:00:00.000");
  // The three rows cover the three labels: no verses gives "John 3", equal start and end gives
  // "John 3:16", and 1 to 11 gives "Romans 5:1–11".
  exec(
      "INSERT INTO study_ref VALUES ('s1', 'JHN', 3, NULL, NULL), ('s1', 'JHN', 3, 16, 16), "
      "('s1', 'ROM', 5, 1, 11)");
  auto text = export_studies_markdown(*store_, DATE);
  ASSERT_TRUE(text) << text.error().format_message();
  EXPECT_EQ(*text,
            "# Corvanel \u2014 Studies\n\nExported March 7, 2026 at 09:30 UTC.\n"
            "\n---\n\n# Earlier\n\n## Question\n\nQ Earlier\n\n## Answer\n\nA Earlier\n"
            "\n---\n\n# Tied\n\n## Question\n\nQ Tied\n\n## Answer\n\nA Tied\n"
            "\n---\n\n# Later\n\n*Passages:* John 3, John 3:16, Romans 5:1\u201311\n\n"
            "*Tags:* grace, faith\n\n## Question\n\nQ Later\n\n## Answer\n\nA Later\n"
            "\n## My notes\n\nmine\n");
}

TEST_F(MarkdownExportTest, QueryRangeRowsRefusesAWrongParameterCount) {
  note("n1", "GEN", 1, 1, 1, 1, "x");
  const std::string sql =
      "SELECT bookId, chapter, verseStart, chapterEnd, verseEnd, markdown FROM verse_note "
      "WHERE bookId = ?";
  // The statement has a single placeholder, so only the list with one value fits. Too few must
  // fail as well, since SQLite reads an unbound parameter as NULL and would quietly match no row.
  std::vector<std::string> none, one{"GEN"}, two{"GEN", "EXO"};
  store_->read([&](Connection& c) -> Status {
    EXPECT_FALSE(query_range_rows(c, sql, none));
    EXPECT_FALSE(query_range_rows(c, sql, two));
    auto rows = query_range_rows(c, sql, one);
    EXPECT_TRUE(rows && rows->size() == 1);
    // A NULL or a text where a number belongs is an error, not a zero.
    auto bad = query_range_rows(c, "SELECT 'GEN', 'one', 1, 1, 1, 'x'", none);
    // The word 'one' stands in the chapter column here. SQLite's own conversion would turn it into
    // 0, so the column type has to be looked at before the value is read.
    EXPECT_FALSE(bad);
    return {};
  });
}

TEST_F(MarkdownExportTest, WritesBothFilesIntoTheFolder) {
  note("n1", "GEN", 1, 1, 1, 1, "x");
  // Neither out nor nested exists yet; the export has to make the whole path itself.
  auto folder = root_ / "out/nested";
  auto files = write_markdown_export(*store_, folder);
  ASSERT_TRUE(files) << files.error().format_message();
  EXPECT_EQ(files->notes, folder / "Corvanel Notes.md");
  auto notes = read_file(files->notes);
  ASSERT_TRUE(notes);
  EXPECT_NE(notes->find("## Genesis 1:1\n\nx\n"), std::string::npos);
  EXPECT_TRUE(read_file(files->studies));
}

// Each file is written beside its name and moved over the earlier one in one step: an export
// cut short (the program closed half way) never leaves a truncated earlier file. A hard link
// shows it: a file written in place would change the other name's contents too.
TEST_F(MarkdownExportTest, AnEarlierFileIsReplacedInOneStepNotRewritten) {
  note("n1", "GEN", 1, 1, 1, 1, "new");
  auto folder = root_ / "out";
  fs::create_directories(folder);
  ASSERT_TRUE(write_file(folder / "earlier.md", "the earlier export"));
  std::error_code ec;
  fs::create_hard_link(folder / "earlier.md", folder / "Corvanel Notes.md", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  ASSERT_TRUE(write_markdown_export(*store_, folder));
  // The old contents survive under the other name, which means the export put a new file in place
  // of the link and didn't write through it.
  EXPECT_EQ(read_file(folder / "earlier.md").value_or(""), "the earlier export");
  EXPECT_NE(read_file(folder / "Corvanel Notes.md").value_or("").find("new"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  // The full listing also shows that no side file stays behind after the move.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Corvanel Notes.md", "Corvanel Studies.md", "earlier.md"}));
}

// Closing the program raises the stop flag; the export ends at the next step with Cancelled
// instead of writing on, and every file it leaves is whole.
TEST_F(MarkdownExportTest, AStopAskedEndsTheExportWithoutWritingOn) {
  note("n1", "GEN", 1, 1, 1, 1, "new note");
  for (int i = 0; i < 3; ++i) {
    study(fmt::format("s{}", i), fmt::format("Study {}", i), "[]", "",
          fmt::format("2026-01-0{} 00:00:00.000", i + 1), "2026-01-05 00:00:00.000");
  }
  auto folder = root_ / "out";

  // Raised before it starts: nothing is made.
  auto before = write_markdown_export(*store_, folder, [] { return true; });
  ASSERT_FALSE(before);
  EXPECT_TRUE(before.error().is_cancelled()) << before.error().format_message();
  EXPECT_FALSE(fs::exists(folder));

  // Raised once the notes are written: the earlier studies file stays as it was.
  fs::create_directories(folder);
  ASSERT_TRUE(write_file(folder / "Corvanel Studies.md", "the earlier studies"));
  // The flag turns true as soon as the notes file exists, and the run above left none. The stop
  // therefore falls between the two files, or inside the studies export, but never before the
  // notes are in place.
  auto during = write_markdown_export(*store_, folder,
                                      [&] { return fs::exists(folder / "Corvanel Notes.md"); });
  ASSERT_FALSE(during);
  EXPECT_TRUE(during.error().is_cancelled()) << during.error().format_message();
  EXPECT_NE(read_file(folder / "Corvanel Notes.md").value_or("").find("new note"),
            std::string::npos);
  EXPECT_EQ(read_file(folder / "Corvanel Studies.md").value_or(""), "the earlier studies");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  // Nothing half written may remain beside the two files after a cancelled run.
  EXPECT_EQ(names, (std::vector<std::string>{"Corvanel Notes.md", "Corvanel Studies.md"}));
}

}  // namespace
}  // namespace corvanel
