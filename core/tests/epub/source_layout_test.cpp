#include "epub/source_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures/epub_builder.h"

namespace corvanel {
namespace {

using fixtures::EpubBuilder;

const char* EBIBLE_BODY =
    R"(<div class="main" id="GEN0_0"><p><span class="verse" id="GEN1_1">1</span>x</p></div>)";

// Spine documents named by book ids, then plain ones; the first book document gets body.
EpubBuilder with_spine(const std::vector<std::string>& book_ids, int others,
                       const std::string& body) {
  EpubBuilder builder;
  for (std::size_t i = 0; i < book_ids.size(); ++i) {
    builder.document("b" + std::to_string(i), book_ids[i] + ".xhtml", i == 0 ? body : "<p>x</p>");
  }
  for (int i = 0; i < others; ++i) {
    builder.document("o" + std::to_string(i), "part" + std::to_string(i) + ".xhtml", "<p>x</p>");
  }
  return builder;
}

SourceLayout detect(const EpubBuilder& builder) {
  auto bytes = builder.build_shared();
  auto package = read_epub_package(bytes);
  EXPECT_TRUE(package.has_value());
  return package ? detect_source_layout(*package, bytes) : SourceLayout::Generic;
}

TEST(SourceLayoutDetection, FirstMatchingTestDecides) {
  struct Case {
    const char* name;
    std::function<EpubBuilder()> build;
    SourceLayout layout;
  };
  const std::vector<Case> cases = {
      {"Standard Ebooks identifier wins over a Gutenberg publisher",
       [] {
         return EpubBuilder()
             .metadata("identifier", "url:https://StandardEbooks.org/ebooks/x")
             .metadata("publisher", "https://www.gutenberg.org")
             .document("a", "a.xhtml", "<p>x</p>");
       },
       SourceLayout::StandardEbooks},
      {"Gutenberg identifier",
       [] {
         return EpubBuilder()
             .metadata("identifier", "http://www.gutenberg.org/10")
             .document("a", "a.xhtml", "<p>x</p>");
       },
       SourceLayout::Gutenberg},
      {"Gutenberg source",
       [] {
         return EpubBuilder()
             .metadata("source", "https://www.gutenberg.org/files/10/10-h/10-h.htm")
             .document("a", "a.xhtml", "<p>x</p>");
       },
       SourceLayout::Gutenberg},
      {"rights that only mention Project Gutenberg",
       [] {
         return EpubBuilder()
             .metadata("rights", "Public domain in the USA. Project GUTENBERG license.")
             .document("a", "a.xhtml", "<p>x</p>");
       },
       SourceLayout::Gutenberg},
      {"certification image in capitals in any folder",
       [] {
         return EpubBuilder()
             .document("a", "a.xhtml", "<p>x</p>")
             .raw_entry("OEBPS/images/EBIBLE.ORG_CERTIFIED.JPG", "jpeg");
       },
       SourceLayout::Ebible},
      {"certification image named exactly the suffix",
       [] {
         return EpubBuilder()
             .document("a", "a.xhtml", "<p>x</p>")
             .raw_entry("ebible.org_certified.jpg", "jpeg");
       },
       SourceLayout::Ebible},
      {"3 book-id documents of 10 with eBible verse spans",
       [] {
         return with_spine({"GEN", "EXO", "LEV"}, 7, EBIBLE_BODY);
       },
       SourceLayout::Ebible},
      {"3 book-id documents of 10 without eBible verse spans",
       [] {
         return with_spine({"GEN", "EXO", "LEV"}, 7, "<p class=\"verses\">x</p>");
       },
       SourceLayout::Generic},
      {"2 book-id documents of 10 are too few to look at",
       [] {
         return with_spine({"GEN", "EXO"}, 8, EBIBLE_BODY);
       },
       SourceLayout::Generic},
      {"1 book-id document in a spine of 5", [] { return with_spine({"JUD"}, 4, EBIBLE_BODY); },
       SourceLayout::Ebible},
      {"lower-case book-id names are not book ids",
       [] {
         return with_spine({"gen", "exo", "lev"}, 0, EBIBLE_BODY);
       },
       SourceLayout::Generic},
      {"nothing special", [] { return EpubBuilder().document("a", "a.xhtml", "<p>x</p>"); },
       SourceLayout::Generic},
  };
  for (const Case& c : cases) EXPECT_EQ(detect(c.build()), c.layout) << c.name;
}

TEST(SourceLayoutDetection, NamesAreTheProfileWords) {
  EXPECT_EQ(source_layout_name(SourceLayout::Ebible), "ebible");
  EXPECT_EQ(source_layout_name(SourceLayout::Gutenberg), "gutenberg");
  EXPECT_EQ(source_layout_name(SourceLayout::StandardEbooks), "standardebooks");
  EXPECT_EQ(source_layout_name(SourceLayout::Generic), "generic");
}

}  // namespace
}  // namespace corvanel
