/*
 * Checks the facts gathered for a list of installed versions: size of the stored copy, book count,
 * import report, default mark and reimport advice. The fixture writes version and book rows to a
 * fresh store and puts files under the same root, and load_version_details then combines both.
 * Missing files and unreadable reports leave empty fields, while a failing query fails the whole
 * call. The last test measures stored copies directly, without a database.
 */
#include "library/version_details.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db_test_support.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;

std::string valid_report_json() {
  ImportReport report;
  report.profile = "ebible";
  report.booksFound = 3;
  report.verseCoverage = 0.5;
  return *report.to_json();
}

VersionRecord version_row(std::string id, std::int64_t parser_version,
                          std::optional<std::string> report) {
  VersionRecord record;
  record.id = id;
  record.title = id + " title";
  record.abbrev = id;
  record.epubPath = "epubs/" + id + ".epub";
  record.parserVersion = parser_version;
  record.importReport = std::move(report);
  return record;
}

// Resizing sets the length without writing the content, so a size of several megabytes costs
// little. The empty file comes first because resize_file needs an existing one.
void make_file(const fs::path& path, std::uintmax_t size) {
  fs::create_directories(path.parent_path());
  write_file(path, "");
  fs::resize_file(path, size);
}

class VersionDetailsTest : public testing::StoreTest {
 protected:
  // Stores the record and then the given number of book rows, with ids B0, B1 and so on, so
  // book_count can be checked without importing any text.
  void add(const VersionRecord& record, int books) {
    store_->write([&](Connection& c) -> Status {
      auto stored = upsert_version(c, record);
      EXPECT_TRUE(stored) << stored.error().format_message();
      return {};
    });
    for (int i = 0; i < books; ++i) {
      exec("INSERT INTO version_book VALUES ('" + record.id + "', 'B" + std::to_string(i) +
           "', 'Book', " + std::to_string(i) + ", 1)");
    }
  }

  DataFolder folder() const { return DataFolder{root_.path()}; }
};

TEST_F(VersionDetailsTest, ListsEachVersionInTheGivenOrderWithItsFacts) {
  VersionRecord web = version_row("web", 1, valid_report_json());
  VersionRecord old = version_row("old", 0, "{}");
  add(web, 3);
  add(old, 2);
  make_file(root_.path() / "epubs" / "web.epub", 3'560'542);  // old's copy was deleted by hand

  // The list names old first although web was stored first, so the order of the result has to come
  // from the argument.
  auto details = load_version_details(*store_, folder(), {old, web}, std::string("web"));
  ASSERT_TRUE(details) << details.error().format_message();
  ASSERT_EQ(details->size(), 2u);

  const VersionDetails& first = (*details)[0];
  EXPECT_EQ(first.version, old);
  EXPECT_EQ(first.epub_size, std::nullopt);
  EXPECT_EQ(first.size_text, "—");
  EXPECT_EQ(first.book_count, 2);
  // An empty JSON object parses, yet it counts as no report.
  EXPECT_EQ(first.report, std::nullopt);
  EXPECT_FALSE(first.is_default);
  EXPECT_TRUE(first.reimport_recommended);

  const VersionDetails& second = (*details)[1];
  EXPECT_EQ(second.epub_size, 3'560'542u);
  // Sizes use decimal megabytes: 3,560,542 / 1,000,000 rounds to 3.6, whereas dividing by 1024
  // twice would give 3.4.
  EXPECT_EQ(second.size_text, "3.6 MB");
  EXPECT_EQ(second.book_count, 3);
  ASSERT_TRUE(second.report);
  EXPECT_EQ(second.report->booksFound, 3u);
  EXPECT_TRUE(second.is_default);
  EXPECT_FALSE(second.reimport_recommended);
}

TEST_F(VersionDetailsTest, UnreadableReportsAreLeftOutWithoutAnError) {
  std::string extra_key = valid_report_json();
  // Position 1 is just behind the opening brace, and the trailing comma joins the new member to
  // the existing ones. Unknown keys must not make a report unreadable.
  extra_key.insert(1, "\"fromLaterProgram\":[1,{\"a\":null}],");
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false},      {"", false},       {"{}", false}, {"not JSON at all", false},
      {"{\"profile\":7}", false}, {extra_key, true},
  };
  std::vector<VersionRecord> versions;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    versions.push_back(version_row("v" + std::to_string(i), 1, cases[i].first));
    add(versions.back(), 0);
  }

  auto details = load_version_details(*store_, folder(), versions, std::nullopt);
  ASSERT_TRUE(details) << details.error().format_message();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ((*details)[i].report.has_value(), cases[i].second) << i;
    EXPECT_FALSE((*details)[i].is_default) << i;
  }
}

TEST_F(VersionDetailsTest, FailedBookCountIsTheOnlyError) {
  add(version_row("web", 1, std::nullopt), 1);
  // The version row stays, so it is the book count that can't be read.
  exec("DROP TABLE version_book");

  auto details =
      load_version_details(*store_, folder(), {version_row("web", 1, std::nullopt)}, "web");
  ASSERT_FALSE(details);
  EXPECT_TRUE(details.error().is_database()) << details.error().format_message();
}

TEST(StoredCopySize, OnlyFilesInsideTheDataFolderAreMeasured) {
  testing::TempDir root;
  // The data folder sits one level below the temporary root, so ../outside.epub names a file that
  // really exists and its refusal can't come from a missing file.
  DataFolder folder{root.path() / "data"};
  make_file(folder.path / "epubs" / "kjv.epub", 1234);
  make_file(root.path() / "outside.epub", 99);
  // A folder with a book's name exists but has no file size to report.
  fs::create_directories(folder.path / "epubs" / "folder.epub");
  const std::string absolute = path_to_utf8(root.path() / "outside.epub");

  // In the last case length 16 keeps the NUL and the x; cut at the NUL, the path would name the
  // 1234-byte file and yield a size.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"epubs/kjv.epub", 1234},
      {"epubs/missing.epub", std::nullopt},
      {"epubs/folder.epub", std::nullopt},
      {"", std::nullopt},
      {"../outside.epub", std::nullopt},
      {"epubs/../../outside.epub", std::nullopt},
      {absolute, std::nullopt},
      {std::string("epubs/kjv.epub\0x", 16), std::nullopt},
  };
  for (const auto& [epub_path, size] : cases) {
    EXPECT_EQ(stored_copy_size(folder, epub_path), size) << epub_path;
  }
}

}  // namespace
}  // namespace corvanel
