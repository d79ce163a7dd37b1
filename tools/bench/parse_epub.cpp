// corvanel-bench parse-epub [FILE] [--workers N] [--runs N]: times the Bible content parsing of
// an EPUB (without FILE, a generated eBible-layout EPUB of every canon book) and prints one JSON
// line {"books", "chapters", "verses", "workers", "seconds", "digest"} with the fastest run. The
// digest covers every book, chapter HTML and verse text, so a change to the parser can be shown
// to leave a book's result as it was.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "canon/canon.h"
#include "command.h"
#include "ebible_epub.h"
#include "epub/parser.h"
#include "fixtures/parse_digest.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

int run(std::vector<std::string> args) {
  unsigned workers = static_cast<unsigned>(std::stoul(take_option(args, "--workers", "0")));
  int runs = std::max(1, std::stoi(take_option(args, "--runs", "3")));
  if (args.size() > 1) {
    std::fputs("usage: corvanel-bench parse-epub [FILE] [--workers N] [--runs N]\n", stderr);
    return 2;
  }
  auto bytes = args.empty() ? generated_ebible_epub() : read_file(path_from_utf8(args[0]));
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
  out["digest"] = fixtures::parse_digest(*bible);
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"parse-epub",
                     "parse-epub [FILE] [--workers N] [--runs N]   time the Bible content "
                     "parsing (generated EPUB without FILE)",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
