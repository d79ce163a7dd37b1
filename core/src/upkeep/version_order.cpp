#include "upkeep/version_order.h"

#include <algorithm>
#include <charconv>

#include "util/unicode.h"

namespace corvanel {

std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text) {
  text = unicode::trim_white_space(text);
  if (text.empty()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  while (true) {
    auto dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    if (piece.empty() || !std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

VersionOrder compare_versions(std::string_view a, std::string_view b) {
  auto left = parse_version(a);
  auto right = parse_version(b);
  if (!left || !right) return VersionOrder::NotComparable;
  std::size_t length = std::max(left->size(), right->size());
  for (std::size_t i = 0; i < length; ++i) {
    std::uint64_t x = i < left->size() ? (*left)[i] : 0;
    std::uint64_t y = i < right->size() ? (*right)[i] : 0;
    if (x != y) return x > y ? VersionOrder::Greater : VersionOrder::Less;
  }
  return VersionOrder::Equal;
}

}  // namespace corvanel
