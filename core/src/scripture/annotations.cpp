/*
 * Reads and writes the highlight, verse_note and favorite tables through Store. A read builds its
 * SQL text, prepares it inside store.read, binds, and then maps the rows, by column name through
 * RowReader or, for plain range rows, by position. Reads limited to chapters go through
 * read_span_rows, which may fetch more than was asked for, and then drop the rows whose range
 * covers none of the chapters. Changes run inside store.write, or inside store.transaction where
 * several statements belong together. The list of marks and the page payload are put together from
 * separate reads, so a write can fall between them.
 */
#include "scripture/annotations.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <tuple>

#include "canon/canon.h"
#include "scripture/scripture.h"
#include "canon/versification.h"
#include "util/timestamp.h"
#include "util/uuid.h"

namespace corvanel {
namespace {

// The position of a name is its HighlightColor value, since from_name casts the index and name()
// indexes with the value. A new order here has to be matched in the enum: "blue" at index 2 is
// Blue = 2.
constexpr std::array<std::string_view, 5> COLOR_NAMES = {"yellow", "green", "blue", "pink",
                                                         "purple"};

// Reads columns of the current row by name; the first failure is kept and later reads give
// empty values, so a mapping reads straight through and checks once at the end.
class RowReader {
 public:
  // Keeps a reference to the statement and reads the row it stands on, so a reader is made anew
  // for a row and must not be used once the statement has moved on.
  explicit RowReader(Statement& row) : row_(row) {}

  // Empty text can mean an empty column or a failed read. status_ tells the two apart, so a
  // mapping has to end with finish before its value is used.
  std::string text(std::string_view name) {
    auto i = index(name);
    if (!i) return {};
    return keep(row_.column_text(*i)).value_or(std::string());
  }
  // keep gives an optional inside an optional: the outer one is empty on failure, the inner one on
  // NULL. value_or flattens both to nullopt, and finish later reports the failure.
  std::optional<std::string> optional_text(std::string_view name) {
    auto i = index(name);
    if (!i) return std::nullopt;
    return keep(row_.column_optional_text(*i)).value_or(std::nullopt);
  }
  // The schema forbids NULL here; a NULL that got in anyway reads as empty text.
  std::string timestamp(std::string_view name) { return optional_text(name).value_or(""); }
  std::int64_t integer(std::string_view name) {
    auto i = index(name);
    if (!i) return 0;
    return keep(row_.column_int64(*i)).value_or(0);
  }
  // Braced initialisation evaluates its items from left to right, so the five reads run in the
  // order of RANGE_COLUMNS after id, and index finds them at next_.
  VerseRange range() {
    return {text("bookId"), integer("chapter"), integer("verseStart"), integer("chapterEnd"),
            integer("verseEnd")};
  }

  template <typename T>
  Result<T> finish(T value) {
    // Moves the kept error out of status_, so call it once, after the last read.
    if (!status_) return fail(std::move(status_.error()));
    return value;
  }

 private:
  // Mappings read the columns in the order they are selected, so the next column is tried first:
  // a list of thousands of rows would otherwise spend most of its read comparing column names.
  std::optional<int> index(std::string_view name) {
    if (!status_) return std::nullopt;
    // With next_ at 2, asking for the column at 2 costs one comparison and moves next_ to 3.
    // Asking for the one at 5 instead falls back to the search by name and goes on from 6.
    if (next_ < row_.column_count() && row_.column_name(next_) == name) return next_++;
    auto found = keep(row_.column_index(name));
    if (found) next_ = *found + 1;
    return found;
  }
  template <typename T>
  std::optional<T> keep(Result<T> result) {
    if (result) return std::move(*result);
    // status_ is replaced only while it is still good, which is what keeps the first error and
    // drops later ones.
    if (status_) status_ = fail(std::move(result.error()));
    return std::nullopt;
  }

