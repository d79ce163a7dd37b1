// corvanel-bench parse-epub [FILE] [--workers N] [--runs N]: times the Bible content parsing of
// an EPUB (without FILE, a generated eBible-layout EPUB of every canon book) and prints one JSON
// line {"books", "chapters", "verses", "workers", "seconds"} with the fastest run.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "canon.h"
#include "command.h"
#include "epub/parser.h"
#include "util/json.h"
#include "util/platform.h"
#include "util/zip.h"

namespace corvanel::bench {
namespace {

std::string book_document(const Book& book) {
  std::string body = fmt::format("<div class=\"main\" id=\"{}0_0\">\n", book.id);
  for (std::size_t c = 1; c <= book.versesPerChapter.size(); ++c) {
    body += fmt::format("<div class=\"chapterlabel\" id=\"{}{}_0\">{}</div>\n<p class=\"p\">",
                        book.id, c, c);
    for (std::int64_t v = 1; v <= book.versesPerChapter[c - 1]; ++v) {
      body += fmt::format(
          "<span class=\"verse\" id=\"{0}{1}_{2}\">{2}&#160;</span>And the word of verse {2} "
          "went out over the land, and the people heard it. ",
          book.id, c, v);
    }
    body += "</p>\n";
  }
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
      "<head><title>Bench {}</title></head><body>{}</div></body></html>\n",
      book.name, body);
}

Result<std::string> generated_epub() {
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
    entries.emplace_back("OEBPS/" + book.id + ".xhtml", book_document(book));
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

int run(std::vector<std::string> args) {
  unsigned workers = static_cast<unsigned>(std::stoul(take_option(args, "--workers", "0")));
  int runs = std::max(1, std::stoi(take_option(args, "--runs", "3")));
  if (args.size() > 1) {
    std::fputs("usage: corvanel-bench parse-epub [FILE] [--workers N] [--runs N]\n", stderr);
    return 2;
  }
  auto bytes = args.empty() ? generated_epub() : read_file(path_from_utf8(args[0]));
  if (!bytes) {
    std::fprintf(stderr, "parse-epub: %s\n", bytes.error().format_message().c_str());
    return 1;
  }
  EpubBytes shared = std::make_shared<const std::string>(std::move(*bytes));
  auto package = read_epub_package(shared);
  if (!package) {
    std::fprintf(stderr, "parse-epub: %s\n", package.error().message().c_str());
    return 1;
  }
  std::atomic<bool> cancel{false};
  double best = 0;
  std::optional<ParsedBible> bible;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto parsed = parse_bible_content(versification_map("kjv"), *package, shared, {}, cancel,
                                      workers == 0 ? std::nullopt : std::optional(workers));
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!parsed) {
      std::fprintf(stderr, "parse-epub: %s\n", parsed.error().message().c_str());
      return 1;
    }
    best = i == 0 ? seconds : std::min(best, seconds);
    bible = std::move(*parsed);
  }
  std::int64_t chapters = 0;
  std::int64_t verses = 0;
  for (const ParsedBook& book : bible->books) {
    chapters += static_cast<std::int64_t>(book.chapters.size());
    for (const BuiltChapter& chapter : book.chapters) {
      verses += static_cast<std::int64_t>(chapter.verses.size());
    }
  }
  json::OrderedValue out;
  out["books"] = static_cast<std::int64_t>(bible->books.size());
  out["chapters"] = chapters;
  out["verses"] = verses;
  out["workers"] = static_cast<std::int64_t>(workers);
  out["seconds"] = best;
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"parse-epub",
                     "parse-epub [FILE] [--workers N] [--runs N]   time the Bible content "
                     "parsing (generated EPUB without FILE)",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
