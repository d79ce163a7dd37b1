/*
 * Tests how one row of the eBible list becomes a catalogue entry, and how byte counts are worded.
 * Column positions are looked up once by header name and rows are then read through them, so the
 * tests vary both the order of the header and the length of the rows. The helpers start from a row
 * that is offered and change single fields, which ties an unexpected result to one cause. A row
 * that isn't offered gives an empty optional, not an error.
 */
#include "library/ebible_csv.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvanel {
namespace {

constexpr std::string_view kCsvPattern = "https://ebible.org/epub/{id}.epub";

// The service's header order; rows below give their fields in the same order.
const std::vector<std::string> kHeader = {"translationId",         "title",     "languageCode",
                                          "languageNameInEnglish", "Copyright", "Redistributable",
                                          "downloadable",          "DCbooks"};

// Here value() can't throw, because kHeader holds the required names.
EbibleCsvColumns columns() {
  return EbibleCsvColumns::from_header(kHeader).value();
}

std::vector<std::string> row(std::string id, std::string redistributable = "True",
                             std::string downloadable = "True", std::string dc_books = "0") {
  return {std::move(id),
          "Some Bible",
          "eng",
          "English",
          "public domain",
          std::move(redistributable),
          std::move(downloadable),
          std::move(dc_books)};
}

// No hosts are passed, so details links use the default eBible host of the process.
std::optional<CatalogEntry> entry_for(const std::vector<std::string>& fields) {
  return catalog_entry_from_csv_row(columns(), kCsvPattern, fields);
}

TEST(EbibleCsv, BuildsTheEntryOfAnOfferedRow) {
  // The pattern below holds the id twice to show that both places are filled in. The first host
  // given here goes into the details link, and a DCbooks value of 3 sets the deuterocanon flag.
  ServiceHosts hosts{"bibles.test", "books.test"};
  auto entry = catalog_entry_from_csv_row(columns(), "https://x.test/e/{id}/{id}.epub",
                                          row("eng-web", "True", "True", "3"), hosts);
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (CatalogEntry{"eng-web", "Some Bible", "WEB", "English (eng)", "ebible",
                                  "https://x.test/e/eng-web/eng-web.epub",
                                  "https://bibles.test/find/details.php?id=eng-web",
                                  "public domain", true, "kjv", 0}));
  EXPECT_EQ(entry_for(row("eng-web"))->detailsUrl, "https://ebible.org/find/details.php?id=eng-web")
      << "the process's eBible host by default";
}