  Statement& row_;
  Status status_;
  int next_ = 0;
};

// The initialiser follows the field order of Highlight, and the braces make the reads run in that
// order, which is also the order of the select lists below. A failed read leaves empty values in
// h, and finish then returns the error in its place.
Result<Highlight> read_highlight(Statement& row) {
  RowReader r(row);
  Highlight h{r.text("id"), r.range(), r.text("color"), r.timestamp("createdAt"),
              r.timestamp("updatedAt")};
  return r.finish(std::move(h));
}

Result<VerseNote> read_note(Statement& row) {
  RowReader r(row);
  VerseNote n{r.text("id"), r.range(), r.text("markdown"), r.timestamp("createdAt"),
              r.timestamp("updatedAt")};
  return r.finish(std::move(n));
}

// A favourite has a single chapter and no range, so its columns are read one by one in the order
// of FAVORITE_COLUMNS. For label, NULL stays distinct from empty text.
Result<Favorite> read_favorite(Statement& row) {
  RowReader r(row);
  Favorite f{r.text("id"),           r.text("bookId"),
             r.integer("chapter"),   r.optional_text("label"),
             r.integer("sortOrder"), r.timestamp("createdAt")};
  return r.finish(std::move(f));
}

// Binds the ids in list order, so the SQL needs exactly as many placeholders as there are ids.
Status bind_book_ids(Statement& statement, std::span<const std::string> book_ids) {
  std::vector<SqlValue> values(book_ids.begin(), book_ids.end());
  return statement.bind_values(values);
}

// A book's rows are many in a library of years, and a chapter wants only the few that reach it.
// The query reads three disjoint parts, each from an index: the rows that start within the span of
// chapters asked for; the rows that start before it and reach into it (few: only rows across
// chapters are in their index); and rows whose chapter is not a number (text sorts after every
// integer), which are read so that they fail the read as they always have. What passes is checked
// chapter by chapter afterwards.
std::string span_query(std::string_view select, std::size_t book_count) {
  std::string books = sql_placeholders(book_count);
  // The select text is used three times, so it must stop before WHERE, and its columns must
  // include chapter and verseStart, which the ORDER BY of the whole union names. For chapters 3 to
  // 5, a row from 4 to 4 comes from the first part, one from 2 to 3 from the second, and one from
  // 1 to 2 from none. As the parts do not overlap, UNION ALL brings no row twice.
  return fmt::format(
      "{0} WHERE bookId IN ({1}) AND chapter BETWEEN ? AND ?\n"
      "UNION ALL {0} WHERE bookId IN ({1}) AND chapterEnd > chapter AND chapter < ? AND "
      "chapterEnd >= ?\n"
      "UNION ALL {0} WHERE bookId IN ({1}) AND chapter > 9223372036854775807\n"
      "ORDER BY chapter, verseStart",
      select, books);
}

// The values must follow the placeholders of span_query one for one: books, low, high, books, low,
// low, books. Two books with chapters 3 to 5 make ten values. The list of chapters must not be
// empty, because low and high are dereferenced; the callers return early in that case.
Status bind_book_ids_and_span(Statement& statement, std::span<const std::string> book_ids,
                              std::span<const ChapterRef> chapters) {
  // These are the smallest and largest chapter numbers over all books together. Genesis 1 and John
  // 20 give the span 1 to 20 for both books, and the surplus rows are left to the callers' filter.
  auto [low, high] = std::minmax_element(
      chapters.begin(), chapters.end(),
      [](const ChapterRef& a, const ChapterRef& b) { return a.chapter < b.chapter; });
  std::vector<SqlValue> values;
  auto add_books = [&] { values.insert(values.end(), book_ids.begin(), book_ids.end()); };
  add_books();
  values.emplace_back(low->chapter);
  values.emplace_back(high->chapter);
  add_books();
  values.emplace_back(low->chapter);
  values.emplace_back(low->chapter);
  add_books();
  return statement.bind_values(values);
}

// The rows of span_query for the books and chapters, mapped by collect under one hold of the
// reader.
template <typename Row, typename Collect>
Result<std::vector<Row>> read_span_rows(Store& store, std::string_view select,
                                        std::span<const std::string> book_ids,
                                        std::span<const ChapterRef> chapters, Collect collect) {
  // The text is built before the reader is taken; prepare, bind and collect then share one hold,
  // because the statement belongs to that connection.
  std::string sql = span_query(select, book_ids.size());
  return store.read([&](Connection& c) -> Result<std::vector<Row>> {
    auto statement = c.prepare(sql);
    if (!statement) return fail(std::move(statement.error()));
    if (auto bound = bind_book_ids_and_span(*statement, book_ids, chapters); !bound) {
      return fail(std::move(bound.error()));
    }
    return collect(*statement);
  });
}

// Rows of a table's ranges in the books of the chapters, kept when they touch one of them.
template <typename Row, typename Collect>
Result<std::vector<Row>> rows_in_books(Store& store, std::string_view select,
                                       std::span<const ChapterRef> chapters, Collect collect) {
  // Has to come before the read, whose binding needs at least one chapter.
  if (chapters.empty()) return std::vector<Row>{};
  // The ids from distinct_book_ids live until the end of this statement, which covers the whole
  // read that sees them through a span.
  auto rows = read_span_rows<Row>(store, select, distinct_book_ids(chapters), chapters, collect);
  if (!rows) return rows;
  // The SQL compares chapter numbers without regard to which book asked for them. For John 3 and
  // Mark 10 it also fetches a mark in John 7, which this test removes. The order of the remaining
  // rows is kept.
  std::erase_if(*rows, [&](const Row& row) { return !row.range.covers_any_chapter(chapters); });
  return rows;
}

// Both keys use the one bookId of the range; the end takes chapterEnd and verseEnd. A range from
// John 3:16 to 4:2 gives "JHN.3.16" and "JHN.4.2".
json::Value range_json(const std::string& id, const VerseRange& range) {
  return json::Value{
      {"id", id},
      {"start", verse_key_text(range.bookId, range.chapter, range.verseStart)},
      {"end", verse_key_text(range.bookId, range.chapterEnd, range.verseEnd)},
      {"label", range.label()},
  };
}

// Runs one statement under the writer, with the arguments bound to its placeholders in order. The
// count of changed rows is not looked at, which is why an unknown id still counts as success.
template <typename... Args>
Status write_one(Store& store, std::string_view sql, const Args&... args) {
  return store.write([&](Connection& c) { return c.run(sql, args...); });
}

}  // namespace

// The index of the match becomes the value: "pink" is found at 3, which is Pink. A name that
// matches nothing runs through the loop to None.
HighlightColor::Value HighlightColor::from_name(std::string_view name) {
  for (std::size_t i = 0; i < COLOR_NAMES.size(); ++i) {
    if (COLOR_NAMES[i] == name) return static_cast<Value>(i);
  }
  return None;
}

std::string_view HighlightColor::name(Value color) {
  // The comparison turns away None (255) and other values past Purple before the array is indexed.
  // The view returned refers to a string literal, so it stays valid.
  return color < COLOR_NAMES.size() ? COLOR_NAMES[color] : std::string_view();
}

// An empty label is treated like a missing one, so a title does not begin with a blank and a
// bracket.
std::string Favorite::display_title() const {
  std::string title = fmt::format("{} {}", global_canon().book_name(bookId), chapter);
  if (label && !label->empty()) return fmt::format("{} ({})", *label, title);
  return title;
}

std::string verse_key_text(std::string_view book_id, std::int64_t chapter, std::int64_t verse) {
  return fmt::format("{}.{}.{}", book_id, chapter, verse);
}

// ---- row helpers ----

Result<std::vector<Highlight>> collect_highlight_rows(Statement& statement) {
  return statement.collect(read_highlight);
}

Result<std::vector<VerseNote>> collect_note_rows(Statement& statement) {
  return statement.collect(read_note);
}

// The condition is left to the caller's SQL: note_by_id compares the id, but a different single
// parameter works as well. The columns must carry the names read_note asks for.
Result<std::optional<VerseNote>> query_note_row(Statement& statement, std::string_view text) {
  if (auto bound = statement.bind_all(text); !bound) return fail(std::move(bound.error()));
  return statement.next_row(read_note);
}

namespace {

// Column names play no part here, so the select may take its last column from either table. The
// first column that fails ends the whole read of the row with its error.
Result<std::vector<std::pair<VerseRange, std::string>>> collect_range_rows(Statement& statement) {
  return statement.collect([](Statement& row) -> Result<std::pair<VerseRange, std::string>> {
    std::pair<VerseRange, std::string> out;
    auto book = row.column_text(0);
    if (!book) return fail(std::move(book.error()));
    out.first.bookId = std::move(*book);
    // The pointers stand in column order: index 0 is chapter from column 1, index 3 is verseEnd
    // from column 4. They point into out, which must stay in place until the loop is done.
    std::int64_t* numbers[] = {&out.first.chapter, &out.first.verseStart, &out.first.chapterEnd,
                               &out.first.verseEnd};
    for (int i = 0; i < 4; ++i) {
      auto value = row.column_int64(i + 1);
      if (!value) return fail(std::move(value.error()));
      *numbers[i] = *value;
    }
    auto text = row.column_text(5);
    if (!text) return fail(std::move(text.error()));
    out.second = std::move(*text);
    return out;
  });
}

}  // namespace

// Works on a connection the caller already holds, so it can be one step of a larger read. Unlike
// range_values_in_books it applies no chapter filter of its own.
Result<std::vector<std::pair<VerseRange, std::string>>> query_range_rows(
    Connection& connection, std::string_view sql, std::span<const std::string> book_ids) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = bind_book_ids(*statement, book_ids); !bound) {
    return fail(std::move(bound.error()));
  }
  return collect_range_rows(*statement);
}

