/*
 * Answers requests for the local page origin. A URI becomes a decoded path, and its prefix picks
 * the source: "asset/" and "session/" are looked up in the caller's folders on disk, other paths
 * in the embedded table. An embedded file is inflated and adapted on first use and then shared
 * from one mutex-guarded cache, while a disk file is read again for each request. Either way the
 * result is a complete answer, with a 404 body and headers when nothing was found.
 */
#include "web/asset_server.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "util/utf8.h"
#include "util/zip.h"
#include "web/embedded_assets.h"

namespace corvanel::web {
namespace {

struct AssetCache {
  std::mutex mutex;
  std::unordered_map<std::string, SharedBytes> entries;
};
AssetCache& asset_cache() {
  static AssetCache cache;
  return cache;
}

// Binary search, so the table must be sorted by name in plain byte order. lower_bound stops at the
// first name not below the wanted one, hence the equality check for a miss.
const EmbeddedAsset* find_row(std::string_view name) {
  auto it = std::lower_bound(EMBEDDED_ASSETS.begin(), EMBEDDED_ASSETS.end(), name,
                             [](const EmbeddedAsset& row, std::string_view key) { return row.name < key; });
  if (it == EMBEDDED_ASSETS.end() || it->name != name) return nullptr;
  return &*it;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // The search goes on behind each match in the old text, so inserted text is never searched
  // again. An empty `from` would match at the same place for ever.
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos).append(to);
  }
  out.append(text, pos);
  text = std::move(out);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after it: "%41" gives 4 * 16 + 1 = 65, "A", while "%4" at the
    // end or "%zz" is copied as it stands. One pass only, so "%2541" becomes "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Files written into these folders by the user or the assistant must never run with the
// page's bridge: a sandboxed document has an opaque origin and cannot post to the host.
constexpr std::string_view FOLDER_HARDENING =
    "\r\nContent-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff";

}  // namespace

const std::string_view SCROLLBAR_STYLE =
    "\n"
    "/* Windows: thin scroll bars */\n"
    "::-webkit-scrollbar { width: 12px; height: 12px; background: transparent; }\n"
    "::-webkit-scrollbar-track { background: transparent; }\n"
    "::-webkit-scrollbar-thumb { background-color: rgba(128, 128, 128, 0.45); border-radius: 6px; "
    "border: 4px solid transparent; background-clip: content-box; min-height: 40px; }\n"
    "::-webkit-scrollbar-thumb:hover { background-color: rgba(128, 128, 128, 0.7); border-width: "
    "3px; }\n"
    "::-webkit-scrollbar-corner { background: transparent; }\n"
    "::-webkit-scrollbar-button { display: none; height: 0; width: 0; }\n";

void rewrite_shortcut_glyphs(std::string& text) {
  if (text.find("⌘") == std::string::npos || !utf8::is_valid(text)) return;
  // Longest combination first: were "⌘" replaced earlier, "⇧⌘" would end up as "⇧Ctrl+" and no
  // later line would match it.
  replace_all(text, "⌃⌥⇧⌘", "Ctrl+Alt+Shift+");
  replace_all(text, "⌥⇧⌘", "Ctrl+Alt+Shift+");
  replace_all(text, "⇧⌘", "Ctrl+Shift+");
  replace_all(text, "⌥⌘", "Ctrl+Alt+");
  replace_all(text, "⌘", "Ctrl+");
}

std::optional<ServedAsset> serve_embedded_asset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const EmbeddedAsset* row = find_row(path);
  if (!row) return std::nullopt;
  auto& cache = asset_cache();
  // Held through the inflation too, so two threads asking for the same new file do the work once;
  // a body that fails to inflate is not cached and is tried again next time.
  std::lock_guard lock(cache.mutex);
  if (auto it = cache.entries.find(std::string(row->name)); it != cache.entries.end()) {
    return ServedAsset{it->second, row->mime};
  }
  auto inflated = inflate_raw(row->body, row->size + 16);
  if (!inflated) return std::nullopt;
  std::string bytes = std::move(*inflated);
  bool own = !row->name.starts_with("vendor/");
  if (own && row->name.ends_with(".js")) rewrite_shortcut_glyphs(bytes);
  if (own && row->name.ends_with(".css")) bytes.append(SCROLLBAR_STYLE);
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  cache.entries[std::string(row->name)] = shared;
  return ServedAsset{shared, row->mime};
}