// The two flags are read in opposite ways: Redistributable must be exactly True, while
// downloadable excludes a row just when it is exactly False, so the text false still passes. Ids
// end up in URLs, and the accepted ones here consist of ASCII letters, digits, hyphens and
// underscores.
TEST(EbibleCsv, OffersOnlyRedistributableDownloadableRowsWithSafeIds) {
  struct Case {
    const char* why;
    std::vector<std::string> fields;
    bool offered;
  };
  const Case cases[] = {
      {"plain row", row("engkjv"), true},
      {"underscore and digits", row("eng_kjv-1611"), true},
      {"Redistributable lower case", row("engkjv", "true"), false},
      {"Redistributable empty", row("engkjv", ""), false},
      {"downloadable False", row("engkjv", "True", "False"), false},
      {"downloadable other text", row("engkjv", "True", "false"), true},
      {"id with a slash", row("eng/kjv"), false},
      {"id with a dot", row("eng.kjv"), false},
      {"id of two dots", row(".."), false},
      {"id with a blank", row("eng kjv"), false},
      {"id with a backslash", row("eng\\kjv"), false},
      {"id with a percent escape", row("eng%2Fkjv"), false},
      {"id with a query", row("eng?x=1"), false},
      {"id with non-ASCII letters", row("engé"), false},
      {"empty id", row(""), false},
      {"row ends before Redistributable", {"engkjv", "Some Bible", "eng"}, false},
      {"row ends before the id", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(entry_for(c.fields).has_value(), c.offered) << c.why;
}

TEST(EbibleCsv, MissingColumnsAndShortRows) {
  auto without = [](std::string_view name) {
    std::vector<std::string> header;
    for (const auto& column : kHeader) {
      if (column != name) header.push_back(column);
    }
    return EbibleCsvColumns::from_header(header);
  };
  for (auto required : {"translationId", "title", "languageCode"}) {
    EXPECT_EQ(without(required), std::nullopt) << required;
  }
  // A header without Redistributable is accepted as a header, but then no permission can be read
  // and the row is not offered.
  auto no_redistributable = without("Redistributable").value();
  EXPECT_EQ(catalog_entry_from_csv_row(no_redistributable, kCsvPattern,
                                       {"engkjv", "T", "eng", "English", "c", "True", "0"}),
            std::nullopt);

  // Without "downloadable", "DCbooks" and "languageNameInEnglish" the row is still offered.
  auto lean = EbibleCsvColumns::from_header({"Redistributable", "languageCode", "title",
                                             "translationId", "Copyright", "title"})
                  .value();
  EXPECT_EQ(lean.title, 2u) << "the first of two equal names counts";
  auto entry = catalog_entry_from_csv_row(lean, kCsvPattern, {"True", "deu", "Bibel", "deu1912"});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->language, "deu");
  EXPECT_EQ(entry->title, "Bibel");
  EXPECT_EQ(entry->license, "") << "Copyright lies past the row's end";
  EXPECT_FALSE(entry->hasDeuterocanon);

  // An empty title doesn't keep a row from being offered.
  auto no_title = catalog_entry_from_csv_row(columns(), kCsvPattern,
                                             {"engkjv", "", "", "", "", "True", "True", "0"});
  ASSERT_TRUE(no_title);
  EXPECT_EQ(no_title->language, "") << "no English name and an empty code";
}

TEST(EbibleCsv, DerivedFields) {
  // One eng is dropped together with a hyphen after it, and the rest is put in capitals and cut to
  // six characters: eng-kjv2006 leaves kjv2006 and gives KJV200. In eengng the inner eng goes and
  // the remaining letters form ENG, which isn't dropped again. If nothing would remain, as for
  // eng-, the whole id is used.
  const std::pair<const char*, const char*> abbrevs[] = {
      {"eng-web", "WEB"}, {"engwebp", "WEBP"}, {"eng-kjv2006", "KJV200"}, {"eng", "ENG"},
      {"eng-", "ENG-"},   {"engDRA", "DRA"},   {"eengng", "ENG"},         {"deu1912", "DEU191"}};
  for (const auto& [id, abbrev] : abbrevs) EXPECT_EQ(entry_for(row(id))->abbrev, abbrev) << id;

  // The letters dra in either case choose vulgate; engDR stops one letter short and stays with
  // kjv.
  const std::pair<const char*, const char*> schemes[] = {
      {"engDRA", "vulgate"}, {"engdra2", "vulgate"}, {"eng-kjv", "kjv"}, {"engDR", "kjv"}};
  for (const auto& [id, scheme] : schemes) {
    EXPECT_EQ(entry_for(row(id))->versificationScheme, scheme) << id;
  }

  // The field must be a whole number above zero from its first character to its last. A plus sign
  // and leading zeros are allowed, a blank or trailing text is not, and a number too large for 64
  // bits counts as false.
  const std::pair<const char*, bool> dc_books[] = {{"3", true},
                                                   {"+3", true},
                                                   {"007", true},
                                                   {"0", false},
                                                   {"-2", false},
                                                   {"", false},
                                                   {"x", false},
                                                   {"3x", false},
                                                   {" 3", false},
                                                   {"+-3", false},
                                                   {"+", false},
                                                   {"1.5", false},
                                                   {"99999999999999999999", false}};
  for (const auto& [text, dc] : dc_books) {
    EXPECT_EQ(entry_for(row("engkjv", "True", "True", text))->hasDeuterocanon, dc) << text;
  }

  auto fields = row("engkjv");
  // Index 3 is languageNameInEnglish in kHeader.
  fields[3] = "";
  EXPECT_EQ(entry_for(fields)->language, "eng") << "empty English name";
  auto code_last = EbibleCsvColumns::from_header({"translationId", "Redistributable",
                                                  "languageNameInEnglish", "title", "languageCode"})
                       .value();
  // The row ends before title and languageCode and is offered all the same. With a name but no
  // code, the parentheses stay empty.
  auto entry = catalog_entry_from_csv_row(code_last, kCsvPattern, {"engkjv", "True", "English"});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->language, "English ()");
}

// The unit follows from the exact byte count, not from the rounded figure, so 999'999 stays in KB
// and reads 1000 KB. KB has no decimals, MB one and GB two: 3'560'542 bytes are 3.56 MB and read
// 3.6 MB. No unit follows GB, even for the largest 64-bit value.
TEST(FormatByteSize, WritesDecimalUnits) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "Zero KB"},
      {1, "1 bytes"},
      {999, "999 bytes"},
      {1'000, "1 KB"},
      {1'234, "1 KB"},
      {1'500, "2 KB"},
      {999'999, "1000 KB"},
      {1'000'000, "1.0 MB"},
      {1'500'000, "1.5 MB"},
      {3'560'542, "3.6 MB"},
      {999'999'999, "1000.0 MB"},
      {1'000'000'000, "1.00 GB"},
      {1'500'000'000, "1.50 GB"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073.71 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

}  // namespace
}  // namespace corvanel
