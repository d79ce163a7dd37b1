// Record layouts and little-endian helpers shared by the ZIP reader and writer (not a public
// interface: include only from zip*.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct z_stream_s;

namespace corvanel::zip_format {

inline constexpr std::uint32_t LOCAL_SIG = 0x04034b50;
inline constexpr std::uint32_t CENTRAL_SIG = 0x02014b50;
inline constexpr std::uint32_t END_SIG = 0x06054b50;
inline constexpr std::uint32_t END64_SIG = 0x06064b50;
inline constexpr std::uint32_t LOCATOR_SIG = 0x07064b50;

inline constexpr std::size_t LOCAL_HEADER_SIZE = 30;
inline constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
inline constexpr std::size_t END_SIZE = 22;
inline constexpr std::size_t END64_SIZE = 56;
inline constexpr std::size_t LOCATOR_SIZE = 20;
inline constexpr std::size_t MAX_COMMENT = 0xFFFF;

inline constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
inline constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
inline constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
inline constexpr std::uint16_t FLAG_UTF8 = 0x0800;
inline constexpr std::uint16_t METHOD_AES = 99;

inline constexpr std::uint32_t MAX32 = 0xFFFFFFFFu;
inline constexpr std::uint16_t MAX16 = 0xFFFFu;

inline constexpr std::uint16_t VERSION_STORED = 10;
inline constexpr std::uint16_t VERSION_DEFLATE = 20;
inline constexpr std::uint16_t VERSION_ZIP64 = 45;
inline constexpr std::uint16_t HOST_UNIX = 3;

// Callers check bounds before reading.
inline std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}
inline std::uint32_t get32(std::string_view b, std::size_t at) {
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}
inline std::uint64_t get64(std::string_view b, std::size_t at) {
  return get32(b, at) | static_cast<std::uint64_t>(get32(b, at + 4)) << 32;
}

inline void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & MAX32));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// A raw-Deflate decompressor that never writes past the room it is given.
class Inflater {
 public:
  enum class Step { Progress, End, Damaged };
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Consumes from the front of input and writes at most out.size() bytes; produced tells how
  // many. Progress with nothing produced and input left over never happens: that is Damaged.
  Step run(std::string_view& input, std::span<char> out, std::size_t& produced);

 private:
  std::unique_ptr<z_stream_s> z_;
  bool ready_ = false;
};

// A raw-Deflate compressor fed in pieces.
class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  bool ready() const { return ready_; }
  // Compresses input (finishing the stream when last is set), appending to out.
  bool run(std::string_view input, bool last, std::string& out);

 private:
  std::unique_ptr<z_stream_s> z_;
  bool ready_ = false;
};

}  // namespace corvanel::zip_format
