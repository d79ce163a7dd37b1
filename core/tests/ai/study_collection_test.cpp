/*
 * Drives StudyCollection on a database and a data folder that the tests fill themselves: rows go
 * in as plain SQL, then reload or delete_study runs, and the public fields, the tables and the
 * files are compared. Deleting a study also sweeps assets that no study links to, both row and
 * file, but touches no file outside the assets folder. The last test covers the Markdown made from
 * a Study and the context item that carries it.
 */
#include "ai/study_collection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db_test_support.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

class StudyCollectionTest : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    collection_.dataFolder = DataFolder{root_.path()};
    collection_.store = store_;
  }
  void add_study(const std::string& id, const std::string& updated) {
    // Values are given by position, so a change to the columns of the study table must be followed
    // here. The id goes into the SQL as it is and must not contain a single quote.
    exec("INSERT INTO study VALUES ('" + id + "', 'T " + id + "', 'q', 'a', '', '[]', NULL, " +
         "'2026-01-01 00:00:00.000', '" + updated + "')");
  }
  // An asset row and its file, linked to the given studies.
  void add_asset(const std::string& id, const std::string& filename,
                 const std::vector<std::string>& studies) {
    // Only rows are written here. The file comes from asset_file, which lets a test have a row
    // whose file is missing.
    exec("INSERT INTO asset VALUES ('" + id + "', '" + filename +
         "', 'image/png', NULL, NULL, '2026-01-01 00:00:00.000')");
    for (const auto& study : studies) {
      exec("INSERT INTO study_asset VALUES ('" + study + "', '" + id + "')");
    }
  }
  fs::path asset_file(const std::string& name) {
    fs::path path = root_ / ("assets/" + name);
    fs::create_directories(path.parent_path());
    std::ofstream(path) << name;
    return path;
  }

  StudyCollection collection_;
};

TEST_F(StudyCollectionTest, ReloadOrdersStudiesAndClearsAVanishedSelection) {
  collection_.selected = "gone";
  ASSERT_TRUE(collection_.reload());
  EXPECT_TRUE(collection_.studies.empty());
  EXPECT_TRUE(collection_.refs.empty());
  EXPECT_FALSE(collection_.selected);

  // The older study goes in first, so finding "new" in front below proves sorting by the updated
  // time, latest first, and not insertion order.
  add_study("old", "2026-01-01 00:00:00.000");
  add_study("new", "2026-02-01 00:00:00.000");
  // The rows of the two studies are mixed so that refs_of_study has to pick its own. NULL verses
  // come back as nullopt, meaning no verse is given.
  exec("INSERT INTO study_ref VALUES ('new', 'JHN', 3, 16, 16), ('old', 'GEN', 1, NULL, NULL), "
       "('new', 'ROM', 8, NULL, NULL)");
  collection_.selected = "old";
  ASSERT_TRUE(collection_.reload());
  ASSERT_EQ(collection_.studies.size(), 2u);
  EXPECT_EQ(collection_.studies[0].id, "new");
  EXPECT_EQ(collection_.selected, "old");
  EXPECT_EQ(refs_of_study(collection_.refs, "new"),
            (std::vector<StudyRef>{{"new", "JHN", 3, 16, 16},
                                   {"new", "ROM", 8, std::nullopt, std::nullopt}}));
  EXPECT_TRUE(refs_of_study(collection_.refs, "none").empty());

  // Two layers: the outer result tells whether the read worked, the inner optional whether the row
  // exists. An unknown id is therefore a success with an empty value.
  auto found = store_->read([](Connection& c) { return study_by_id(c, "old"); });
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->title, "T old");
  auto missing = store_->read([](Connection& c) { return study_by_id(c, "x"); });
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(StudyCollectionTest, DeleteSweepsUnlinkedAssetsAndKeepsSharedOnes) {
  add_study("a", "2026-01-01 00:00:00.000");
  add_study("b", "2026-01-02 00:00:00.000");
  // Once "a" is deleted, "own" has no link left while "shared" still has the one from "b". The
  // other three had none from the start.
  add_asset("own", "own.png", {"a"});
  add_asset("shared", "shared.png", {"a", "b"});
  add_asset("orphan", "orphan.png", {});
  // Joined to the assets folder, this name leads to library.keep one level up, the file created as
  // victim below.
  add_asset("escape", "../library.keep", {});
  add_asset("missing", "missing.png", {});
  auto own = asset_file("own.png");
  auto shared = asset_file("shared.png");
  auto orphan = asset_file("orphan.png");
  fs::path victim = root_ / "library.keep";
  std::ofstream(victim) << "keep";
  exec("INSERT INTO study_ref VALUES ('a', 'JHN', 1, NULL, NULL)");
  collection_.selected = "a";

  // The row of "missing" has no file behind it, and the deletion must succeed all the same.
  ASSERT_TRUE(collection_.delete_study("a"));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(victim));  // its row went, the file outside the folder stays
  EXPECT_EQ(rows("SELECT id FROM asset"), std::vector<std::string>{"shared"});
  EXPECT_EQ(rows("SELECT count(*) FROM study_ref"), std::vector<std::string>{"0"});
  EXPECT_FALSE(collection_.selected);
  ASSERT_EQ(collection_.studies.size(), 1u);

  // An id that does not exist still sweeps orphans.
  add_asset("late", "late.png", {});
  auto late = asset_file("late.png");
  // Deleting an unknown id is a success, not an error, and leaves study "b" in the list.
  ASSERT_TRUE(collection_.delete_study("nope"));
  EXPECT_FALSE(fs::exists(late));
  EXPECT_EQ(collection_.studies.size(), 1u);
}

TEST(StudyText, MarkdownAndContextItem) {
  Study study{"s", "Grace", "What is grace?", "Gift.", "", "[]", std::nullopt, "", ""};
  EXPECT_EQ(study_markdown(study),
            "# Study: Grace\n\n## Question\n\nWhat is grace?\n\n## Answer\n\nGift.\n");
  // A single space already counts as notes: the section is left out only for empty text, not for
  // blank text.
  study.userNotesMarkdown = " ";
  EXPECT_EQ(study_markdown(study),
            "# Study: Grace\n\n## Question\n\nWhat is grace?\n\n## Answer\n\nGift.\n"
            "\n## My notes\n\n \n");
  auto item = study_context_item(study);
  EXPECT_EQ(item.kind, AskContextKind::Study);
  EXPECT_EQ(item.label, "Study: Grace");
  EXPECT_EQ(item.content, study_markdown(study));
  EXPECT_FALSE(item.fileName);
  // The id is made anew on each call, so the same Study turned into an item twice gives two
  // different ids.
  EXPECT_EQ(item.id.size(), 36u);
  EXPECT_NE(item.id, study_context_item(study).id);
}

}  // namespace
}  // namespace corvanel
