/*
 * Runs whole backups of a small fixture library, reads the archives back and checks what a failed
 * run leaves on disk. The fixture keeps destinations in one temporary folder with the work folder
 * inside it, so a plain listing reveals leftovers. Hooks in the options let a test act in the
 * middle of a run: after a database copy step, after an archive entry, or in place of the final
 * move. A recurring rule is that an existing archive stays untouched until a complete new one can
 * take its place.
 */
#include "upkeep/backup.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <fstream>

#include "log_capture.h"
#include "upkeep/leftovers.h"
#include "upkeep/upkeep_test_support.h"
#include "util/file.h"
#include "util/file_system.h"
#include "util/zip.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

class BackupTest : public testing::LibraryFixture {
 protected:
  testing::TempDir out_{"corvanel-backup-out"};
  BackupOptions options() {
    BackupOptions o;
    o.temp_root = out_ / "tmp";
    // Does nothing when the folder exists, so a test may ask for options several times.
    fs::create_directories(o.temp_root);
    return o;
  }
  // Sorted because a directory iterator gives no fixed order. This iterator throws when the folder
  // can't be read, so a missing folder can't pass for an empty one.
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      names.push_back(path_to_utf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(BackupTest, ArchiveHasTheFixedLayoutTimesAndModes) {
#ifndef _WIN32
  // One link to a file and one to a folder, since the walk meets them in different ways and must
  // pass over both.
  fs::create_symlink(root_ / "assets/a.png", root_ / "assets/link.png");
  fs::create_directory_symlink(root_ / "assets/maps", root_ / "assets/linked-maps");
#endif
  // The folder "sub" doesn't exist yet, so this also shows that the backup creates the
  // destination's parent.
  fs::path destination = out_ / "sub/Backup.zip";
  auto done = run_backup(destination, context(), options());
  ASSERT_TRUE(done) << done.error().format_message();
#ifndef _WIN32
  // Not followed, and not kept quiet either: the outcome names them.
  std::vector<fs::path> left_out = *done;
  std::sort(left_out.begin(), left_out.end());
  EXPECT_EQ(left_out,
            (std::vector<fs::path>{root_ / "assets/link.png", root_ / "assets/linked-maps"}));
#endif
  auto archive = ZipArchive::open_file(destination);
  ASSERT_TRUE(archive) << archive.error().format_message();
  std::vector<std::string> names;
  for (const auto& e : archive->entries()) {
    names.push_back(e.name);
    // A DOS date packs the years since 1980, the month and the day into 7, 4 and 5 bits. 0x0021 is
    // year 0, month 1, day 1: the first of January 1980, the earliest date the format holds. With
    // a fixed date the entries don't depend on when the backup ran.
    EXPECT_EQ(e.dos_date, 0x0021) << e.name;
    EXPECT_EQ(e.dos_time, 0) << e.name;
    // Octal Unix modes: a folder with 755 and a regular file with 644, whatever the source files
    // had.
    EXPECT_EQ(e.unix_mode(), e.is_directory() ? 040755u : 0100644u) << e.name;
    // Method 0 is stored and 8 is deflate; a folder entry has no content to compress.
    EXPECT_EQ(e.method, e.is_directory() ? 0 : 8) << e.name;
  }
  // The top level first, then each folder's entries, the last-sorted sub-folder before others.
  EXPECT_EQ(names, (std::vector<std::string>{"assets/", "backup.json", "export/", "library.sqlite",
                                             "export/notes.md", "export/studies.md", "assets/Zeta/",
                                             "assets/a.png", "assets/maps/", "assets/maps/deep/",
                                             "assets/maps/deep/m.svg", "assets/Zeta/z.txt"}));
  auto manifest = archive->read("backup.json");
  ASSERT_TRUE(manifest);
  // Guards the next line: if the key weren't found, npos + 14 would wrap round to 13, and substr
  // throws when the text is shorter than that.
  ASSERT_GE(manifest->size(), 50u);
  // The searched text is 14 characters long, so this starts just after the opening quote. A UTC
  // time such as 2025-06-28T14:00:48Z takes 20 characters.
  std::string created = manifest->substr(manifest->find("\"createdAt\": \"") + 14, 20);
  // The manifest is compared whole, with its key order and indentation. It lists the migrations by
  // name, so a new migration has to be added here as well.
  EXPECT_EQ(*manifest, "{\n  \"app\": \"Corvanel\",\n  \"createdAt\": \"" + created +
                           "\",\n  \"format\": 1,\n  \"migrations\": [\n    \"v1\",\n"
                           "    \"v2-companions\",\n    \"v3-ask-cost\",\n"
                           "    \"v4-verse-prefix\",\n    \"v5-verse-fold\",\n"
                           "    \"v6-verse-version\",\n    \"v7-notes-rows\",\n"
                           "    \"v8-mark-spans\",\n    \"v9-verse-words\"\n  ]\n}");
  EXPECT_EQ(created.size(), 20u);
  EXPECT_EQ(created.back(), 'Z');
  auto notes = archive->read("export/notes.md");
  ASSERT_TRUE(notes);
  EXPECT_NE(notes->find("## Genesis 1:1\u20133\n\nfirst note\n"), std::string::npos);
  // Only the finished archive is left: no work folder, no temporary archive.
  EXPECT_TRUE(fs::is_empty(out_ / "tmp"));
  EXPECT_EQ(names_in(out_ / "sub"), std::vector<std::string>{"Backup.zip"});
}

TEST(BackupSavedText, NamesWhatWasLeftOut) {
  fs::path zip = fs::path("backups") / "b.zip";
  // With nothing left out the message ends at the path, without an empty list under it.
  EXPECT_EQ(backup_saved_text(zip, {}), "Backup saved to\n" + path_to_utf8(zip));
  fs::path a = fs::path("assets") / "a.png", b = fs::path("assets") / "maps";
  EXPECT_EQ(backup_saved_text(zip, {a, b}),
            "Backup saved to\n" + path_to_utf8(zip) +
                "\n\nLeft out, because links and junctions are not followed:\n" + path_to_utf8(a) +
                "\n" + path_to_utf8(b));
}

TEST_F(BackupTest, TheAssistantKeyNeverEntersAnArchive) {
  fs::path destination = out_ / "b.zip";
  ASSERT_TRUE(run_backup(destination, context(), options()));
  auto bytes = read_file(destination);
  ASSERT_TRUE(bytes);
  // Entry names stand uncompressed in a zip file, so a search of the raw bytes finds the key
  // file's name if it was packed.
  EXPECT_EQ(bytes->find("openrouter-key"), std::string::npos);
  auto archive = ZipArchive::open_file(destination);
  ASSERT_TRUE(archive);
  for (const auto& e : archive->entries()) {
    // Contents are deflated, so the secret itself could be missed in the raw bytes; each entry has
    // to be unpacked before it is searched.
    auto content = archive->read(e);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->find(testing::SECRET_KEY_TEXT), std::string::npos) << e.name;
  }
}

TEST_F(BackupTest, DatabaseCopyHoldsTheRowsAndPassesItsChecks) {
  fs::path destination = out_ / "b.zip";
  ASSERT_TRUE(run_backup(destination, context(), options()));
  auto archive = ZipArchive::open_file(destination);
  ASSERT_TRUE(archive);
  auto db = archive->read("library.sqlite");
  ASSERT_TRUE(db);
  // SQLite opens the copy by its path, so the unpacked bytes must become a file first.
  ASSERT_TRUE(write_file(out_ / "copy.sqlite", *db));
  auto copy = Connection::open(out_ / "copy.sqlite");
  ASSERT_TRUE(copy);
  EXPECT_EQ(testing::query_text(*copy, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(testing::query_text(*copy, "SELECT markdown FROM verse_note"), "first note");
}

// The copy holds none of the Store's locks: a chapter opened or a note saved while it runs goes
// ahead at once, and the archive still holds the library as it was when the copy began, sound
// and whole. The library is large enough for the copy to take many steps.
TEST_F(BackupTest, ReadsAndWritesGoOnWhileTheDatabaseIsCopied) {
  // Adds 2000 notes, numbered 0 to 1999. Each holds 500 random bytes written as 1000 hex digits,
  // about 2 MB in all, and with the fixture's own note the table has 2001 rows.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
      "INSERT INTO verse_note SELECT 'bulk-' || i, 'PSA', 1, 1, 1, 1, "
      "'grace ' || hex(randomblob(500)), 't', 't' FROM n");
  const std::vector<std::string> tables = {"verse_note", "study", "notes_fts", "notes_fts_row"};
  std::vector<std::string> counts;
  // Counted before the backup starts: these are the numbers the archived copy has to match,
  // including those of the full-text search tables.
  for (const std::string& table : tables)
    counts.push_back(rows("SELECT count(*) FROM " + table)[0]);

  int steps = 0;
  std::string during;
  BackupOptions o = options();
  o.after_copy_step = [&] {
    // Only the first step reads and writes. The later calls just count, so the note is saved once
    // and most of the copying is still to come.
    if (steps++ != 0) return;
    auto read = store_->read([](Connection& c) -> Result<std::string> {
      return testing::query_text(c, "SELECT count(*) FROM verse_note");
    });
    // The outcome is kept as text and checked after the run. An error message lands in the same
    // string, so the comparison below fails and shows the reason.
    during = read ? *read : read.error().format_message();
    // Comes after the read, which is why the count seen during the copy is 2001 and not 2002.
    auto wrote = store_->write([](Connection& c) {
      return c.run(
          "INSERT INTO verse_note VALUES ('mid', 'JHN', 1, 1, 1, 1, 'saved meanwhile', "
          "'t', 't')");
    });
    if (!wrote) during += "; " + wrote.error().format_message();
  };
  fs::path destination = out_ / "b.zip";
  auto done = run_backup(destination, context(), o);
  ASSERT_TRUE(done) << done.error().format_message();
  // More than five steps prove that the write after the first one fell inside the copy and not
  // after its end.
  EXPECT_GT(steps, 5);
  EXPECT_EQ(during, "2001");
  // The note saved in the middle did reach the live library; the end of this test shows that the
  // archive lacks it.
  EXPECT_EQ(rows("SELECT markdown FROM verse_note WHERE id = 'mid'"),
            std::vector<std::string>{"saved meanwhile"});

  auto archive = ZipArchive::open_file(destination);
  ASSERT_TRUE(archive);
  auto db = archive->read("library.sqlite");
  ASSERT_TRUE(db);
  ASSERT_TRUE(write_file(out_ / "copy.sqlite", *db));
  auto copy = Connection::open(out_ / "copy.sqlite");
  ASSERT_TRUE(copy);
  EXPECT_EQ(testing::query_text(*copy, "PRAGMA integrity_check"), "ok");
  // A command to the full-text index, written as an insert. It stores no row and gives an error
  // when the index is inconsistent.
  EXPECT_TRUE(copy->exec("INSERT INTO notes_fts(notes_fts) VALUES ('integrity-check')"));
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(testing::query_text(*copy, "SELECT count(*) FROM " + tables[i]), counts[i])
        << tables[i];
  }
  EXPECT_EQ(testing::query_text(*copy, "SELECT count(*) FROM verse_note WHERE id = 'mid'"), "0");
}

TEST_F(BackupTest, WithoutAssetsTheArchiveHasNoAssetEntries) {
  // A library without this folder is normal, so the backup succeeds and the entries simply aren't
  // there. An assets link with a missing target is treated differently, as a later test shows.
  fs::remove_all(root_ / "assets");
  fs::path destination = out_ / "b.zip";
  ASSERT_TRUE(run_backup(destination, context(), options()));
  auto archive = ZipArchive::open_file(destination);
  ASSERT_TRUE(archive);
  std::vector<std::string> names;
  for (const auto& e : archive->entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"backup.json", "export/", "library.sqlite",
                                             "export/notes.md", "export/studies.md"}));
}