// ---- reads ----

Result<std::optional<Favorite>> favorite_for_chapter(Store& store, std::string_view book_id,
                                                     std::int64_t chapter) {
  // A chapter without a favourite gives an empty optional, which is a success and distinct from a
  // failed read.
  std::string sql = fmt::format("SELECT {} FROM favorite WHERE bookId = ? AND chapter = ? LIMIT 1",
                                FAVORITE_COLUMNS);
  return store.read([&](Connection& c) -> Result<std::optional<Favorite>> {
    auto statement = c.query(sql, book_id, chapter);
    if (!statement) return fail(std::move(statement.error()));
    return statement->next_row(read_favorite);
  });
}

Result<std::vector<Favorite>> list_favorites(Store& store) {
  // createdAt settles equal order numbers, which can arise when reorder_favorites numbers only
  // some of the favourites.
  std::string sql =
      fmt::format("SELECT {} FROM favorite ORDER BY sortOrder, createdAt", FAVORITE_COLUMNS);
  return store.read([&](Connection& c) -> Result<std::vector<Favorite>> {
    auto statement = c.prepare(sql);
    if (!statement) return fail(std::move(statement.error()));
    return statement->collect(read_favorite);
  });
}

// Compares all five range columns, so a note on John 3:16-17 is not found by the range John 3:16
// alone. The arguments are bound in the order of the placeholders.
Result<std::optional<VerseNote>> note_for_range(Store& store, const VerseRange& range) {
  std::string sql = fmt::format(
      "SELECT {}, markdown, createdAt, updatedAt FROM verse_note\n"
      "WHERE bookId = ? AND chapter = ? AND verseStart = ? AND chapterEnd = ? AND verseEnd = ? "
      "LIMIT 1",
      RANGE_COLUMNS);
  return store.read([&](Connection& c) -> Result<std::optional<VerseNote>> {
    auto statement = c.query(sql, range.bookId, range.chapter, range.verseStart,
                             range.chapterEnd, range.verseEnd);
    if (!statement) return fail(std::move(statement.error()));
    return statement->next_row(read_note);
  });
}

