#include "scripture/reading_position.h"

#include "scripture/companion.h"

namespace corvanel {

bool ReadingPosition::is_story() const {
  return bookId == STORY_BOOK_ID;
}

Result<ReadingPosition> ReadingPosition::deserialize(const json::Value& value) {
  auto version_id = json::required<std::string>(value, "versionId");
  if (!version_id) return fail(std::move(version_id.error()));
  auto book_id = json::required<std::string>(value, "bookId");
  if (!book_id) return fail(std::move(book_id.error()));
  auto chapter = json::required<std::int64_t>(value, "chapter");
  if (!chapter) return fail(std::move(chapter.error()));
  auto verse = json::optional<std::int64_t>(value, "verse");
  if (!verse) return fail(std::move(verse.error()));
  return ReadingPosition{std::move(*version_id), std::move(*book_id), *chapter, *verse};
}

json::OrderedValue ReadingPosition::to_json_value() const {
  json::OrderedValue out = json::OrderedValue::object();
  out["versionId"] = versionId;
  out["bookId"] = bookId;
  out["chapter"] = chapter;
  if (verse) out["verse"] = *verse;
  return out;
}

std::string ReadingPosition::to_json() const {
  return json::dump(to_json_value());
}

Result<ReadingPosition> parse_reading_position(std::string_view text) {
  return json::parse_as(text, ReadingPosition::deserialize);
}

}  // namespace corvanel
