// corvanel-bench highlights --data DIR [--rows N] [--selection S] [--repeat R]: rewrites the
// highlights of Psalms R times, as the reader's highlight action does, and prints one JSON line
// {"rows", "selection", "medianMs", "maxMs"}. Before every run (untimed) the book holds N
// one-verse rows in the five colours by turns, from Psalm 1:1 on; the selection is S verses from
// the middle of them, highlighted in yellow.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "canon/canon.h"
#include "command.h"
#include "data_option.h"
#include "scripture/highlight_rewrite.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

constexpr const char* BOOK = "PSA";
constexpr const char* OLD = "2024-01-01 00:00:00.000";

std::optional<std::int64_t> parse_number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first count verses of the book in reading order.
std::vector<VerseKey> first_verses(std::int64_t count) {
  std::vector<VerseKey> out;
  const Book* book = global_canon().book(BOOK);
  for (std::int64_t c = 1; book && c <= static_cast<std::int64_t>(book->versesPerChapter.size());
       ++c) {
    for (std::int64_t v = 1; v <= book->verse_count(c); ++v) {
      if (static_cast<std::int64_t>(out.size()) == count) return out;
      out.push_back({BOOK, c, v});
    }
  }
  return out;
}

Status reset_rows(Store& store, const std::vector<VerseKey>& verses) {
  return store.transaction([&](Connection& writer) -> Status {
    if (auto cleared = writer.run("DELETE FROM highlight WHERE bookId = ?", BOOK); !cleared) {
      return cleared;
    }
    auto insert = writer.prepare(
        "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert) return fail(std::move(insert.error()));
    for (std::size_t i = 0; i < verses.size(); ++i) {
      const VerseKey& v = verses[i];
      auto color = HighlightColor::name(static_cast<HighlightColor::Value>(i % 5));
      if (auto done = insert->rerun(fmt::format("bench-{}", i), BOOK, v.chapter, v.verse, v.chapter,
                                    v.verse, color, OLD, OLD);
          !done) {
        return done;
      }
    }
    return {};
  });
}

int run(std::vector<std::string> args) {
  auto rows = parse_number(take_option(args, "--rows", "2000"));
  auto selection = parse_number(take_option(args, "--selection", "50"));
  auto repeat = parse_number(take_option(args, "--repeat", "50"));
  auto data = open_data_option(args);
  if (!data) return 1;
  std::vector<VerseKey> verses = rows ? first_verses(*rows) : std::vector<VerseKey>{};
  if (!rows || !selection || !repeat || *repeat < 1 || *selection < 1 ||
      static_cast<std::int64_t>(verses.size()) != *rows || *selection > *rows || !args.empty()) {
    std::fprintf(stderr,
                 "usage: corvanel-bench highlights %s [--rows N (at most the verses of Psalms)] "
                 "[--selection S (at most N)] [--repeat R]\n",
                 DATA_OPTION_USAGE);
    return 2;
  }
  const std::size_t from = static_cast<std::size_t>((*rows - *selection) / 2);
  const VerseKey& first = verses[from];
  const VerseKey& last = verses[from + static_cast<std::size_t>(*selection) - 1];
  const VerseRange range{BOOK, first.chapter, first.verse, last.chapter, last.verse};

  std::vector<double> millis;
  for (std::int64_t i = 0; i < *repeat; ++i) {
    if (auto reset = reset_rows(*data->store, verses); !reset) {
      std::fprintf(stderr, "%s\n", reset.error().format_message().c_str());
      return 1;
    }
    auto start = std::chrono::steady_clock::now();
    auto done = data->store->write([&](Connection& writer) {
      return rewrite_highlights(writer, range, HighlightColor::Yellow, "2025-01-01 00:00:00.000");
    });
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().format_message().c_str());
      return 1;
    }
  }
  std::sort(millis.begin(), millis.end());
  json::OrderedValue out;
  out["rows"] = *rows;
  out["selection"] = *selection;
  out["medianMs"] = millis[millis.size() / 2];
  out["maxMs"] = millis.back();
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"highlights",
                     std::string("highlights ") + DATA_OPTION_USAGE +
                         " [--rows N] [--selection S] [--repeat R]   rewrite a selection's "
                         "highlights in a book of N rows",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
