#include "epub/book_units.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvanel {

void PrintTo(const BookSource& unit, std::ostream* out) {
  *out << unit.id << " [";
  for (const auto& d : unit.documents) *out << d << " ";
  *out << "] title=" << unit.title.value_or("-") << " start=" << unit.start_anchor.value_or("-")
       << " end=" << unit.end_anchor.value_or("-");
}

namespace {

using Strings = std::vector<std::string>;
constexpr auto none = std::nullopt;

TocEntry entry(std::string label, std::string href, unsigned depth = 0) {
  auto hash = href.find('#');
  std::optional<std::string> fragment;
  if (hash != std::string::npos) {
    fragment = href.substr(hash + 1);
    href.resize(hash);
  }
  return TocEntry{std::move(label), std::move(href), std::move(fragment), depth};
}

struct UnitsCase {
  const char* name;
  std::vector<TocEntry> toc;
  Strings spine;
  std::vector<BookSource> units;
  Strings front_back_matter;
};

TEST(BookUnits, FromTheTableOfContents) {
  const std::vector<UnitsCase> cases = {
      {"a book entry's own chapter link is neither a book nor front matter",
       {entry("Genesis", "gen.xhtml"), entry("Chapter 1", "gen.xhtml#c1", 1),
        entry("Exodus", "exo.xhtml")},
       {"gen.xhtml", "exo.xhtml"},
       {{"GEN", {"gen.xhtml"}, "Genesis", none, none},
        {"EXO", {"exo.xhtml"}, "Exodus", none, none}},
       {}},
      {"a preface before the first book ends nothing and yields no unit",
       {entry("Preface", "pre.xhtml"), entry("Genesis", "gen.xhtml"),
        entry("Copyright", "end.xhtml")},
       {"pre.xhtml", "gen.xhtml", "gen2.xhtml", "end.xhtml"},
       {{"GEN", {"gen.xhtml", "gen2.xhtml"}, "Genesis", none, none}},
       {"Preface", "Copyright"}},
      {"two books in one document are cut at their fragments",
       {entry("Obadiah", "minor.xhtml#obad"), entry("Jonah", "minor.xhtml#jonah"),
        entry("Micah", "micah.xhtml")},
       {"minor.xhtml", "micah.xhtml"},
       {{"OBA", {"minor.xhtml"}, "Obadiah", "obad", "jonah"},
        {"JON", {"minor.xhtml"}, "Jonah", "jonah", none},
        {"MIC", {"micah.xhtml"}, "Micah", none, none}},
       {}},
      {"a successor starting at a fragment of a later document takes that document in",
       {entry("Ruth", "ruth.xhtml"), entry("1 Samuel", "mixed.xhtml#sam")},
       {"ruth.xhtml", "mixed.xhtml", "sam2.xhtml"},
       {{"RUT", {"ruth.xhtml", "mixed.xhtml"}, "Ruth", none, "sam"},
        {"1SA", {"mixed.xhtml", "sam2.xhtml"}, "1 Samuel", "sam", none}},
       {}},
      {"the same book twice in a row keeps the first boundary",
       {entry("Genesis", "gen.xhtml"),
        entry("The First Book of Moses, called Genesis", "gen.xhtml#top"),
        entry("Exodus", "exo.xhtml")},
       {"gen.xhtml", "exo.xhtml"},
       {{"GEN", {"gen.xhtml"}, "Genesis", none, none},
        {"EXO", {"exo.xhtml"}, "Exodus", none, none}},
       {}},
      {"a long label that names no alias gives no native name",
       {entry("The First Book of Moses, commonly called Genesis", "gen.xhtml")},
       {"gen.xhtml"},
       {{"GEN", {"gen.xhtml"}, none, none, none}},
       {}},
      {"in one document the boundary without a fragment comes first",
       {entry("Exodus", "both.xhtml#exo"), entry("Genesis", "both.xhtml")},
       {"both.xhtml"},
       {{"GEN", {"both.xhtml"}, "Genesis", none, "exo"},
        {"EXO", {"both.xhtml"}, "Exodus", "exo", none}},
       {}},
      {"back matter nested under nothing after a book, and entries outside the spine",
       {entry("Genesis", "gen.xhtml"), entry("Maps", "maps.xhtml"), entry("Glossary", "glo.xhtml")},
       {"gen.xhtml", "glo.xhtml"},
       {{"GEN", {"gen.xhtml"}, "Genesis", none, none}},
       {"Glossary"}},
      {"an empty spine skips every entry", {entry("Genesis", "gen.xhtml")}, {}, {}, {}},
      {"a contents listing its entries over and over gives each boundary once",
       {entry("Preface", "pre.xhtml"), entry("Genesis", "gen.xhtml"), entry("Exodus", "exo.xhtml"),
        entry("Preface", "pre.xhtml"), entry("Genesis", "gen.xhtml"), entry("Exodus", "exo.xhtml"),
        entry("Genesis", "gen.xhtml")},
       {"pre.xhtml", "gen.xhtml", "exo.xhtml"},
       {{"GEN", {"gen.xhtml"}, "Genesis", none, none},
        {"EXO", {"exo.xhtml"}, "Exodus", none, none}},
       {"Preface"}},
      {"an entry first nested below a book still ends a later book at the top level",
       {entry("Genesis", "gen.xhtml"), entry("Maps", "maps.xhtml", 1), entry("Exodus", "exo.xhtml"),
        entry("Maps", "maps.xhtml")},
       {"gen.xhtml", "exo.xhtml", "maps.xhtml"},
       {{"GEN", {"gen.xhtml"}, "Genesis", none, none},
        {"EXO", {"exo.xhtml"}, "Exodus", none, none}},
       {"Maps"}},
      // Psalms listed once, at its first document; the second is reached through its psalms.
      {"a document only a book's nested entries reach is the book's, past a plate the spine "
       "puts before it",
       {entry("Psalms", "ps1.xhtml"), entry("I", "ps1.xhtml#p1", 1), entry("XLII", "ps2.xhtml", 1),
        entry("XLIII", "ps2.xhtml#p43", 1), entry("Proverbs", "pro.xhtml"),
        entry("Plates", "plate.xhtml")},
       {"ps1.xhtml", "plate.xhtml", "ps2.xhtml", "pro.xhtml"},
       {{"PSA", {"ps1.xhtml", "ps2.xhtml"}, "Psalms", none, none},
        {"PRO", {"pro.xhtml"}, "Proverbs", none, none}},
       {"Plates"}},
      {"... and past another book the spine puts before it",
       {entry("Psalms", "ps1.xhtml"), entry("Psalm 42", "ps2.xhtml", 1),
        entry("Proverbs", "pro.xhtml")},
       {"ps1.xhtml", "pro.xhtml", "ps2.xhtml"},
       {{"PSA", {"ps1.xhtml", "ps2.xhtml"}, "Psalms", none, none},
        {"PRO", {"pro.xhtml"}, "Proverbs", none, none}},
       {}},
      {"a document two books' nested entries reach stays where the spine puts it",
       {entry("Genesis", "gen.xhtml"), entry("Map", "map.xhtml", 1), entry("Exodus", "exo.xhtml"),
        entry("Map", "map.xhtml", 1)},
       {"gen.xhtml", "exo.xhtml", "map.xhtml"},
       {{"GEN", {"gen.xhtml"}, "Genesis", none, none},
        {"EXO", {"exo.xhtml", "map.xhtml"}, "Exodus", none, none}},
       {}},
      {"a book cut at a fragment in its last document takes nothing after it",
       {entry("Obadiah", "minor.xhtml#obad"), entry("Notes", "notes.xhtml", 1),
        entry("Jonah", "minor.xhtml#jonah")},
       {"minor.xhtml", "notes.xhtml"},
       {{"OBA", {"minor.xhtml"}, "Obadiah", "obad", "jonah"},
        {"JON", {"minor.xhtml", "notes.xhtml"}, "Jonah", "jonah", none}},
       {}},
  };
  for (const UnitsCase& c : cases) {
    Strings front_back;
    EXPECT_EQ(toc_book_units(c.toc, c.spine, false, front_back), c.units) << c.name;
    EXPECT_EQ(front_back, c.front_back_matter) << c.name;
  }
}

TEST(BookUnits, VulgateTitlesNameTheirDouayBooks) {
  Strings front_back;
  auto units = toc_book_units({entry("1 Kings", "k.xhtml")}, {"k.xhtml"}, true, front_back);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].id, "1SA");
}

