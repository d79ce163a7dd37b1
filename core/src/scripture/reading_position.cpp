/*
 * Reads and writes reading positions as JSON. An incoming value takes one of two shapes, an object
 * or a short array, and deserialize picks the path by the value's type, so single positions and
 * lists go through the same checks. The first fault ends the read, and its error is passed up in
 * place of a position. Writing has one shape: a position that was read from an array comes back
 * out as an object.
 */
#include "scripture/reading_position.h"

#include "scripture/companion.h"

namespace corvanel {
namespace {

Result<ReadingPosition> from_array(const json::Value& value) {
  // The size is checked before any index is used, so value[2] below exists, and value[3] is
  // touched only when the size is 4.
  if (value.size() < 3 || value.size() > 4) {
    return fail(CoreError::invalid_data(
        "a reading position array holds versionId, bookId, chapter and an optional verse"));
  }
  auto version_id = json::as_string(value[0]);
  if (!version_id) return fail(json::at_path(std::move(version_id.error()), "[0]"));
  auto book_id = json::as_string(value[1]);
  if (!book_id) return fail(json::at_path(std::move(book_id.error()), "[1]"));
  auto chapter = json::as_integer<std::int64_t>(value[2]);
  if (!chapter) return fail(json::at_path(std::move(chapter.error()), "[2]"));
  std::optional<std::int64_t> verse;
  // Both ["V","B",3] and ["V","B",3,null] leave the verse empty, while ["V","B",3,16] sets it to
  // 16.
  if (value.size() == 4 && !value[3].is_null()) {
    auto number = json::as_integer<std::int64_t>(value[3]);
    if (!number) return fail(json::at_path(std::move(number.error()), "[3]"));
    verse = *number;
  }
  return ReadingPosition{std::move(*version_id), std::move(*book_id), *chapter, verse};
}

}  // namespace

bool ReadingPosition::is_story() const {
  return bookId == STORY_BOOK_ID;
}

Result<ReadingPosition> ReadingPosition::deserialize(const json::Value& value) {
  if (value.is_array()) return from_array(value);
  auto version_id = json::required<std::string>(value, "versionId");
  if (!version_id) return fail(std::move(version_id.error()));
  auto book_id = json::required<std::string>(value, "bookId");
  if (!book_id) return fail(std::move(book_id.error()));
  auto chapter = json::required<std::int64_t>(value, "chapter");
  if (!chapter) return fail(std::move(chapter.error()));
  // There are two layers here: the result fails when the member is no integer, and the optional
  // inside it is empty for a missing or null verse.
  auto verse = json::optional<std::int64_t>(value, "verse");
  if (!verse) return fail(std::move(verse.error()));
  return ReadingPosition{std::move(*version_id), std::move(*book_id), *chapter, *verse};
}

// The strict parser refuses a name given twice (the library alone would keep the last one) and
// any text after the value; as_integer refuses 3.0 and 3e0.
Result<ReadingPosition> ReadingPosition::from_json(std::string_view text) {
  return json::parse_as(text, ReadingPosition::deserialize);
}

json::OrderedValue ReadingPosition::to_json_value() const {
  json::OrderedValue out = json::OrderedValue::object();
  out["versionId"] = versionId;
  out["bookId"] = bookId;
  out["chapter"] = chapter;
  if (verse) {
    out["verse"] = *verse;
  } else {
    out["verse"] = nullptr;
  }
  return out;
}

std::string ReadingPosition::to_json() const {
  return json::dump(to_json_value());
}

Result<ReadingPosition> parse_reading_position(std::string_view text) {
  return ReadingPosition::from_json(text);
}

Result<std::vector<ReadingPosition>> parse_reading_positions(std::string_view text) {
  auto value = json::parse_strict(text);
  if (!value) return fail(std::move(value.error()));
  return json::as_list(*value, ReadingPosition::deserialize);
}

}  // namespace corvanel
