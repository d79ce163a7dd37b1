/*
 * Checks how an EPUB held in memory becomes an EpubPackage: how hrefs turn into archive paths,
 * what is read from the package document, which message a broken book gives, and where the caps on
 * spine length and entry size bite. Most tests configure an EpubBuilder, pass its shared bytes to
 * read_epub_package or read_epub_entry, and compare fields or messages. The builder supplies
 * working defaults, such as the mimetype entry and the container, so a test states only the part
 * it varies.
 */
#include "epub/package.h"

#include <gtest/gtest.h>

#include "epub/xml.h"
#include "fixtures/epub_builder.h"

namespace corvanel {
namespace {

using fixtures::EpubBuilder;

// Lets error tests compare a result with plain text. A book that loads when it should fail gives
// "(success)", which differs from the expected messages, so the test fails with a readable
// difference instead of calling error() on a success.
std::string message_of(const ImportResult<EpubPackage>& result) {
  return result ? std::string("(success)") : result.error().message();
}

// Escapes are decoded before dot segments are resolved, so "%2e%2e/%2e%2e/x" in "OEBPS" becomes
// "../../x" and then "x". A ".." at the root has no effect: from "OEBPS/Text", the first two of
// four steps reach the root and the other two are dropped.
TEST(ResolveHref, GivesArchivePathsThatNeverLeaveTheArchive) {
  struct Case {
    const char* href;
    // Folder the href is relative to, without a trailing slash; empty means the archive root.
    const char* base;
    const char* expected;
  };
  // A leading slash does not restart at the root, so "/abs/x.xhtml" stays below "OEBPS". An escape
  // is kept as written when its bytes are not UTF-8, as with %E9, while %C3%A9 decodes to one
  // letter. In "a%zz%41" only the valid escape changes, giving "a%zzA".
  const std::vector<Case> cases = {
      {"Text/ch%2001.xhtml", "OEBPS", "OEBPS/Text/ch 01.xhtml"},
      {"../images/a.jpg", "OEBPS", "images/a.jpg"},
      {"./a/./b/../c.xhtml", "OEBPS", "OEBPS/a/c.xhtml"},
      {"../x.html", "", "x.html"},
      {"../../../../etc/passwd", "OEBPS/Text", "etc/passwd"},
      {"/abs/x.xhtml", "OEBPS", "OEBPS/abs/x.xhtml"},
      {"Book One.xhtml", "OEBPS", "OEBPS/Book One.xhtml"},
      {"caf%E9.xhtml", "OEBPS", "OEBPS/caf%E9.xhtml"},
      {"caf%C3%A9.xhtml", "", "café.xhtml"},
      {"a%4", "", "a%4"},
      {"a%zz%41", "", "a%zzA"},
      {"x%+Ay", "", "x\ny"},
      {"%2e%2e/%2e%2e/x", "OEBPS", "x"},
      {"a//b/", "", "a/b"},
      {"", "OEBPS/Text", "OEBPS/Text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_href(c.href, c.base), c.expected) << c.href << " in " << c.base;
  }
}

// The cut is at the first "#". The path part is decoded and resolved, but the fragment is not, so
// "c%201#x" keeps both its escape and its second "#".
TEST(ResolveHref, SplitKeepsTheFragmentAsWritten) {
  SplitHref plain = split_href("gen.xhtml", "OEBPS/Text");
  EXPECT_EQ(plain.path, "OEBPS/Text/gen.xhtml");
  EXPECT_FALSE(plain.fragment);
  SplitHref fragment = split_href("gen%20a.xhtml#c%201#x", "OEBPS");
  EXPECT_EQ(fragment.path, "OEBPS/gen a.xhtml");
  EXPECT_EQ(fragment.fragment, "c%201#x");
  // An empty path part resolves to the base folder itself. The fragment is present but empty,
  // which differs from the plain href above, where there is none.
  SplitHref bare = split_href("#", "OEBPS/Text");
  EXPECT_EQ(bare.path, "OEBPS/Text");
  EXPECT_EQ(bare.fragment, "");
}

TEST(EpubPackage, ReadsMetadataManifestAndSpine) {
  // The package document lies in OEBPS, so its hrefs resolve against that folder and
  // "../style.css" lands at the root. The itemrefs include one unknown idref and one repeat.
  const std::string opf = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>The  Holy
      Bible</dc:title>
    <dc:creator>Anonymous &amp; Co</dc:creator>
    <dc:publisher>Test Press</dc:publisher>
    <dc:language>en</dc:language>
  </metadata>
  <manifest>
    <item id="c1" href="Text/first.xhtml" media-type="application/xhtml+xml"/>
    <item id="gen" href="Text/Gen%20esis.xhtml" media-type="application/xhtml+xml"/>
    <item id="c1" href="Text/second.xhtml" media-type="application/xhtml+xml"/>
    <item id="css" href="../style.css" media-type="text/css" properties="a  b"/>
    <item href="orphan.xhtml"/>
  </manifest>
  <spine>
    <itemref idref="c1"/><itemref idref="nowhere"/><itemref idref="gen"/>
    <itemref idref="c1" linear="no"/>
  </spine>
</package>)";
  auto bytes = EpubBuilder()
                   .package_text(opf)
                   .raw_entry("OEBPS/Text/second.xhtml", "<html/>")
                   .raw_entry("OEBPS/Text/Gen esis.xhtml", "<html/>")
                   .raw_entry("OEBPS/images/", "", ZipMethod::Stored)
                   .build_shared();

  // Spine idrefs are looked up in the finished manifest, so "c1" means second.xhtml, although
  // first.xhtml came earlier under that id. The idref "nowhere" is skipped without failing the
  // book.
  auto package = read_epub_package(bytes);
  ASSERT_TRUE(package) << message_of(package);
  // Each run of white space, line breaks included, becomes one space.
  EXPECT_EQ(package->title, "The Holy Bible");
  EXPECT_EQ(package->creator, "Anonymous & Co");
  EXPECT_EQ(package->publisher, "Test Press");
  EXPECT_EQ(package->language, "en");
  // A metadata element that is absent leaves an empty string and is no error.
  EXPECT_EQ(package->identifier, "");
  // Five items give four keys because two share "c1". The item without an id is kept under the
  // empty key.
  ASSERT_EQ(package->manifest.size(), 4u);
  EXPECT_EQ(package->manifest.at("c1").href, "OEBPS/Text/second.xhtml") << "the later c1 wins";
  EXPECT_EQ(package->manifest.at("gen").href, "OEBPS/Text/Gen esis.xhtml");
  EXPECT_EQ(package->manifest.at("css").href, "style.css");
  EXPECT_EQ(package->manifest.at("css").media_type, "text/css");
  // Unlike the title, properties keep their inner spacing as written.
  EXPECT_EQ(package->manifest.at("css").properties, "a  b");
  EXPECT_EQ(package->manifest.at("").href, "OEBPS/orphan.xhtml");
  // A document listed again keeps its first place only.
  EXPECT_EQ(package->spine,
            (std::vector<std::string>{"OEBPS/Text/second.xhtml", "OEBPS/Text/Gen esis.xhtml"}));
  EXPECT_TRUE(package->entry_names.contains("mimetype"));
  EXPECT_TRUE(package->entry_names.contains("OEBPS/Text/Gen esis.xhtml"));
  EXPECT_FALSE(package->entry_names.contains("OEBPS/images/")) << "folders are left out";
  EXPECT_TRUE(package->toc.empty());
}

// Neither document declares a namespace, so only the written name can match: "DC:TITLE" counts as
// dc:title, while "dcterms:title" does not. The second document also lacks a manifest and a spine,
// which gives empty lists and no error.
TEST(EpubPackage, DublinCorePrefixIsMatchedLiterallyButCaseFolded) {
  const char* opf_upper =
      "<package><metadata><DC:TITLE>Upper</DC:TITLE></metadata><manifest/><spine/></package>";
  const char* opf_terms =
      "<package><metadata><dcterms:title>Terms</dcterms:title></metadata></package>";
  auto upper = read_epub_package(EpubBuilder().package_text(opf_upper).build_shared());
  ASSERT_TRUE(upper) << message_of(upper);
  EXPECT_EQ(upper->title, "Upper");
  auto terms = read_epub_package(EpubBuilder().package_text(opf_terms).build_shared());
  ASSERT_TRUE(terms) << message_of(terms);
  EXPECT_EQ(terms->title, "");
  EXPECT_TRUE(terms->spine.empty());
}

TEST(EpubPackage, TopLevelPackageAndByteOrderMark) {
  EpubBuilder book;
  book.package_path("content.opf").document("a", "a.xhtml", "<p>A</p>");
  // The path and the document must be set before package_document() is called, because its text is
  // built from them. The marked text then replaces the builder's own.
  std::string opf = "\xEF\xBB\xBF" + book.package_document();
  book.package_text(opf);
  auto package = read_epub_package(book.build_shared());
  ASSERT_TRUE(package) << message_of(package);
  EXPECT_EQ(package->title, "Test Bible");
  EXPECT_EQ(package->spine, std::vector<std::string>{"a.xhtml"});

  // Reads the same entry one layer lower, to show that the mark is already gone from the text
  // before any XML is parsed.
  auto archive = open_epub_archive(book.build_shared());
  ASSERT_TRUE(archive);
  auto text = read_zip_text(*archive, "content.opf");
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("<?xml")) << "the byte-order mark is dropped";
}

// The cases follow the order of opening a book: the zip itself, the container, the rootfile it
// names, then the package document. Passing std::nullopt leaves a file out, while a string
// replaces its content. An empty full-path counts as no rootfile.
TEST(EpubPackage, BrokenBooksFailWithTheirImportErrors) {
  const std::string container_without_rootfile = "<container><rootfiles></rootfiles></container>";
  const std::string empty_full_path = "<container><rootfile full-path=\"\"/></container>";
  struct Case {
    const char* what;
    std::shared_ptr<const std::string> bytes;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"text file", std::make_shared<const std::string>("not a zip at all"),
       "The file is not a valid EPUB (it isn't a zip archive)."},
      {"no container", EpubBuilder().container_text(std::nullopt).build_shared(),
       "The EPUB is missing META-INF/container.xml."},
      {"no rootfile", EpubBuilder().container_text(container_without_rootfile).build_shared(),
       "The EPUB has no package (OPF) file."},
      {"empty full-path", EpubBuilder().container_text(empty_full_path).build_shared(),
       "The EPUB has no package (OPF) file."},
      {"no package", EpubBuilder().package_text(std::nullopt).build_shared(),
       "The EPUB is missing OEBPS/content.opf."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of(read_epub_package(c.bytes)), c.message) << c.what;
  }
}

