// EPUB package reading: the archive held in memory, META-INF/container.xml, and the package
// document's metadata, manifest and spine, with every href resolved to an archive entry path.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "epub/import_error.h"
#include "epub/toc.h"
#include "util/zip.h"

namespace corvanel {

struct XmlElement;

// The whole EPUB file, read once and shared by every reader, on any thread, without copies.
using EpubBytes = std::shared_ptr<const std::string>;

// No single document of a book comes near this; an entry that inflates past it is refused
// while inflating, so a crafted book cannot exhaust memory.
inline constexpr std::uint64_t EPUB_MAX_ENTRY_SIZE = std::uint64_t{64} << 20;

// A real Bible's largest content document is under 1 MB (the King James Psalms: 0.7 MB), a
// whole Bible in one document about 5 MB. Parsing takes many times a document's size in memory
// and time, so one declared larger than this is refused before it is inflated, and inflating
// never goes past it.
inline constexpr std::uint64_t CONTENT_DOCUMENT_MAX_SIZE = std::uint64_t{32} << 20;

// Far above any real book's document count (a Bible with one document per chapter has fewer
// than 1,500); it keeps a crafted reading order from multiplying the import's work.
inline constexpr std::size_t EPUB_MAX_SPINE_ITEMS = 10000;

struct ManifestItem {
  std::string id;
  std::string href;  // resolved archive entry path
  std::string media_type;
  std::string properties;  // space-separated, as written
};

struct EpubPackage {
  std::string title;
  std::string creator;
  std::string language;
  std::string identifier;
  std::string publisher;
  std::string rights;
  std::string source;
  std::map<std::string, ManifestItem> manifest;  // by id
  std::vector<std::string> spine;                // entry paths in reading order
  std::vector<TocEntry> toc;
  std::set<std::string> entry_names;  // every file entry, exactly as stored
};

ImportResult<EpubPackage> read_epub_package(const EpubBytes& bytes);

// An archive view over the shared bytes; fails with NotZip.
ImportResult<ZipArchive> open_epub_archive(const EpubBytes& bytes);
// One entry as UTF-8 text (invalid sequences replaced, a byte-order mark dropped). Every
// failure is Missing with the name as asked.
ImportResult<std::string> read_zip_text(const ZipArchive& archive, std::string_view name,
                                        std::uint64_t max_size = EPUB_MAX_ENTRY_SIZE);
ImportResult<std::string> read_epub_entry(const EpubBytes& bytes, std::string_view name,
                                          std::uint64_t max_size = EPUB_MAX_ENTRY_SIZE);

// The entry path an href written in a document of base_dir names. Percent escapes are decoded
// when the result is UTF-8; "." and ".." are resolved; the result never starts with "/".
std::string resolve_href(std::string_view href, std::string_view base_dir);

struct SplitHref {
  std::string path;
  std::optional<std::string> fragment;  // present (maybe empty) when the href has a "#"
};
SplitHref split_href(std::string_view href, std::string_view base_dir);

// The manifest href of the item an itemref names by "idref".
std::optional<std::string> spine_path(const std::map<std::string, ManifestItem>& manifest,
                                      const XmlElement& itemref);

}  // namespace corvanel
