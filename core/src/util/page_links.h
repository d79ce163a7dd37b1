// What the program does with an address a viewer page hands it: whether a link may leave for
// the user's browser or mail program, and which stored file an image address names.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvanel {

// True only for an http, https or mailto URL (scheme parsed, any letter case) with a real
// target, not on the program's own page origin ("https://HOST/") and free of blanks and
// control characters, which the shell would otherwise trim or act on.
bool is_browser_link(std::string_view url, std::string_view page_origin);

// The same for web addresses only: http and https, never mailto.
bool is_web_link(std::string_view url, std::string_view page_origin);

// An image address resolved against the two folders the page origin serves from disk.
struct StoredImage {
  enum class Kind {
    Stored,    // path names a file under the asset or session folder
    Foreign,   // not one of ours: the user is told only stored images can be copied
    Unusable,  // ours but leaving its folder or malformed: nothing happens
  };
  Kind kind = Kind::Foreign;
  std::filesystem::path path;
};

// "asset/…" lies under data_folder/assets, "session/…" under data_folder/claude-workspace/
// sessions. Segments are split at "/" and "\", empty and "." ones skipped; "..", a ":" or a
// percent-encoded separator (or anything that decodes to invalid UTF-8 or a NUL) makes the
// address unusable. A query or fragment is dropped.
StoredImage resolve_stored_image(std::string_view address, std::string_view page_origin,
                                 const std::filesystem::path& data_folder);

}  // namespace corvanel
