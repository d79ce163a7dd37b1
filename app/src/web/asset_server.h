// The local page origin: embedded files inflated once and shared, the study-image and Ask-session
// folders served from disk, and the answer to one resource request.
//
// Locks: ASSET_CACHE has one mutex, held from the cache lookup to the insert. The served folders
// are the caller's: the program's are SERVED_FOLDERS in the shell, which keeps its own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/served_folders.h"

namespace corvanel::web {

// The origin the pages load from; nothing outside the program's web views answers for it.
inline constexpr std::string_view APP_BASE_URL = "https://corvanel.localhost/";

using SharedBytes = std::shared_ptr<const std::string>;

struct ServedAsset {
  SharedBytes bytes;
  std::string_view mime;
};

// The embedded file at path (leading "/" ignored, case counts), inflated and adapted once per
// process; nothing when there is no such file or its body is damaged. Safe from any thread.
std::optional<ServedAsset> serve_embedded_asset(std::string_view path);
// Empties the cache, so a test sees the first requests of a process again.
void clear_asset_cache_for_tests();

// The changes made to our own files as they are served (never to vendor/ files).
void rewrite_shortcut_glyphs(std::string& text);
extern const std::string_view SCROLLBAR_STYLE;

std::string mime_for_extension(std::string_view path);
// The only way a request path becomes a file path: refuses "..", ":" and anything that would
// leave the folder.
std::optional<std::filesystem::path> join_served_path(const std::filesystem::path& folder,
                                                      std::string_view relative);

// The request path of a URI under APP_BASE_URL: query and fragment cut, percent-decoded, read as
// UTF-8 with U+FFFD for bad sequences. Empty for any other URI.
std::string request_path_of(std::string_view uri);

struct ResourceAnswer {
  int status = 404;
  std::string reason = "Not Found";
  SharedBytes body;
  std::string headers;  // "Name: value" lines joined by CR LF
};
// "asset/" and "session/" paths are read from the folders given; without them both answer 404.
ResourceAnswer answer_resource_request(std::string_view uri,
                                       const std::optional<shell::ServedFolders>& folders);

}  // namespace corvanel::web