// The user moved the assets elsewhere and linked the folder back: they are still the library's.
TEST_F(BackupTest, AnAssetsFolderThatIsItselfALinkIsBackedUp) {
  testing::TempDir elsewhere{"corvanel-moved-assets"};
  fs::rename(root_ / "assets", elsewhere / "assets");
  std::error_code ec;
  fs::create_directory_symlink(elsewhere / "assets", root_ / "assets", ec);
  if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
  fs::path destination = out_ / "b.zip";
  ASSERT_TRUE(run_backup(destination, context(), options()));
  auto archive = ZipArchive::open_file(destination);
  ASSERT_TRUE(archive);
  // The entry keeps its name under assets/, not the place it was moved to, so a restore needs no
  // knowledge of the link.
  EXPECT_EQ(archive->read("assets/maps/deep/m.svg").value_or("missing"), "<svg/>");
  // The moved files must still be there and unchanged, since the backup only reads them.
  EXPECT_EQ(read_file(elsewhere / "assets/a.png"), std::string(5000, 'a'));
}

// A folder link, or false where none can be made (the Windows runtime of this compiler makes
// none, nor does Windows without the right to).
bool make_folder_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  constexpr DWORD UNPRIVILEGED = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // A reported success isn't enough: the path must also turn out to be a link, otherwise the
  // caller would test an ordinary folder or nothing.
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             UNPRIVILEGED | SYMBOLIC_LINK_FLAG_DIRECTORY) &&
         is_link_or_junction(link);
