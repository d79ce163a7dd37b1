// corvanel-bench search-corpus --data DIR [--id ID]: writes a Bible-sized version whose words
// follow a Zipf distribution over a vocabulary of about 13,000 words, like a real translation's,
// with the "love" family at about its real frequency. Unlike synth's few dozen words, it gives
// one- and two-letter prefixes hundreds of matching terms, which is what makes them slow.
#include "search_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "canon/canon.h"
#include "command.h"
#include "data_option.h"
#include "epub/chapter_builder.h"
#include "library/version_write.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

// A 64-bit LCG, so every run writes the same text.
class Random {
 public:
  // The seed is scrambled into the starting state; unsigned arithmetic wraps modulo 2^64, which
  // the generator relies on.
  explicit Random(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1) {}
  std::uint64_t next(std::uint64_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the top 31 are used. The
    // bound must be above zero and at most 2^31 for the whole range to be reachable.
    return (state_ >> 33) % bound;
  }
  // A multiple of 2^-30 from 0 up to, but not including, 1.
  double unit() { return static_cast<double>(next(1u << 30)) / (1u << 30); }

 private:
  std::uint64_t state_;
};

// The position in the returned list is the word's frequency rank, so order matters: common words
// first, then random ones, with the "love" family inserted at fixed places. The result has 13,008
// words.
std::vector<std::string> vocabulary(Random& random) {
  // English letter frequencies, per mille.
  static constexpr std::string_view LETTERS = "etaoinshrdlcumwfgypbvkjxqz";
  static constexpr int WEIGHTS[] = {127, 91, 82, 75, 70, 67, 63, 61, 60, 43, 40, 28, 28,
                                    24,  24, 22, 20, 20, 19, 15, 10, 8,  2,  2,  1,  1};
  std::vector<std::string> words = {
      "the", "and",  "of",   "to",   "that", "in",    "he",  "shall", "unto", "for", "i",
      "his", "a",    "lord", "they", "be",   "is",    "him", "not",   "them", "it",  "with",
      "all", "thou", "thy",  "was",  "god",  "which", "my",  "me",    "said", "but", "ye"};
  std::set<std::string> seen(words.begin(), words.end());
  while (words.size() < 13000) {
    std::string word;
    std::size_t length = 3 + random.next(8);
    for (std::size_t i = 0; i < length; ++i) {
      // Walks down the weights until the pick fits: 250 loses 127 for e and 91 for t, and the
      // remaining 32 is below 82, giving a.
      std::uint64_t pick = random.next(1000);
      std::size_t letter = 0;
      while (letter + 1 < LETTERS.size() && pick >= static_cast<std::uint64_t>(WEIGHTS[letter])) {
        pick -= WEIGHTS[letter++];
      }
      word += LETTERS[letter];
    }
    // Random words in "lov" are dropped so that only the family below matches that prefix;
    // duplicates are dropped so that each word keeps a single rank.
    if (!word.starts_with("lov") && seen.insert(word).second) words.push_back(word);
  }
  const std::pair<const char*, std::size_t> LOVE[] = {
      {"love", 300},    {"loved", 500},   {"loveth", 900},  {"lovers", 2500},
      {"lovest", 3000}, {"loving", 3500}, {"lovely", 4000}, {"lover", 5000}};
  // The ranks must ascend: an insertion shifts only what follows it, so each word stays at its
  // listed zero-based index. A smaller rank inserted later would push the earlier ones along.
  for (auto [word, rank] : LOVE) words.insert(words.begin() + static_cast<long>(rank), word);
  return words;
}

class ZipfWords {
 public:
  // Builds running sums of 1/rank (1, 1.5, 1.83, ...) for verse() to draw from. They end near
  // 10.05, so "the" makes up about a tenth of the words and "and" half as much.
  ZipfWords() : random_(7), words_(vocabulary(random_)) {
    double sum = 0;
    for (std::size_t rank = 1; rank <= words_.size(); ++rank)
      cumulative_.push_back(sum += 1.0 / rank);
  }
  std::string verse() {
    std::string text;
    // Between 10 and 40 words.
    std::uint64_t count = 10 + random_.next(31);
    for (std::uint64_t i = 0; i < count; ++i) {
      double pick = random_.unit() * cumulative_.back();
      // Finds the first running sum above the pick: 1.2 lies between 1 and 1.5, so index 1, "and",
      // is chosen. The clamp keeps the index valid should the search return the end.
      auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), pick);
      std::size_t index = std::min<std::size_t>(it - cumulative_.begin(), words_.size() - 1);
      text += (i ? " " : "") + words_[index];
    }
    return text + ".";
  }

 private:
  // Must stay declared before words_: members are initialised in declaration order, and
  // vocabulary() draws from this generator.
  Random random_;
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

}  // namespace

// A new generator with a fixed seed makes the calls agree. One generator runs through all the
// books, so an extra draw anywhere changes all the text after it.
std::vector<ImportedBook> corpus_books() {
  ZipfWords words;
  std::vector<ImportedBook> books;
  for (const Book& book : global_canon().books) {
    if (book.testament == Testament::DC) continue;
    ChapterBuilder builder(book.id, nullptr);
    for (std::int64_t chapter = 1; chapter <= book.chapters; ++chapter) {
      // Chapter, paragraph, verse number, then text: each step sets the place for the next, and
      // the chapter is flushed once its last verse is in.
      builder.start_chapter(chapter);
      builder.open_paragraph("p");
      for (std::int64_t verse = 1; verse <= book.verse_count(chapter); ++verse) {
        builder.start_verse(verse);
        builder.append_text(words.verse());
      }
      builder.flush_chapter();
    }
    books.push_back({book.id, book.name, std::move(builder).finish()});
  }
  return books;
}

VersionRecord corpus_version(const std::string& version_id) {
  VersionRecord record;
  record.id = version_id;
  record.title = "Zipf corpus (" + version_id + ")";
  record.abbrev = "ZPF";
  record.source = "synthetic";
  return record;
}

namespace {

int run(std::vector<std::string> args) {
  std::string id = take_option(args, "--id", "zipf");
  auto data = open_data_option(args);
  if (!data) return 1;
  // open_data_option has taken its own option by now, so whatever is left is unknown. This stops
  // the run before anything is generated or written.
  if (!args.empty()) {
    std::fprintf(stderr, "unexpected argument: %s\n", args.front().c_str());
    return 2;
  }
  std::vector<ImportedBook> books = corpus_books();
  if (auto written = replace_version_text(*data->store, corpus_version(id), books); !written) {
    std::fprintf(stderr, "%s\n", written.error().format_message().c_str());
    return 1;
  }
  // Counted from the built chapters, not from the canon, so the figure shows what the builder
  // produced.
  std::int64_t verses = 0;
  for (const ImportedBook& book : books) {
    for (const BuiltChapter& chapter : book.chapters) {
      verses += static_cast<std::int64_t>(chapter.verses.size());
    }
  }
  json::OrderedValue out;
  out["versionId"] = id;
  out["verses"] = verses;
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

// The lambda hands run() its own copy of the arguments, which the option helpers shorten as they
// read.
const Registrar reg{{"search-corpus",
                     std::string("search-corpus ") + DATA_OPTION_USAGE +
                         " [--id ID]   write a Zipf-distributed Bible-sized version",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