void clear_asset_cache_for_tests() {
  auto& cache = asset_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

std::string mime_for_extension(std::string_view path) {
  auto dot = path.rfind('.');
  // Without a dot the whole path counts as the extension, so "png" alone maps like "a.PNG".
  std::string ext(dot == std::string_view::npos ? path : path.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static const std::array<std::pair<std::string_view, std::string_view>, 13> table{{
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"svg", "image/svg+xml"}, {"webp", "image/webp"}, {"bmp", "image/bmp"},
      {"htm", "text/html; charset=utf-8"}, {"html", "text/html; charset=utf-8"},
      {"json", "application/json"}, {"md", "text/plain; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"}, {"", ""},
  }};
  for (const auto& [key, mime] : table) {
    // The blank row only fills the array; skipping it sends a name ending in a dot to the fallback
    // type.
    if (!key.empty() && key == ext) return std::string(mime);
  }
  return "application/octet-stream";
}

std::optional<std::filesystem::path> join_served_path(const std::filesystem::path& folder,
                                                      std::string_view relative) {
  std::filesystem::path result = folder;
  std::size_t start = 0;
  // For "a/b" the pieces are [0, 1) and [2, 3); start then becomes 4, past the size of 3, and the
  // loop ends.
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view piece = relative.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    // A colon could name a drive, and appending a path with another root replaces the folder
    // instead of extending it.
    if (piece == ".." || piece.find(':') != std::string_view::npos) return std::nullopt;
    result /= std::filesystem::path(utf8::to_wide(piece));
  }
  // Checks component by component that the folder is still the beginning of the result. The folder
  // must come without a trailing separator: that adds an empty last component, which no longer
  // matches once a piece is appended.
  auto base = folder.begin();
  for (auto it = result.begin(); base != folder.end(); ++it, ++base) {
    if (it == result.end() || *it != *base) return std::nullopt;
  }
  return result;
}

std::string request_path_of(std::string_view uri) {
  if (!uri.starts_with(APP_BASE_URL)) return {};
  std::string_view path = uri.substr(APP_BASE_URL.size());
  // Cut before decoding, so an escaped "%3F" or "%23" stays part of the file name.
  path = path.substr(0, path.find_first_of("?#"));
  return utf8::sanitize(percent_decode(path));
}

ResourceAnswer answer_resource_request(std::string_view uri,
                                       const std::optional<shell::ServedFolders>& folders) {
  std::string path = request_path_of(uri);
  SharedBytes body;
  std::string mime;
  bool from_folder = false;
  auto from_disk = [&](const std::filesystem::path& folder, std::string_view rest) {
    from_folder = true;
    auto full = join_served_path(folder, rest);
    if (!full) return;
    if (auto bytes = read_file_bytes(*full)) {
      body = std::make_shared<const std::string>(std::move(*bytes));
      mime = mime_for_extension(rest);
    }
  };
  std::string_view view = path;
  if (view.starts_with("asset/")) {
    if (folders) from_disk(folders->assets, view.substr(6));
    // Set even without folders, so the 404 carries the hardening headers as well.
    from_folder = true;
  } else if (view.starts_with("session/")) {
    if (folders) from_disk(folders->sessions, view.substr(8));
    from_folder = true;
  } else if (auto asset = serve_embedded_asset(view)) {
    body = asset->bytes;
    mime = asset->mime;
  }
  ResourceAnswer answer;
  // Tests the pointer, not the length: an empty file is found and answers 200.
  if (body) {
    answer.status = 200;
    answer.reason = "OK";
    answer.body = std::move(body);
  } else {
    static const SharedBytes NOT_FOUND = std::make_shared<const std::string>("Not found");
    answer.body = NOT_FOUND;
    mime = "text/plain";
  }
  std::string origin(APP_BASE_URL.substr(0, APP_BASE_URL.size() - 1));
  answer.headers = "Content-Type: " + mime + "\r\nCache-Control: no-cache\r\nAccess-Control-Allow-Origin: " + origin;
  if (from_folder) answer.headers += FOLDER_HARDENING;
  return answer;
}

}  // namespace corvanel::web
