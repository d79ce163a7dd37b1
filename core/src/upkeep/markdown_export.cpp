/*
 * Builds two Markdown documents from the store, one of notes and one of studies, and can write
 * both to a folder. The public exporters without a date format the current time and hand it to
 * their dated overloads. Rows come out of the store first and are sorted and formatted in memory,
 * so each document is a finished string before its file is touched. The folder export takes the
 * notes all the way to disk before it starts on the studies. Failures travel back as Result
 * values, and a stop request takes the same path as a Cancelled error.
 */
#include "upkeep/markdown_export.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>

#include "canon/canon.h"
#include "scripture/annotations.h"
#include "scripture/studies.h"
#include "util/data_folder.h"
#include "util/platform.h"
#include "util/timestamp.h"

namespace corvanel {

namespace {

constexpr std::array<std::string_view, 12> MONTHS = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// A number of the stamp's fixed fields, or fallback when it cannot be read.
int stamp_number(std::string_view stamp, std::size_t at, std::size_t length, int fallback) {
  // A stamp cut to "2026-03" has 7 characters, so the day, which needs 8 + 2, takes the fallback.
  if (stamp.size() < at + length) return fallback;
  int value = 0;
  const char* first = stamp.data() + at;
  auto [end, ec] = std::from_chars(first, first + length, value);
  // from_chars stops without an error at the first character that isn't a digit: "3-" would read
  // as 3. Comparing the end pointer turns such a half-read field into the fallback.
  if (ec != std::errc() || end != first + length) return fallback;
  return value;
}

bool stop_now(const ExportStopAsked& stop_asked) {
  // Calling an empty std::function throws, so it is tested first; a default-constructed one means
  // the export is never stopped.
  return stop_asked && stop_asked();
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

}  // namespace

std::string format_export_date(std::string_view stamp) {
  // The clamp keeps the index into MONTHS between 0 and 11: a month of "00" shows as January, "13"
  // as December.
  int month = std::clamp(stamp_number(stamp, 5, 2, 1), 1, 12);
  int day = stamp_number(stamp, 8, 2, 1);
  std::string_view year = stamp.substr(0, std::min<std::size_t>(4, stamp.size()));
  // substr throws when it starts past the end, so a stamp too short to hold "09:30" at offset 11
  // gets an empty time.
  std::string_view time = stamp.size() >= 16 ? stamp.substr(11, 5) : std::string_view();
  return fmt::format("{} {}, {} at {} UTC", MONTHS[month - 1], day, year, time);
}

std::string format_export_date() {
  return format_export_date(log_timestamp_now());
}

Result<std::vector<std::pair<VerseRange, std::string>>> read_all_note_rows(Connection& connection) {
  return query_range_rows(
      connection,
      "SELECT bookId, chapter, verseStart, chapterEnd, verseEnd, markdown FROM verse_note", {});
}

Result<std::string> export_notes_markdown(Store& store, std::string_view export_date) {
  auto rows = store.read([](Connection& c) { return read_all_note_rows(c); });
  if (!rows) return fail(std::move(rows.error()));
  const Canon& canon = global_canon();
  // A book the canon doesn't know gets order 0, so its notes are still exported.
  auto order = [&](const std::string& book_id) {
    const Book* book = canon.book(book_id);
    return book ? book->defaultOrder : 0;
  };
  // The end of a range isn't part of the key: notes on verses 1 and 1-3 of the same chapter tie,
  // and the stable sort leaves them in row order.
  std::stable_sort(rows->begin(), rows->end(), [&](const auto& a, const auto& b) {
    auto ka = std::tuple(order(a.first.bookId), a.first.chapter, a.first.verseStart);
    auto kb = std::tuple(order(b.first.bookId), b.first.chapter, b.first.verseStart);
    return ka < kb;
  });
  std::string text = fmt::format("# Corvanel \u2014 Notes\n\nExported {}.\n", export_date);
  for (const auto& [range, markdown] : *rows) {
    text += fmt::format("\n## {}\n\n{}\n", range.label(), markdown);
  }
  return text;
}

Result<std::string> export_notes_markdown(Store& store) {
  return export_notes_markdown(store, format_export_date());
}

namespace {

Result<std::string> studies_markdown(Store& store, std::string_view export_date,
                                     const ExportStopAsked& stop_asked) {
  auto studies = load_studies(store);
  if (!studies) return fail(std::move(studies.error()));
  // The stored time stamps sort in time order byte by byte.
  std::stable_sort(studies->begin(), studies->end(),
                   [](const Study& a, const Study& b) { return a.createdAt < b.createdAt; });
  std::string text = fmt::format("# Corvanel \u2014 Studies\n\nExported {}.\n", export_date);
  for (const Study& study : *studies) {
    // Stopping here drops the text built so far; the caller gets the error and no partial
    // document.
    if (stop_now(stop_asked)) return fail(CoreError::cancelled());
    text += fmt::format("\n---\n\n# {}\n\n", study.title);
    // One lock per study, so writers get their turn between studies.
    auto refs = store.read([&](Connection& c) { return study_refs(c, study.id); });
    if (!refs) return fail(std::move(refs.error()));
    std::vector<std::string> labels;
    for (const StudyRef& ref : *refs) labels.push_back(format_passage_label(ref));
    // Passages, tags and the user's notes are left out when empty, while the Question and Answer
    // headings are always written.
    if (!labels.empty()) text += fmt::format("*Passages:* {}\n\n", join(labels));
    auto tags = study_tag_list(study.tags);
    if (!tags.empty()) text += fmt::format("*Tags:* {}\n\n", join(tags));
    text +=
        fmt::format("## Question\n\n{}\n\n## Answer\n\n{}\n", study.question, study.answerMarkdown);
    if (!study.userNotesMarkdown.empty()) {
      text += fmt::format("\n## My notes\n\n{}\n", study.userNotesMarkdown);
    }
  }
  return text;
}

}  // namespace

Result<std::string> export_studies_markdown(Store& store, std::string_view export_date) {
  return studies_markdown(store, export_date, {});
}

Result<std::string> export_studies_markdown(Store& store) {
  return export_studies_markdown(store, format_export_date());
}

Result<ExportedFiles> write_markdown_export(Store& store, const std::filesystem::path& folder,
                                            const ExportStopAsked& stop_asked) {
  const auto stopped = [] { return fail(CoreError::cancelled()); };
  // Asked before the folder is created, so an export stopped this early leaves nothing on disk.
  if (stop_now(stop_asked)) return stopped();
  if (auto made = create_dir_all_owned(folder); !made) return fail(std::move(made.error()));
  ExportedFiles files{folder / path_from_utf8(NOTES_EXPORT_FILE_NAME),
                      folder / path_from_utf8(STUDIES_EXPORT_FILE_NAME)};
  auto notes = export_notes_markdown(store);
  if (!notes) return fail(std::move(notes.error()));
  if (stop_now(stop_asked)) return stopped();
  // Written beside each name and moved over it: cut short, an export leaves the earlier file
  // whole.
  if (auto written = write_file_atomically(files.notes, *notes); !written) {
    return fail(std::move(written.error()));
  }
  // Calls the internal function because the public overloads take no stop callback.
  auto studies = studies_markdown(store, format_export_date(), stop_asked);
  if (!studies) return fail(std::move(studies.error()));
  // The loop asks only before each study, so a stop during the last one, or with no studies at
  // all, is caught here before the earlier file is replaced.
  if (stop_now(stop_asked)) return stopped();
  if (auto written = write_file_atomically(files.studies, *studies); !written) {
    return fail(std::move(written.error()));
  }
  return files;
}

}  // namespace corvanel
