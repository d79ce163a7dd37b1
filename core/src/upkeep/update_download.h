// The download worker's side of an update: fetch the offered package into its stage folder, check
// it, unpack the one program it holds as Corvanel.exe and check that program's processor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "upkeep/update_feed.h"
#include "util/url_fetcher.h"

namespace corvanel {

inline constexpr std::string_view STAGED_PROGRAM_NAME = "Corvanel.exe";
inline constexpr std::uint16_t PE_MACHINE_X64 = 0x8664;

struct ReadyUpdate {
  UpdateRelease release;
  std::filesystem::path stage_folder;
  std::filesystem::path download_file;
  std::filesystem::path staged_program;
  // The staged program's SHA-256 as it came out of the verified archive; the installation
  // checks it again, so a file swapped in the stage folder afterwards is never installed.
  std::string staged_sha256;

  bool operator==(const ReadyUpdate&) const = default;
};

struct UpdateDownloadJob {
  std::filesystem::path updates_folder;
  UpdateRelease release;
  bool interactive = false;
};

// An error text or the staged update.
using UpdateDownloadResult = std::variant<std::string, ReadyUpdate>;

struct ZipEntry;
// A file entry (not a folder, not a link) whose name ends in ".exe" in any case.
bool is_program_entry(const ZipEntry& entry);

// The machine field of a Windows program's PE header; nothing when the file can't be read or is
// not a Windows program.
std::optional<std::uint16_t> read_pe_machine(const std::filesystem::path& file);

// The worker's body: every failure is an error text, and from the creation of the stage folder
// on a failure removes that folder again.
UpdateDownloadResult download_and_stage_update(UrlFetcher& fetcher, const UpdateDownloadJob& job);

// 64 lower-case hexadecimal digits of the file's SHA-256, or nothing when it can't be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace corvanel
