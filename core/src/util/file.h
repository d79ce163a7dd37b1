// Files read and written piece by piece at explicit offsets, for data too large to hold whole
// (archives, backups). Implemented in file_posix.cpp and file_win.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "util/error.h"

namespace corvanel {

class File {
 public:
  // Opens an existing file for reading; other processes may keep writing or deleting it.
  static Result<File> open_read(const std::filesystem::path& path);
  // Creates or truncates a file for writing.
  static Result<File> create(const std::filesystem::path& path);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const;
  Result<std::uint64_t> size() const;
  // Reads up to out.size() bytes at offset; fewer only at the end of the file. Several threads
  // may read one file at once: no shared file position is used.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<char> out) const;
  // Writes all of bytes at offset.
  Status write_at(std::uint64_t offset, std::string_view bytes);
  // Flushes and closes; reports the failure a plain destructor would swallow.
  Status close();

 private:
#ifdef _WIN32
  void* handle_ = reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
#else
  int fd_ = -1;
#endif
};

}  // namespace corvanel
