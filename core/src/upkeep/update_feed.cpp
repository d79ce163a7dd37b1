/*
 * Finds the update feed, reads it, turns its JSON into a release and decides whether to offer that
 * release to the running version. check_update_feed drives this: fetch_feed supplies the bytes,
 * the schema is tested, parse_feed_release and parse_feed_file validate the content, and the
 * answer is one alternative of UpdateCheckOutcome. Parse errors travel up as a short field name,
 * such as file.size, and become a sentence at the end. fetch_feed and verify_download also serve
 * the package download, so a change to either affects both the feed check and the staging of an
 * update.
 */
#include "upkeep/update_feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "upkeep/app_version.h"
#include "upkeep/feed_url.h"
#include "upkeep/version_order.h"
#include "util/file.h"
#include "util/platform.h"
#include "util/sha256.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

// Read size for verify_download, which thus hashes a package of whatever size in constant memory.
constexpr std::size_t HASH_CHUNK = 1048576;

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string invalid_feed(std::string_view detail) {
  return fmt::format("The update feed is invalid: {}.", detail);
}

// Upper-case digits fail, so the caller has to lower the text first.
bool is_hex_digits(std::string_view text, std::size_t count) {
  return text.size() == count && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A missing schema and one that isn't an integer both give nothing, and the check reports either
// as "no schema".
std::optional<std::int64_t> read_schema(const json::Value& feed) {
  const json::Value* schema = json::find_member(feed, "schema");
  if (schema == nullptr) return std::nullopt;
  auto number = json::as_integer<std::int64_t>(*schema);
  if (!number) return std::nullopt;
  return *number;
}

std::expected<FeedFile, std::string> parse_feed_file(const json::Value& entry,
                                                     std::string_view feed_url) {
  const json::Value* url = json::find_member(entry, "url");
  if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty()) {
    return std::unexpected("file.url");
  }
  const std::string& written = url->get_ref<const std::string&>();
  // Errors quote the address as the feed has it, not the resolved one, so that it can be found in
  // the feed.
  std::string bad_url = "file.url " + written;
  auto resolved = resolve_package_url(unicode::trim_white_space(written), feed_url);
  if (!resolved) return std::unexpected(bad_url);
  auto scheme = url_scheme(*resolved);
  // A package may come from a file URL only when the feed itself did; a feed read over https can't
  // direct the download to a local file. A local feed may still name an https package.
  bool file_allowed = url_scheme(feed_url) == "file";
  if (!scheme || !(*scheme == "https" || (*scheme == "file" && file_allowed))) {
    return std::unexpected(bad_url);
  }
  FeedFile file;
  file.url = normalize_url_path(*resolved);

  const json::Value* size = json::find_member(entry, "size");
  if (size == nullptr) return std::unexpected("file.size");
  auto bytes = json::as_integer<std::uint64_t>(*size, 1);
  if (!bytes) return std::unexpected("file.size");
  file.size = *bytes;

  const json::Value* sha = json::find_member(entry, "sha256");
  if (sha == nullptr || !sha->is_string()) return std::unexpected("file.sha256");
  // Folded before the test, so a feed may write its digest in upper case while FeedFile holds
  // lower case.
  file.sha256 = ascii_lower(sha->get_ref<const std::string&>());
  if (!is_hex_digits(file.sha256, 64)) return std::unexpected("file.sha256");
  return file;
}

}  // namespace

// An unset or blank variable means the built-in feed. A local path is tried before the scheme,
// since a Windows drive prefix such as C: has the form of a URL scheme. An http address ends in
// the error.
std::expected<std::string, std::string> resolve_update_feed() {
  auto value = env_text("CORVANEL_UPDATE_FEED");
  std::string_view text = value ? unicode::trim_white_space(*value) : std::string_view{};
  if (text.empty()) return std::string(DEFAULT_UPDATE_FEED_URL);
  if (is_local_feed_path(text)) return file_url_from_path(text);
  if (auto scheme = url_scheme(text); scheme == "https" || scheme == "file") {
    return std::string(text);
  }
  return std::unexpected(fmt::format("The update feed must use https ({}).", text));
}

Result<std::string> fetch_feed(UrlFetcher& fetcher, std::string_view url,
                               const std::atomic<bool>& cancel, std::uint64_t max_bytes) {
  if (ascii_lower(url.substr(0, 7)) == "file://") {
    auto path = path_from_file_url(url);
    if (!path) return fail(CoreError::message(fmt::format("Bad file URL {}", url)));
    auto file = File::open_read(*path);
    if (!file) return fail(std::move(file.error()));
    auto size = file->size();
    if (!size) return fail(std::move(size.error()));
    // Checked before the buffer below is allocated, so an oversized file costs no memory.
    if (*size > max_bytes) {
      return fail(CoreError::message(
          fmt::format("The download of {} was stopped: it is larger than the limit of {} bytes",
                      url, max_bytes)));
    }
    std::string bytes(static_cast<std::size_t>(*size), '\0');
    auto got = file->read_at(0, bytes);
    if (!got) return fail(std::move(got.error()));
    bytes.resize(*got);  // a file that shrank meanwhile; one that grew is read to its old size
    return bytes;
  }
  return fetcher.get(
      std::string(url), [](std::uint64_t, std::optional<std::uint64_t>) {}, cancel);
}

