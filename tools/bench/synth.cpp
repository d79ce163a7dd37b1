// corvanel-bench synth --data DIR [--id ID]: writes the synthetic Bible and prints one JSON line
// {"versionId", "chapters", "verses", "seconds"}.
#include "synth.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdio>

#include "canon/canon.h"
#include "command.h"
#include "data_option.h"
#include "epub/chapter_builder.h"
#include "util/json.h"

namespace corvanel::bench {

namespace {

// Every word starts with a lower-case ASCII letter, which sentence() relies on for its capital.
// The size must match the list: a missing entry would be a null pointer that sentence() could
// pick.
constexpr std::array<const char*, 48> WORDS{
    "and",   "the",    "of",     "unto",   "he",       "said",     "lord",  "god",
    "land",  "people", "king",   "house",  "day",      "came",     "went",  "upon",
    "heart", "spirit", "light",  "water",  "mountain", "city",     "son",   "father",
    "bread", "word",   "truth",  "grace",  "peace",    "covenant", "law",   "prophet",
    "river", "stone",  "voice",  "heaven", "earth",    "fire",     "sheep", "shepherd",
    "gate",  "temple", "wisdom", "mercy",  "servant",  "field",    "wine",  "seed"};

// A small deterministic generator (64-bit LCG), so every run writes the same text.
class Words {
 public:
  explicit Words(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1) {}
  // Returns 0 to bound - 1; bound must not be 0. The low bits of such a generator repeat after
  // short periods, so the shift drops 33 of them and draws from the upper 31.
  std::uint64_t next(std::uint64_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state_ >> 33) % bound;
  }
  // Both limits are included: for 2 and 5, next(4) gives 0 to 3, hence 2 to 5 words. max_words
  // must not be below min_words, or the unsigned subtraction wraps.
  std::string sentence(std::uint64_t min_words, std::uint64_t max_words) {
    std::string text;
    std::uint64_t count = min_words + next(max_words - min_words + 1);
    for (std::uint64_t i = 0; i < count; ++i) {
      // Each separator and each word takes a draw, so adding, removing or reordering draws changes
      // all the text that follows.
      if (i) text += next(9) == 0 ? ", " : " ";
      text += WORDS[next(WORDS.size())];
    }
    // Moves the first letter from a–z to A–Z by its distance, so "grace" becomes "Grace".
    if (!text.empty()) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
  }

 private:
  std::uint64_t state_;
};

// The generator is shared by reference and runs on from book to book, so a book's text depends on
// the books built before it as well as on the seed.
std::vector<BuiltChapter> synthetic_chapters(const Book& book, Words& words) {
  ChapterBuilder builder(book.id, nullptr);
  for (std::int64_t chapter = 1; chapter <= book.chapters; ++chapter) {
    builder.start_chapter(chapter);
    // With a count of 0 the verse loop does not run, and the chapter gets neither paragraph nor
    // text.
    const std::int64_t verses = book.verse_count(chapter);
    for (std::int64_t verse = 1; verse <= verses; ++verse) {
      // A heading every so often, and a new paragraph every few verses.
      if (verse == 1 || words.next(12) == 0) {
        // Verse 1 opens a paragraph without a draw, later verses with a chance of 1 in 12. One in
        // five of these openings gets a heading first, so a later verse has one about once in 60.
        if (words.next(5) == 0) builder.append_heading(3, words.sentence(2, 5));
        builder.open_paragraph("p");
      }
      builder.start_verse(verse);
      builder.append_text(words.sentence(8, 30));
    }
    builder.flush_chapter();
  }
  return std::move(builder).finish();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run(std::vector<std::string> args) {
  std::string id = take_option(args, "--id", SYNTH_VERSION_ID);
  auto data = open_data_option(args);
  if (!data) return 1;
  // Both options have been taken out of args by now, so whatever remains was not understood.
  if (!args.empty()) {
    std::fprintf(stderr, "unexpected argument: %s\n", args.front().c_str());
    return 2;
  }
  auto result = write_synthetic_bible(*data->store, id);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().format_message().c_str());
    return 1;
  }
  json::OrderedValue out;
  out["versionId"] = result->versionId;
  out["chapters"] = result->chapters;
  out["verses"] = result->verses;
  out["seconds"] = result->seconds;
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"synth",
                     std::string("synth ") + DATA_OPTION_USAGE +
                         " [--id ID]   write a synthetic full Bible (replacing one there)",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace

std::vector<ImportedBook> synthetic_bible(std::uint64_t seed) {
  // One generator serves the whole Bible; a new one per book with the same seed would start every
  // book with the same draws.
  Words words(seed);
  std::vector<ImportedBook> books;
  for (const Book& book : global_canon().books) {
    books.push_back({book.id, book.name, synthetic_chapters(book, words)});
  }
  return books;
}

VersionRecord synthetic_version(const std::string& version_id) {
  VersionRecord record;
  record.id = version_id;
  record.title = "Synthetic Bible (" + version_id + ")";
  record.abbrev = "SYN";
  record.source = "synthetic";
  record.parserVersion = 1;
  return record;
}

Result<SynthResult> write_synthetic_bible(Store& store, const std::string& version_id) {
  // Uses the default seed, so the text is the same whatever version_id is; only the record
  // differs.
  std::vector<ImportedBook> books = synthetic_bible();
  SynthResult result{version_id};
  for (const ImportedBook& book : books) {
    // The totals come from the built books, not from the store, and are counted before the clock
    // starts.
    result.chapters += static_cast<std::int64_t>(book.chapters.size());
    for (const BuiltChapter& chapter : book.chapters) {
      result.verses += static_cast<std::int64_t>(chapter.verses.size());
    }
  }
  auto start = std::chrono::steady_clock::now();
  // On a failed write the totals are dropped and only the error goes back to the caller.
  if (auto written = replace_version_text(store, synthetic_version(version_id), books); !written) {
    return fail(std::move(written.error()));
  }
  result.seconds = seconds_since(start);
  return result;
}

}  // namespace corvanel::bench
