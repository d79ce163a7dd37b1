// corvanel-bench bible-epub [--annotated] FILE: writes the generated EPUB to FILE, as input for
// the import benchmark.
#include "ebible_epub.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "canon/canon.h"
#include "command.h"
#include "util/platform.h"
#include "util/zip.h"

namespace corvanel::bench {
namespace {

constexpr std::int64_t VERSES_PER_PARAGRAPH = 5;
constexpr std::int64_t VERSES_PER_SECTION = 12;
constexpr std::int64_t VERSES_PER_NOTE = 3;

std::string plain_verse(const Book& book, std::size_t c, std::int64_t v) {
  return fmt::format(
      "<span class=\"verse\" id=\"{0}{1}_{2}\">{2}&#160;</span>And the word of verse {2} "
      "went out over the land, and the people heard it. ",
      book.id, c, v);
}

// Section headings, paragraphs, words of Jesus and a footnote every few verses, with the notes
// gathered at the chapter's end, about as much markup per verse as a real edition carries.
std::string annotated_chapter(const Book& book, std::size_t c) {
  std::string text = "<p class=\"p\">";
  std::string notes;
  for (std::int64_t v = 1; v <= book.versesPerChapter[c - 1]; ++v) {
    if (v > 1 && v % VERSES_PER_SECTION == 1) {
      text += fmt::format("</p>\n<div class=\"s\">The Account of {} {}</div>\n<p class=\"p\">",
                          book.name, v);
    } else if (v > 1 && v % VERSES_PER_PARAGRAPH == 1) {
      text += "</p>\n<p class=\"p\">";
    }
    text += fmt::format(
        "<span class=\"verse\" id=\"{0}{1}_{2}\">{2}&#160;</span>And the word of verse {2} went "
        "out over the land, <span class=\"wj\">\u201cHear this, all you peoples,\u201d</span> and "
        "the people heard it and were glad. ",
        book.id, c, v);
    if (v % VERSES_PER_NOTE == 0) {
      text += fmt::format("<a href=\"#FN{}_{}\" class=\"noteref\">*</a> ", c, v);
      notes += fmt::format(
          "<p class=\"f\" id=\"FN{1}_{2}\"><span class=\"notemark\">*</span><a "
          "class=\"notebackref\" href=\"#{0}{1}_{2}\">{1}:{2}</a> Or, <i>the word of the "
          "Lord</i>; some manuscripts read <i>over all the land</i>.</p>\n",
          book.id, c, v);
    }
  }
  return text + "</p>\n<ul class=\"tnav\"><li><a href=\"#top\">&lt;</a></li></ul>\n" +
         "<div class=\"footnote\"><hr />\n" + notes + "</div>\n";
}

std::string book_document(const Book& book, EbibleStyle style) {
  std::string body = fmt::format("<div class=\"main\" id=\"{}0_0\">\n", book.id);
  for (std::size_t c = 1; c <= book.versesPerChapter.size(); ++c) {
    body += fmt::format("<div class=\"chapterlabel\" id=\"{}{}_0\">{}</div>\n", book.id, c, c);
    if (style == EbibleStyle::Annotated) {
      body += annotated_chapter(book, c);
      continue;
    }
    body += "<p class=\"p\">";
    for (std::int64_t v = 1; v <= book.versesPerChapter[c - 1]; ++v) {
      body += plain_verse(book, c, v);
    }
    body += "</p>\n";
  }
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
      "<head><title>Bench {}</title></head><body>{}</div></body></html>\n",
      book.name, body);
}

}  // namespace

Result<std::string> generated_ebible_epub(EbibleStyle style) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"META-INF/container.xml",
       "<?xml version=\"1.0\"?><container version=\"1.0\" "
       "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
       "<rootfile full-path=\"OEBPS/content.opf\" "
       "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"}};
  std::string manifest;
  std::string spine;
  for (const Book& book : global_canon().books) {
    if (book.versesPerChapter.empty()) continue;
    manifest += fmt::format(
        "<item id=\"{0}\" href=\"{0}.xhtml\" media-type=\"application/xhtml+xml\"/>", book.id);
    spine += fmt::format("<itemref idref=\"{}\"/>", book.id);
    entries.emplace_back("OEBPS/" + book.id + ".xhtml", book_document(book, style));
  }
  entries.emplace_back(
      "OEBPS/content.opf",
      fmt::format("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
                  "version=\"3.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
                  "<dc:title>Bench</dc:title><dc:language>en</dc:language></metadata>"
                  "<manifest>{}</manifest><spine>{}</spine></package>",
                  manifest, spine));

  ZipWriter zip = ZipWriter::in_memory();
  ZipEntryOptions stored;
  stored.method = ZipMethod::Stored;
  if (auto added = zip.add("mimetype", "application/epub+zip", stored); !added) {
    return fail(added.error());
  }
  for (const auto& [name, data] : entries) {
    if (auto added = zip.add(name, data); !added) return fail(added.error());
  }
  if (auto finished = zip.finish(); !finished) return fail(finished.error());
  return zip.take_bytes();
}

namespace {

int write_generated(std::vector<std::string> args) {
  auto annotated = std::ranges::find(args, "--annotated");
  EbibleStyle style = annotated == args.end() ? EbibleStyle::Plain : EbibleStyle::Annotated;
  if (annotated != args.end()) args.erase(annotated);
  if (args.size() != 1) {
    std::fputs("usage: corvanel-bench bible-epub [--annotated] FILE\n", stderr);
    return 2;
  }
  auto bytes = generated_ebible_epub(style);
  if (bytes) {
    if (auto written = write_file(path_from_utf8(args[0]), *bytes); !written) {
      bytes = fail(std::move(written.error()));
    }
  }
  if (!bytes) {
    std::fprintf(stderr, "bible-epub: %s\n", bytes.error().format_message().c_str());
    return 1;
  }
  return 0;
}

const Registrar reg{{"bible-epub",
                     "bible-epub [--annotated] FILE   write the generated eBible-layout EPUB of "
                     "every canon book (annotated: headings, paragraphs and footnotes too)",
                     [](const std::vector<std::string>& args) { return write_generated(args); }}};

}  // namespace
}  // namespace corvanel::bench
