// The update feed: where it is, reading it over HTTPS or from a file URL, checking the document
// and turning it into a release offer, and checking a downloaded package against it.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/error.h"
#include "util/json.h"
#include "util/url_fetcher.h"

namespace corvanel {

struct FeedFile {
  std::string url;  // absolute and normalised
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits

  bool operator==(const FeedFile&) const = default;
};

struct UpdateRelease {
  std::string version;  // as written in the feed
  std::optional<std::string> published;
  std::string notes;
  std::map<std::string, FeedFile> files;  // by architecture key, "x64" for this program

  bool operator==(const UpdateRelease&) const = default;
};

struct UpdateCheckFailed {
  std::string message;
};
struct UpToDate {
  std::string message;
};
struct SkippedVersion {
  UpdateRelease release;
};
struct UpdateAvailable {
  UpdateRelease release;
};
struct UnsupportedFeed {
  std::int64_t schema = 0;
};
using UpdateCheckOutcome =
    std::variant<UpdateCheckFailed, UpToDate, SkippedVersion, UpdateAvailable, UnsupportedFeed>;

// CORVANEL_UPDATE_FEED (a local path becomes a file URL; an https or file URL is taken as
// written), else the built-in feed. The error is the message for a feed of another scheme.
std::expected<std::string, std::string> resolve_update_feed();

// The bytes at an https URL (through the fetcher) or a file URL (read from disk). A file larger
// than max_bytes is refused before it is read, in the words the https fetcher uses.
Result<std::string> fetch_feed(UrlFetcher& fetcher, std::string_view url,
                               const std::atomic<bool>& cancel,
                               std::uint64_t max_bytes = DOWNLOAD_SIZE_LIMIT);

UpdateCheckOutcome check_update_feed(UrlFetcher& fetcher, std::string_view feed_url,
                                     std::string_view running_version,
                                     const std::optional<std::string>& skipped, bool interactive);

// The release of a feed's `windows` object, or the detail of its first fault ("file.size").
std::expected<UpdateRelease, std::string> parse_feed_release(const json::Value& windows,
                                                             std::string_view feed_url);

// Nothing when the file has the size and SHA-256 the feed gave, else the message to show.
std::optional<std::string> verify_download(const std::filesystem::path& file,
                                           const FeedFile& expected);

}  // namespace corvanel
