/*
 * Wraps zlib's raw Deflate streams and decides where an archive entry may be placed on disk. The
 * Inflater and Deflater each own one zlib stream and take input as a view or in pieces, since zlib
 * counts bytes in a narrower type than size_t; inflate_raw and deflate_raw drive them over whole
 * buffers. The entry queries read only the stored header fields, while safe_entry_path works on a
 * name alone and never touches the file system.
 */
#include "util/zip.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "util/platform.h"
#include "util/utf8.h"
#include "util/zip_format.h"

namespace corvanel {

namespace zip_format {

Inflater::Inflater() : z_(std::make_unique<z_stream>()) {
  // Negative window bits select raw Deflate, without the zlib header and checksum. The destructor
  // releases the stream only if this succeeded.
  ready_ = inflateInit2(z_.get(), -MAX_WBITS) == Z_OK;
}

Inflater::~Inflater() {
  if (ready_) inflateEnd(z_.get());
}

Inflater::Step Inflater::run(std::string_view& input, std::span<char> out, std::size_t& produced) {
  produced = 0;
  if (!ready_) return Step::Damaged;
  const auto in_size = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
  const auto out_size = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
  z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z_->avail_in = in_size;
  z_->next_out = reinterpret_cast<Bytef*>(out.data());
  z_->avail_out = out_size;
  int rc = inflate(z_.get(), Z_NO_FLUSH);
  // What zlib left unread stays at the front of input, so the caller passes the same view again on
  // the next call.
  input.remove_prefix(in_size - z_->avail_in);
  produced = out_size - z_->avail_out;
  if (rc == Z_STREAM_END) return Step::End;
  // Z_BUF_ERROR only means that no progress was possible with this input and room, so it isn't
  // treated as damage.
  if (rc != Z_OK && rc != Z_BUF_ERROR) return Step::Damaged;
  // A step that yields nothing while input remains would let a caller's loop spin forever.
  if (produced == 0 && !input.empty() && out_size > 0) return Step::Damaged;
  return Step::Progress;
}

Deflater::Deflater(int level) : z_(std::make_unique<z_stream>()) {
  ready_ = deflateInit2(z_.get(), std::clamp(level, 0, 9), Z_DEFLATED, -MAX_WBITS, 8,
                        Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
  if (ready_) deflateEnd(z_.get());
}

bool Deflater::run(std::string_view input, bool last, std::string& out) {
  if (!ready_) return false;
  char buffer[65536];
  do {
    const auto in_size = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z_->avail_in = in_size;
    int rc;
    do {
      // A completely filled buffer may mean that more output is waiting, so deflate is called
      // again until it leaves room.
      z_->next_out = reinterpret_cast<Bytef*>(buffer);
      z_->avail_out = sizeof buffer;
      // Z_FINISH goes only with the slice that reaches the end of the input; an earlier slice of a
      // huge input must not close the stream.
      rc = deflate(z_.get(), last && in_size == input.size() ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) return false;
      out.append(buffer, sizeof buffer - z_->avail_out);
    } while (z_->avail_out == 0);
    input.remove_prefix(in_size - z_->avail_in);
    if (last && input.empty() && rc != Z_STREAM_END) return false;
  } while (!input.empty());
  return true;
}

}  // namespace zip_format

std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes) {
  uLong value = crc;
  while (!bytes.empty()) {
    // zlib's length is a uInt, so longer input is fed in slices, each continuing from the previous
    // value.
    const auto piece = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT_MAX));
    value = ::crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), piece);
    bytes.remove_prefix(piece);
  }
  return static_cast<std::uint32_t>(value);
}