#else
  std::error_code ec;
  // The error code form returns a failure instead of throwing, so the caller can skip its test.
  fs::create_directory_symlink(target, link, ec);
  return !ec;
#endif
}

// The linked-back assets folder whose target is gone (a drive not attached, a folder deleted):
// an archive without the pictures would restore a library without them.
TEST_F(BackupTest, AnAssetsFolderThatCannotBeReadFailsTheBackupAndLeavesNoArchive) {
  testing::TempDir elsewhere{"corvanel-gone-assets"};
  fs::remove_all(root_ / "assets");
  // The target "gone" is never created, so the link exists but leads nowhere. That must not be
  // taken for a library without assets.
  if (!make_folder_link(elsewhere / "gone", root_ / "assets")) {
    GTEST_SKIP() << "no folder links here";
  }
  fs::path destination = out_ / "Backup.zip";
  // An older backup in the same place, to show that the failed run doesn't touch it.
  ASSERT_TRUE(write_file(destination, "the old backup"));
  auto failed = run_backup(destination, context(), options());
  ASSERT_FALSE(failed);
  std::string text = backup_failure_text(failed.error());
  // Only the start is compared, because the reason in brackets comes from the system and differs
  // between platforms.
  EXPECT_TRUE(text.starts_with("The backup failed: Couldn't read the assets folder " +
                               path_to_utf8(root_ / "assets") + " ("))
      << text;
  EXPECT_EQ(read_file(destination), "the old backup");
  // The exact listing rules out a partial archive beside the old one.
  EXPECT_EQ(names_in(out_.path()), (std::vector<std::string>{"Backup.zip", "tmp"}));
  EXPECT_TRUE(fs::is_empty(out_ / "tmp"));
}