TEST(BookUnits, EbibleBooksAreTheBookIdDocuments) {
  Strings front_back;
  auto units = ebible_book_units({"OEBPS/FRT.xhtml", "OEBPS/GEN.xhtml", "OEBPS/GLO.xhtml"},
                                 global_canon(), front_back);
  EXPECT_EQ(units, (std::vector<BookSource>{{"GEN", {"OEBPS/GEN.xhtml"}, none, none, none}}));
  EXPECT_EQ(front_back, (Strings{"FRT", "GLO"}));
}

// A document of a book part: its header's titles, then a little text.
std::string part_document(const std::string& header) {
  return "<html><body><section><header>" + header + "</header><p>Text.</p></section></body></html>";
}

TEST(BookUnits, WithoutContentsTheHeadersNameTheBooks) {
  const DocumentTexts texts = {
      {"t/titlepage.xhtml", part_document(R"(<h2 epub:type="title">The King James Bible</h2>)")},
      {"t/book-1.xhtml", part_document(R"(<h3 epub:type="title" hidden="">Genesis</h3>)"
                                       R"(<p epub:type="subtitle">The First Book of Moses</p>)")},
      // The first title decides: First Samuel's printed title names another book.
      {"t/book-9.xhtml", part_document(R"(<h3 epub:type="title">1 Samuel</h3>)"
                                       R"(<p epub:type="title">The First Book of the Kings</p>)")},
      {"t/book-19-1.xhtml", part_document(R"(<h3 epub:type="title">Psalms</h3>)")},
      {"t/book-19-2.xhtml", part_document(R"(<p epub:type="subtitle">The Second Book of</p>)"
                                          R"(<p epub:type="title">Psalms</p>)")},
      {"t/part-2.xhtml", part_document(R"(<h2 epub:type="title">The New Testament</h2>)")},
      {"t/notes.xhtml", part_document("<h2>Psalms</h2>")},
      {"t/book-19-3.xhtml", part_document(R"(<p epub:type="title">Psalms</p>)")},
  };
  Strings spine = {"t/titlepage.xhtml", "t/book-1.xhtml",    "t/book-9.xhtml",
                   "t/book-19-1.xhtml", "t/book-19-2.xhtml", "t/missing.xhtml",
                   "t/part-2.xhtml",    "t/notes.xhtml",     "t/book-19-3.xhtml"};
  Strings front_back;
  auto units = spine_book_units(spine, texts, false, front_back);
  EXPECT_EQ(units, (std::vector<BookSource>{
                       {"GEN", {"t/book-1.xhtml"}, "Genesis", none, none},
                       {"1SA", {"t/book-9.xhtml"}, "1 Samuel", none, none},
                       {"PSA", {"t/book-19-1.xhtml", "t/book-19-2.xhtml"}, "Psalms", none, none},
                       // Apart from the others: a copy, which the parser drops.
                       {"PSA", {"t/book-19-3.xhtml"}, "Psalms", none, none},
                   }));
  EXPECT_EQ(front_back, (Strings{"titlepage", "missing", "part-2", "notes"}));
}

TEST(BookUnits, OnlyTheOpeningOfADocumentIsSearchedForItsTitle) {
  EXPECT_EQ(header_book_title(part_document(R"(<h3 epub:type="title">Ruth</h3>)")), "Ruth");
  std::string late = "<html><body><p>" + std::string(BOOK_HEADER_SCAN_BYTES, 'x') +
                     R"(</p><h3 epub:type="title">Ruth</h3></body></html>)";
  EXPECT_EQ(header_book_title(late), std::nullopt);
  EXPECT_EQ(header_book_title(part_document("<h3>Ruth</h3>")), std::nullopt);
}

}  // namespace
}  // namespace corvanel
