// SHA-256 (FIPS 180-4): content hashes of imported books and checks of downloaded updates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanel {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental hashing; feed any split of the input, then call finish once.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  void update(const void* data, std::size_t size);
  // Pads and returns the digest; the object is then reset for a new message.
  Sha256Digest finish();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t total_bytes_ = 0;
};

Sha256Digest sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits, most significant digit of each byte first.
std::string sha256_hex(std::string_view bytes);
std::string to_hex(const Sha256Digest& digest);

}  // namespace corvanel
