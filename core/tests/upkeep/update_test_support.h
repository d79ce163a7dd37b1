// Fixtures for the updater's tests: Windows program headers, small ZIP archives and a release
// served by a fake fetcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library_test_support.h"
#include "upkeep/update_feed.h"
#include "util/sha256.h"
#include "util/zip.h"

namespace corvanel::testing {

// A file that read_pe_machine takes for a program of the given machine: "MZ", the header at 0x80.
inline std::string pe_program(std::uint16_t machine, std::size_t size = 600) {
  std::string bytes(size, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[60] = '\x80';
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  bytes[0x84] = static_cast<char>(machine & 0xff);
  bytes[0x85] = static_cast<char>(machine >> 8);
  return bytes;
}

struct ZipItem {
  std::string name;
  std::string data;
  std::optional<std::uint32_t> unix_mode;
};

inline std::string zip_of(const std::vector<ZipItem>& items) {
  ZipWriter writer = ZipWriter::in_memory();
  for (const ZipItem& item : items) {
    ZipEntryOptions options;
    options.unix_mode = item.unix_mode;
    if (item.name.ends_with('/')) {
      EXPECT_TRUE(writer.add_directory(item.name, options));
    } else {
      EXPECT_TRUE(writer.add(item.name, item.data, options));
    }
  }
  EXPECT_TRUE(writer.finish());
  return writer.take_bytes();
}

inline UpdateRelease release_serving(FakeFetcher& fetcher, const std::string& url,
                                     const std::string& bytes, const std::string& version = "1.2.0") {
  fetcher.serve(url, bytes);
  return UpdateRelease{version, std::nullopt, "notes",
                       {{"x64", FeedFile{url, bytes.size(), sha256_hex(bytes)}}}};
}

}  // namespace corvanel::testing
