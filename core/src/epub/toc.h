// The book's own table of contents, flattened: the EPUB 3 navigation document when it yields
// links, else the older NCX. A book without a usable one simply gets an empty list.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

struct ManifestItem;
struct XmlElement;
class ZipArchive;

// Bounds a crafted table of contents (links nested in links, each label repeating what lies
// below it) far beyond any real one: reading stops after TOC_MAX_ENTRIES, and a label is made
// from at most TOC_MAX_LABEL_BYTES of raw text.
inline constexpr std::size_t TOC_MAX_ENTRIES = 100'000;
inline constexpr std::size_t TOC_MAX_LABEL_BYTES = 1024;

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
