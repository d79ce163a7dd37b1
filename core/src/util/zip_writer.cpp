// The ZIP writer. Each entry's local header is written first with room for its CRC and sizes,
// which are filled in once the entry ends; the output is a file written at offsets or a string.
#include <fmt/format.h>

#include <algorithm>

#include "util/utf8.h"
#include "util/zip.h"
#include "util/zip_format.h"

namespace corvanel {

using namespace zip_format;

namespace {

constexpr std::uint32_t DEFAULT_FILE_MODE = 0100644;
constexpr std::uint32_t DEFAULT_FOLDER_MODE = 040755;
constexpr std::uint32_t MSDOS_FOLDER_ATTRIBUTE = 0x10;
constexpr std::size_t PIECE = 65536;

CoreError writer_error(std::string text) {
  return CoreError::message(std::move(text));
}

Status check_name(std::string_view name) {
  if (name.empty()) return fail(writer_error("A zip entry needs a name."));
  if (name.size() > MAX16) {
    return fail(writer_error(fmt::format("The zip entry name \"{}…\" is too long.",
                                         utf8::sanitize(name.substr(0, 60)))));
  }
  if (!utf8::is_valid(name) || name.find('\0') != std::string_view::npos) {
    return fail(writer_error(
        fmt::format("The zip entry name \"{}\" is not valid UTF-8 text.", utf8::sanitize(name))));
  }
  return {};
}

std::uint16_t version_needed(bool zip64, std::uint16_t method) {
  if (zip64) return VERSION_ZIP64;
  return method == static_cast<std::uint16_t>(ZipMethod::Stored) ? VERSION_STORED : VERSION_DEFLATE;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0; });
}

// The archive already written, and the entries still to be listed in its central directory.
struct Written {
  ZipEntry entry;
  bool zip64_local = false;
};

}  // namespace

struct ZipWriter::State {
  ZipWriterOptions options;
  File file;
  bool to_memory = false;
  std::string memory;
  std::uint64_t pos = 0;
  std::vector<Written> written;
  std::optional<CoreError> failure;
  bool finished = false;

  bool entry_open = false;
  Written current;
  std::uint64_t header_size = 0;
  std::unique_ptr<Deflater> deflater;
  std::string compressed;

  Status guard(Status status) {
    if (!status) failure = status.error();
    return status;
  }
  Status usable() const {
    if (failure) return fail(*failure);
    if (finished) return fail(writer_error("The zip archive is already finished."));
    return {};
  }
  Status emit(std::string_view bytes);
  Status patch(std::uint64_t offset, std::string_view bytes);
  Status too_large(std::string_view name) const;
  Status begin(std::string_view name, const ZipEntryOptions& options);
  Status write(std::string_view piece);
  Status flush_compressed(bool last);
  Status end();
  Status write_central_header(const Written& w);
  Status write_end_records(std::uint64_t cd_start, std::string_view comment);
  Status finish(std::string_view comment);
};

Status ZipWriter::State::emit(std::string_view bytes) {
  if (to_memory) {
    memory.append(bytes);
  } else if (auto status = file.write_at(pos, bytes); !status) {
    return status;
  }
  pos += bytes.size();
  return {};
}

Status ZipWriter::State::patch(std::uint64_t offset, std::string_view bytes) {
  if (to_memory) {
    memory.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
    return {};
  }
  return file.write_at(offset, bytes);
}

Status ZipWriter::State::too_large(std::string_view name) const {
  if (!options.allow_zip64) {
    return fail(writer_error(fmt::format(
        "The file \"{}\" is 4 GiB or larger, which this zip archive can't hold.", name)));
  }
  return fail(writer_error(fmt::format(
      "The zip entry \"{}\" grew to 4 GiB without its size being given up front.", name)));
}

