// corvanel-bench chapter --data DIR [--repeat R] [--annotate N] VERSION BOOK CHAPTER: builds the
// chapter view R times without a cache, as the reader does for a chapter it has not shown yet,
// and prints one JSON line {"bytes", "medianMs"} (payload text size, median time of fetching,
// assembling and writing it). --annotate N first adds N highlights and N notes in the chapter.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "scripture/canonical_chapters.h"
#include "scripture/chapter_view.h"
#include "command.h"
#include "data_option.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

std::optional<std::int64_t> parse_number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Highlights on verses 1, 3, 5 … and notes on 2–3, 4–5 … of the chapter's first canonical
// chapter; ids are fixed, so a second run adds nothing.
Status annotate(Store& store, const ReadingPosition& position, std::int64_t count) {
  auto chapters = canonical_chapters_for_location(store, position);
  if (!chapters) return fail(std::move(chapters.error()));
  if (chapters->empty() || count <= 0) return {};
  const ChapterRef& at = chapters->front();
  return store.transaction([&](Connection& writer) -> Status {
    constexpr const char* kTime = "2024-01-01 00:00:00.000";
    for (std::int64_t i = 0; i < count; ++i) {
      auto done = writer.run(
          "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
          "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, 'yellow', ?, ?) "
          "ON CONFLICT(id) DO NOTHING",
          fmt::format("bench-h{}", i), at.bookId, at.chapter, 2 * i + 1, at.chapter, 2 * i + 1,
          kTime, kTime);
      if (done) {
        done = writer.run(
            "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, "
            "markdown, createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, 'A note.', ?, ?) "
            "ON CONFLICT(id) DO NOTHING",
            fmt::format("bench-n{}", i), at.bookId, at.chapter, 2 * i + 2, at.chapter, 2 * i + 3,
            kTime, kTime);
      }
      if (!done) return done;
    }
    return {};
  });
}

// One payload as the reader view would send it; nothing when the location has none.
Result<std::optional<std::string>> payload_text(Store& store, const ReadingPosition& position) {
  auto view = build_chapter_view(store, nullptr, position, std::nullopt, false);
  if (!view) return fail(std::move(view.error()));
  if (const auto* payload = view->payload()) return std::optional(json::dump(*payload));
  std::fprintf(stderr, "%s\n", view->not_found()->c_str());
  return std::optional<std::string>();
}

int run(std::vector<std::string> args) {
  auto repeat = parse_number(take_option(args, "--repeat", "100"));
  auto annotations = parse_number(take_option(args, "--annotate", "0"));
  auto data = open_data_option(args);
  if (!data) return 1;
  std::optional<std::int64_t> chapter = args.size() == 3 ? parse_number(args[2]) : std::nullopt;
  if (!repeat || *repeat < 1 || !annotations || !chapter) {
    std::fprintf(stderr,
                 "usage: corvanel-bench chapter %s [--repeat R] [--annotate N] VERSION "
                 "BOOK CHAPTER\n",
                 DATA_OPTION_USAGE);
    return 2;
  }
  ReadingPosition position{args[0], args[1], *chapter, std::nullopt};
  if (auto added = annotate(*data->store, position, *annotations); !added) {
    std::fprintf(stderr, "%s\n", added.error().format_message().c_str());
    return 1;
  }
  std::vector<double> millis;
  std::size_t bytes = 0;
  for (std::int64_t i = 0; i < *repeat; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto text = payload_text(*data->store, position);
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().format_message().c_str());
      return 1;
    }
    if (!*text) return 1;
    bytes = (*text)->size();
  }
  std::sort(millis.begin(), millis.end());
  json::OrderedValue out;
  out["bytes"] = bytes;
  out["medianMs"] = millis[millis.size() / 2];
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"chapter",
                     std::string("chapter ") + DATA_OPTION_USAGE +
                         " [--repeat R] [--annotate N] VERSION BOOK CHAPTER   build a chapter "
                         "view R times without the cache",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
