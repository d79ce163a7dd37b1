/*
 * Reads typed members out of a JSON message body. Each typed read first reports the member's name
 * and kind to the watcher, then looks the member up and checks its type, so a read is reported
 * even when it yields nothing. The watcher is one slot shared by all bodies and has no lock.
 */
#include "reader/page_body.h"

#include <limits>
#include <utility>

#include "scripture/reader_navigation.h"

namespace corvanel::reader {

namespace {

MemberReadWatcher& watcher() {
  static MemberReadWatcher current;
  return current;
}

void note_read(std::string_view member, std::string_view kind) {
  // An empty watcher turns reporting off.
  if (const auto& watch = watcher()) watch(member, kind);
}

// The member, or nothing when the body is no object or lacks it.
const json::Value* member(const json::Value& body, std::string_view name) {
  if (!body.is_object()) return nullptr;
  auto found = body.find(name);
  return found == body.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> PageBody::string(std::string_view name) const {
  note_read(name, "string");
  const json::Value* value = member(body_, name);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::int64_t> PageBody::integer(std::string_view name) const {
  note_read(name, "integer");
  const json::Value* value = member(body_, name);
  if (!value || !value->is_number_integer()) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto number = value->get<std::uint64_t>();
    // 9223372036854775808, held as unsigned, is one above the signed maximum; the cast alone would
    // turn it into a negative number, so it reads as nothing.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  return value->get<std::int64_t>();
}

bool PageBody::flag(std::string_view name) const {
  note_read(name, "boolean");
  const json::Value* value = member(body_, name);
  return value && value->is_boolean() && value->get<bool>();
}

std::vector<VerseKey> PageBody::refs() const {
  note_read("refs", "verseKey[]");
  return read_refs_array(body_);
}

MemberReadWatcher set_member_read_watcher(MemberReadWatcher watch) {
  return std::exchange(watcher(), std::move(watch));
}

}  // namespace corvanel::reader