TEST(EpubPackage, TheReadingOrderIsCappedAfterRepeatsAreDropped) {
  // Writes one item and one itemref for each document, then the given number of further references
  // to d0.
  auto opf = [](std::size_t documents, std::size_t repeats) {
    std::string manifest;
    std::string spine;
    for (std::size_t i = 0; i < documents; ++i) {
      manifest += "<item id=\"d" + std::to_string(i) + "\" href=\"" + std::to_string(i) +
                  ".xhtml\"/>";
      spine += "<itemref idref=\"d" + std::to_string(i) + "\"/>";
    }
    for (std::size_t i = 0; i < repeats; ++i) spine += "<itemref idref=\"d0\"/>";
    return "<package><manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>";
  };
  auto repeated = read_epub_package(EpubBuilder().package_text(opf(1, 80000)).build_shared());
  ASSERT_TRUE(repeated) << message_of(repeated);
  EXPECT_EQ(repeated->spine, std::vector<std::string>{"OEBPS/0.xhtml"});
  // Exactly at the cap with five repeats on top: counting before repeats are dropped would refuse
  // this book.
  EXPECT_TRUE(read_epub_package(
      EpubBuilder().package_text(opf(EPUB_MAX_SPINE_ITEMS, 5)).build_shared()));
  EXPECT_EQ(message_of(read_epub_package(
                EpubBuilder().package_text(opf(EPUB_MAX_SPINE_ITEMS + 1, 0)).build_shared())),
            "The EPUB's reading order lists more than 10000 documents, too many to import.");
}

