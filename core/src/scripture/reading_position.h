// ReadingPosition: the location a reader pane shows, and its JSON form, the value of the setting
// "reader.position" and the elements of "reader.recent".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace corvanel {

inline constexpr std::string_view READER_POSITION_KEY = "reader.position";

struct ReadingPosition {
  std::string versionId;
  std::string bookId;
  std::int64_t chapter = 0;           // the version's own numbering
  std::optional<std::int64_t> verse;  // the version's own numbering

  // A story of a companion edition: book "STORY", chapter the story's idx.
  bool is_story() const;

  // versionId, bookId and chapter required; verse optional (null is none); other keys skipped.
  static Result<ReadingPosition> deserialize(const json::Value& value);
  // {"versionId":…,"bookId":…,"chapter":…[,"verse":…]} in that order.
  json::OrderedValue to_json_value() const;
  std::string to_json() const;

  bool operator==(const ReadingPosition&) const = default;
};

// One JSON object and nothing but white space after it.
Result<ReadingPosition> parse_reading_position(std::string_view text);

}  // namespace corvanel
