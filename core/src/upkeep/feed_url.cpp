/*
 * Turns feed settings, package references and URLs into one another by text work alone, without
 * opening a file or a connection. A reference is first made absolute against the feed by
 * resolve_package_url, which leaves any ".." in place for normalize_url_path to resolve. For
 * saving, download_path_in takes its name from download_file_name, which decodes the last piece of
 * the URL before checking it and falls back to a fixed name.
 */
#include "upkeep/feed_url.h"

#include <algorithm>
#include <array>
#include <vector>

#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

inline constexpr std::string_view FALLBACK_DOWNLOAD_NAME = "update.zip";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view cut_query(std::string_view url) {
  return url.substr(0, url.find_first_of("?#"));
}

// Expects lowered text: capital letters are not accepted here.
bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Device names Windows resolves in any folder, whatever the extension after them.
bool is_reserved_device_name(std::string_view name) {
  // Only the part before the first dot counts, without trailing blanks: "CON .tar.zip" gives
  // "con".
  std::string base = ascii_lower(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static constexpr std::array<std::string_view, 6> plain = {"con", "prn",    "aux",
                                                            "nul", "conin$", "conout$"};
  if (std::ranges::find(plain, base) != plain.end()) return true;
  if (base.size() < 4 || (!base.starts_with("com") && !base.starts_with("lpt"))) return false;
  // "com1" leaves "1" and is reserved, "com10" leaves "10" and is not. The superscript digits take
  // more than one byte in UTF-8, so they are compared as whole strings.
  std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00b9" ||
         digit == "\u00b2" || digit == "\u00b3";
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  // Unsigned, because with a signed char the bytes of non-ASCII UTF-8 text would be negative and
  // fail the test for control characters.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return !is_reserved_device_name(name);
}

}  // namespace

void percent_encode_path_char(std::string& out, char c) {
  if (c == '%') {
    out += "%25";
  } else if (c == ' ') {
    out += "%20";
  } else {
    out.push_back(c);
  }
}

bool is_local_feed_path(std::string_view text) {
  return text.starts_with('/') || text.starts_with("\\\\") || (text.size() >= 3 && text[1] == ':');
}

std::string file_url_from_path(std::string_view path) {
  std::string encoded;
  for (char c : path) percent_encode_path_char(encoded, c == '\\' ? '/' : c);
  // "/srv/f" brings its own third slash, while "C:/f" needs one added before the drive letter.
  return (encoded.starts_with('/') ? "file://" : "file:///") + encoded;
}

std::optional<std::filesystem::path> path_from_file_url(std::string_view url) {
  if (!url.starts_with("file://") && !url.starts_with("FILE://")) return std::nullopt;
  std::string_view rest = url.substr(7);
  // Nine characters are "localhost" itself; the slash after it stays as the start of the path.
  if (rest.size() > 8 && rest.starts_with("localhost")) rest.remove_prefix(9);
  std::string path = percent_decode(rest);
  // "/C:/f" becomes "C:/f": the slash that file_url_from_path put before the drive goes again.
  if (path.size() > 2 && path[0] == '/' && path[2] == ':') path.erase(0, 1);
#ifdef _WIN32
  std::ranges::replace(path, '/', '\\');
#endif
  return path_from_utf8(path);
}

std::optional<std::string> url_scheme(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  return ascii_lower(url.substr(0, sep));
}

std::optional<std::string> resolve_package_url(std::string_view reference, std::string_view feed) {
  if (auto sep = reference.find("://"); sep != std::string_view::npos) {
    std::string scheme = ascii_lower(reference.substr(0, sep));
    if (!std::ranges::all_of(scheme, is_scheme_char)) {
      return std::nullopt;
    }
    return std::string(reference);
  }
  auto feed_sep = feed.find("://");
  // Must come before the test for a single slash, which "//host/p.zip" would pass as well. Only
  // the feed's scheme is taken over.
  if (reference.starts_with("//")) {
    if (feed_sep == std::string_view::npos) return std::nullopt;
    return ascii_lower(feed.substr(0, feed_sep)) + ":" + std::string(reference);
  }
  if (reference.starts_with('/')) {
    if (feed_sep == std::string_view::npos) return std::nullopt;
    std::string_view after = feed.substr(feed_sep + 3);
    std::string_view authority = after.substr(0, after.find('/'));
    return std::string(feed.substr(0, feed_sep)) + "://" + std::string(authority) +
           std::string(reference);
  }
  std::string_view base = cut_query(feed);
  auto slash = base.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(base.substr(0, slash + 1)) + std::string(reference);
}

std::string normalize_url_path(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(sep + 3);
  // The query and fragment are set aside and appended unchanged, so dots in them are not resolved.
  auto cut = std::min(rest.find_first_of("?#"), rest.size());
  std::string_view path = rest.substr(0, cut);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    auto slash = path.find('/', start);
    // For the last piece slash is npos; the count is then larger than what is left, and substr
    // stops at the end.
    std::string_view piece = path.substr(start, slash - start);
    if (pieces.empty()) {
      pieces.push_back(piece);  // the authority always stays
    } else if (piece == "..") {
      if (pieces.size() > 1) pieces.pop_back();
    } else if (piece != ".") {
      pieces.push_back(piece);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string out(url.substr(0, sep + 3));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += pieces[i];
  }
  out += rest.substr(cut);
  return out;
}

std::string download_file_name(std::string_view url) {
  std::string_view path = cut_query(url);
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty()) return std::string(FALLBACK_DOWNLOAD_NAME);
  // Decoded before the check, so "a%2Fb.zip" shows its slash and gets the fallback name.
  std::string name = percent_decode(last);
  return is_plain_file_name(name) ? name : std::string(FALLBACK_DOWNLOAD_NAME);
}

// The root check matters because joining a folder with an absolute path discards the folder.
std::filesystem::path download_path_in(const std::filesystem::path& stage_folder,
                                       std::string_view url) {
  std::filesystem::path name = path_from_utf8(download_file_name(url));
  // Belt and braces: a name that still is not a single plain component is not used.
  if (name.has_root_path() || name.has_parent_path() || name != name.filename()) {
    name = path_from_utf8(FALLBACK_DOWNLOAD_NAME);
  }
  return stage_folder / name;
}

}  // namespace corvanel
