// The ZIP reader. Every offset and size read from the archive is checked against the bytes that
// are really there before it is used, and output is bounded by the entry's declared size (which
// itself must fit the caller's cap), so a crafted archive cannot make it read out of bounds or
// allocate without limit.
#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "util/utf8.h"
#include "util/zip.h"
#include "util/zip_format.h"

namespace corvanel {

using namespace zip_format;

// Where the archive's bytes come from: a shared buffer, or a file read at offsets.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  virtual std::uint64_t size() const = 0;
  // The n bytes at offset (the caller has checked they lie inside the source), pointing into
  // the source itself or into scratch.
  virtual Result<std::string_view> bytes_at(std::uint64_t offset, std::size_t n,
                                            std::string& scratch) const = 0;
  // How much to ask for at once when streaming entry data.
  virtual std::size_t piece_size() const = 0;
};

namespace {

class BufferSource : public ZipSource {
 public:
  explicit BufferSource(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_->size(); }
  Result<std::string_view> bytes_at(std::uint64_t offset, std::size_t n,
                                    std::string&) const override {
    return std::string_view(*bytes_).substr(static_cast<std::size_t>(offset), n);
  }
  std::size_t piece_size() const override { return SIZE_MAX; }

 private:
  std::shared_ptr<const std::string> bytes_;
};

class FileSource : public ZipSource {
 public:
  FileSource(File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  Result<std::string_view> bytes_at(std::uint64_t offset, std::size_t n,
                                    std::string& scratch) const override {
    scratch.resize(n);
    auto got = file_.read_at(offset, scratch);
    if (!got) return fail(got.error());
    if (*got != n) return fail(CoreError::message("The zip archive is truncated."));
    return std::string_view(scratch);
  }
  std::size_t piece_size() const override { return 65536; }

 private:
  File file_;
  std::uint64_t size_;
};

CoreError not_zip() {
  return CoreError::message("The file is not a zip archive.");
}
CoreError damaged(std::string_view why) {
  return CoreError::message(fmt::format("The zip archive is damaged ({}).", why));
}
CoreError entry_error(const ZipEntry& entry, std::string_view what) {
  return CoreError::message(fmt::format("The zip entry \"{}\" {}.", entry.display_name(), what));
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1 << 20;
  if (bytes >= MIB && bytes % MIB == 0) return fmt::format("{} MiB", bytes / MIB);
  return fmt::format("{} bytes", bytes);
}

// The end records, as far as the reader needs them.
struct Directory {
  std::uint64_t start = 0;  // where the central directory really begins in the source
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t shift = 0;  // bytes in front of the archive (self-extractors, prepended data)
  bool zip64 = false;
  std::string comment;
};

Result<std::string_view> read_tail(const ZipSource& source, std::string& scratch,
                                   std::uint64_t& tail_start) {
  const std::uint64_t size = source.size();
  const std::uint64_t want = std::min<std::uint64_t>(size, END_SIZE + MAX_COMMENT);
  tail_start = size - want;
  return source.bytes_at(tail_start, static_cast<std::size_t>(want), scratch);
}

// The last end record whose comment runs exactly to the end of the file; failing that, the last
// one whose comment fits (some tools leave bytes after the archive).
std::optional<std::size_t> find_end_record(std::string_view tail) {
  if (tail.size() < END_SIZE) return std::nullopt;
  std::optional<std::size_t> loose;
  for (std::size_t at = tail.size() - END_SIZE + 1; at-- > 0;) {
    if (get32(tail, at) != END_SIG) continue;
    const std::size_t comment_end = at + END_SIZE + get16(tail, at + 20);
    if (comment_end == tail.size()) return at;
    if (comment_end < tail.size() && !loose) loose = at;
  }
  return loose;
}

Status read_zip64_end(const ZipSource& source, std::uint64_t end_pos, Directory& dir,
                      std::uint64_t& records_start) {
  std::string scratch;
  auto locator = source.bytes_at(end_pos - LOCATOR_SIZE, LOCATOR_SIZE, scratch);
  if (!locator) return fail(locator.error());
  const std::uint64_t declared = get64(*locator, 8);
  // The record normally sits right before the locator; with prepended data only that position
  // is right, so it is tried before the declared offset.
  std::uint64_t candidates[] = {end_pos - LOCATOR_SIZE - END64_SIZE, declared};
  for (std::uint64_t at : candidates) {
    if (end_pos < LOCATOR_SIZE + END64_SIZE || at > end_pos - LOCATOR_SIZE - END64_SIZE) continue;
    std::string record_scratch;
    auto record = source.bytes_at(at, END64_SIZE, record_scratch);
    if (!record) return fail(record.error());
    if (get32(*record, 0) != END64_SIG) continue;
    if (get32(*record, 16) != 0 || get32(*record, 20) != 0) {
      return fail(CoreError::message("Zip archives split over several files are not supported."));
    }
    dir.count = get64(*record, 32);
    dir.size = get64(*record, 40);
    dir.start = get64(*record, 48);  // declared; made real by the caller
    dir.zip64 = true;
    records_start = at;
    return {};
  }
  return fail(damaged("bad ZIP64 end record"));
}

Result<Directory> read_directory_location(const ZipSource& source) {
  std::string scratch;
  std::uint64_t tail_start = 0;
  auto tail = read_tail(source, scratch, tail_start);
  if (!tail) return fail(tail.error());
  auto at = find_end_record(*tail);
  if (!at) {
    if (tail_start == 0 && tail->size() >= 4 && get32(*tail, 0) == LOCAL_SIG) {
      return fail(
          CoreError::message("The zip archive is truncated (its central directory is missing)."));
    }
    return fail(not_zip());
  }
  std::string_view end = tail->substr(*at);
  Directory dir;
  dir.comment = std::string(end.substr(END_SIZE, get16(end, 20)));
  dir.count = get16(end, 10);
  dir.size = get32(end, 12);
  dir.start = get32(end, 16);
  const std::uint64_t end_pos = tail_start + *at;
  std::uint64_t records_start = end_pos;
  if (end_pos >= LOCATOR_SIZE) {
    std::string locator_scratch;
    auto locator = source.bytes_at(end_pos - LOCATOR_SIZE, 4, locator_scratch);
    if (!locator) return fail(locator.error());
    if (get32(*locator, 0) == LOCATOR_SIG) {
      if (auto status = read_zip64_end(source, end_pos, dir, records_start); !status) {
        return fail(status.error());
      }
    }
  }
  if (!dir.zip64 && (get16(end, 4) != 0 || get16(end, 6) != 0)) {
    return fail(CoreError::message("Zip archives split over several files are not supported."));
  }
  if (dir.size > records_start) return fail(damaged("bad central directory size"));
  const std::uint64_t real_start = records_start - dir.size;
  if (dir.start > real_start) return fail(CoreError::message("The zip archive is truncated."));
  dir.shift = real_start - dir.start;
  dir.start = real_start;
  return dir;
}

// Fills the fields a ZIP64 extra field carries: only those whose 32-bit value is the marker.
Status apply_zip64_extra(std::string_view extra, ZipEntry& entry, bool size32_max, bool csize32_max,
                         bool offset32_max) {
  while (extra.size() >= 4) {
    const std::uint16_t id = get16(extra, 0);
    const std::size_t length = get16(extra, 2);
    if (length > extra.size() - 4) break;
    std::string_view data = extra.substr(4, length);
    extra.remove_prefix(4 + length);
    if (id != ZIP64_EXTRA_ID) continue;
    std::size_t at = 0;
    auto next = [&](std::uint64_t& field) {
      if (at + 8 > data.size()) return false;
      field = get64(data, at);
      at += 8;
      return true;
    };
    if ((size32_max && !next(entry.uncompressed_size)) ||
        (csize32_max && !next(entry.compressed_size)) ||
        (offset32_max && !next(entry.local_header_offset))) {
      return fail(damaged("short ZIP64 extra field"));
    }
    return {};
  }
  // Without a ZIP64 field a value of exactly 0xFFFFFFFF is taken at face value.
  return {};
}

Result<ZipEntry> parse_central_header(std::string_view cd, std::size_t& at) {
  if (cd.size() - at < CENTRAL_HEADER_SIZE || get32(cd, at) != CENTRAL_SIG) {
    return fail(damaged("bad central directory"));
  }
  std::string_view h = cd.substr(at);
  const std::size_t name_len = get16(h, 28), extra_len = get16(h, 30), comment_len = get16(h, 32);
  if (h.size() - CENTRAL_HEADER_SIZE < name_len + extra_len + comment_len) {
    return fail(damaged("bad central directory"));
  }
  if (get16(h, 34) != 0 && get16(h, 34) != MAX16) {
    return fail(CoreError::message("Zip archives split over several files are not supported."));
  }
  ZipEntry entry;
  entry.version_made_by = get16(h, 4);
  entry.flags = get16(h, 8);
  entry.method = get16(h, 10);
  entry.dos_time = get16(h, 12);
  entry.dos_date = get16(h, 14);
  entry.crc = get32(h, 16);
  entry.compressed_size = get32(h, 20);
  entry.uncompressed_size = get32(h, 24);
  entry.external_attributes = get32(h, 38);
  entry.local_header_offset = get32(h, 42);
  entry.name = std::string(h.substr(CENTRAL_HEADER_SIZE, name_len));
  auto status = apply_zip64_extra(h.substr(CENTRAL_HEADER_SIZE + name_len, extra_len), entry,
                                  entry.uncompressed_size == MAX32, entry.compressed_size == MAX32,
                                  entry.local_header_offset == MAX32);
  if (!status) return fail(status.error());
  at += CENTRAL_HEADER_SIZE + name_len + extra_len + comment_len;
  return entry;
}

// Entries must lie one after another before the central directory. Overlapping entries are
// how some zip bombs multiply one compressed block into many outputs.
Status check_layout(const std::vector<ZipEntry>& entries, std::uint64_t data_end) {
  std::vector<std::uint32_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return entries[a].local_header_offset < entries[b].local_header_offset;
  });
  for (std::size_t i = 0; i < order.size(); ++i) {
    const ZipEntry& e = entries[order[i]];
    const std::uint64_t limit =
        i + 1 < order.size() ? entries[order[i + 1]].local_header_offset : data_end;
    const std::uint64_t start = e.local_header_offset;
    if (start > limit || limit - start < LOCAL_HEADER_SIZE + e.name.size() ||
        limit - start - LOCAL_HEADER_SIZE - e.name.size() < e.compressed_size) {
      return fail(damaged("its entries overlap or run past the central directory"));
    }
  }
  return {};
}

}  // namespace

