/*
 * Checks how the data folder is chosen from the environment and filled with its subfolders, and
 * the file helpers beside it: stems, slugs and atomic writes. Resolution is tested with
 * environment variables set through a ScopedEnv, while the tests that touch the disk work inside a
 * TempDir. Failures are expected back as a status holding an I/O error, and after a failed atomic
 * write the folder is listed to show that nothing was left behind.
 */
#include "util/data_folder.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvanel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// The variables that the resolution cases set. A test clears them all before setting its own, so
// that the settings of the machine it runs on can't choose the folder.
const char* const LOCATION_VARS[] = {"CORVANEL_DATA_DIR", "APPDATA", "XDG_DATA_HOME", "HOME"};

TEST(DataFolderTest, ResolutionOrder) {
  struct Case {
    const char* name;
    // Empty braces mean the variable is absent, "" that it is set but empty. The rows need both:
    // an empty APPDATA still wins over XDG_DATA_HOME and gives the relative path Corvanel, an
    // absent one lets XDG_DATA_HOME decide.
    std::optional<std::string> data_dir, appdata, xdg, home;
    std::optional<std::string> expected;  // nullopt: the temporary folder's Corvanel
  };
  const Case cases[] = {
      {"override wins", "/d/over", "/a", "/x", "/h", "/d/over"},
      {"override keeps its blanks", " /d/over ", "/a", {}, {}, " /d/over "},
      {"blank override falls through", " \t ", "/a", {}, {}, "/a/Corvanel"},
      {"no-break space is blank", "\xC2\xA0", "/a", {}, {}, "/a/Corvanel"},
      {"empty APPDATA still counts", {}, "", "/x", {}, "Corvanel"},
      {"XDG after APPDATA", {}, {}, "/x", "/h", "/x/Corvanel"},
      {"HOME last", {}, {}, {}, "/h", "/h/.local/share/Corvanel"},
      {"temporary folder", {}, {}, {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("CORVANEL_DATA_DIR", c.data_dir).set("APPDATA", c.appdata);
    env.set("XDG_DATA_HOME", c.xdg).set("HOME", c.home);
    fs::path expected = c.expected ? path_from_utf8(*c.expected)
                                   : fs::temp_directory_path() / "Corvanel";
    // Both sides are brought to normal form, so a doubled separator or a "." in the path doesn't
    // count as a difference.
    EXPECT_EQ(resolve_data_folder().path.lexically_normal(), expected.lexically_normal())
        << c.name;
  }
}

TEST(DataFolderTest, CreatesSubfoldersUnderANonAsciiFolder) {
  TempDir root;
  ScopedEnv env;
  for (const char* var : LOCATION_VARS) env.unset(var);
  // The literal is split after \xAD because a hex escape takes in every hex digit that follows:
  // the b of "blia" would become part of it.
  std::string folder = path_to_utf8(root.path()) + "/B\xC3\xAD" "blia \xCE\x95\xCE\xBB\xCE\xBB";
  env.set("CORVANEL_DATA_DIR", folder);
  DataFolder data = resolve_data_folder();
  ASSERT_TRUE(data.create_subfolders());
  for (const char* sub : {"epubs", "assets", "claude-workspace", "logs", "cache"}) {
    EXPECT_TRUE(fs::is_directory(data.path / sub)) << sub;
  }
  ASSERT_TRUE(write_file_atomically(data.path / "note.md", "\xCE\xB1"));
  EXPECT_EQ(read_file(data.path / "note.md").value(), "\xCE\xB1");
  EXPECT_TRUE(data.create_subfolders()) << "existing folders are success";
}

TEST(DataFolderTest, SubfolderFailureIsAnIoError) {
  TempDir root;
  // A plain file stands where a parent folder is needed, so creation fails whatever rights the
  // test runs with.
  ASSERT_TRUE(write_file(root / "blocker", "x"));
  DataFolder data{root.path() / "blocker" / "inner"};
  auto status = data.create_subfolders();
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is_io());
  // rfind with position 0 looks only at the start of the text, so the result 0 means "begins with"
  // and the rest of the message is left open.
  EXPECT_EQ(data_folder_failure_text(data, status.error()).rfind("Could not create the data folder ", 0),
            0u);
}

// A name the system refuses (too long) is an I/O error, not an exception out of the caller.
TEST(DataFolderTest, AFolderTheSystemCantMakeIsAnIoError) {
  TempDir root;
  auto status = create_dir_all_owned(root.path() / std::string(300, 'n') / "inner");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is_io());
}

