// URL text handling for the update feed: local paths made into file URLs and back, package
// addresses resolved against the feed, and the file name a download is saved under.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include "util/percent_encoding.h"

namespace corvanel {

// "%" gives "%25", a blank "%20"; any other character is appended unchanged.
void percent_encode_path_char(std::string& out, char c);

// Whether a feed setting names a local path: "/...", "\\..." or a drive path "C:...".
bool is_local_feed_path(std::string_view text);
// "C:\a b\f%.json" gives "file:///C:/a%20b/f%25.json"; "\\srv\share\f" gives "file:////srv/...".
std::string file_url_from_path(std::string_view path);
// The path a file URL names, or nothing when the URL does not begin with "file://". A prefix in
// mixed case ("File://") is not a file URL the feed accepts; see fetch_feed.
std::optional<std::filesystem::path> path_from_file_url(std::string_view url);

// The text before the first "://", lowered in ASCII; nothing without "://".
std::optional<std::string> url_scheme(std::string_view url);
// A package reference (absolute, "//host...", "/path" or relative) against the feed URL.
std::optional<std::string> resolve_package_url(std::string_view reference, std::string_view feed);
// Drops "." and resolves ".." in the path of an absolute URL; never above the authority.
std::string normalize_url_path(std::string_view url);

// The name a package is saved under: the URL's last path piece, percent-decoded. Anything but a
// plain file name (a separator, a drive colon, "..", a control character or a device name such
// as "CON.zip") gives "update.zip": the name comes from the network.
std::string download_file_name(std::string_view url);
// The stage folder joined with download_file_name; always a direct child of the folder.
std::filesystem::path download_path_in(const std::filesystem::path& stage_folder,
                                       std::string_view url);

}  // namespace corvanel
