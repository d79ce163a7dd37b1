/*
 * Checks how a book's table of contents becomes a flat list of entries, each with a label, a path,
 * an optional fragment and a depth. The NavToc and NcxToc tests hand markup straight to
 * read_nav_toc and read_ncx_toc, whose second argument sets the folder that links are resolved
 * against. The BookToc tests build a whole book with EpubBuilder and go through read_epub_package,
 * which has to choose between the navigation document and the NCX. The tests share no state, so
 * their order does not matter.
 */
#include "epub/toc.h"

#include <gtest/gtest.h>

#include "epub/package.h"
#include "fixtures/epub_builder.h"

namespace corvanel {
namespace {

using fixtures::EpubBuilder;
using fixtures::TocLink;

std::string wrap_nav(const std::string& navs) {
  return fixtures::xhtml_document("Contents", navs);
}

// Links resolve against OEBPS/Text, so "../exo.xhtml" climbs to OEBPS/exo.xhtml. A link with no
// href or an empty one yields no entry, but "#" does: its fragment is empty rather than missing,
// and its path is the folder, not nav.xhtml. The unlinked Exodus span yields nothing either, yet
// the list below it still puts the link "1" at depth 1.
TEST(NavToc, FlattensNestedListsWithDepths) {
  const std::string text = wrap_nav(
      "<nav epub:type=\"toc\"><ol><li><a href=\"gen.xhtml\">Genesis</a>"
      "<ol><li><a href=\"gen.xhtml#c1\"> Chapter\n 1 </a></li></ol></li>"
      "<li><span>Exodus</span><OL><LI><A HREF=\"../exo.xhtml#c1\">1</A></LI></OL></li>"
      "<li><a>no href</a><a href=\"\">empty</a><a href=\"#\">Top</a></li></ol></nav>");
  const std::vector<TocEntry> expected = {
      {"Genesis", "OEBPS/Text/gen.xhtml", std::nullopt, 0},
      {"Chapter 1", "OEBPS/Text/gen.xhtml", "c1", 1},
      {"1", "OEBPS/exo.xhtml", "c1", 1},
      {"Top", "OEBPS/Text", "", 0},
  };
  EXPECT_EQ(read_nav_toc(text, "OEBPS/Text/nav.xhtml"), expected);
}

// A nav typed "toc landmarks" is passed over although toc is among its types, so the links come
// from the third nav, whose type is toc alone. When no nav has a type, the first one supplies the
// links and the second is ignored. Links outside a nav count for nothing.
TEST(NavToc, ChoosesTheTocNavElseTheFirst) {
  const std::string landmarks =
      "<nav epub:type=\"landmarks\"><ol><li><a href=\"cover.xhtml\">Cover</a></li></ol></nav>";
  const std::string both_types = "<nav epub:type=\"toc landmarks\"><a href=\"x.xhtml\">X</a></nav>";
  const std::string toc =
      "<nav epub:type=\"toc\"><ol><li><a href=\"a.xhtml\">A</a></li></ol></nav>";
  auto labels = [](const std::vector<TocEntry>& entries) {
    std::vector<std::string> out;
    for (const TocEntry& entry : entries) out.push_back(entry.label);
    return out;
  };
  EXPECT_EQ(labels(read_nav_toc(wrap_nav(landmarks + both_types + toc), "nav.xhtml")),
            std::vector<std::string>{"A"});
  const std::string untyped =
      "<nav><a href=\"1.xhtml\">One</a><a href=\"2.xhtml\">Two</a></nav>"
      "<nav><a href=\"3.xhtml\">Three</a></nav>";
  auto entries = read_nav_toc(wrap_nav(untyped), "nav.xhtml");
  EXPECT_EQ(labels(entries), (std::vector<std::string>{"One", "Two"}));
  for (const TocEntry& entry : entries) EXPECT_EQ(entry.depth, 0u) << "no lists, no nesting";
  EXPECT_TRUE(read_nav_toc(wrap_nav("<p><a href=\"x\">x</a></p>"), "nav.xhtml").empty());
}

// Two lists enclose the link, one outside the nav and one inside it, and the depth is one less
// than their number: 1. Counting from the nav inwards would give 0.
TEST(NavToc, ListsAroundTheNavCountTowardsDepth) {
  const std::string text =
      wrap_nav("<ol><li><nav><ol><li><a href=\"a.xhtml\">A</a></li></ol></nav></li></ol>");
  auto entries = read_nav_toc(text, "nav.xhtml");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].depth, 1u);
}

