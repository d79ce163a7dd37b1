/*
 * Runs store_study against the fixture's database and data folder, then reads the tables and the
 * assets folder back to see what was left behind. A save parses the passages and tags, compares
 * the stored row with the state the editor opened, copies the pictures of the source conversation
 * and writes the rows. The outcome is an id, a conflict holding the state that was found, or an
 * error. Failures are forced with SQL triggers, a blocked assets folder and copies made to fail.
 */
#include "ai/study_save.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db_test_support.h"
#include "failing_copies.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

// The base fixture supplies store_, root_, exec() and rows(). The helpers here cover saves that
// should succeed; tests that expect a conflict or an error call store_study themselves.
class StudySaveTest : public testing::StoreTest {
 protected:
  // Leaves studyId, base and sourceSessionId unset, so as it stands a save makes a new study.
  // Tests fill in those fields to edit a row or to bring pictures along.
  StudySaveFields fields(std::string passages = "", std::string tags = "") {
    StudySaveFields f;
    f.title = "Born again";
    f.question = "What is it?";
    f.answer = "An answer.";
    f.passages = std::move(passages);
    f.tags = std::move(tags);
    f.createdAt = "2026-01-01 00:00:00.000";
    return f;
  }
  // On an error it returns an empty id instead of reading the missing value, so the test goes on
  // and its later queries simply match no row.
  std::string save(const StudySaveFields& f, const std::string& now = "2026-02-01 00:00:00.000") {
    auto saved = store_study(*store_, DataFolder{root_.path()}, f, now);
    EXPECT_TRUE(saved) << saved.error().format_message();
    if (!saved) return {};
    EXPECT_FALSE(saved->conflict);
    return saved->id;
  }
  // A NULL verse is shown as '-', so a whole chapter reads "ROM 5:---": the missing start, the
  // separator and the missing end. Ordering by rowid keeps the order in which the refs were
  // written.
  std::vector<std::string> refs(const std::string& id) {
    return rows(
        "SELECT bookId || ' ' || chapter || ':' || ifnull(verseStart, '-') || '-' || "
        "ifnull(verseEnd, '-') FROM study_ref WHERE studyId = '" +
        id + "' ORDER BY rowid");
  }
};

TEST_F(StudySaveTest, PassagesAndTagsAreStoredAsTheEditorRereadsThem) {
  struct Case {
    std::string passages, tags;
    std::vector<std::string> refs;
    std::string stored_tags;
  };
  const Case cases[] = {
      {"John 3:16\u201318; Romans 5",
       " Grace, faith, , HOPE",
       {"JHN 3:16-18", "ROM 5:---"},
       R"(["grace","faith","hope"])"},
      // A repeat is stored once; jhn.3.16 is no verse key but the reference parser reads it.
      {"John 3:16, John 3:16, jhn.3.16", "", {"JHN 3:16-16"}, "[]"},
      {"JHN.3.16-4.2, Romans", "", {"JHN 3:16-36"}, "[]"},
  };
  for (const Case& c : cases) {
    std::string id = save(fields(c.passages, c.tags));
    EXPECT_EQ(refs(id), c.refs) << c.passages;
    EXPECT_EQ(rows("SELECT tags FROM study WHERE id = '" + id + "'"),
              std::vector<std::string>{c.stored_tags});
  }
}

TEST_F(StudySaveTest, AnEditKeepsItsRowCreationTimeSourceAndImagesAndReplacesItsPassages) {
  // The values are positional, so they must follow the column order of the study table. The last
  // two are createdAt and updatedAt.
  exec(
      "INSERT INTO study VALUES ('s1', 'Old', 'q', 'a', '', '[]', 'conversation', "
      "'2025-01-01 00:00:00.000', '2025-01-02 00:00:00.000')");
  exec("INSERT INTO study_ref VALUES ('s1', 'GEN', 1, NULL, NULL)");
  exec(
      "INSERT INTO asset VALUES ('img', 'img.png', 'image/png', NULL, NULL, "
      "'2025-01-01 00:00:00.000')");
  exec("INSERT INTO study_asset VALUES ('s1', 'img')");

  // base stays unset, and the save then goes through without a conflict although the row already
  // exists. sourceSessionId is unset too, yet the row must keep "conversation".
  StudySaveFields f = fields("Romans 5");
  f.studyId = "s1";
  f.createdAt = "2025-01-01 00:00:00.000";  // the editor hands back what it was given
  f.title = "New";
  EXPECT_EQ(save(f), "s1");
  EXPECT_EQ(rows("SELECT count(*) FROM study"), std::vector<std::string>{"1"});
  EXPECT_EQ(
      rows("SELECT title || '|' || createdAt || '|' || updatedAt || '|' || "
           "sourceSessionId FROM study"),
      std::vector<std::string>{"New|2025-01-01 00:00:00.000|2026-02-01 00:00:00.000|conversation"});
  // The old GEN 1 ref is gone: an edit replaces the whole set of passages and does not add to it.
  // The image link is left alone.
  EXPECT_EQ(refs("s1"), std::vector<std::string>{"ROM 5:---"});
  EXPECT_EQ(rows("SELECT assetId FROM study_asset"), std::vector<std::string>{"img"});
}

