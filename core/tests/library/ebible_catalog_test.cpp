/*
 * Tests the eBible catalogue from raw CSV text to a filled slot: the record reader, the turning of
 * a list into sorted entries, and the load that chooses between a cached file and the network. The
 * load tests share a temporary folder and a fake fetcher, so what a test puts in the cache or
 * serves decides which branch runs. The current time is passed in with the source, which lets a
 * test age the copy without waiting.
 */
#include "library/ebible_catalog.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "library_test_support.h"
#include "test_support.h"
#include "util/file.h"
#include "util/platform.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeFetcher;
using testing::TempDir;

constexpr std::string_view kListUrl = "https://ebible.test/Scriptures/translations.csv";
constexpr std::string_view kPattern = "https://ebible.test/epub/{id}.epub";

const std::string kList =
    "translationId,title,languageCode,languageNameInEnglish,Redistributable,downloadable\n"
    "eng-web,World English Bible,eng,English,True,True\n"
    "deu1912,Lutherbibel,deu,German,True,True\n";

std::vector<std::string> ids(const std::vector<CatalogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.id);
  return out;
}

TEST(EbibleCsvRecords, QuotesBomLineEndsAndTheFinalLine) {
  using Records = std::vector<std::vector<std::string>>;
  // A byte order mark is dropped at the start of the text but kept inside a field. Quotes may open
  // in mid-field, so ab"c,d"e reads as abc,de, and a line end within quotes belongs to the field.
  // An empty line is a record of one empty field, whereas the final line end starts no further
  // record.
  struct Case {
    std::string_view text;
    Records records;
  } cases[] = {
      {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"\xEF\xBB\xBF"
       "a,b\r\nc,d\r\n",
       {{"a", "b"}, {"c", "d"}}},
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"a\n\nb\n", {{"a"}, {""}, {"b"}}},
      {"\"x, \"\"y\"\"\",z\n", {{"x, \"y\"", "z"}}},
      {"ab\"c,d\"e,f\n", {{"abc,de", "f"}}},
      {"\"multi\r\nline\",\"\xEF\xBB\xBF\"\n", {{"multi\r\nline", "\xEF\xBB\xBF"}}},
      {"a,\n", {{"a", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_csv_records(c.text), c.records) << c.text;
}

// The header names title twice and the first column counts, or the titles would all be x. Four
// rows drop out: low and none lack the exact text True, gone isn't downloadable, and short ends
// before Redistributable. An empty downloadable, as in fra-1, doesn't exclude a row.
TEST(EbibleCsvList, OffersRedistributableRowsSortedByLanguageThenTitle) {
  const std::string text =
      "translationId,title,languageCode,languageNameInEnglish,Redistributable,downloadable,title\n"
      "eng-b,bible b,eng,English,True,True,x\n"
      "eng-a,Bible Z,eng,English,True,True,x\n"
      "eng-c,Bible Z,eng,English,True,True,x\n"
      "eng-kjv,King James,eng,\"English, Old\",True,True,x\n"
      "fra-1,Bible,fra,,True,,x\n"
      "low,Lower,eng,English,true,True,x\n"
      "none,Empty,eng,English,,True,x\n"
      "gone,Gone,eng,English,True,False,x\n"
      "short,Short,eng\n";
  auto entries = ebible_entries_from_csv(text, kPattern);
  ASSERT_TRUE(entries) << entries.error().format_message();
  // "English (eng)" sorts before "English, Old (eng)" (a blank before a comma); capitals first;
  // equal keys keep file order.
  EXPECT_EQ(ids(*entries),
            (std::vector<std::string>{"eng-a", "eng-c", "eng-b", "eng-kjv", "fra-1"}));
  EXPECT_EQ(entries->front().language, "English (eng)");
  // Without an English name the code stands alone, with no parentheses.
  EXPECT_EQ(entries->back().language, "fra");
  EXPECT_EQ(entries->front().url, "https://ebible.test/epub/eng-a.epub");
}

TEST(EbibleCsvList, MissingColumnsGiveAnEmptyListAndBadBytesAnError) {
  for (std::string_view text : {
           "translationId,Title,languageCode,Redistributable\nx,X,eng,True\n",
           "translationId,title,languageCode,Redistributable\n",
           "",
       }) {
    auto entries = ebible_entries_from_csv(text, kPattern);
    ASSERT_TRUE(entries) << text;
    EXPECT_TRUE(entries->empty()) << text;
  }
  // This text lacks the required columns too, so the UTF-8 check has to win over the rule that
  // missing columns give an empty list.
  auto bad = ebible_entries_from_csv("translationId\n\xFF\n", kPattern);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().format_message(), "The eBible list isn't valid UTF-8.");
}

class EbibleCatalogLoad : public ::testing::Test {
 protected:
  fs::path cache() const { return root_ / "cache" / "translations.csv"; }
  EbibleListSource source(fs::file_time_type now) {
    return EbibleListSource{fetcher_, std::string(kListUrl), std::string(kPattern), now};
  }
  // A cached copy whose modification time lies age before now (negative: in the future).
  fs::file_time_type cached_copy(std::chrono::seconds age) {
    fs::create_directories(cache().parent_path());
    EXPECT_TRUE(write_file(cache(),
                           "translationId,title,languageCode,Redistributable\n"
                           "old,Old,eng,True\n"));
    // The instant that dates the file is also the one returned, so the age the reader works out
    // doesn't grow while the test runs.
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(cache(), now - age);
    return now;
  }

  TempDir root_;
  FakeFetcher fetcher_;
};

// Nothing is served here, and the empty request list shows that the fetcher wasn't even asked.
TEST_F(EbibleCatalogLoad, ACopyYoungerThanADayIsUsedWithoutTheNetwork) {
  auto now = cached_copy(23h);
  auto entries = read_ebible_catalog(root_.path(), source(now));
  ASSERT_TRUE(entries) << entries.error().format_message();
  EXPECT_EQ(ids(*entries), std::vector<std::string>{"old"});
  EXPECT_TRUE(fetcher_.requested().empty());
}

TEST_F(EbibleCatalogLoad, StaleOrFutureCopiesAreFetchedAgainAndReplaced) {
  for (auto age : {std::chrono::seconds(25h), std::chrono::seconds(-1h)}) {
    auto now = cached_copy(age);
    // A new fetcher for each age keeps the request count at one; the fixture's would add up over
    // both rounds.
    FakeFetcher fetcher;
    fetcher.serve(std::string(kListUrl), kList);
    auto entries = read_ebible_catalog(
        root_.path(), EbibleListSource{fetcher, std::string(kListUrl), std::string(kPattern), now});
    ASSERT_TRUE(entries) << entries.error().format_message();
    EXPECT_EQ(ids(*entries), (std::vector<std::string>{"eng-web", "deu1912"})) << age.count();
    EXPECT_EQ(fetcher.requested().size(), 1u);
    EXPECT_EQ(read_file(cache()).value_or(""), kList);
    EXPECT_FALSE(fs::exists(root_ / "cache" / "translations.csv.tmp"));
  }
}

TEST_F(EbibleCatalogLoad, AFreshListThatCanNotBeFlushedLeavesTheCopyAsItWas) {
  auto now = cached_copy(25h);
  std::string earlier = read_file(cache()).value_or("");
  fetcher_.serve(std::string(kListUrl), kList);
  // This comes after cached_copy, whose own write has to succeed.
  testing::FailingWrites failing(WriteStep::Flush);
  auto entries = read_ebible_catalog(root_.path(), source(now));
  ASSERT_FALSE(entries);
  EXPECT_TRUE(entries.error().is_io());
  EXPECT_EQ(read_file(cache()).value_or(""), earlier);
  EXPECT_EQ(testing::entry_names(cache().parent_path()),
            std::vector<std::string>{"translations.csv"});
}

TEST_F(EbibleCatalogLoad, NoNetworkAndNoCopyGivesTheFetcherErrorAndWritesNothing) {
  auto slot = std::make_shared<EbibleCatalogSlot>();
  // The slot starts with the opposite kind of outcome, an empty list, so finding an error text
  // proves that the load replaced it.
  slot->outcome = std::vector<CatalogEntry>{};
  load_ebible_catalog(root_.path(), slot, source(fs::file_time_type::clock::now()));
  ASSERT_TRUE(slot->outcome);
  EXPECT_EQ(std::get<std::string>(*slot->outcome),
            fmt::format("The server answered HTTP 404 for {}", kListUrl));
  EXPECT_FALSE(fs::exists(root_ / "cache"));
}

TEST_F(EbibleCatalogLoad, MissingCacheFolderIsCreatedAndTheSlotFilled) {
  fetcher_.serve(std::string(kListUrl), kList);
  auto slot = std::make_shared<EbibleCatalogSlot>();
  // Again the opposite kind is put in first, here an error that the loaded list must replace.
  slot->outcome = std::string("old error");
  load_ebible_catalog(root_.path(), slot, source(fs::file_time_type::clock::now()));
  ASSERT_TRUE(slot->outcome);
  ASSERT_TRUE(std::holds_alternative<std::vector<CatalogEntry>>(*slot->outcome));
  EXPECT_EQ(std::get<std::vector<CatalogEntry>>(*slot->outcome).size(), 2u);
  EXPECT_TRUE(fs::exists(cache()));
}

}  // namespace
}  // namespace corvanel