// Depth counts the enclosing navPoints, even one that yields no entry: "No target" has no content
// of its own and does not take its child's, yet Exodus 1 stays at depth 1. Labels do carry
// upwards, so the unlabelled point for lev.xhtml takes "Borrowed" from the point inside it. An
// empty src still makes an entry, whose path is the folder of the NCX.
TEST(NcxToc, WalksNavPointsInDocumentOrder) {
  const std::string text = R"(<ncx><navMap>
  <navPoint><navLabel><text>Genesis</text></navLabel><content src="Text/gen.xhtml"/>
    <navPoint><navLabel><text>Genesis 1</text></navLabel><content src="Text/gen.xhtml#c1"/></navPoint>
  </navPoint>
  <NAVPOINT><navLabel><text>No target</text></navLabel>
    <navPoint><navLabel><text>Exodus 1</text></navLabel><content src="Text/exo.xhtml#c1"/></navPoint>
  </NAVPOINT>
  <navPoint><content src="Text/lev.xhtml"/>
    <navPoint><navLabel><text>Borrowed</text></navLabel><content src=""/></navPoint>
  </navPoint>
</navMap></ncx>)";
  const std::vector<TocEntry> expected = {
      {"Genesis", "OEBPS/Text/gen.xhtml", std::nullopt, 0},
      {"Genesis 1", "OEBPS/Text/gen.xhtml", "c1", 1},
      {"Exodus 1", "OEBPS/Text/exo.xhtml", "c1", 1},
      {"Borrowed", "OEBPS/Text/lev.xhtml", std::nullopt, 0},
      {"Borrowed", "OEBPS", std::nullopt, 1},
  };
  EXPECT_EQ(read_ncx_toc(text, "OEBPS/toc.ncx"), expected);
}

TEST(NavToc, CraftedNestingStaysBounded) {
  // Links nested in links: each label would repeat everything below it.
  constexpr int DEPTH = 50000;
  std::string nested = "<nav>";
  // The links are left open, so each one lies inside the one before it. The innermost comes last
  // in document order, which is why back() carries the bare text.
  for (int i = 0; i < DEPTH; ++i) nested += "<a href=\"x.xhtml\">";
  nested += "bottom</nav>";
  auto entries = read_nav_toc(nested, "nav.xhtml");
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(DEPTH));
  EXPECT_EQ(entries.back().label, "bottom");

  std::string flat = "<nav>";
  // The loop runs once more than the limit, so one link has to be dropped for the size to come out
  // as TOC_MAX_ENTRIES.
  for (std::size_t i = 0; i <= TOC_MAX_ENTRIES; ++i) flat += "<a href=\"x.xhtml\">x</a>";
  EXPECT_EQ(read_nav_toc(flat + "</nav>", "nav.xhtml").size(), TOC_MAX_ENTRIES);
}

TEST(NcxToc, DeeplyNestedNavPointsBorrowTheirLabelInOnePass) {
  constexpr int DEPTH = 100000;
  std::string text = "<ncx><navMap>";
  // No navPoint is closed, so the single navLabel belongs to the innermost point and the outermost
  // has to borrow it across 99999 levels. A separate search below each point would take time
  // quadratic in the depth.
  for (int i = 0; i < DEPTH; ++i) text += "<navPoint><content src=\"a.xhtml\"/>";
  text += "<navLabel><text>Deep</text></navLabel></navMap></ncx>";
  auto entries = read_ncx_toc(text, "toc.ncx");
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(DEPTH));
  EXPECT_EQ(entries.front().label, "Deep");
  EXPECT_EQ(entries.back().depth, static_cast<unsigned>(DEPTH - 1));
}