// Only the last extension is cut, so a.tar.gz gives a.tar. A name whose only dot comes first is
// kept whole, as is "..", and a path without a file name gives an empty stem.
TEST(FileHelpersTest, FileStem) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"books/Bible.NT.epub", "Bible.NT"}, {".epub", ".epub"},   {"a.tar.gz", "a.tar"},
      {"README", "README"},               {"dir/.profile", ".profile"}, {"..", ".."},
      {"", ""},                           {"/", ""},           {"books/kjv.epub", "kjv"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_file_stem(path_from_utf8(c.path)), c.stem) << c.path;
}

// Letters and digits of any script are kept in lower case. Each run of other characters becomes
// one hyphen, with none at either end, so text of punctuation alone gives an empty slug.
TEST(FileHelpersTest, Slug) {
  struct Case {
    const char* text;
    const char* slug;
  } cases[] = {
      {"King James Version (1611)", "king-james-version-1611"},
      {"Reina\xE2\x80\x93Valera 1960", "reina-valera-1960"},
      {"???", ""},
      {"  --World English Bible--  ", "world-english-bible"},
      {"Ελληνική Βίβλος", "ελληνική-βίβλος"},
      {"Η ΑΓΙΑ ΓΡΑΦΗ ΒΙΒΛΟΣ", "η-αγια-γραφη-βιβλος"},  // final sigma when lower-cased
      {"Cafe\u0301\u00A0\u0661\u0662", "cafe-\u0661\u0662"},  // a lone combining mark separates
      {"Biblia\u3000Sacra\u2009\u2167", "biblia-sacra-\u2177"},  // wide spaces; Roman eight
  };
  for (const auto& c : cases) EXPECT_EQ(slugify(c.text), c.slug) << c.text;
}

TEST(FileHelpersTest, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  fs::path target = dir / "CLAUDE.md";
  ASSERT_TRUE(write_file_atomically(target, "old"));
  ASSERT_TRUE(write_file_atomically(target, "new content"));
  EXPECT_EQ(read_file(target).value(), "new content");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // Two writes went to the same target, so a single entry shows that the second replaced the first
  // and that both temporary files are gone.
  EXPECT_EQ(files, 1);
  auto missing = write_file_atomically(dir / "no-such-folder/x.txt", "x");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_io());

  // A folder in the target's place can't be renamed over: an error, the folder kept as it was
  // and no temporary file left beside it.
  fs::create_directories(dir / "taken" / "inside");
  auto taken = write_file_atomically(dir / "taken", "x");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().is_io());
  EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
  files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  // The two entries are CLAUDE.md and the folder "taken"; the iterator doesn't descend, so
  // "inside" isn't counted.
  EXPECT_EQ(files, 2);
}

// A flush or close that fails is reported, and the earlier file stays whole with nothing left
// beside it: renamed over it unflushed, a power loss could have left it empty.
TEST(FileHelpersTest, AtomicWriteWhoseFlushOrCloseFailsKeepsTheEarlierFile) {
  for (WriteStep step : testing::FAILING_WRITE_STEPS) {
    TempDir dir;
    fs::path target = dir / "CLAUDE.md";
    ASSERT_TRUE(write_file(target, "the earlier content"));
    Status written;
    {
      // The earlier content is written before the failure is switched on, and the inner block ends
      // it again before the checks and the next round's own first write.
      testing::FailingWrites failing(step);
      written = write_file_atomically(target, "new content");
    }
    const char* name = step == WriteStep::Flush ? "flush" : "close";
    ASSERT_FALSE(written) << name;
    EXPECT_TRUE(written.error().is_io()) << name;
    EXPECT_EQ(read_file(target).value_or(""), "the earlier content") << name;
    // Comparing the names, not just their number, also shows that the one file left is the target
    // and not a temporary file.
    EXPECT_EQ(testing::entry_names(dir.path()), std::vector<std::string>{"CLAUDE.md"}) << name;
  }
  // A plain write reports its failed close too.
  TempDir dir;
  testing::FailingWrites failing(WriteStep::Close);
  EXPECT_FALSE(write_file(dir / "report.txt", "x"));
}

}  // namespace
}  // namespace corvanel
