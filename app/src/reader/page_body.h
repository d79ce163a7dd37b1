// A reader page message's body, read member by member the way the reader reads every message: a
// member that is missing, or of another JSON type than the one asked for, reads as nothing. Every
// read can be watched, so a test can hold the members the reader really reads against the page's
// protocol table (app/web/reader-protocol.json).
//
// UI thread only, as the messages are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canon/verse_key.h"
#include "util/json.h"

namespace corvanel::reader {

class PageBody {
 public:
  explicit PageBody(const json::Value& body) : body_(body) {}

  std::optional<std::string> string(std::string_view name) const;
  // A whole number within signed 64 bits; a fraction or a larger number reads as nothing.
  std::optional<std::int64_t> integer(std::string_view name) const;
  // True only for a boolean true.
  bool flag(std::string_view name) const;
  // The member "refs" as verse keys: its well-formed key texts, in order (read_refs_array).
  std::vector<VerseKey> refs() const;

 private:
  const json::Value& body_;
};

// Called with each member read and the kind it was read as: "string", "integer", "boolean" or
// "verseKey[]". Returns the watcher in force before; tests put it back.
using MemberReadWatcher = std::function<void(std::string_view member, std::string_view kind)>;
MemberReadWatcher set_member_read_watcher(MemberReadWatcher watcher);

}  // namespace corvanel::reader