Status ZipWriter::State::begin(std::string_view name, const ZipEntryOptions& options_in) {
  if (auto status = usable(); !status) return status;
  if (entry_open) return fail(writer_error("A zip entry is still open."));
  if (auto status = check_name(name); !status) return status;
  const bool big = options_in.size_hint && *options_in.size_hint >= MAX32;
  if (big && !options.allow_zip64) return too_large(name);
  if (pos >= MAX32 && !options.allow_zip64) {
    return fail(writer_error("The zip archive has reached 4 GiB, which it can't pass."));
  }
  ZipEntry& e = current.entry;
  e = ZipEntry{};
  e.name = std::string(name);
  const bool folder = e.is_directory();
  e.flags = is_ascii(name) ? 0 : FLAG_UTF8;
  e.method = static_cast<std::uint16_t>(folder ? ZipMethod::Stored : options_in.method);
  e.dos_time = options_in.dos_time;
  e.dos_date = options_in.dos_date;
  e.local_header_offset = pos;
  e.version_made_by = static_cast<std::uint16_t>(HOST_UNIX << 8 | VERSION_ZIP64);
  const std::uint32_t mode =
      options_in.unix_mode.value_or(folder ? DEFAULT_FOLDER_MODE : DEFAULT_FILE_MODE);
  e.external_attributes = mode << 16 | (folder ? MSDOS_FOLDER_ATTRIBUTE : 0);
  current.zip64_local = options.force_zip64 || big;

  std::string header;
  put32(header, LOCAL_SIG);
  put16(header, version_needed(current.zip64_local, e.method));
  put16(header, e.flags);
  put16(header, e.method);
  put16(header, e.dos_time);
  put16(header, e.dos_date);
  put32(header, 0);  // CRC-32, sizes: filled in when the entry ends
  put32(header, current.zip64_local ? MAX32 : 0);
  put32(header, current.zip64_local ? MAX32 : 0);
  put16(header, static_cast<std::uint16_t>(name.size()));
  put16(header, current.zip64_local ? 20 : 0);
  header.append(name);
  if (current.zip64_local) {
    put16(header, ZIP64_EXTRA_ID);
    put16(header, 16);
    put64(header, 0);
    put64(header, 0);
  }
  header_size = header.size();
  if (auto status = emit(header); !status) return status;
  deflater.reset();
  if (e.method == static_cast<std::uint16_t>(ZipMethod::Deflate)) {
    deflater = std::make_unique<Deflater>(options_in.level);
    if (!deflater->ready()) return fail(writer_error("The Deflate compressor could not start."));
  }
  compressed.clear();
  entry_open = true;
  return {};
}

Status ZipWriter::State::flush_compressed(bool last) {
  if (!last && compressed.size() < PIECE) return {};
  auto status = emit(compressed);
  compressed.clear();
  return status;
}

Status ZipWriter::State::write(std::string_view piece) {
  if (auto status = usable(); !status) return status;
  if (!entry_open) return fail(writer_error("No zip entry is open."));
  ZipEntry& e = current.entry;
  if (e.is_directory() && !piece.empty()) {
    return fail(writer_error(fmt::format("The folder entry \"{}\" can't hold data.", e.name)));
  }
  e.crc = crc32_update(e.crc, piece);
  e.uncompressed_size += piece.size();
  if (e.uncompressed_size >= MAX32 && !current.zip64_local) return too_large(e.name);
  if (!deflater) return emit(piece);
  if (!deflater->run(piece, false, compressed)) {
    return fail(writer_error("The Deflate compressor failed."));
  }
  return flush_compressed(false);
}

Status ZipWriter::State::end() {
  if (auto status = usable(); !status) return status;
  if (!entry_open) return fail(writer_error("No zip entry is open."));
  ZipEntry& e = current.entry;
  if (deflater) {
    if (!deflater->run({}, true, compressed)) {
      return fail(writer_error("The Deflate compressor failed."));
    }
    if (auto status = flush_compressed(true); !status) return status;
    deflater.reset();
  }
  e.compressed_size = pos - e.local_header_offset - header_size;
  if (e.compressed_size >= MAX32 && !current.zip64_local) return too_large(e.name);
  std::string fields;
  put32(fields, e.crc);
  if (current.zip64_local) {
    if (auto status = patch(e.local_header_offset + 14, fields); !status) return status;
    fields.clear();
    put64(fields, e.uncompressed_size);
    put64(fields, e.compressed_size);
    const std::uint64_t extra_data = e.local_header_offset + LOCAL_HEADER_SIZE + e.name.size() + 4;
    if (auto status = patch(extra_data, fields); !status) return status;
  } else {
    put32(fields, static_cast<std::uint32_t>(e.compressed_size));
    put32(fields, static_cast<std::uint32_t>(e.uncompressed_size));
    if (auto status = patch(e.local_header_offset + 14, fields); !status) return status;
  }
  written.push_back(std::move(current));
  entry_open = false;
  return {};
}

Status ZipWriter::State::write_central_header(const Written& w) {
  const ZipEntry& e = w.entry;
  const bool force = options.force_zip64;
  const bool big_size = force || e.uncompressed_size >= MAX32;
  const bool big_csize = force || e.compressed_size >= MAX32;
  const bool big_offset = force || e.local_header_offset >= MAX32;
  const bool zip64 = big_size || big_csize || big_offset;
  if (zip64 && !options.allow_zip64) {
    return fail(writer_error("The zip archive has passed 4 GiB, which it can't do."));
  }
  std::string extra;
  if (zip64) {
    put16(extra, ZIP64_EXTRA_ID);
    put16(extra, static_cast<std::uint16_t>(8 * (big_size + big_csize + big_offset)));
    if (big_size) put64(extra, e.uncompressed_size);
    if (big_csize) put64(extra, e.compressed_size);
    if (big_offset) put64(extra, e.local_header_offset);
  }
  std::string h;
  put32(h, CENTRAL_SIG);
  put16(h, e.version_made_by);
  put16(h, version_needed(zip64 || w.zip64_local, e.method));
  put16(h, e.flags);
  put16(h, e.method);
  put16(h, e.dos_time);
  put16(h, e.dos_date);
  put32(h, e.crc);
  put32(h, big_csize ? MAX32 : static_cast<std::uint32_t>(e.compressed_size));
  put32(h, big_size ? MAX32 : static_cast<std::uint32_t>(e.uncompressed_size));
  put16(h, static_cast<std::uint16_t>(e.name.size()));
  put16(h, static_cast<std::uint16_t>(extra.size()));
  put16(h, 0);  // comment
  put16(h, 0);  // disk
  put16(h, 0);  // internal attributes
  put32(h, e.external_attributes);
  put32(h, big_offset ? MAX32 : static_cast<std::uint32_t>(e.local_header_offset));
  h.append(e.name);
  h.append(extra);
  return emit(h);
}

