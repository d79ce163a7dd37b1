// The local page origin: embedded files inflated once and shared, the study-image and Ask-session
// folders served from disk, and the answer to one resource request.
//
// Locks: ASSET_CACHE has one mutex, held from the cache lookup to the insert; SERVED_FOLDERS
// has its own and is never held with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The changes made to our own files as they are served (never to vendor/ files).
void rewrite_shortcut_glyphs(std::string& text);
extern const std::string_view SCROLLBAR_STYLE;

std::string mime_for_extension(std::string_view path);
// The only way a request path becomes a file path: refuses "..", ":" and anything that would
// leave the folder.
std::optional<std::filesystem::path> join_served_path(const std::filesystem::path& folder,
                                                      std::string_view relative);

// Set once at start-up: the data folder's "assets" and the workspace's "sessions" folders.
void set_served_folders(std::filesystem::path asset_folder, std::filesystem::path session_folder);
void clear_served_folders_for_tests();

// The request path of a URI under APP_BASE_URL: query and fragment cut, percent-decoded, read as
// UTF-8 with U+FFFD for bad sequences. Empty for any other URI.
std::string request_path_of(std::string_view uri);

struct ResourceAnswer {
  int status = 404;
  std::string reason = "Not Found";
  SharedBytes body;
  std::string headers;  // "Name: value" lines joined by CR LF
};
ResourceAnswer answer_resource_request(std::string_view uri);

}  // namespace corvanel::web