TEST_F(BackupTest, AnExistingArchiveIsReplacedOnlyByACompleteOne) {
  fs::path destination = out_ / "Backup.zip";
  ASSERT_TRUE(write_file(destination, "the old backup"));

  // Broken off half way: the old archive stays and the partial one is gone.
  auto broken = options();
  int written = 0;
  broken.after_entry = [&](std::string_view) -> Status {
    // Breaks off at the sixth entry. The fixture's archive has twelve, as the layout test lists
    // them, so part of it has been written by then.
    if (++written == 6) return fail(CoreError::io("disk full"));
    return {};
  };
  auto failed = run_backup(destination, context(), broken);
  ASSERT_FALSE(failed);
  EXPECT_EQ(backup_failure_text(failed.error()), "The backup failed: disk full");
  EXPECT_EQ(read_file(destination), "the old backup");
  EXPECT_EQ(names_in(out_.path()), (std::vector<std::string>{"Backup.zip", "tmp"}));

  // Not on the disk (a full disk, a delayed write error): the old archive stays and the
  // unflushed one is gone.
  {
    // The block ends the forced failure before the checks and the later backups, which need
    // working writes.
    testing::FailingWrites failing(WriteStep::Flush);
    failed = run_backup(destination, context(), options());
  }
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is_io());
  EXPECT_EQ(read_file(destination), "the old backup");
  EXPECT_EQ(names_in(out_.path()), (std::vector<std::string>{"Backup.zip", "tmp"}));

  // The final move refused: the old archive stays and the finished one is kept and named.
  auto refused = options();
  // Stands in for the final move, so the new archive is complete when the refusal comes. It is
  // kept because the work is done and the user can still use it.
  refused.replace = [](const fs::path&, const fs::path&) -> Status {
    return fail(CoreError::io("Access is denied."));
  };
  failed = run_backup(destination, context(), refused);
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(destination), "the old backup");
  auto left = names_in(out_.path());
  // Sorted, the names are the old archive, the same name with a suffix, and tmp, so the kept
  // archive is at index 1.
  ASSERT_EQ(left.size(), 3u);
  fs::path kept = out_ / left[1];
  // A search for the prefix at position 0 alone, which gives 0 when the name starts with it.
  EXPECT_EQ(left[1].rfind("Backup.zip-", 0), 0u);
  // The error has to name the kept file, or the user wouldn't know that a finished backup exists.
  EXPECT_NE(failed.error().format_message().find(path_to_utf8(kept)), std::string::npos)
      << failed.error().format_message();
  EXPECT_TRUE(ZipArchive::open_file(kept));

  // And the normal path replaces it.
  ASSERT_TRUE(run_backup(destination, context(), options()));
  // Opening it as a zip shows that the old text, which is no archive, is gone.
  EXPECT_TRUE(ZipArchive::open_file(destination));
}