Result<std::optional<VerseNote>> note_by_id(Store& store, std::string_view id) {
  std::string sql = fmt::format(
      "SELECT {}, markdown, createdAt, updatedAt FROM verse_note WHERE id = ?", RANGE_COLUMNS);
  return store.read([&](Connection& c) -> Result<std::optional<VerseNote>> {
    auto statement = c.prepare(sql);
    if (!statement) return fail(std::move(statement.error()));
    return query_note_row(*statement, id);
  });
}

// The select ends at the table name because span_query adds the conditions and the order. Its
// column list has to contain what read_highlight asks for by name.
Result<std::vector<Highlight>> highlights_in_books(Store& store,
                                                   std::span<const ChapterRef> chapters) {
  return rows_in_books<Highlight>(
      store, fmt::format("SELECT {}, color, createdAt, updatedAt FROM highlight", RANGE_COLUMNS),
      chapters, collect_highlight_rows);
}

Result<std::vector<VerseNote>> notes_in_books(Store& store, std::span<const ChapterRef> chapters) {
  return rows_in_books<VerseNote>(
      store,
      fmt::format("SELECT {}, markdown, createdAt, updatedAt FROM verse_note", RANGE_COLUMNS),
      chapters, collect_note_rows);
}

Result<std::vector<std::pair<VerseRange, std::string>>> range_values_in_books(
    Store& store, RangeValueSource source, std::span<const std::string> book_ids,
    std::span<const ChapterRef> chapters) {
  // No chapter is touched by anything: the filter below would keep nothing.
  if (book_ids.empty() || chapters.empty()) {
    return std::vector<std::pair<VerseRange, std::string>>{};
  }
  // Table and column come from this switch only, never from a caller's text.
  auto [table, column] = source == RangeValueSource::NoteMarkdown
                             ? std::pair{"verse_note", "markdown"}
                             : std::pair{"highlight", "color"};
  // The columns stand in the positions collect_range_rows reads. RANGE_COLUMNS would not do here,
  // since it begins with id and would shift them by one.
  std::string select = fmt::format(
      "SELECT bookId, chapter, verseStart, chapterEnd, verseEnd, {} FROM {}", column, table);
  // The book ids come from the caller and are not derived from the chapters as in rows_in_books.
  // They decide what is fetched, and the filter below decides what is kept, so a row has to
  // satisfy both.
  auto rows = read_span_rows<std::pair<VerseRange, std::string>>(store, select, book_ids, chapters,
                                                                 collect_range_rows);
  if (!rows) return rows;
  std::erase_if(*rows, [&](const auto& row) { return !row.first.covers_any_chapter(chapters); });
  return rows;
}

