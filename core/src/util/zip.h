// ZIP archives over zlib: a reader that works over one immutable, shared copy of the archive's
// bytes (or over a file) and never trusts a declared size, a writer that streams entries in
// pieces, raw Deflate, and the check that keeps extracted entries inside their folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/file.h"

namespace corvanel {

// The error text of an archive with more entries than its reader allows.
inline constexpr std::string_view ZIP_TOO_MANY_ENTRIES = "The zip archive has too many entries.";

// What an entry may inflate to when the caller names no cap of its own.
inline constexpr std::uint64_t ZIP_DEFAULT_MAX_ENTRY_SIZE = std::uint64_t{256} << 20;
// For streams that go to disk rather than memory: only the entry's declared size bounds them.
inline constexpr std::uint64_t ZIP_NO_SIZE_CAP = UINT64_MAX;

enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8 };

// CRC-32 as ZIP and gzip use it; pass the previous value to continue over further pieces.
std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes);
inline std::uint32_t crc32_of(std::string_view bytes) {
  return crc32_update(0, bytes);
}

// Raw Deflate (no zlib or gzip header). inflate_raw fails once the output would pass max_size,
// before allocating more, and when the stream is damaged or ends early.
Result<std::string> inflate_raw(std::string_view compressed, std::uint64_t max_size);
std::string deflate_raw(std::string_view bytes, int level = 6);

// One entry of the central directory.
struct ZipEntry {
  std::string name;  // the stored bytes: normally UTF-8, kept as they are when they are not
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  std::uint16_t version_made_by = 0;
  std::uint32_t external_attributes = 0;

  // The name as UTF-8, each invalid sequence replaced by U+FFFD.
  std::string display_name() const;
  bool is_directory() const;  // the name ends in "/" (or "\" from some Windows tools)
  bool is_encrypted() const;
  // The Unix mode when the archive was made on Unix and records one.
  std::optional<std::uint32_t> unix_mode() const;
  bool is_symlink() const;
};

class ZipSource;

// Decompresses one entry piece by piece, checking its size and CRC-32 as it goes.
class ZipEntryStream {
 public:
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();

  // Fills out with the next bytes and returns how many; 0 once the entry is complete and its
  // checks have passed. Errors are final.
  Result<std::size_t> read(std::span<char> out);
  const ZipEntry& entry() const;

 private:
  friend class ZipArchive;
  struct State;
  explicit ZipEntryStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// A read-only view of an archive. It is immutable once open, so any number of threads may read
// its entries at once; several views may also share the same bytes.
class ZipArchive {
 public:
  static Result<ZipArchive> open(std::shared_ptr<const std::string> bytes);
  // max_entries is checked against the end record's count before the central directory is
  // parsed, and again while it is; passing it fails with ZIP_TOO_MANY_ENTRIES.
  static Result<ZipArchive> open_file(const std::filesystem::path& path,
                                      std::uint64_t max_entries = UINT64_MAX);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Exact, case-sensitive lookup; with duplicate names the first entry wins.
  const ZipEntry* find(std::string_view name) const;
  const std::string& comment() const { return comment_; }

  // Reads a whole entry. Anything declared or found to inflate past max_size fails without
  // allocating more than max_size bytes.
  Result<std::string> read(const ZipEntry& entry,
                           std::uint64_t max_size = ZIP_DEFAULT_MAX_ENTRY_SIZE) const;
  Result<std::string> read(std::string_view name,
                           std::uint64_t max_size = ZIP_DEFAULT_MAX_ENTRY_SIZE) const;
  Result<ZipEntryStream> open_entry(const ZipEntry& entry,
                                    std::uint64_t max_size = ZIP_NO_SIZE_CAP) const;

 private:
  ZipArchive() = default;
  static Result<ZipArchive> open_source(std::shared_ptr<const ZipSource> source,
                                        std::uint64_t max_entries = UINT64_MAX);

  std::shared_ptr<const ZipSource> source_;
  std::vector<ZipEntry> entries_;
  std::vector<std::uint32_t> by_name_;  // entry indexes sorted by name, for find
  std::uint64_t data_end_ = 0;          // entry data lies before the central directory
  std::string comment_;
};

struct ZipEntryOptions {
  ZipMethod method = ZipMethod::Deflate;
  int level = 6;
  std::uint16_t dos_date = 0x0021;  // 1980-01-01: archives come out the same on every run
  std::uint16_t dos_time = 0;
  // Recorded in the external attributes; by default 0100644 for files, 040755 for folders.
  std::optional<std::uint32_t> unix_mode;
  // A streamed entry's size when known; one that may reach 4 GiB needs it up front, because
  // its local header must then make room for 64-bit sizes.
  std::optional<std::uint64_t> size_hint;
};

struct ZipWriterOptions {
  // Off: an entry, offset or entry count that needs ZIP64 is an error rather than written.
  bool allow_zip64 = true;
  // Every entry and the end record in ZIP64 form, whatever their sizes.
  bool force_zip64 = false;
};

// Writes an archive to a file or to memory. Local headers are completed in place once an entry
// ends, so no data descriptors are needed. After any failure every later call fails too.
class ZipWriter {
 public:
  static Result<ZipWriter> create(const std::filesystem::path& path, ZipWriterOptions options = {});
  static ZipWriter in_memory(ZipWriterOptions options = {});

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  Status add(std::string_view name, std::string_view data, const ZipEntryOptions& options = {});
  // A stored folder entry; "/" is appended to the name when missing.
  Status add_directory(std::string_view name, const ZipEntryOptions& options = {});
  // Copies a file in pieces, never holding it whole.
  Status add_file(std::string_view name, const std::filesystem::path& path,
                  const ZipEntryOptions& options = {});

  // A name ending in "/" opens a folder entry, which stays empty.
  Status begin_entry(std::string_view name, const ZipEntryOptions& options = {});
  Status write(std::string_view piece);
  Status end_entry();

  // Writes the central directory and end records and closes the file.
  Status finish(std::string_view comment = {});
  // The archive of an in-memory writer, once finished.
  std::string take_bytes();

 private:
  struct State;
  explicit ZipWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Where an entry belongs inside folder. Refused: an empty name or one holding NUL, an absolute
// name, a drive or stream (any ":"), ".." leading above the folder, and names Windows would
// turn into something else (device names such as "CON", components ending in "." or " ").
// "\" separates components like "/".
Result<std::filesystem::path> safe_entry_path(const std::filesystem::path& folder,
                                              std::string_view name);

}  // namespace corvanel