Status ZipWriter::State::write_end_records(std::uint64_t cd_start, std::string_view comment) {
  const std::uint64_t count = written.size();
  const std::uint64_t cd_size = pos - cd_start;
  const bool zip64 = options.force_zip64 || count >= MAX16 || cd_size >= MAX32 || cd_start >= MAX32;
  if (zip64 && !options.allow_zip64) {
    return fail(
        writer_error("The zip archive has grown past 4 GiB or 65,535 entries, which it can't do."));
  }
  std::string end;
  if (zip64) {
    const std::uint64_t record_at = pos;
    put32(end, END64_SIG);
    put64(end, END64_SIZE - 12);
    put16(end, static_cast<std::uint16_t>(HOST_UNIX << 8 | VERSION_ZIP64));
    put16(end, VERSION_ZIP64);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_start);
    put32(end, LOCATOR_SIG);
    put32(end, 0);
    put64(end, record_at);
    put32(end, 1);
  }
  put32(end, END_SIG);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, MAX16)));
  put16(end, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, MAX16)));
  put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(cd_size, MAX32)));
  put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(cd_start, MAX32)));
  put16(end, static_cast<std::uint16_t>(comment.size()));
  end.append(comment);
  return emit(end);
}

Status ZipWriter::State::finish(std::string_view comment) {
  if (auto status = usable(); !status) return status;
  if (entry_open) return fail(writer_error("A zip entry is still open."));
  if (comment.size() > MAX_COMMENT) return fail(writer_error("The zip comment is too long."));
  const std::uint64_t cd_start = pos;
  for (const Written& w : written) {
    if (auto status = write_central_header(w); !status) return status;
  }
  if (auto status = write_end_records(cd_start, comment); !status) return status;
  if (!to_memory) {
    if (auto status = file.close(); !status) return status;
  }
  finished = true;
  return {};
}

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<ZipWriter> ZipWriter::create(const std::filesystem::path& path, ZipWriterOptions options) {
  auto file = File::create(path);
  if (!file) return fail(file.error());
  auto state = std::make_unique<State>();
  state->options = options;
  state->file = std::move(*file);
  return ZipWriter(std::move(state));
}

ZipWriter ZipWriter::in_memory(ZipWriterOptions options) {
  auto state = std::make_unique<State>();
  state->options = options;
  state->to_memory = true;
  return ZipWriter(std::move(state));
}

Status ZipWriter::begin_entry(std::string_view name, const ZipEntryOptions& options) {
  return state_->guard(state_->begin(name, options));
}

Status ZipWriter::write(std::string_view piece) {
  return state_->guard(state_->write(piece));
}

Status ZipWriter::end_entry() {
  return state_->guard(state_->end());
}

Status ZipWriter::add(std::string_view name, std::string_view data,
                      const ZipEntryOptions& options) {
  ZipEntryOptions sized = options;
  sized.size_hint = data.size();
  if (auto status = begin_entry(name, sized); !status) return status;
  if (auto status = write(data); !status) return status;
  return end_entry();
}

Status ZipWriter::add_directory(std::string_view name, const ZipEntryOptions& options) {
  std::string folder(name);
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  if (auto status = begin_entry(folder, options); !status) return status;
  return end_entry();
}

Status ZipWriter::add_file(std::string_view name, const std::filesystem::path& path,
                           const ZipEntryOptions& options) {
  if (auto status = state_->usable(); !status) return status;
  auto file = File::open_read(path);
  if (!file) return fail(file.error());
  auto size = file->size();
  if (!size) return fail(size.error());
  ZipEntryOptions sized = options;
  sized.size_hint = *size;
  if (auto status = begin_entry(name, sized); !status) return status;
  std::string buffer(PIECE, '\0');
  for (std::uint64_t offset = 0;;) {
    auto got = file->read_at(offset, buffer);
    if (!got) return state_->guard(fail(got.error()));
    if (*got == 0) break;
    offset += *got;
    if (auto status = write(std::string_view(buffer.data(), *got)); !status) return status;
  }
  return end_entry();
}

Status ZipWriter::finish(std::string_view comment) {
  return state_->guard(state_->finish(comment));
}

std::string ZipWriter::take_bytes() {
  if (!state_->to_memory || !state_->finished) return {};
  return std::move(state_->memory);
}

}  // namespace corvanel