namespace {

// Each highlight's first verses in the version, joined by blanks. A library of years holds
// highlights in most chapters, so the verses are read a chapter at a time, each chapter once for
// all its highlights, under one hold of the reader.
Result<std::vector<std::string>> preview_texts(Store& store, const std::string& version_id,
                                               const std::vector<Highlight>& highlights) {
  constexpr std::size_t PREVIEW_VERSES = 4;
  // One list per highlight, in the order of highlights, so that the previews returned line up with
  // them by index.
  std::vector<std::vector<VerseKey>> keys;
  keys.reserve(highlights.size());
  // Every verse some preview needs, once, in Bible-order of the index (book, chapter, verse).
  std::vector<VerseKey> needed;
  for (const Highlight& h : highlights) {
    keys.push_back(expand_range_to_verses(h.range, PREVIEW_VERSES));
    needed.insert(needed.end(), keys.back().begin(), keys.back().end());
  }
  auto key_order = [](const VerseKey& a, const VerseKey& b) {
    return std::tie(a.bookId, a.chapter, a.verse) < std::tie(b.bookId, b.chapter, b.verse);
  };
  // Sorting puts the verses of a chapter side by side for the grouping below, and unique needs it
  // too, as it drops neighbouring repeats only. Highlights that need verses 3, 4 and 4, 5 of one
  // chapter leave 3, 4, 5.
  std::sort(needed.begin(), needed.end(), key_order);
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
  // The texts one after another in one buffer; a verse without a row or with empty text has none.
  std::string arena;
  // spans[i] belongs to needed[i] and holds an offset and a length in arena. Offsets stay right
  // when the buffer grows and moves, where pointers or views into it would not.
  std::vector<std::pair<std::size_t, std::size_t>> spans(needed.size(), {0, 0});
  auto read = store.read([&](Connection& reader) -> Status {
    auto statement = reader.prepare(
        "SELECT verse, text FROM verse WHERE versionId = ? AND bookId = ? AND chapter = ? "
        "ORDER BY verse");
    if (!statement) return fail(std::move(statement.error()));
    for (std::size_t first = 0; first < needed.size();) {
      // The group from first up to last holds the needed verses of one chapter of one book.
      // needed[first] matches itself, so the group has at least one verse and the outer loop moves
      // forward.
      std::size_t last = first;
      while (last < needed.size() && needed[last].bookId == needed[first].bookId &&
             needed[last].chapter == needed[first].chapter) {
        ++last;
      }
      // The statement serves one chapter after another and may have been left in the middle of its
      // rows; SQLite accepts new bindings only after a reset.
      statement->reset();
      auto bound = statement->bind_all(version_id, needed[first].bookId, needed[first].chapter);
      if (!bound) return bound;
      std::size_t at = first;
      // Walks two lists that are both sorted by verse. With verses 3 and 5 needed, rows 1 and 2
      // pass by, row 3 is stored, row 4 is skipped and row 5 is stored. Then at equals last, and
      // the loop ends at the next step without reading the rest of the chapter.
      for (;;) {
        auto row = statement->step();
        if (!row) return fail(std::move(row.error()));
        if (!*row || at == last) break;
        // A row whose number is not one names no verse a preview asks for.
        auto verse = statement->column_int64(0);
        if (!verse) continue;
        while (at < last && needed[at].verse < *verse) ++at;
        // A needed verse that the version lacks has been stepped over and keeps the span {0, 0}.
        // If two rows carry the same number, at is already past it when the second one comes, so
        // the first one counts.
        if (at == last || needed[at].verse != *verse) continue;
        auto text = statement->column_text(1);
        if (!text) return fail(std::move(text.error()));
        spans[at] = {arena.size(), text->size()};
        arena += *text;
        ++at;
      }
      first = last;
    }
    return {};
  });
  if (!read) return fail(std::move(read.error()));
  std::vector<std::string> previews;
  previews.reserve(highlights.size());
  for (const std::vector<VerseKey>& verse_keys : keys) {
    std::string preview;
    for (const VerseKey& key : verse_keys) {
      // The keys were all put into needed above, so the search lands on the entry itself, and its
      // distance from the start is the index into spans. Highlights that overlap share one stored
      // text this way.
      auto found = std::lower_bound(needed.begin(), needed.end(), key, key_order);
      auto [offset, length] = spans[static_cast<std::size_t>(found - needed.begin())];
      // Skipping comes before the blank is added, so a missing verse leaves no double blank: "a",
      // nothing and "c" become "a c".
      if (length == 0) continue;
      if (!preview.empty()) preview += ' ';
      preview.append(arena, offset, length);
    }
    previews.push_back(std::move(preview));
  }
  return previews;
}

template <typename Row, typename Collect>
Result<std::vector<Row>> read_all(Store& store, const std::string& sql, Collect collect) {
  // Nothing is bound before collect, so the SQL passed in must have no parameters.
  return store.read([&](Connection& c) -> Result<std::vector<Row>> {
    auto statement = c.prepare(sql);
    if (!statement) return fail(std::move(statement.error()));
    return collect(*statement);
  });
}

}  // namespace

