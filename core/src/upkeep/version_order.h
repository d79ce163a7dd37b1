// Program versions as dotted numbers and their order, for comparing a feed with this program.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvanel {

enum class VersionOrder { Greater, Equal, Less, NotComparable };

// "1.10.2" gives {1, 10, 2}. White space around is ignored; anything but dot-separated runs of
// ASCII digits that fit in 64 bits is no version.
std::optional<std::vector<std::uint64_t>> parse_version(std::string_view text);
// a against b; missing trailing parts count as 0, so "1.2" equals "1.2.0".
VersionOrder compare_versions(std::string_view a, std::string_view b);

}  // namespace corvanel
