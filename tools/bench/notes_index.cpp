// notes-index [--rows 100/12000] [--sections 300/1000] [--repeat R] [--root DIR]: what a change of
// the notes index costs as it grows. For each N of --rows, a library whose notes index holds N
// notes (made afresh under --root) times saving a note's text as the note panel does and
// removing a favourite, R times each; for each S of --sections, a companion edition of S stories
// of about 3,500 characters (two links each) beside the notes of the smallest library is stored
// and removed as the Library removes a version, once. One JSON line per measure: {"case",
// "indexRows", "sections", "medianMs", "maxMs"}.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "command.h"
#include "data_option.h"
#include "library/library.h"
#include "scale_library.h"
#include "scripture/annotations.h"
#include "scripture/note_save.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* STAMP = "2025-01-01 00:00:00.000";
// store_edition inserts the version under this id and time_edition_removal removes it by the same
// id, so the two must agree.
constexpr const char* EDITION = "bench-stories";

struct Timings {
  std::vector<double> millis;
  void add(std::chrono::steady_clock::time_point start) {
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  // Sorts the values in place and needs at least one. For an even count the median is the upper of
  // the middle two: with 20 values, the eleventh. Passing 0 for sections leaves that field out of
  // the line.
  void print(const char* name, std::int64_t index_rows, std::int64_t sections) {
    std::sort(millis.begin(), millis.end());
    json::OrderedValue out;
    out["case"] = name;
    out["indexRows"] = index_rows;
    if (sections) out["sections"] = sections;
    out["medianMs"] = millis[millis.size() / 2];
    out["maxMs"] = millis.back();
    std::printf("%s\n", json::dump(out).c_str());
  }
};

// Prints the error, if there is one, and returns whether the step succeeded, so callers can test
// and report in one expression.
bool report(const Status& done) {
  if (!done) std::fprintf(stderr, "%s\n", done.error().format_message().c_str());
  return static_cast<bool>(done);
}

// The number makes each text differ while the other words stay the same, so a search word such as
// "shepherd" occurs in every note.
std::string note_text(std::int64_t i) {
  return fmt::format(
      "Note {} on grace and mercy: the shepherd seeks the lost sheep, and the father runs to "
      "meet the son who comes home.",
      i);
}

// A fresh library whose notes index holds `notes` notes.
std::optional<OpenedData> notes_library(const fs::path& root, std::int64_t notes) {
  // Each size has its own folder, emptied first. The inserts below have no conflict clause and use
  // fixed ids, so notes left from an earlier run would collide with them.
  DataFolder folder{root / fmt::format("notes-{}", notes)};
  std::error_code ignored;
  fs::remove_all(folder.path, ignored);
  auto store = Store::open(folder);
  if (!store) {
    std::fprintf(stderr, "%s", store_open_self_test_failure_text(store.error()).c_str());
    return std::nullopt;
  }
  // One transaction and one prepared statement serve all rows; committing and preparing again for
  // each of 12,000 notes would make the setup far slower.
  auto filled = (*store)->transaction([&](Connection& writer) -> Status {
    auto insert = writer.prepare(
        "INSERT INTO verse_note(id, bookId, chapter, verseStart, chapterEnd, verseEnd, markdown, "
        "createdAt, updatedAt) VALUES (?, 'PSA', ?, 1, ?, 1, ?, ?, ?)");
    if (!insert) return fail(std::move(insert.error()));
    for (std::int64_t i = 0; i < notes; ++i) {
      // Spreads the notes over the 150 Psalms; note 150 starts again at chapter 1.
      std::int64_t chapter = 1 + i % 150;
      auto done = insert->rerun(fmt::format("bench-note-{}", i), chapter, chapter, note_text(i),
                                STAMP, STAMP);
      if (!done) return done;
    }
    return {};
  });
  if (!report(filled)) return std::nullopt;
  return OpenedData{std::move(folder), std::move(*store)};
}

bool time_note_saves(Store& store, std::int64_t rows, std::int64_t repeat) {
  Timings timings;
  // Matches the row that notes_library gave note 0: Psalm 1, verse 1.
  const VerseRange passage{"PSA", 1, 1, 1, 1};
  for (std::int64_t i = 0; i < repeat; ++i) {
    auto start = std::chrono::steady_clock::now();
    // Each round saves to the same note id with a number no stored note has. With 100 rows, the
    // default 20 rounds write numbers 100 to 119, so the text changes on every save.
    auto saved =
        save_note_text(store, std::string("bench-note-0"), passage, note_text(rows + i), STAMP);
    timings.add(start);
    // The save returns a different result type, so its error is wrapped into a Status for report,
    // which prints it and returns false.
    if (!saved) return report(fail(std::move(saved.error())));
  }
  timings.print("note save", rows, 0);
  return true;
}

bool time_favourite_removals(Store& store, std::int64_t rows, std::int64_t repeat) {
  Timings timings;
  for (std::int64_t i = 0; i < repeat; ++i) {
    // The favourite is added before the clock starts, so only the removal is measured. The id is
    // fixed, so a round can insert it only because the round before removed it.
    auto added = store.write([](Connection& writer) {
      return writer.run(
          "INSERT INTO favorite(id, bookId, chapter, label, createdAt) VALUES "
          "('bench-favourite', 'JHN', 3, 'Born again', ?)",
          STAMP);
    });
    if (!report(added)) return false;
    auto start = std::chrono::steady_clock::now();
    auto removed = delete_favorite(store, "bench-favourite");
    timings.add(start);
    if (!report(removed)) return false;
  }
  timings.print("favourite removal", rows, 0);
  return true;
}

Status store_edition(Store& store, std::int64_t sections) {
  return store.transaction([&](Connection& writer) -> Status {
    // The version row goes in first, then each section followed by its links, all in one
    // transaction, with the two prepared statements reused for every story.
    auto version = writer.run(
        "INSERT INTO version(id, title, abbrev, source, kind) VALUES (?, 'Bench stories', 'BS', "
        "'synthetic', 'companion')",
        EDITION);
    if (!version) return version;
    auto section = writer.prepare(
        "INSERT INTO companion_section(versionId, idx, groupTitle, title, html, plainText) VALUES "
        "(?, ?, ?, ?, ?, ?)");
    if (!section) return fail(std::move(section.error()));
    auto ref = writer.prepare(
        "INSERT INTO companion_ref(versionId, sectionIdx, bookId, chapterStart, chapterEnd) VALUES "
        "(?, ?, ?, ?, ?)");
    if (!ref) return fail(std::move(ref.error()));
    for (std::int64_t i = 0; i < sections; ++i) {
      // A retold story runs to a few pages.
      std::string text;
      // Joins 30 note texts with numbers of their own: story 2 uses 60 to 89, so no two stories
      // hold the same text.
      for (std::int64_t part = 0; part < 30; ++part) text += note_text(i * 30 + part) + " ";
      auto done = section->rerun(EDITION, i, fmt::format("Part {}", i / 20),
                                 fmt::format("Story {}", i), "<p>" + text + "</p>", text);
      if (!done) return done;
      for (const char* book : {"GEN", "LUK"}) {
        // Luke has 24 chapters and Genesis more, so the same chapter number exists in both books.
        std::int64_t chapter = 1 + i % 24;
        if (auto linked = ref->rerun(EDITION, i, book, chapter, chapter); !linked) return linked;
      }
    }
    return {};
  });
}

bool time_edition_removal(const OpenedData& data, std::int64_t rows, std::int64_t sections) {
  if (!report(store_edition(*data.store, sections))) return false;
  // Storing the edition and creating the library both happen before the clock starts. There is one
  // measurement, so the median and the maximum printed are equal.
  auto library = Library::create(data.folder, data.store, nullptr);
  Timings timings;
  auto start = std::chrono::steady_clock::now();
  auto removed = library->remove_version(EDITION);
  timings.add(start);
  if (!report(removed)) return false;
  timings.print("companion removal", rows, sections);
  return true;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  auto rows = parse_size_list(take_option(args, "--rows", "100/12000"), "--rows");
  auto sections = parse_size_list(take_option(args, "--sections", "300/1000"), "--sections");
  auto repeat = parse_size_list(take_option(args, "--repeat", "20"), "--repeat");
  std::string root = take_option(args, "--root");
  // Anything left in args after the four options were taken is refused. --repeat goes through the
  // list parser as well, so it must be checked for holding exactly one number.
  if (!rows || !sections || !repeat || repeat->size() != 1 || !args.empty()) {
    std::fprintf(stderr,
                 "usage: corvanel-bench notes-index [--rows N/N/...] [--sections S/S/...] "
                 "[--repeat R] [--root DIR]\n");
    return 2;
  }
  fs::path folder = root.empty() ? default_scale_root() : path_from_utf8(root);
  std::int64_t smallest = *std::min_element(rows->begin(), rows->end());
  for (std::int64_t size : *rows) {
    auto data = notes_library(folder, size);
    if (!data) return 1;
    if (!time_note_saves(*data->store, size, repeat->front())) return 1;
    if (!time_favourite_removals(*data->store, size, repeat->front())) return 1;
    // Edition removal is measured only in the smallest library. Each pass removes the edition it
    // stored, so the next section count can insert the same version id again.
    if (size != smallest) continue;
    for (std::int64_t count : *sections) {
      if (!time_edition_removal(*data, size, count)) return 1;
    }
  }
  return 0;
}

const Registrar reg{{"notes-index",
                     "notes-index [--rows N/N/...] [--sections S/S/...] [--repeat R] [--root DIR]"
                     "   save a note, remove a favourite and a companion edition as the index "
                     "grows",
                     run}};

}  // namespace
}  // namespace corvanel::bench
