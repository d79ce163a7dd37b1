/*
 * Builds a version 4 UUID from 16 random bytes, forcing the version and variant bits before
 * printing them as hex.
 */
#include "util/uuid.h"

#include <array>
#include <chrono>
#include <random>

#include "util/platform.h"

namespace corvanel {

std::string new_uuid_v4() {
  std::array<unsigned char, 16> bytes{};
  if (!fill_random_bytes(bytes)) {
    // One generator per thread, seeded on first use, so concurrent calls need no lock.
    static thread_local std::mt19937_64 fallback(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (auto& b : bytes) b = static_cast<unsigned char>(fallback());
  }
  // The high nibble becomes 4, so 0xAB turns into 0x4B.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(hex[bytes[i] >> 4]);
    text.push_back(hex[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace corvanel