TEST_F(StudySaveTest, AStudyChangedOrDeletedSinceItWasOpenedIsNotReplacedUnasked) {
  exec(
      "INSERT INTO study VALUES ('s1', 'Saved elsewhere', 'q', 'a', '', '[]', NULL, "
      "'2025-01-01 00:00:00.000', '2025-03-01 00:00:00.000')");
  exec("INSERT INTO study_ref VALUES ('s1', 'GEN', 1, NULL, NULL)");
  StudySaveFields f = fields("Romans 5");
  f.studyId = "s1";
  f.title = "Mine";
  // Must equal the updatedAt of the row inserted above, since the row's existence and that time
  // are what the save compares.
  const StoredStudyState saved_meanwhile{true, "2025-03-01 00:00:00.000"};
  const StoredStudyState deleted{false, {}};
  struct Case {
    const char* what;
    StoredStudyState base;                  // as the editor opened it
    std::optional<StoredStudyState> found;  // none: the save went through
  };
  // The order matters: the last case overwrites the row, so a case placed after it would no longer
  // find "Saved elsewhere" or the GEN ref.
  const Case cases[] = {
      {"opened before the other save", {true, "2025-01-02 00:00:00.000"}, saved_meanwhile},
      {"opened before it was deleted, but it is there", deleted, saved_meanwhile},
      {"opened as it stands", saved_meanwhile, std::nullopt},
  };
  for (const Case& c : cases) {
    f.base = c.base;
    auto outcome = store_study(*store_, DataFolder{root_.path()}, f, "2026-02-01 00:00:00.000");
    ASSERT_TRUE(outcome) << c.what;
    // A conflict is a successful result, not an error, and carries the stored state. Handing that
    // state back as the base is how the caller agrees to overwrite, as the third case does with
    // what the first one found.
    EXPECT_EQ(outcome->conflict, c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(rows("SELECT title FROM study"), std::vector<std::string>{"Saved elsewhere"});
      EXPECT_EQ(refs("s1"), std::vector<std::string>{"GEN 1:---"});
    }
  }
  EXPECT_EQ(rows("SELECT title FROM study"), std::vector<std::string>{"Mine"});

  // Deleted meanwhile: not made again unless the user agreed to its absence.
  exec("DELETE FROM study");
  f.base = saved_meanwhile;
  auto outcome = store_study(*store_, DataFolder{root_.path()}, f, "now");
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->conflict, deleted);
  EXPECT_EQ(rows("SELECT count(*) FROM study"), std::vector<std::string>{"0"});
  // The base now says there is no row, which matches the database, so the study is inserted again
  // under its old id.
  f.base = deleted;
  EXPECT_EQ(save(f), "s1");
  EXPECT_EQ(refs("s1"), std::vector<std::string>{"ROM 5:---"});
}

