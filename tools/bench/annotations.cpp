// corvanel-bench annotations --data DIR [--highlights N] [--notes N] [--repeat R] [--chapter-only]:
// a library of
// years in the annotations window. The synthetic Bible is written first when it is missing; then
// (untimed) the marks are replaced by N highlights and N notes spread over the whole canon. Prints
// one JSON line with the medians of R runs of: opening the window's list (every entry with its
// preview, lowered and sorted), one key in its filter box (each prefix of "mercy" in turn), and
// the marks of Psalm 119 as the reader reads them for the chapter (with how many it holds).
// --chapter-only then keeps only the marks that reach Psalm 119: the small library its chapter
// is measured against.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "canon/canon.h"
#include "command.h"
#include "data_option.h"
#include "scripture/annotation_list.h"
#include "scripture/scripture.h"
#include "synth.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

constexpr const char* STAMP = "2024-01-01 00:00:00.000";
const char* const COLORS[] = {"yellow", "green", "blue", "pink", "purple"};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Body>
double millis_of(Body body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::vector<VerseKey> every_verse() {
  std::vector<VerseKey> keys;
  for (const Book& book : global_canon().books) {
    for (std::int64_t c = 1; c <= book.chapters; ++c) {
      for (std::int64_t v = 1; v <= book.verse_count(c); ++v) keys.push_back({book.id, c, v});
    }
  }
  return keys;
}

// Ranges of one to three verses at even steps over the canon; every seventh crosses into the
// next chapter when the step lands at a chapter's end.
Status fill_marks(Store& store, std::int64_t count) {
  std::vector<VerseKey> verses = every_verse();
  if (verses.empty() || count <= 0) return {};
  return store.transaction([&](Connection& c) -> Status {
    for (const char* sql : {"DELETE FROM highlight", "DELETE FROM verse_note"}) {
      if (auto done = c.run(sql); !done) return done;
    }
    auto highlight = c.prepare(
        "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    auto note = c.prepare(
        "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, markdown, "
        "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!highlight) return fail(std::move(highlight.error()));
    if (!note) return fail(std::move(note.error()));
    for (std::int64_t i = 0; i < count; ++i) {
      std::size_t at = static_cast<std::size_t>(i) * verses.size() / static_cast<std::size_t>(count);
      const VerseKey& from = verses[at];
      const VerseKey& to = verses[std::min(verses.size() - 1, at + static_cast<std::size_t>(i % 3))];
      const VerseKey& end = to.bookId == from.bookId ? to : from;
      std::string made = fmt::format("2024-01-{:02} 00:00:00.000", 1 + i % 28);
      auto done = highlight->rerun(fmt::format("bench-h{}", i), from.bookId, from.chapter,
                                   from.verse, end.chapter, end.verse, COLORS[i % 5], made, STAMP);
      if (done) {
        done = note->rerun(fmt::format("bench-n{}", i), from.bookId, from.chapter, from.verse,
                           end.chapter, end.verse,
                           fmt::format("Note {} on grace and **Mercy**, kept for years.", i), made,
                           STAMP);
      }
      if (!done) return done;
    }
    return {};
  });
}

int run(std::vector<std::string> args) {
  std::int64_t highlights = std::stoll(take_option(args, "--highlights", "20000"));
  std::int64_t notes = std::stoll(take_option(args, "--notes", "10000"));
  std::int64_t repeat = std::max<std::int64_t>(1, std::stoll(take_option(args, "--repeat", "5")));
  auto only = std::find(args.begin(), args.end(), "--chapter-only");
  bool chapter_only = only != args.end();
  if (chapter_only) args.erase(only);
  auto data = open_data_option(args);
  if (!data) return 1;
  Store& store = *data->store;
  auto installed = version(store, SYNTH_VERSION_ID);
  if (installed && !*installed) {
    if (auto written = write_synthetic_bible(store, SYNTH_VERSION_ID); !written) {
      std::fprintf(stderr, "%s\n", written.error().format_message().c_str());
      return 1;
    }
  }
  // Highlights and notes share the even steps, so the larger count is written for both and the
  // smaller table trimmed. A library filled for the same counts before is used as it is.
  auto counts = store.read([](Connection& c) -> Result<std::string> {
    auto q = c.prepare(
        "SELECT (SELECT count(*) FROM highlight) || '/' || (SELECT count(*) FROM verse_note)");
    if (!q) return fail(std::move(q.error()));
    return q->single_row([](Statement& row) { return row.column_text(0); });
  });
  if (!counts || *counts != fmt::format("{}/{}", highlights, notes)) {
    if (auto filled = fill_marks(store, std::max(highlights, notes)); !filled) {
      std::fprintf(stderr, "%s\n", filled.error().format_message().c_str());
      return 1;
    }
    auto trimmed = store.write([&](Connection& c) -> Status {
      if (auto done = c.run("DELETE FROM highlight WHERE rowid > ?", highlights); !done) return done;
      return c.run("DELETE FROM verse_note WHERE rowid > ?", notes);
    });
    if (!trimmed) return 1;
  }
  if (chapter_only) {
    auto kept = store.write([](Connection& c) -> Status {
      for (const char* table : {"highlight", "verse_note"}) {
        auto done = c.run(fmt::format("DELETE FROM {} WHERE NOT (bookId = 'PSA' AND chapter <= 119 "
                                      "AND chapterEnd >= 119)",
                                      table));
        if (!done) return done;
      }
      return {};
    });
    if (!kept) return 1;
  }

  std::vector<double> open, key, chapter;
  std::size_t rows = 0, chapter_marks = 0;
  const std::string typed = "mercy";
  const ChapterRef psalm{"PSA", 119};
  for (std::int64_t r = 0; r < repeat; ++r) {
    AnnotationList list;
    open.push_back(millis_of([&] {
      auto entries = all_annotations(store, std::string(SYNTH_VERSION_ID));
      if (!entries) return;
      list = AnnotationList(std::move(*entries));
      (void)annotation_book_ids(list.entries());
      rows = list.filter({}).size();
    }));
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      AnnotationFilter filter;
      filter.query = typed.substr(0, n);
      key.push_back(millis_of([&] { (void)list.filter(filter); }));
    }
    chapter.push_back(millis_of([&] {
      auto marks = chapter_annotations_json(store, std::span<const ChapterRef>(&psalm, 1));
      if (marks) chapter_marks = (*marks)["highlights"].size() + (*marks)["notes"].size();
    }));
  }
  json::OrderedValue out;
  out["highlights"] = highlights;
  out["notes"] = notes;
  out["rows"] = rows;
  out["openMs"] = median(open);
  out["keyMs"] = median(key);
  out["chapterMs"] = median(chapter);
  out["chapterMarks"] = chapter_marks;  // what Psalm 119 itself holds
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"annotations",
                     std::string("annotations ") + DATA_OPTION_USAGE +
                         " [--highlights N] [--notes N] [--repeat R]   the annotations window "
                         "and a chapter's marks in a library of many marks",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
