// A plain 8-bit RGB PNG from top-down BGRA pixels, for the review screenshot tools.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corvanel::tools {

// Builds a whole PNG in memory and writes it to disk in one go. write_png turns the BGRA rows into
// RGB scanlines, deflates them and appends header, data and end chunks in the order a PNG reader
// expects. put_chunk frames each of them, and put_u32 writes its numbers high byte first, as PNG
// demands.
inline void put_u32(std::string& out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

inline void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

inline bool write_png(const char* path, const std::vector<unsigned char>& bgra, int width, int height) {
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      // Four bytes a pixel, rows without padding: with width 10, x 1 and y 2 the offset is (20 +
      // 1) * 4 = 84. The alpha byte is dropped.
      const unsigned char* px = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      raw.push_back(static_cast<char>(px[2]));
      raw.push_back(static_cast<char>(px[1]));
      raw.push_back(static_cast<char>(px[0]));
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  // compress2 has replaced the worst-case size with the real one; without the cut, padding zeros
  // would end up in the chunk.
  packed.resize(packed_size);
  std::string header;
  put_u32(header, static_cast<uint32_t>(width));
  put_u32(header, static_cast<uint32_t>(height));
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // Closing comes first so that the file is closed after a short write too, and a failed final
  // flush also counts as failure.
  return std::fclose(file) == 0 && ok;
}

}  // namespace corvanel::tools
