// corvanel-bench canon: building the canon, resolving book names and mapping verse numbers.
#include "canon/canon.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "command.h"
#include "canon/versification.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int run(std::vector<std::string> args) {
  const long rounds = std::stol(take_option(args, "--rounds", "200"));
  auto start = Clock::now();
  const Canon& canon = global_canon();
  std::printf("build canon: %.0f us (%zu books, %zu alias keys)\n", micros_since(start),
              canon.books.size(), canon.alias_index.size());

  std::vector<std::string> names;
  for (const auto& book : canon.books) names.insert(names.end(), {book.name, book.shortName});
  std::size_t found = 0;
  start = Clock::now();
  for (long r = 0; r < rounds; ++r) {
    for (const auto& name : names) found += canon.alias_books(normalize_book_name(name)) != nullptr;
  }
  std::printf("name lookup: %.3f us per name (%zu found)\n",
              micros_since(start) / static_cast<double>(rounds * names.size()), found);

  auto vulgate = versification_map("vulgate");
  const Book* psalms = canon.book("PSA");
  std::size_t verses = 0;
  std::int64_t checksum = 0;
  start = Clock::now();
  for (long r = 0; r < rounds; ++r) {
    for (std::int64_t chapter = 1; psalms && chapter <= psalms->chapters; ++chapter) {
      for (std::int64_t verse = 1; verse <= psalms->verse_count(chapter); ++verse, ++verses) {
        VerseKey native = vulgate->to_native({"PSA", chapter, verse});
        checksum +=
            map_verse_by_versification(*vulgate, native.bookId, native.chapter, native.verse).verse;
      }
    }
  }
  std::printf("verse round trip: %.3f us per verse (checksum %lld)\n",
              verses ? micros_since(start) / static_cast<double>(verses) : 0.0,
              static_cast<long long>(checksum));
  return 0;
}

const Registrar reg{{"canon", "canon [--rounds N]   canon build, name lookups, verse mapping",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
