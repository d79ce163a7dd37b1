// VerseKey: one verse as book id, chapter and verse; the unit that canonical and native
// numbering, sorting and the "BOOK.C.V" text form work on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace corvanel {

struct VerseKey {
  std::string bookId;
  std::int64_t chapter = 0;
  std::int64_t verse = 0;

  bool operator==(const VerseKey&) const = default;
};

struct VerseKeyHash {
  std::size_t operator()(const VerseKey& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.bookId);
    h = h * 31 + std::hash<std::int64_t>{}(key.chapter);
    return h * 31 + std::hash<std::int64_t>{}(key.verse);
  }
};

}  // namespace corvanel
