// ChapterRef: one chapter in the canon's numbering. Lists of them say which canonical chapters a
// shown chapter covers and keep the order in which the chapters were first met.
#pragma once

#include <cstdint>
#include <string>

namespace corvanel {

struct ChapterRef {
  std::string bookId;
  std::int64_t chapter = 0;

  bool operator==(const ChapterRef&) const = default;
};

}  // namespace corvanel