Result<ZipArchive> ZipArchive::open(std::shared_ptr<const std::string> bytes) {
  if (!bytes) return fail(not_zip());
  return open_source(std::make_shared<BufferSource>(std::move(bytes)));
}

Result<ZipArchive> ZipArchive::open_file(const std::filesystem::path& path,
                                         std::uint64_t max_entries) {
  auto file = File::open_read(path);
  if (!file) return fail(file.error());
  auto size = file->size();
  if (!size) return fail(size.error());
  return open_source(std::make_shared<FileSource>(std::move(*file), *size), max_entries);
}

Result<ZipArchive> ZipArchive::open_source(std::shared_ptr<const ZipSource> source,
                                           std::uint64_t max_entries) {
  auto dir = read_directory_location(*source);
  if (!dir) return fail(dir.error());
  // The end record's count first, so a crafted directory is refused before it is parsed; the
  // 16-bit count may have wrapped, so the parse below counts as well.
  auto too_many = [] { return fail(CoreError::message(std::string(ZIP_TOO_MANY_ENTRIES))); };
  if (dir->count > max_entries) return too_many();
  if (dir->size > SIZE_MAX) return fail(damaged("bad central directory size"));
  std::string scratch;
  auto cd = source->bytes_at(dir->start, static_cast<std::size_t>(dir->size), scratch);
  if (!cd) return fail(cd.error());
  ZipArchive archive;
  std::size_t at = 0;
  while (at < cd->size()) {
    if (archive.entries_.size() >= max_entries) return too_many();
    auto entry = parse_central_header(*cd, at);
    if (!entry) return fail(entry.error());
    if (entry->local_header_offset > dir->start - dir->shift) {
      return fail(damaged("an entry lies outside the archive"));
    }
    entry->local_header_offset += dir->shift;
    archive.entries_.push_back(std::move(*entry));
  }
  // Without ZIP64 the count field is only 16 bits wide; some writers let it wrap.
  const std::uint64_t found = archive.entries_.size();
  if (dir->zip64 ? found != dir->count : (found & MAX16) != dir->count) {
    return fail(damaged("the entry count does not match the central directory"));
  }
  if (auto status = check_layout(archive.entries_, dir->start); !status) {
    return fail(status.error());
  }
  archive.by_name_.resize(archive.entries_.size());
  std::iota(archive.by_name_.begin(), archive.by_name_.end(), 0u);
  std::stable_sort(archive.by_name_.begin(), archive.by_name_.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return archive.entries_[a].name < archive.entries_[b].name;
                   });
  archive.source_ = std::move(source);
  archive.data_end_ = dir->start;
  archive.comment_ = std::move(dir->comment);
  return archive;
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  auto it = std::lower_bound(
      by_name_.begin(), by_name_.end(), name,
      [&](std::uint32_t index, std::string_view wanted) { return entries_[index].name < wanted; });
  if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
  return &entries_[*it];
}

