#include "scripture/highlight_rewrite.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "canon/canon.h"
#include "util/uuid.h"

namespace corvanel {
namespace {

// (chapter, verse) of one book: every verse of a rewrite belongs to the selection's book.
using Place = std::pair<std::int64_t, std::int64_t>;

struct PlaceHash {
  std::size_t operator()(const Place& p) const noexcept {
    return std::hash<std::int64_t>{}(p.first) * 31 + std::hash<std::int64_t>{}(p.second);
  }
};

// The selection's verses, with what the adjacency test needs to answer without scanning them.
class SelectedVerses {
 public:
  SelectedVerses(const std::vector<VerseKey>& verses, const Book* book) : book_(book) {
    for (const VerseKey& v : verses) {
      places_.insert({v.chapter, v.verse});
      auto [it, added] = highest_.try_emplace(v.chapter, v.verse);
      if (!added && it->second < v.verse) it->second = v.verse;
    }
  }

  bool empty() const { return places_.empty(); }
  bool contains(const Place& p) const { return places_.contains(p); }

  // Whether the verse is selected, directly follows a selected verse or directly precedes one
  // (in the sense of is_next_verse).
  bool touches(std::int64_t chapter, std::int64_t verse) const {
    if (contains({chapter, verse})) return true;
    if (verse != INT64_MIN && contains({chapter, verse - 1})) return true;
    if (verse != INT64_MAX && contains({chapter, verse + 1})) return true;
    if (verse == 1 && chapter != INT64_MIN) {
      auto before = highest_.find(chapter - 1);
      if (before != highest_.end() && ends_chapter(chapter - 1, before->second)) return true;
    }
    return chapter != INT64_MAX && contains({chapter + 1, 1}) && ends_chapter(chapter, verse);
  }

 private:
  // A verse at or past its chapter's last is followed by the next chapter's first; in a book
  // the canon lacks, every verse is.
  bool ends_chapter(std::int64_t chapter, std::int64_t verse) const {
    return !book_ || verse >= book_->verse_count(chapter);
  }

  const Book* book_;
  std::unordered_set<Place, PlaceHash> places_;
  std::unordered_map<std::int64_t, std::int64_t> highest_;  // chapter -> its last selected verse
};

bool contains_verse(const VerseRange& r, const VerseKey& v) {
  return r.bookId == v.bookId && Place{r.chapter, r.verseStart} <= Place{v.chapter, v.verse} &&
         Place{v.chapter, v.verse} <= Place{r.chapterEnd, r.verseEnd};
}

constexpr std::string_view INSERT_HIGHLIGHT =
    "INSERT INTO highlight(id, bookId, chapter, verseStart, chapterEnd, verseEnd, color, "
    "createdAt, updatedAt)\n             VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

}  // namespace

bool highlight_range_rebuildable(const VerseRange& range) {
  if (range.chapter > range.chapterEnd) return false;
  if (range.chapter == range.chapterEnd) {
    // Within one chapter any numbers will do, short of the expansion's cap.
    return range.verseEnd < range.verseStart ||
           static_cast<std::uint64_t>(range.verseEnd) -
                   static_cast<std::uint64_t>(range.verseStart) <
               MAX_RANGE_VERSES - 1;
  }
  const Book* book = global_canon().book(range.bookId);
  if (!book || range.chapter < 1) return false;
  const auto chapters = static_cast<std::int64_t>(book->versesPerChapter.size());
  if (range.chapterEnd - 1 > chapters) return false;
  std::int64_t verses = 0;
  for (std::int64_t c = range.chapter; c < range.chapterEnd; ++c) {
    if (book->verse_count(c) <= 0) return false;
    verses += book->verse_count(c);
  }
  // The last chapter may name any verse number: expanding it must not reach the cap.
  return range.verseEnd < static_cast<std::int64_t>(MAX_RANGE_VERSES) - verses;
}

Status merge_highlight_rows(const HighlightRun& run, std::span<const Highlight> touched,
                            std::string_view now, Statement& insert) {
  std::string_view created = now;
  for (const Highlight& row : touched) {
    if (row.color == run.color && contains_verse(row.range, run.first)) {
      created = row.createdAt;
      break;
    }
  }
  return insert.rerun(new_uuid_v4(), run.first.bookId, run.first.chapter, run.first.verse,
                      run.last.chapter, run.last.verse, run.color, created, now);
}

Status rewrite_highlights(Connection& writer, const VerseRange& selection,
                          std::optional<HighlightColor::Value> color, std::string_view now) {
  return in_transaction(writer, TransactionKind::Immediate, [&](Connection& c) -> Status {
    // No ORDER BY: the natural order decides which of two overlapping rows wins a verse.
    auto read = c.query(fmt::format("SELECT {}, color, createdAt, updatedAt FROM highlight "
                                    "WHERE bookId = ?",
                                    RANGE_COLUMNS),
                        selection.bookId);
    if (!read) return fail(std::move(read.error()));
    auto rows = collect_highlight_rows(*read);
    if (!rows) return fail(std::move(rows.error()));

    const Book* book = global_canon().book(selection.bookId);
    const std::vector<VerseKey> selected_verses = expand_range_to_verses(selection);
    SelectedVerses selected(selected_verses, book);
    if (selected.empty()) return {};

    // Each verse names where its colour comes from: a touched row (by index) or the selection.
    constexpr std::size_t SELECTION = SIZE_MAX;
    std::map<Place, std::size_t> verse_map;
    std::vector<Highlight> touched;
    for (Highlight& row : *rows) {
      // A row the canon cannot rebuild keeps its verses even where the selection meets it.
      if (!highlight_range_rebuildable(row.range)) continue;
      std::vector<VerseKey> verses = expand_range_to_verses(row.range);
      bool hit = std::ranges::any_of(
          verses, [&](const VerseKey& v) { return selected.touches(v.chapter, v.verse); });
      if (!hit) continue;
      for (const VerseKey& v : verses) verse_map[{v.chapter, v.verse}] = touched.size();
      touched.push_back(std::move(row));
    }
    for (const VerseKey& v : selected_verses) {
      if (color) {
        verse_map[{v.chapter, v.verse}] = SELECTION;
      } else {
        verse_map.erase({v.chapter, v.verse});
      }
    }

    auto remove = c.prepare("DELETE FROM highlight WHERE id = ?");
    if (!remove) return fail(std::move(remove.error()));
    for (const Highlight& row : touched) {
      if (auto done = remove->rerun(row.id); !done) return done;
    }

    auto insert = c.prepare(INSERT_HIGHLIGHT);
    if (!insert) return fail(std::move(insert.error()));
    const std::string_view selection_color = color ? HighlightColor::name(*color) : "";
    std::optional<HighlightRun> run;
    for (const auto& [place, source] : verse_map) {
      std::string_view hue = source == SELECTION ? selection_color : touched[source].color;
      VerseKey verse{selection.bookId, place.first, place.second};
      if (run && run->color == hue && is_next_verse(verse, run->last)) {
        run->last = std::move(verse);
        continue;
      }
      if (run) {
        if (auto written = merge_highlight_rows(*run, touched, now, *insert); !written) {
          return written;
        }
      }
      run = HighlightRun{verse, verse, hue};
    }
    if (run) return merge_highlight_rows(*run, touched, now, *insert);
    return {};
  });
}

}  // namespace corvanel