// Reads the whole package and keeps the labels. ASSERT_TRUE cannot be used in a function that
// returns a value, so EXPECT_TRUE reports a failed read and the check after it keeps the missing
// package from being dereferenced.
std::vector<std::string> toc_labels(const EpubBuilder& book) {
  auto package = read_epub_package(book.build_shared());
  EXPECT_TRUE(package) << package.error().message();
  std::vector<std::string> labels;
  if (package) {
    for (const TocEntry& entry : package->toc) labels.push_back(entry.label);
  }
  return labels;
}

TEST(BookToc, PrefersTheNavigationDocument) {
  EpubBuilder book;
  book.document("gen", "gen.xhtml", "<p>Genesis</p>")
      .nav({{"Genesis", "gen.xhtml"}, {"Chapter 1", "gen.xhtml#c1", 1}}, "Text/nav.xhtml", "nav",
           {{"Cover", "cover.xhtml"}, {"Start", "gen.xhtml#start"}})
      .ncx({{"From the NCX", "gen.xhtml"}});
  auto package = read_epub_package(book.build_shared());
  ASSERT_TRUE(package);
  const std::vector<TocEntry> expected = {
      {"Genesis", "OEBPS/Text/gen.xhtml", std::nullopt, 0},
      {"Chapter 1", "OEBPS/Text/gen.xhtml", "c1", 1},
  };
  EXPECT_EQ(package->toc, expected) << "the toc nav after the landmarks, relative to its folder";
}

TEST(BookToc, SeveralNavItemsAreOrderedById) {
  EpubBuilder book;
  // "nav2" sorts before "toc", so it wins although it is added second.
  book.nav({{"From toc", "a.xhtml"}}, "toc.xhtml", "toc")
      .nav({{"From nav2", "a.xhtml"}}, "nav2.xhtml", "nav2");
  EXPECT_EQ(toc_labels(book), std::vector<std::string>{"From nav2"});
}

TEST(BookToc, FallsBackToTheNcx) {
  // EPUB 2: the spine's toc attribute names the NCX even when its media type is wrong.
  EpubBuilder epub2;
  epub2.ncx({{"Genesis", "gen.xhtml"}, {"Genesis 1", "gen.xhtml#c1", 1}}, "toc.ncx", "ncx",
            "text/xml");
  EXPECT_EQ(toc_labels(epub2), (std::vector<std::string>{"Genesis", "Genesis 1"}));

  // A nav without links, or one that cannot be read, leaves the choice to the NCX.
  EpubBuilder linkless;
  linkless
      .item({"nav", "nav.xhtml", fixtures::xhtml_document("Contents", "<nav></nav>"),
             "application/xhtml+xml", "nav", false})
      .ncx({{"NCX entry", "a.xhtml"}});
  EXPECT_EQ(toc_labels(linkless), std::vector<std::string>{"NCX entry"});
  EpubBuilder unreadable;
  unreadable.item({"nav", "nav.xhtml", "", "application/xhtml+xml", "nav", false, ""})
      .ncx({{"NCX entry", "a.xhtml"}});
  EXPECT_EQ(toc_labels(unreadable), std::vector<std::string>{"NCX entry"});

  // Without a toc attribute the NCX is found by its media type.
  EpubBuilder untagged;
  untagged.item({"z-ncx", "toc.ncx", fixtures::ncx_document({{"By type", "a.xhtml"}}),
                 "application/x-dtbncx+xml", "", false});
  EXPECT_EQ(toc_labels(untagged), std::vector<std::string>{"By type"});

  // The property is a token split on blanks only, compared exactly.
  EpubBuilder not_nav;
  // A tab is not a blank here, so "navigation\tnav" stays one token that differs from "nav". The
  // book has no NCX to fall back on, which leaves the list empty.
  not_nav.item({"n", "nav.xhtml", fixtures::nav_document({{"Nav", "a.xhtml"}}),
                "application/xhtml+xml", "navigation\tnav", false});
  EXPECT_TRUE(toc_labels(not_nav).empty());
}

}  // namespace
}  // namespace corvanel
