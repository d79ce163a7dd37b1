/*
 * Downloads an offered release's x64 package into a folder named after its version, checks it
 * against the feed, unpacks the single program inside and confirms which processor it was built
 * for. download_and_stage_update owns the stage folder and its cleanup, while stage runs the steps
 * in order and stops at the first error. The order matters: the archive is opened only after
 * verify_download has accepted the file. The digest placed in ReadyUpdate is computed from the
 * bytes as they leave the archive, not from reading the written program back.
 */
#include "upkeep/update_download.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>

#include "upkeep/feed_url.h"
#include "upkeep/folder_tree.h"
#include "upkeep/update_folders.h"
#include "util/file_system.h"
#include "util/platform.h"
#include "util/sha256.h"
#include "util/zip.h"

namespace corvanel {

namespace fs = std::filesystem;

namespace {

// Little-endian whatever the host's byte order: bytes 80 00 00 00 give 128. The caller must ensure
// that four bytes are readable.
std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The entry's bytes into part_file through a fixed buffer, hashing as they go.
std::expected<std::string, std::string> unpack_entry(const ZipArchive& archive,
                                                      const ZipEntry& entry,
                                                      const fs::path& part_file) {
  auto stream = archive.open_entry(entry);
  if (!stream) return std::unexpected(stream.error().format_message());
  std::ofstream out(part_file, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected(last_os_error().format_message());
  Sha256 hash;
  std::array<char, 8192> buffer{};
  std::optional<std::string> failure;
  while (true) {
    auto got = stream->read(buffer);
    if (!got) {
      failure = got.error().format_message();
      break;
    }
    if (*got == 0) break;
    hash.update(buffer.data(), *got);
    out.write(buffer.data(), static_cast<std::streamsize>(*got));
    if (!out) {
      failure = "The program couldn't be written to the disk.";
      break;
    }
  }
  // Closing flushes what the stream still buffers, so a full disk may show up only now; that is
  // why the stream is tested again afterwards. It also has to be closed before the removal below,
  // as Windows normally refuses to delete an open file.
  out.close();
  if (!failure && out.fail()) failure = "The program couldn't be written to the disk.";
  // On the disk before it is renamed into place: installing moves it over the program.
  if (!failure && !sync_file(part_file)) failure = "The program couldn't be written to the disk.";
  if (failure) {
    std::error_code ignored;
    fs::remove(part_file, ignored);
    return std::unexpected(*failure);
  }
  return to_hex(hash.finish());
}

std::expected<ReadyUpdate, std::string> stage(UrlFetcher& fetcher, const UpdateDownloadJob& job,
                                              const FeedFile& file, const fs::path& stage_folder) {
  fs::path download_file = download_path_in(stage_folder, file.url);
  // Stays false: fetch_feed wants a cancel flag, but a package download can't be cancelled from
  // here.
  std::atomic<bool> never{false};
  // The feed names the size: a file URL is never read past it (the check below refuses it).
  auto bytes = fetch_feed(fetcher, file.url, never, std::min(file.size, DOWNLOAD_SIZE_LIMIT));
  if (!bytes) return std::unexpected(bytes.error().format_message());
  if (auto written = write_file(download_file, *bytes); !written) {
    return std::unexpected(
        fmt::format("Couldn't save the download ({}).", written.error().format_message()));
  }
  bytes->clear();
  if (auto wrong = verify_download(download_file, file)) return std::unexpected(*wrong);

  auto archive = ZipArchive::open_file(download_file);
  if (!archive) {
    return std::unexpected(
        fmt::format("The update couldn't be unzipped. {}", archive.error().format_message()));
  }
  // The loop counts past the first match so that the message can give the number found; with none
  // or several there is no telling which program to install.
  const ZipEntry* program = nullptr;
  std::size_t programs = 0;
  for (const ZipEntry& entry : archive->entries()) {
    if (!is_program_entry(entry)) continue;
    if (programs++ == 0) program = &entry;
  }
  if (programs != 1) {
    return std::unexpected(
        fmt::format("The update should contain one program, but it has {}.", programs));
  }

  fs::path staged = stage_folder / STAGED_PROGRAM_NAME;
  fs::path part = staged;
  // The new extension replaces ".exe", giving Corvanel.exe.part, so a half-written program never
  // carries the final name.
  part.replace_extension("exe.part");
  auto digest = unpack_entry(*archive, *program, part);
  if (!digest) return std::unexpected(digest.error());
  std::error_code ec;
  // The result of the removal is overwritten by the rename, which alone decides whether the step
  // succeeded.
  fs::remove(staged, ec);
  fs::rename(part, staged, ec);
  if (ec) return std::unexpected(CoreError::io(ec).format_message());

  auto machine = read_pe_machine(staged);
  if (!machine) return std::unexpected(std::string("The update doesn't contain a valid program."));
  // A 32-bit x86 program, for example, is refused with "machine 0x014c".
  if (*machine != PE_MACHINE_X64) {
    return std::unexpected(
        fmt::format("The update is for another processor (machine 0x{:04x}).", *machine));
  }
  return ReadyUpdate{job.release, stage_folder, download_file, staged, *digest};
}

}  // namespace

// Only the end of the name counts, so "bin/Setup.EXE" qualifies too. The entry's own path has no
// say in where it is unpacked, because stage writes to a fixed name.
bool is_program_entry(const ZipEntry& entry) {
  if (entry.is_directory() || entry.is_symlink()) return false;
  const std::string& name = entry.name;
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail == ".exe";
}

std::optional<std::uint16_t> read_pe_machine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::array<unsigned char, 4096> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  std::size_t got = static_cast<std::size_t>(in.gcount());
  // Having 64 bytes makes the four at 60 to 63, which hold the PE header's offset, readable.
  if (got < 64 || head[0] != 'M' || head[1] != 'Z') return std::nullopt;
  // Held in 64 bits so that adding 6 can't wrap. With an offset of 128, at least 134 bytes are
  // needed: the signature at 128 to 131 and the machine at 132 and 133, where 64 86 reads as
  // 0x8664. A header outside the first 4096 bytes counts as no program.
  std::uint64_t offset = le32(&head[60]);
  if (offset + 6 > got) return std::nullopt;
  const unsigned char* pe = &head[offset];
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return std::nullopt;
  return static_cast<std::uint16_t>(pe[4] | pe[5] << 8);
}

UpdateDownloadResult download_and_stage_update(UrlFetcher& fetcher, const UpdateDownloadJob& job) {
  auto file = job.release.files.find("x64");
  if (file == job.release.files.end()) return fmt::format("The update has no {} build.", "x64");

  fs::path stage_folder = job.updates_folder / sanitize_file_name(job.release.version);
  // Leftovers of an earlier attempt at the same version go first, so the folder holds files of
  // this attempt.
  remove_tree_quietly(stage_folder);
  std::error_code ec;
  fs::create_directories(stage_folder, ec);
  if (ec) {
    return fmt::format("Couldn't create {} ({}).", path_to_utf8(stage_folder),
                       CoreError::io(ec).format_message());
  }
  auto staged = stage(fetcher, job, file->second, stage_folder);
  if (!staged) {
    remove_tree_quietly(stage_folder);
    return staged.error();
  }
  return std::move(*staged);
}

std::optional<std::string> file_sha256(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 hash;
  std::array<char, 65536> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    // The last read usually falls short and ends the loop, yet its bytes still count: 100000 bytes
    // arrive as 65536 and then 34464.
    if (in.gcount() > 0) hash.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end also sets the fail bit, so only bad() tells a real read error apart.
  if (in.bad()) return std::nullopt;
  return to_hex(hash.finish());
}

}  // namespace corvanel