TEST(EpubPackage, EntriesAreTextWithinASizeCap) {
  // One byte over the cap, the smallest size that must be refused.
  const std::string bomb(EPUB_MAX_ENTRY_SIZE + 1, ' ');
  auto bytes = EpubBuilder()
                   .raw_entry("OEBPS/bomb.xhtml", bomb)
                   .raw_entry("OEBPS/latin1.xhtml", "caf\xE9")
                   .build_shared();
  ASSERT_LT(bytes->size(), 512u << 10) << "the bomb is small when compressed";
  // An oversized entry gives the same message as an absent one, so callers cannot tell the two
  // apart.
  auto refused = read_epub_entry(bytes, "OEBPS/bomb.xhtml");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "The EPUB is missing OEBPS/bomb.xhtml.");
  // A byte that is not valid UTF-8 becomes U+FFFD, and the rest of the entry stays readable.
  EXPECT_EQ(read_epub_entry(bytes, "OEBPS/latin1.xhtml").value_or(""), "caf\uFFFD");
  EXPECT_EQ(read_epub_entry(bytes, "mimetype").value_or(""), "application/epub+zip");
  EXPECT_FALSE(read_epub_entry(bytes, "OEBPS/CONTENT.OPF")) << "names are case-sensitive";

  // A package document that is itself a bomb fails the same way.
  auto bad_package = EpubBuilder().package_text(bomb).build_shared();
  EXPECT_EQ(message_of(read_epub_package(bad_package)), "The EPUB is missing OEBPS/content.opf.");
}

// The EPUB container format wants this entry first and uncompressed, so that the type can be read
// at a fixed place in the file.
TEST(EpubPackage, MimetypeComesFirstAndStored) {
  auto archive = ZipArchive::open(EpubBuilder().document("a", "a.xhtml", "x").build_shared());
  ASSERT_TRUE(archive);
  const ZipEntry& first = archive->entries().front();
  EXPECT_EQ(first.name, "mimetype");
  EXPECT_EQ(first.method, static_cast<std::uint16_t>(ZipMethod::Stored));
}

}  // namespace
}  // namespace corvanel
