/*
 * Checks the catalogue of editions at two levels. The first tests read the one shared built-in
 * catalogue and pin its counts, sizes, default ids and addresses, so an edit to the bundled data
 * has to be matched here. The later tests build small JSON texts and pass them with made-up or
 * default hosts to the reader. The strict reader hands back a catalogue or an error, while the
 * lenient one turns a failure into an empty fallback catalogue and one logged line. A log capture
 * therefore has to exist before the call whose line it records.
 */
#include "library/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "log_capture.h"

namespace corvanel {
namespace {

// Keeps the order of the entries, so comparing the result with a list checks the sequence as well
// as the membership.
std::vector<std::string> ids_of(const std::vector<CatalogEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

TEST(BuiltinCatalog, HoldsThirtyEntriesWithTheirDefaults) {
  const Catalog& catalog = load_builtin_catalog();
  // Compares addresses, not contents: a second call has to return the same object, not an equal
  // copy.
  EXPECT_EQ(&catalog, &load_builtin_catalog()) << "read once per process";
  EXPECT_EQ(catalog.version, 1u);
  EXPECT_EQ(catalog.defaults, (Defaults{"eng-web", "engwebp", "eng-kjv"}));
  ASSERT_EQ(catalog.entries.size(), 30u);

  // A set drops repeated ids, so its size after the loop equals the number of entries only when no
  // id occurs twice.
  std::set<std::string> ids;
  std::size_t ebible = 0, deuterocanon = 0;
  std::vector<std::string> vulgate;
  for (const auto& entry : catalog.entries) {
    ids.insert(entry.id);
    // A comparison yields true or false, which adds 1 or 0, so the counter tallies matches without
    // a branch.
    ebible += entry.source == "ebible";
    deuterocanon += entry.hasDeuterocanon;
    if (entry.versificationScheme == "vulgate") vulgate.push_back(entry.id);
    EXPECT_EQ(entry.language, "eng") << entry.id;
    EXPECT_TRUE(entry.source == "ebible" || entry.source == "gutenberg") << entry.id;
    EXPECT_FALSE(entry.license.empty()) << entry.id;
    EXPECT_TRUE(is_safe_catalog_id(entry.id)) << entry.id;
  }
  EXPECT_EQ(ids.size(), 30u) << "ids are unique";
  // Together with the source check in the loop, 27 of 30 leaves three entries from gutenberg.
  EXPECT_EQ(ebible, 27u);
  EXPECT_EQ(deuterocanon, 12u);
  // The ids were collected in catalogue order, so swapping these two entries in the data would
  // fail here too.
  EXPECT_EQ(vulgate, (std::vector<std::string>{"engDRA", "pg8300"}));
  // The defaults are bare ids, so each has to name an entry that exists; a lookup through a
  // dangling default would find nothing.
  for (const auto& id :
       {catalog.defaults.web, catalog.defaults.webWithoutDC, catalog.defaults.kjv}) {
    EXPECT_TRUE(ids.contains(id)) << id;
  }

  auto by_size = [](const auto& a, const auto& b) { return a.sizeEstimate < b.sizeEstimate; };
  // Dereferencing the result needs a non-empty list, which the size assertion near the top
  // guarantees by ending the test early.
  EXPECT_EQ(std::ranges::max_element(catalog.entries, by_size)->id, "engwebp");
  EXPECT_EQ(std::ranges::max_element(catalog.entries, by_size)->sizeEstimate, 11459901u);
  EXPECT_EQ(std::ranges::min_element(catalog.entries, by_size)->id, "engoebus");
  EXPECT_EQ(std::ranges::min_element(catalog.entries, by_size)->sizeEstimate, 1299381u);
}

// Every address is built from the configured hosts with the fixed paths: a typo in one entry,
// or a host left unfilled, would send its download somewhere else.
TEST(BuiltinCatalog, AddressesFollowTheServiceRules) {
  const Catalog& catalog = load_builtin_catalog();
  const ServiceHosts& hosts = service_hosts();
  EXPECT_EQ(hosts.ebible, "ebible.org");
  EXPECT_EQ(hosts.gutenberg, "www.gutenberg.org");
  EXPECT_EQ(catalog.ebibleCatalogUrl, "https://ebible.org/Scriptures/translations.csv");
  // The host is filled in but {id} stays in the pattern, because it stands for a different value
  // with each entry.
  EXPECT_EQ(catalog.ebibleEpubUrlPattern, "https://ebible.org/epub/{id}.epub");
  for (const auto& entry : catalog.entries) {
    if (entry.source == "ebible") {
      EXPECT_EQ(entry.url, "https://ebible.org/epub/" + entry.id + ".epub");
      EXPECT_EQ(entry.detailsUrl, "https://ebible.org/find/details.php?id=" + entry.id);
    } else {
      // Asserted rather than expected, because the next line cuts off two characters: "pg8300"
      // gives "8300", while another id would give a meaningless number.
      ASSERT_TRUE(entry.id.starts_with("pg")) << entry.id;
      std::string number = entry.id.substr(2);
      EXPECT_EQ(entry.url, "https://www.gutenberg.org/ebooks/" + number + ".epub3.images");
      EXPECT_EQ(entry.detailsUrl, "https://www.gutenberg.org/ebooks/" + number);
    }
  }
}

TEST(BuiltinCatalog, LooksEntriesUpByExactId) {
  const Catalog& catalog = load_builtin_catalog();
  auto web = catalog.entry_by_id("eng-web");
  // Stops the test before the optional is dereferenced, which is undefined when it is empty.
  ASSERT_TRUE(web);
  EXPECT_EQ(web->title, "World English Bible Classic");
  EXPECT_TRUE(web->hasDeuterocanon);
  EXPECT_EQ(web->sizeEstimate, 3560542u);
  auto webp = catalog.entry_by_id("engwebp");
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->title, "World English Bible");
  EXPECT_FALSE(webp->hasDeuterocanon);
  EXPECT_EQ(catalog.entry_by_id("eng-kjv")->title, "King James Version + Apocrypha");
  EXPECT_EQ(catalog.entry_by_id("pg8300")->versificationScheme, "vulgate");
  EXPECT_EQ(catalog.entry_by_id("ENG-WEB"), std::nullopt) << "case-sensitive";
  EXPECT_EQ(catalog.entry_by_id(""), std::nullopt);

  // The flag asks for the deuterocanon: true picks the default named web, false the one named
  // webWithoutDC. Whole entries are compared, not just ids.
  EXPECT_EQ(catalog.web_entry(true), web);
  EXPECT_EQ(catalog.web_entry(false), webp);
  EXPECT_EQ(catalog.kjv_entry()->id, "eng-kjv");
  // The flag changes the first entry alone; the King James entry follows in both lists.
  EXPECT_EQ(ids_of(catalog.welcome_entries(true)),
            (std::vector<std::string>{"eng-web", "eng-kjv"}));
  EXPECT_EQ(ids_of(catalog.welcome_entries(false)),
            (std::vector<std::string>{"engwebp", "eng-kjv"}));
}

// A catalogue text with one entry; pieces are swapped in to break it.
std::string catalog_text(const std::string& entry_tail = R"(, "license": "public domain")",
                         const std::string& after = "") {
  // The tail lands inside the single entry, just before its closing brace, and the second argument
  // lands after the whole object. An empty tail therefore leaves out the license. The defaults
  // name a, b and c, but c is the only entry present, and "comment" and "extra" are keys the
  // reader has to pass over, whatever their nested value.
  return R"({"version": 1, "comment": {"skipped": [1, 2]},
    "defaults": {"web": "a", "webWithoutDC": "b", "kjv": "c"},
    "ebibleCatalogUrl": "https://{ebibleHost}/Scriptures/translations.csv",
    "ebibleEpubUrlPattern": "https://{ebibleHost}/epub/{id}.epub",
    "entries": [{"id": "c", "title": "C", "abbrev": "C", "language": "eng", "source": "gutenberg",
      "url": "https://{gutenbergHost}/ebooks/7.epub3.images", "hasDeuterocanon": false,
      "versificationScheme": "kjv", "sizeEstimate": 12, "extra": null)" +
         entry_tail + "}]}" + after;
}

TEST(CatalogText, FillsHostsAndSkipsUnlistedKeys) {
  ServiceHosts hosts{"bibles.test", "books.test"};
  auto catalog = parse_catalog(catalog_text(), hosts);
  // The error text is printed on failure, so a broken base text shows its reason instead of a bare
  // false.
  ASSERT_TRUE(catalog) << catalog.error().format_message();
  EXPECT_EQ(catalog->ebibleCatalogUrl, "https://bibles.test/Scriptures/translations.csv");
  EXPECT_EQ(catalog->ebibleEpubUrlPattern, "https://bibles.test/epub/{id}.epub");
  ASSERT_EQ(catalog->entries.size(), 1u);
  EXPECT_EQ(catalog->entries[0].url, "https://books.test/ebooks/7.epub3.images");
  EXPECT_EQ(catalog->entries[0].detailsUrl, "") << "no detailsUrl: no details page";
  EXPECT_EQ(catalog->kjv_entry()->id, "c");
  EXPECT_EQ(ids_of(catalog->welcome_entries(true)), (std::vector<std::string>{"c"}))
      << "missing defaults are left out";

  // An explicit null counts the same as an absent detailsUrl, whereas a number in its place is
  // refused in the next test.
  auto with_null = parse_catalog(catalog_text(R"(, "license": "x", "detailsUrl": null)"), hosts);
  ASSERT_TRUE(with_null) << with_null.error().format_message();
  EXPECT_EQ(with_null->entries[0].detailsUrl, "");
}

TEST(CatalogText, UnreadableTextGivesTheLoggedFallback) {
  struct Case {
    const char* why;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"missing license", catalog_text("")},
      {"trailing text", catalog_text(R"(, "license": "x")", " x")},
      {"key given twice", catalog_text(R"(, "license": "x", "license": "y")")},
      {"boolean as text", catalog_text(R"(, "license": "x", "hasDeuterocanon": "true")")},
      {"negative size", catalog_text(R"(, "license": "x", "sizeEstimate": -1)")},
      {"fractional size", catalog_text(R"(, "license": "x", "sizeEstimate": 1.5)")},
      {"detailsUrl not text", catalog_text(R"(, "license": "x", "detailsUrl": 3)")},
      {"no embedded file", std::nullopt},
  };
  ServiceHosts hosts;
  for (const auto& c : cases) {
    // A fresh capture for each case, created before the read, so the single line counted below
    // belongs to this case.
    testing::LogCapture log;
    Catalog catalog = read_catalog_text(c.text, hosts);
    // Version 0 marks the fallback, since the built-in catalogue has version 1. Its defaults and
    // addresses are still filled in, but with no entries the lookups find nothing.
    EXPECT_EQ(catalog.version, 0u) << c.why;
    EXPECT_TRUE(catalog.entries.empty()) << c.why;
    EXPECT_EQ(catalog.defaults, (Defaults{"eng-web", "engwebp", "eng-kjv"})) << c.why;
    EXPECT_EQ(catalog.ebibleCatalogUrl, "https://ebible.org/Scriptures/translations.csv");
    EXPECT_EQ(catalog.ebibleEpubUrlPattern, "https://ebible.org/epub/{id}.epub");
    EXPECT_EQ(catalog.web_entry(true), std::nullopt);
    EXPECT_TRUE(catalog.welcome_entries(false).empty());
    auto lines = log.lines();
    // Asserted so that the first line exists before it is searched.
    ASSERT_EQ(lines.size(), 1u) << c.why;
    EXPECT_NE(lines[0].find("[ERROR] Bundled catalog missing or invalid: "), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[0].find("Invalid data"), std::string::npos)
        << "the reader's own text follows, not the user's error wording: " << lines[0];
  }
  testing::LogCapture log;
  // The returned catalogue is ignored here; the case is about the exact reason in the log.
  read_catalog_text(catalog_text(""), hosts);
  ASSERT_EQ(log.lines().size(), 1u);
  // Searching for the end of the fixed prefix together with the reason shows that nothing stands
  // between them.
  EXPECT_NE(log.lines()[0].find("invalid: missing field `license`"), std::string::npos)
      << log.lines()[0];
}

}  // namespace
}  // namespace corvanel
