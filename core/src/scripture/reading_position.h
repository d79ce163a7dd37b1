// ReadingPosition: the location a reader pane shows, and its JSON form, the value of the setting
// "reader.position" and the elements of "reader.recent".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // An object (versionId, bookId and chapter required, verse an integer, null or missing, other
  // members skipped) or an array [versionId, bookId, chapter(, verse)]. Integers only.
  static Result<ReadingPosition> deserialize(const json::Value& value);
  // One such value and nothing but white space after it; a member given twice is an error.
  static Result<ReadingPosition> from_json(std::string_view text);
  // {"versionId":…,"bookId":…,"chapter":…,"verse":…} in that order, verse null when absent.
  json::OrderedValue to_json_value() const;
  std::string to_json() const;

  bool operator==(const ReadingPosition&) const = default;
};

// The same as ReadingPosition::from_json.
Result<ReadingPosition> parse_reading_position(std::string_view text);

// A JSON array of positions, each read as from_json reads one; any fault fails the whole list.
Result<std::vector<ReadingPosition>> parse_reading_positions(std::string_view text);

}  // namespace corvanel