struct ZipEntryStream::State {
  std::shared_ptr<const ZipSource> source;
  ZipEntry entry;
  std::uint64_t next_in = 0;  // source offset of the next compressed byte to fetch
  std::uint64_t in_left = 0;  // compressed bytes not yet fetched
  std::string scratch;
  std::string_view pending;  // fetched, not yet consumed
  std::unique_ptr<Inflater> inflater;
  std::uint64_t produced = 0;
  std::uint32_t crc = 0;
  bool finished = false;
  std::optional<CoreError> failure;

  Status fetch();
  Result<std::size_t> produce(std::span<char> out);
  Status finish_checks();
  Result<std::size_t> read(std::span<char> out);
};

Status ZipEntryStream::State::fetch() {
  if (!pending.empty() || in_left == 0) return {};
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(in_left, source->piece_size()));
  auto bytes = source->bytes_at(next_in, n, scratch);
  if (!bytes) return fail(bytes.error());
  pending = *bytes;
  next_in += n;
  in_left -= n;
  return {};
}

// Produces at most one byte more than the entry declares, so a liar is caught at once.
Result<std::size_t> ZipEntryStream::State::produce(std::span<char> out) {
  const std::uint64_t left = entry.uncompressed_size - produced;
  if (left < out.size()) out = out.first(static_cast<std::size_t>(left) + 1);
  if (auto status = fetch(); !status) return fail(status.error());
  std::size_t n = 0;
  if (!inflater) {
    n = std::min(out.size(), pending.size());
    std::copy_n(pending.data(), n, out.data());
    pending.remove_prefix(n);
    if (pending.empty() && in_left == 0) finished = true;
  } else {
    auto step = inflater->run(pending, out, n);
    if (step == Inflater::Step::Damaged) return fail(entry_error(entry, "is damaged"));
    if (step == Inflater::Step::End) finished = true;
    if (step == Inflater::Step::Progress && n == 0 && pending.empty() && in_left == 0) {
      return fail(entry_error(entry, "is damaged (its compressed data ends early)"));
    }
  }
  produced += n;
  if (produced > entry.uncompressed_size) {
    return fail(entry_error(entry, "is damaged (it holds more data than its header says)"));
  }
  crc = crc32_update(crc, std::string_view(out.data(), n));
  return n;
}