UpdateCheckOutcome check_update_feed(UrlFetcher& fetcher, std::string_view feed_url,
                                     std::string_view running_version,
                                     const std::optional<std::string>& skipped, bool interactive) {
  std::atomic<bool> never{false};
  auto bytes = fetch_feed(fetcher, feed_url, never);
  if (!bytes) return UpdateCheckFailed{bytes.error().format_message()};
  std::string_view text = *bytes;
  // Some editors put a byte order mark before UTF-8 text; it isn't part of the JSON.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto feed = json::parse_last_wins(text);
  if (!feed || !feed->is_object()) return UpdateCheckFailed{"The update feed isn't valid JSON."};

  auto schema = read_schema(*feed);
  if (!schema) return UpdateCheckFailed{invalid_feed("no schema")};
  // Tested before other members are read, so a later format is free to change them: schema 2 gives
  // UnsupportedFeed rather than a complaint about a field.
  if (*schema > 1) return UnsupportedFeed{*schema};

  // Also the answer when the feed has no windows object, or its release has no x64 build: there is
  // nothing to offer, which isn't an error.
  UpToDate up_to_date{fmt::format("You're up to date ({}).", running_version)};
  const json::Value* windows = json::find_member(*feed, "windows");
  if (windows == nullptr || !windows->is_object()) return up_to_date;
  auto release = parse_feed_release(*windows, feed_url);
  if (!release) return UpdateCheckFailed{invalid_feed(release.error())};

  // Only a strictly newer version passes; running 1.4.0 with 1.4.0 in the feed is up to date. The
  // x64 test also means that a release offered from here has the build that
  // download_and_stage_update looks up.
  if (compare_versions(release->version, running_version) != VersionOrder::Greater ||
      !release->files.contains("x64")) {
    return up_to_date;
  }
  // An interactive check ignores the skip and gets UpdateAvailable, after which offer_release
  // clears it. An empty skipped equals no version.
  if (!interactive && skipped == release->version) return SkippedVersion{std::move(*release)};
  return UpdateAvailable{std::move(*release)};
}

std::expected<UpdateRelease, std::string> parse_feed_release(const json::Value& windows,
                                                             std::string_view feed_url) {
  UpdateRelease release;
  const json::Value* version = json::find_member(windows, "version");
  if (version == nullptr || !version->is_string() ||
      !parse_version(version->get_ref<const std::string&>())) {
    return std::unexpected("windows.version");
  }
  // Kept as written, because skipped and failed versions are later matched by plain text equality.
  release.version = version->get<std::string>();

  const json::Value* files = json::find_member(windows, "files");
  if (files == nullptr || !files->is_object()) return std::unexpected("windows.files");
  // The object keeps its members in ascending byte order of their keys.
  for (const auto& [key, entry] : files->items()) {
    // Entries for other architectures are validated too, so a fault in an arm64 entry rejects the
    // whole release even though this program uses x64.
    if (!entry.is_object()) return std::unexpected("windows.files." + key);
    auto file = parse_feed_file(entry, feed_url);
    if (!file) return std::unexpected(file.error());
    release.files.emplace(key, std::move(*file));
  }

  // The date and the notes are optional: when missing or not text they are left out, and the
  // release still stands.
  if (const json::Value* published = json::find_member(windows, "published");
      published && published->is_string()) {
    release.published = published->get<std::string>();
  }
  if (const json::Value* notes = json::find_member(windows, "notes"); notes && notes->is_string()) {
    release.notes = notes->get<std::string>();
  }
  return release;
}

std::optional<std::string> verify_download(const std::filesystem::path& path,
                                           const FeedFile& expected) {
  std::error_code ec;
  auto length = std::filesystem::file_size(path, ec);
  if (ec) return fmt::format("The download is missing ({}).", CoreError::io(ec).format_message());
  // The size is compared first, which settles a truncated download without reading it.
  if (length != expected.size) {
    return fmt::format("The download has the wrong size ({} bytes, expected {}).", length,
                       expected.size);
  }
  auto unreadable = [](const CoreError& error) {
    return fmt::format("Couldn't read the download ({}).", error.format_message());
  };
  auto file = File::open_read(path);
  if (!file) return unreadable(file.error());
  Sha256 hash;
  std::vector<char> buffer(HASH_CHUNK);
  // A read may return less than the buffer holds; the offset advances by what arrived, and zero
  // bytes mark the end.
  for (std::uint64_t offset = 0;;) {
    auto got = file->read_at(offset, buffer);
    if (!got) return unreadable(got.error());
    if (*got == 0) break;
    hash.update(buffer.data(), *got);
    offset += *got;
  }
  if (to_hex(hash.finish()) != ascii_lower(expected.sha256)) {
    return "The download is damaged (its SHA-256 doesn't match the update feed).";
  }
  return std::nullopt;
}

}  // namespace corvanel