#ifdef _WIN32
// A partial archive held open when the backup fails (a virus scanner reading it) can't go at
// once; the note stays, so a later start's sweep removes it.
TEST_F(BackupTest, APartialArchiveThatCannotBeRemovedIsLeftForTheSweep) {
  fs::path destination = out_ / "Backup.zip";
  auto broken = options();
  HANDLE held = INVALID_HANDLE_VALUE;
  // Runs while the partial archive is open beside the destination. It is found by its prefix
  // because its suffix isn't known in advance.
  broken.after_entry = [&](std::string_view) -> Status {
    for (const auto& name : names_in(out_.path())) {
      if (!name.starts_with("Backup.zip-")) continue;
      fs::path partial = out_ / name;
      // Sharing allows reading and writing but not deleting, so Windows refuses to remove the file
      // while this handle is open, and the backup can go on writing to it.
      held = CreateFileW(partial.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return fail(CoreError::io("disk full"));
  };
  EXPECT_FALSE(run_backup(destination, context(), broken));
  // Without a handle nothing would have blocked the removal, and the rest of the test would prove
  // nothing.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Must come before the sweep, which could not delete the file either while it is held.
  CloseHandle(held);
  // The two names are the partial archive and tmp; no destination file was ever made.
  ASSERT_EQ(names_in(out_.path()).size(), 2u) << "the partial archive is still there";

  // The sweep is given a time one hour past the age limit, so the fresh file counts as old without
  // any waiting.
  sweep_upkeep_leftovers(folder(), out_ / "tmp",
                         fs::file_time_type::clock::now() + LEFTOVER_AGE + std::chrono::hours(1));
  EXPECT_EQ(names_in(out_.path()), (std::vector<std::string>{"tmp"}));
}
#endif

TEST(BackupNames, TemporaryArchiveSitsBesideTheDestination) {
  // The suffix follows the extension, and a missing .zip is added first. In the destination's own
  // folder the final move needn't cross drives.
  EXPECT_EQ(temporary_archive_path("d/Backup.zip", "u1"), fs::path("d/Backup.zip-u1"));
  EXPECT_EQ(temporary_archive_path("d/Backup", "u1"), fs::path("d/Backup.zip-u1"));
}

#ifndef _WIN32
// Every entry's CRC and size read back by an independent reader.
TEST_F(BackupTest, PythonZipfileAcceptsEveryEntry) {
  // Tries out the interpreter first, so a machine without Python skips the test instead of failing
  // it.
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  fs::path destination = out_ / "b.zip";
  ASSERT_TRUE(run_backup(destination, context(), options()));
  // testzip reads each entry, checks its CRC and returns the first bad name or None, which the
  // script turns into exit code 1 or 0.
  std::string command =
      "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
      "bad = z.testzip(); sys.exit(1 if bad else 0)\" '" +
      path_to_utf8(destination) + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}
#endif

}  // namespace
}  // namespace corvanel