Result<std::vector<AnnotationEntry>> all_annotations(Store& store,
                                                     const std::optional<std::string>& version_id) {
  auto highlights = read_all<Highlight>(
      store, fmt::format("SELECT {}, color, createdAt, updatedAt FROM highlight", RANGE_COLUMNS),
      collect_highlight_rows);
  if (!highlights) return fail(std::move(highlights.error()));
  // Sized to the highlights so that previews[i] exists in the loop below even without a version,
  // when the texts stay empty.
  std::vector<std::string> previews(highlights->size());
  if (version_id && !highlights->empty()) {
    auto texts = preview_texts(store, *version_id, *highlights);
    if (!texts) return fail(std::move(texts.error()));
    previews = std::move(*texts);
  }
  std::vector<AnnotationEntry> entries;
  for (std::size_t i = 0; i < highlights->size(); ++i) {
    Highlight& h = (*highlights)[i];
    // Has to be taken before h.range is moved into the entry.
    std::string label = h.range.label();
    // The values are matched to the fields by position. text, updatedAt and label are neighbouring
    // strings, so a new field order in AnnotationEntry would still compile here and mix them up.
    entries.push_back({std::move(h.id), std::move(h.range), std::move(previews[i]),
                       std::move(h.updatedAt), std::move(label), std::move(h.color),
                       AnnotationKind::Highlight, std::move(h.createdAt)});
  }
  auto notes = read_all<VerseNote>(
      store,
      fmt::format("SELECT {}, markdown, createdAt, updatedAt FROM verse_note", RANGE_COLUMNS),
      collect_note_rows);
  if (!notes) return fail(std::move(notes.error()));
  for (VerseNote& n : *notes) {
    std::string label = n.range.label();
    entries.push_back({std::move(n.id), std::move(n.range), std::move(n.markdown),
                       std::move(n.updatedAt), std::move(label), std::nullopt,
                       AnnotationKind::Note, std::move(n.createdAt)});
  }
  return entries;
}

