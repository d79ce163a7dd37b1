// The page files packed into the program at build time (tools/pack_web_assets.py): each row is
// one file of app/web or a library's release file, compressed as raw DEFLATE, sorted by name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvanel::web {

struct EmbeddedAsset {
  std::string_view name;  // the path under the page origin, no leading "/"
  std::string_view body;  // raw DEFLATE
  std::uint64_t size;     // uncompressed length
  std::string_view mime;
};

inline constexpr std::size_t EMBEDDED_ASSET_COUNT = 29;
extern const std::array<EmbeddedAsset, EMBEDDED_ASSET_COUNT> EMBEDDED_ASSETS;

}  // namespace corvanel::web