Status ZipEntryStream::State::finish_checks() {
  if (produced != entry.uncompressed_size) {
    return fail(entry_error(entry, "is damaged (it holds less data than its header says)"));
  }
  if (crc != entry.crc) return fail(entry_error(entry, "is damaged (CRC-32 mismatch)"));
  return {};
}

Result<std::size_t> ZipEntryStream::State::read(std::span<char> out) {
  if (failure) return fail(*failure);
  if (out.empty()) return 0;
  for (;;) {
    if (finished) {
      if (auto status = finish_checks(); !status) {
        failure = status.error();
        return fail(*failure);
      }
      return 0;
    }
    auto n = produce(out);
    if (!n) {
      failure = n.error();
      return fail(*failure);
    }
    // Stop here when bytes came out, or when the stream ended (the next call checks it).
    if (*n > 0) return *n;
  }
}

ZipEntryStream::ZipEntryStream(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipEntryStream::ZipEntryStream(ZipEntryStream&&) noexcept = default;
ZipEntryStream& ZipEntryStream::operator=(ZipEntryStream&&) noexcept = default;
ZipEntryStream::~ZipEntryStream() = default;

Result<std::size_t> ZipEntryStream::read(std::span<char> out) {
  return state_->read(out);
}
const ZipEntry& ZipEntryStream::entry() const {
  return state_->entry;
}

Result<ZipEntryStream> ZipArchive::open_entry(const ZipEntry& entry, std::uint64_t max_size) const {
  if (entry.is_encrypted()) return fail(entry_error(entry, "is encrypted, which is not supported"));
  if (entry.method != static_cast<std::uint16_t>(ZipMethod::Stored) &&
      entry.method != static_cast<std::uint16_t>(ZipMethod::Deflate)) {
    return fail(entry_error(
        entry, fmt::format("uses an unsupported compression method ({})", entry.method)));
  }
  if (entry.uncompressed_size > max_size) {
    return fail(
        entry_error(entry, fmt::format("is larger than the {} allowed", size_text(max_size))));
  }
  if (entry.method == static_cast<std::uint16_t>(ZipMethod::Stored) &&
      entry.compressed_size != entry.uncompressed_size) {
    return fail(entry_error(entry, "is damaged (its sizes disagree)"));
  }
  std::string scratch;
  auto header = source_->bytes_at(entry.local_header_offset, LOCAL_HEADER_SIZE, scratch);
  if (!header) return fail(header.error());
  if (get32(*header, 0) != LOCAL_SIG) return fail(entry_error(entry, "has a bad local header"));
  const std::size_t name_len = get16(*header, 26), extra_len = get16(*header, 28);
  const std::uint64_t data_start =
      entry.local_header_offset + LOCAL_HEADER_SIZE + name_len + extra_len;
  if (data_start > data_end_ || data_end_ - data_start < entry.compressed_size) {
    return fail(entry_error(entry, "is damaged (its data runs past the end of the archive)"));
  }
  std::string name_scratch;
  auto local_name =
      source_->bytes_at(entry.local_header_offset + LOCAL_HEADER_SIZE, name_len, name_scratch);
  if (!local_name) return fail(local_name.error());
  if (*local_name != entry.name) return fail(entry_error(entry, "has a bad local header"));

  auto state = std::make_unique<ZipEntryStream::State>();
  state->source = source_;
  state->entry = entry;
  state->next_in = data_start;
  state->in_left = entry.compressed_size;
  if (entry.method == static_cast<std::uint16_t>(ZipMethod::Deflate)) {
    state->inflater = std::make_unique<Inflater>();
  }
  return ZipEntryStream(std::move(state));
}

Result<std::string> ZipArchive::read(const ZipEntry& entry, std::uint64_t max_size) const {
  auto stream = open_entry(entry, max_size);
  if (!stream) return fail(stream.error());
  // The declared size already fits the cap; Deflate cannot expand more than about 1032 to 1,
  // so a header that lies about the size cannot make this reserve much for nothing.
  std::string out;
  const std::uint64_t plausible = entry.compressed_size * 1032 + 64;
  out.reserve(static_cast<std::size_t>(std::min(entry.uncompressed_size, plausible)));
  constexpr std::size_t PIECE = 65536;
  for (;;) {
    const std::size_t before = out.size();
    out.resize(before + PIECE);
    auto n = stream->read(std::span<char>(out.data() + before, PIECE));
    if (!n) return fail(n.error());
    out.resize(before + *n);
    if (*n == 0) return out;
  }
}

Result<std::string> ZipArchive::read(std::string_view name, std::uint64_t max_size) const {
  const ZipEntry* entry = find(name);
  if (!entry) {
    return fail(CoreError::message(
        fmt::format("The zip archive has no entry \"{}\".", utf8::sanitize(name))));
  }
  return read(*entry, max_size);
}

}  // namespace corvanel