Result<json::Value> chapter_annotations_json(Store& store, std::span<const ChapterRef> chapters) {
  // Both arrays exist from the start, so the payload has its two keys even when the chapters carry
  // no marks.
  json::Value payload{{"highlights", json::Value::array()}, {"notes", json::Value::array()}};
  auto highlights = highlights_in_books(store, chapters);
  if (!highlights) return fail(std::move(highlights.error()));
  for (const Highlight& h : *highlights) {
    json::Value item = range_json(h.id, h.range);
    item["color"] = h.color;
    payload["highlights"].push_back(std::move(item));
  }
  auto notes = notes_in_books(store, chapters);
  if (!notes) return fail(std::move(notes.error()));
  for (const VerseNote& n : *notes) payload["notes"].push_back(range_json(n.id, n.range));
  return payload;
}

// ---- changes ----

Status delete_highlight(Store& store, std::string_view id) {
  return write_one(store, "DELETE FROM highlight WHERE id = ?", id);
}

Status delete_note(Store& store, std::string_view id) {
  return write_one(store, "DELETE FROM verse_note WHERE id = ?", id);
}

Status delete_favorite(Store& store, std::string_view id) {
  return write_one(store, "DELETE FROM favorite WHERE id = ?", id);
}

Status rename_favorite(Store& store, std::string_view id, std::string_view label) {
  // An empty optional is bound as NULL, after which display_title shows the plain chapter title.
  std::optional<std::string_view> stored;
  if (!label.empty()) stored = label;
  return write_one(store, "UPDATE favorite SET label = ? WHERE id = ?", stored, id);
}

Result<bool> toggle_chapter_favorite(Store& store, std::string_view book_id, std::int64_t chapter) {
  return store.transaction([&](Connection& c) -> Result<bool> {
    // Deleting first makes the test for an existing favourite and its removal one step. changes()
    // refers to the latest change on the connection, so it has to be read before the insert.
    auto removed = c.run("DELETE FROM favorite WHERE bookId = ? AND chapter = ?", book_id, chapter);
    if (!removed) return fail(std::move(removed.error()));
    if (c.changes() > 0) return false;
    // An empty table gives 0, so the first favourite gets 1. After reorder_favorites has numbered
    // three favourites 0, 1 and 2, the next one gets 3.
    auto last = c.prepare("SELECT coalesce(max(sortOrder), 0) FROM favorite");
    if (!last) return fail(std::move(last.error()));
    auto m = last->single_row([](Statement& row) { return row.column_int64(0); });
    if (!m) return fail(std::move(m.error()));
    // A damaged order number at the top of the range must not overflow.
    std::int64_t next = *m == std::numeric_limits<std::int64_t>::max() ? *m : *m + 1;
    auto added = c.run(
        "INSERT INTO favorite(id, bookId, chapter, label, sortOrder, createdAt) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        new_uuid_v4(), book_id, chapter, Null{}, next, format_db_timestamp(now_unix_seconds()));
    if (!added) return fail(std::move(added.error()));
    return true;
  });
}

Status reorder_favorites(Store& store, std::span<const std::string> ids) {
  // One transaction holds the whole renumbering, with a single prepared statement used again for
  // each id.
  return store.transaction([&](Connection& c) -> Status {
    auto update = c.prepare("UPDATE favorite SET sortOrder = ? WHERE id = ?");
    if (!update) return fail(std::move(update.error()));
    // The list c, a, b gives c 0, a 1 and b 2. An id that appears twice ends up with its later
    // position, and an id without a row leaves a gap in the numbers.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      update->reset();
      if (auto bound = update->bind_all(static_cast<std::int64_t>(i), ids[i]); !bound) {
        return bound;
      }
      if (auto done = update->run(); !done) return done;
    }
    return {};
  });
}

}  // namespace corvanel
