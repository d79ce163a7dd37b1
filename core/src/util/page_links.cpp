/*
 * Judges addresses purely as text, without touching the network or the disk. The link checks split
 * off the scheme, then compare the lower-cased host with that of the page origin. Image addresses
 * lose the origin prefix, pick one of two folders and are rebuilt segment by segment, each decoded
 * before it is judged, so an escape cannot hide a step out of the folder. A Stored result
 * therefore does not say that the file exists.
 */
#include "util/page_links.h"

#include <optional>
#include <string>
#include <vector>

#include "util/percent_encoding.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme as RFC 3986 spells it: a letter, then letters, digits, "+", "-" or ".".
std::optional<std::string> parse_scheme(std::string_view url) {
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = url[i];
    bool ok = is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return std::nullopt;
  }
  return lower(url.substr(0, colon));
}

// The host of "//[userinfo@]host[:port]/…", lower-cased; empty when there is none.
std::string authority_host(std::string_view rest) {
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  // A backslash ends the host too, as browsers read it like a slash in web addresses: "//a\@b"
  // gives "a", not "b".
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // An IPv6 literal in brackets has colons of its own, so cutting at the first one would break it.
  if (!authority.starts_with('[')) authority = authority.substr(0, authority.find(':'));
  // A trailing dot names the same host.
  while (authority.ends_with('.')) authority.remove_suffix(1);
  return lower(authority);
}

// One path segment with its %XX escapes decoded; nothing when an escape is broken or the
// segment would smuggle a separator, a drive colon or a NUL past the split.
std::optional<std::string> decode_segment(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char c = segment[i];
    if (c == '%') {
      // Two characters must follow the "%". In "%41", i + 2 is 2 and the size is 3, so it passes
      // and gives 4 * 16 + 1 = 65, an "A"; "%4" is refused.
      if (i + 2 >= segment.size()) return std::nullopt;
      int high = hex_digit_value(segment[i + 1]);
      int low = hex_digit_value(segment[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so "%2F" (2 * 16 + 15 = 47, a slash) is caught as well.
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return std::nullopt;
    out.push_back(c);
  }
  if (!utf8::is_valid(out)) return std::nullopt;
  return out;
}

}  // namespace

bool is_browser_link(std::string_view url, std::string_view page_origin) {
  for (char c : url) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  auto scheme = parse_scheme(url);
  if (!scheme) return false;
  std::string_view rest = url.substr(scheme->size() + 1);
  if (*scheme == "mailto") return !rest.empty();
  if (*scheme != "http" && *scheme != "https") return false;
  std::string host = authority_host(rest);
  if (host.empty()) return false;
  auto origin_scheme = parse_scheme(page_origin);
  std::string origin_host =
      origin_scheme ? authority_host(page_origin.substr(origin_scheme->size() + 1)) : "";
  // Scheme and port do not count: a link to the origin's host over plain http or on another port
  // is still refused. When the origin yields no host, having a host is enough.
  return origin_host.empty() || host != origin_host;
}

bool is_web_link(std::string_view url, std::string_view page_origin) {
  auto scheme = parse_scheme(url);
  return scheme && *scheme != "mailto" && is_browser_link(url, page_origin);
}

StoredImage resolve_stored_image(std::string_view address, std::string_view page_origin,
                                 const std::filesystem::path& data_folder) {
  StoredImage foreign;
  // The prefix is compared byte for byte, and the origin must end in "/", or the rest could not
  // begin with "asset/".
  if (page_origin.empty() || !address.starts_with(page_origin)) return foreign;
  std::string_view rest = address.substr(page_origin.size());
  std::filesystem::path folder;
  if (rest.starts_with("asset/")) {
    folder = data_folder / "assets";
    rest.remove_prefix(6);
  } else if (rest.starts_with("session/")) {
    folder = data_folder / "claude-workspace" / "sessions";
    rest.remove_prefix(8);
  } else {
    return foreign;
  }
  // Cut before decoding, so an escaped "%3F" stays a question mark within the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));

  StoredImage unusable{StoredImage::Kind::Unusable, {}};
  std::filesystem::path path = folder;
  bool any = false;
  std::size_t start = 0;
  // start may equal the size, which gives one last empty segment: "a/" yields "a" and "", while an
  // empty rest yields only "" and leaves any false.
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view raw = rest.substr(start, end - start);
    start = end + 1;
    if (raw.find(':') != std::string_view::npos) return unusable;
    auto segment = decode_segment(raw);
    if (!segment) return unusable;
    if (segment->empty() || *segment == ".") continue;
    if (*segment == "..") return unusable;
    // char8_t text is read as UTF-8 on each platform; plain char would go through the code page on
    // Windows.
    path /= std::filesystem::path(std::u8string(segment->begin(), segment->end()));
    any = true;
  }
  if (!any) return unusable;
  return {StoredImage::Kind::Stored, path};
}

}  // namespace corvanel
