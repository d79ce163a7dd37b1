// Data files compiled into the core (everything under core/data), looked up by relative path.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvanel {

struct EmbeddedFile {
  std::string_view name;  // path relative to core/data, with forward slashes
  std::string_view bytes;
};

std::span<const EmbeddedFile> embedded_files();

inline std::optional<std::string_view> embedded_file(std::string_view name) {
  for (const auto& file : embedded_files()) {
    if (file.name == name) return file.bytes;
  }
  return std::nullopt;
}

}  // namespace corvanel
