// One piece of context attached to a question: a reading, a passage, notes, a study or a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvanel {

enum class AskContextKind : std::uint8_t { Reading = 0, Passage = 1, Notes = 2, Study = 3, File = 4 };

struct AskContextItem {
  std::string id;  // a UUID text; the pending list removes items by it
  AskContextKind kind = AskContextKind::Reading;
  std::string label;
  std::string content;
  std::optional<std::string> fileName;  // present for attached files

  bool operator==(const AskContextItem&) const = default;
};

}  // namespace corvanel