TEST_F(StudySaveTest, ANewStudyFromAConversationTakesItsImagesAlong) {
  // The folder name "conv" has to match sourceSessionId below; relative picture links in the text
  // are looked up in that session's folder.
  fs::path session = root_.path() / "claude-workspace" / "sessions" / "conv" / "assets";
  fs::create_directories(session);
  std::ofstream(session / "map.png") << "png";

  StudySaveFields f = fields();
  f.answer = "![Map](assets/map.png)\n\n*Source: Atlas, https://example.org/map*";
  f.sourceSessionId = "conv";
  std::string id = save(f);
  std::vector<std::string> files = rows(
      "SELECT filename FROM asset JOIN study_asset ON assetId = id WHERE studyId = '" + id + "'");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(fs::exists(root_.path() / "assets" / files[0]));
  // Just the link target changes, from the session path to the name of the copy in the assets
  // folder; the source line stays in the text and also supplies sourceUrl.
  EXPECT_EQ(rows("SELECT answerMarkdown FROM study"),
            std::vector<std::string>{"![Map](asset://" + files[0] +
                                     ")\n\n*Source: Atlas, https://example.org/map*"});
  // The file holds the three letters "png" and no real picture, so the mime type cannot have come
  // from its content.
  EXPECT_EQ(rows("SELECT sourceUrl || '|' || mime FROM asset"),
            std::vector<std::string>{"https://example.org/map|image/png"});
  EXPECT_EQ(rows("SELECT sourceSessionId FROM study"), std::vector<std::string>{"conv"});
}

TEST_F(StudySaveTest, APictureThatCannotBeCopiedIsReportedAndLeavesNoStudy) {
  fs::path session = root_.path() / "claude-workspace" / "sessions" / "conv" / "assets";
  fs::create_directories(session);
  std::ofstream(session / "map.png") << "png";
  // fs::remove deletes a folder only when it is empty, so this also shows that no earlier copy is
  // in it. The plain file put in its place makes any copy into assets fail.
  ASSERT_TRUE(fs::remove(root_.path() / "assets"));
  std::ofstream(root_.path() / "assets") << "a file where the assets folder belongs";

  StudySaveFields f = fields();
  f.answer = "![Map](assets/map.png)";
  f.sourceSessionId = "conv";
  auto saved = store_study(*store_, DataFolder{root_.path()}, f, "now");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is_io());
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM study) || '|' || (SELECT count(*) FROM asset)"),
            std::vector<std::string>{"0|0"});
}

// Copies without an asset row are found by no sweep; a failed save must take them along.
TEST_F(StudySaveTest, AFailedSaveLeavesNoCopyWithoutARow) {
  fs::path session = root_.path() / "claude-workspace" / "sessions" / "conv" / "assets";
  fs::create_directories(session);
  std::ofstream(session / "map.png") << "png";
  std::ofstream(session / "big.png") << std::string(4096, 'x');
  StudySaveFields f = fields();
  // The answer's picture can be copied and the one in the notes cannot, so the save fails with one
  // copy possibly made already. The assets folder must be empty again afterwards.
  f.answer = "![Map](assets/map.png)";
  f.notes = "![big](assets/big.png)";
  f.sourceSessionId = "conv";
  {
    testing::FailingCopies failing({session / "big.png"});
    auto saved = store_study(*store_, DataFolder{root_.path()}, f, "now");
    ASSERT_FALSE(saved) << "the notes' picture cannot be copied";
  }
  EXPECT_EQ(testing::entry_names(root_.path() / "assets"), std::vector<std::string>{});

  // A row that cannot be inserted: the copies still without one go, those with one stay.
  f.answer = "![Map](assets/map.png) ![again](assets/map.png)";
  // Without the notes, big.png is out of play and only the trigger can stop the save. The same
  // picture linked twice makes two asset rows: the first insert brings the count to 1 and passes,
  // the second brings it to 2 and is aborted.
  f.notes.clear();
  exec(
      "CREATE TRIGGER refuse AFTER INSERT ON asset WHEN (SELECT count(*) FROM asset) > 1 BEGIN "
      "SELECT RAISE(ABORT, 'no'); END");
  auto saved = store_study(*store_, DataFolder{root_.path()}, f, "now");
  ASSERT_FALSE(saved);
  // One file with its row remains, so an asset row already written is not taken back when the save
  // fails later.
  EXPECT_EQ(testing::entry_names(root_.path() / "assets"), rows("SELECT filename FROM asset"));
  EXPECT_EQ(rows("SELECT count(*) FROM asset"), std::vector<std::string>{"1"});
}

TEST_F(StudySaveTest, AFailedWriteIsReportedAndLeavesNoStudy) {
  exec("CREATE TRIGGER refuse BEFORE INSERT ON study_ref BEGIN SELECT RAISE(ABORT, 'no'); END");
  // The passage is needed: with no ref to insert, the trigger would never fire and the save would
  // succeed.
  auto saved = store_study(*store_, DataFolder{root_.path()}, fields("John 3"), "now");
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is_database());
  EXPECT_EQ(rows("SELECT count(*) FROM study"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace corvanel
