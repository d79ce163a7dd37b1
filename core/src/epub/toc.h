// The book's own table of contents, flattened: the EPUB 3 navigation document when it yields
// links, else the older NCX. A book without a usable one simply gets an empty list.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

struct ManifestItem;
struct XmlElement;
class ZipArchive;

struct TocEntry {
  std::string label;                    // normalised link text; may be empty
  std::string path;                     // archive entry path the link points at
  std::optional<std::string> fragment;  // after the first "#", not percent-decoded
  unsigned depth = 0;                   // 0 at the top level

  bool operator==(const TocEntry&) const = default;
};

// Chooses the navigation document or the NCX from the manifest (and the spine's "toc"
// attribute) and reads it from the archive. Never fails.
std::vector<TocEntry> read_toc(const std::map<std::string, ManifestItem>& manifest,
                               const XmlElement* spine, const ZipArchive& archive);
std::vector<TocEntry> read_nav_toc(std::string_view text, std::string_view path);
std::vector<TocEntry> read_ncx_toc(std::string_view text, std::string_view path);

}  // namespace corvanel