Result<std::string> inflate_raw(std::string_view compressed, std::uint64_t max_size) {
  constexpr std::size_t PIECE = 65536;
  zip_format::Inflater inflater;
  std::string out;
  for (;;) {
    // One byte of room past the cap, so that passing it shows up without growing further.
    const std::uint64_t left = max_size - out.size();
    // With max_size 10 and nothing written yet, room is 11; an eleventh byte then proves the cap
    // was passed.
    const std::size_t room = left >= PIECE ? PIECE : static_cast<std::size_t>(left) + 1;
    const std::size_t before = out.size();
    out.resize(before + room);
    std::size_t produced = 0;
    auto step = inflater.run(compressed, std::span<char>(out.data() + before, room), produced);
    // Drops the unused room, so that the size compared with the cap counts only real output.
    out.resize(before + produced);
    if (out.size() > max_size) {
      return fail(CoreError::message(
          fmt::format("The compressed data inflates to more than {} bytes.", max_size)));
    }
    if (step == zip_format::Inflater::Step::End) return out;
    if (step == zip_format::Inflater::Step::Damaged) {
      return fail(CoreError::message("The compressed data is damaged."));
    }
    // No output and no input left without an end marker means the stream was cut short; looping on
    // could not change that.
    if (produced == 0 && compressed.empty()) {
      return fail(CoreError::message("The compressed data ends early."));
    }
  }
}

std::string deflate_raw(std::string_view bytes, int level) {
  zip_format::Deflater deflater(level);
  std::string out;
  deflater.run(bytes, true, out);
  return out;
}

std::string ZipEntry::display_name() const {
  return utf8::sanitize(name);
}

bool ZipEntry::is_directory() const {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

bool ZipEntry::is_encrypted() const {
  return (flags & (zip_format::FLAG_ENCRYPTED | zip_format::FLAG_STRONG_ENCRYPTION)) != 0 ||
         method == zip_format::METHOD_AES;
}

std::optional<std::uint32_t> ZipEntry::unix_mode() const {
  // The high byte of version_made_by names the host system; only for Unix do the upper 16 bits of
  // the attributes hold a mode, e.g. 0x81A40000 gives 0100644.
  if ((version_made_by >> 8) != zip_format::HOST_UNIX) return std::nullopt;
  std::uint32_t mode = external_attributes >> 16;
  if (mode == 0) return std::nullopt;
  return mode;
}

bool ZipEntry::is_symlink() const {
  auto mode = unix_mode();
  // Masks out the permission bits and compares the file type, so 0120777 counts as a link.
  return mode && (*mode & 0170000) == 0120000;
}

namespace {

bool is_windows_device_name(std::string_view component) {
  // Only the part before the first dot counts, so "con.txt" is matched as "CON".
  std::string stem(component.substr(0, component.find('.')));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Why a name is refused, or empty when each component is acceptable.
const char* component_problem(std::string_view part) {
  if (part.find(':') != std::string_view::npos) return "names a drive or stream";
  // Where char is signed, bytes of multi-byte UTF-8 sequences are negative; the lower bound keeps
  // them from being taken for control characters.
  if (std::any_of(part.begin(), part.end(), [](char c) { return c >= 0 && c < 32; })) {
    return "holds a control character";
  }
  // Calling back() needs a non-empty part, which safe_entry_path ensures by skipping empty ones
  // first.
  if (part.back() == '.' || part.back() == ' ') return "has a component ending in a dot or blank";
  if (is_windows_device_name(part)) return "names a Windows device";
  return nullptr;
}

CoreError unsafe_name(std::string_view name, std::string_view why) {
  return CoreError::message(fmt::format("The archive entry \"{}\" {}.", utf8::sanitize(name), why));
}

}  // namespace

Result<std::filesystem::path> safe_entry_path(const std::filesystem::path& folder,
                                              std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return fail(unsafe_name(name, "holds NUL"));
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
    return fail(unsafe_name(name, "is an absolute path"));
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Resolves the name on a stack of components: "a/../b" ends as just "b", while "a/../../b" fails
  // at the second "..". Each component is checked as it is pushed, so a bad one is refused even if
  // a later ".." would remove it.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return fail(unsafe_name(name, "leads out of its folder"));
      parts.pop_back();
      continue;
    }
    if (const char* why = component_problem(part)) return fail(unsafe_name(name, why));
    parts.push_back(part);
  }
  if (parts.empty()) return fail(unsafe_name(name, "names no file"));
  std::filesystem::path path = folder;
  // The pieces are views into name and are joined one at a time, with invalid UTF-8 replaced
  // before conversion to a path.
  for (std::string_view part : parts) path /= path_from_utf8(utf8::sanitize(part));
  return path;
}

}  // namespace corvanel
