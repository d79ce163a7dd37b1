/*
 * Reads an EPUB's package data out of its zip archive. The container file names the OPF file,
 * whose metadata, manifest and spine fill an EpubPackage, with the table of contents read last.
 * The manifest has to come before the spine, because a spine entry is only an id to be looked up
 * there. Hrefs are resolved against the OPF's directory into archive paths, so they can be
 * compared and looked up directly. Failures are returned as ImportError values.
 */
#include "epub/package.h"

#include <fmt/format.h>

#include "epub/xml.h"
#include "util/log.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

std::optional<unsigned char> hex_byte(std::string_view two) {
  // Two characters read as a hexadecimal byte; a leading "+" counts, as in "%+A".
  if (two.front() == '+') two.remove_prefix(1);
  unsigned value = 0;
  for (char c : two) {
    // For "2F" the value goes from 2 to 0x20, then to 0x2F; two digits at most, so the result fits
    // one byte.
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<unsigned char>(value);
}

// Percent escapes decoded, or the href as written when the result would not be UTF-8.
std::string percent_decoded(std::string_view href) {
  if (href.find('%') == std::string_view::npos) return std::string(href);
  std::string out;
  for (std::size_t i = 0; i < href.size();) {
    // An escape needs three characters. A cut-off "%2" at the end or a malformed "%zz" is copied
    // through as written.
    if (href[i] == '%' && href.size() - i >= 3) {
      if (auto byte = hex_byte(href.substr(i + 1, 2))) {
        out += static_cast<char>(*byte);
        i += 3;
        continue;
      }
    }
    out += href[i++];
  }
  // "%FF" alone decodes to a byte that is not valid UTF-8, so the href stays "%FF".
  return utf8::is_valid(out) ? out : std::string(href);
}

void append_segments(std::vector<std::string_view>& segments, std::string_view path,
                     bool resolve_dots) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    // Drops the empty pieces made by leading, doubled or trailing slashes, so an href starting
    // with "/" is still taken relative to the base directory.
    if (segment.empty()) continue;
    if (resolve_dots && segment == ".") continue;
    if (resolve_dots && segment == "..") {
      // A ".." with nothing left to remove is ignored, so a path cannot climb above the archive's
      // root.
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
}

std::string first_text(const XmlElement& root, std::string_view name) {
  const XmlElement* element = root.find(name);
  return element ? element->text() : std::string();
}

}  // namespace

// With base "OEBPS/text", the href "../img/a%20b.png" becomes "OEBPS/img/a b.png". Escapes are
// decoded before the split, so "%2F" acts as a separator.
std::string resolve_href(std::string_view href, std::string_view base_dir) {
  // Held in a named string because the segments are views into it until the path is joined.
  const std::string decoded = percent_decoded(href);
  std::vector<std::string_view> segments;
  // Dots in the base directory are kept as they are, but a ".." in the href can still remove its
  // segments.
  append_segments(segments, base_dir, false);
  append_segments(segments, decoded, true);
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out.append(segment);
  }
  return out;
}

SplitHref split_href(std::string_view href, std::string_view base_dir) {
  // Split ahead of decoding, so an escaped "%23" stays in the path. The fragment is returned
  // undecoded, and "a.xhtml#" yields an empty fragment where "a.xhtml" yields none.
  const std::size_t hash = href.find('#');
  if (hash == std::string_view::npos) return {resolve_href(href, base_dir), std::nullopt};
  return {resolve_href(href.substr(0, hash), base_dir), std::string(href.substr(hash + 1))};
}

std::optional<std::string> spine_path(const std::map<std::string, ManifestItem>& manifest,
                                      const XmlElement& itemref) {
  auto it = manifest.find(itemref.attr("idref"));
  if (it == manifest.end()) return std::nullopt;
  return it->second.href;
}

ImportResult<ZipArchive> open_epub_archive(const EpubBytes& bytes) {
  auto archive = ZipArchive::open(bytes);
  // Whatever the reason the archive fails to open, the caller is told that it is not a zip.
  if (!archive) return fail(ImportError::not_zip());
  return std::move(*archive);
}

ImportResult<std::string> read_zip_text(const ZipArchive& archive, std::string_view name,
                                        std::uint64_t max_size) {
  const ZipEntry* entry = archive.find(name);
  if (!entry) return fail(ImportError::missing(std::string(name)));
  auto bytes = archive.read(*entry, max_size);
  if (!bytes) {
    // The user sees "missing"; the log keeps why (damage, a refused size, encryption).
    log_message("WARN", fmt::format("EPUB entry unreadable: {}", bytes.error().format_message()));
    return fail(ImportError::missing(std::string(name)));
  }
  // Text that is not valid UTF-8 is repaired rather than refused.
  std::string text = utf8::is_valid(*bytes) ? std::move(*bytes) : utf8::sanitize(*bytes);
  // Removes a UTF-8 byte order mark, which is three bytes long, so callers see the text from its
  // first real character.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// Opens the archive anew on each call; to read several entries, open it once and use
// read_zip_text.
ImportResult<std::string> read_epub_entry(const EpubBytes& bytes, std::string_view name,
                                          std::uint64_t max_size) {
  auto archive = open_epub_archive(bytes);
  if (!archive) return fail(std::move(archive.error()));
  return read_zip_text(*archive, name, max_size);
}

namespace {

// An id listed twice keeps the later item.
void read_manifest(const XmlElement& opf, std::string_view opf_dir, EpubPackage& package) {
  for (const XmlElement* item : opf.find_all("item")) {
    ManifestItem entry{item->attr("id"), resolve_href(item->attr("href"), opf_dir),
                       item->attr("media-type"), item->attr("properties")};
    // The key needs its own copy, since entry is moved into the map together with its id.
    std::string id = entry.id;
    package.manifest.insert_or_assign(std::move(id), std::move(entry));
  }
}

// A document listed again would be read as a second copy of its chapters; the first place in
// the reading order is kept.
ImportResult<void> read_spine(const XmlElement* spine, EpubPackage& package) {
  // A package without a spine is not an error; the reading order just stays empty.
  if (!spine) return {};
  std::set<std::string> listed;
  std::size_t repeats = 0;
  std::string first_repeat;
  for (const XmlElement* itemref : spine->find_all("itemref")) {
    auto path = spine_path(package.manifest, *itemref);
    // An itemref whose idref is not in the manifest is passed over without a message.
    if (!path) continue;
    // Compares resolved paths, not ids, so two manifest items that name the same file also count
    // as a repeat.
    if (!listed.insert(*path).second) {
      if (repeats++ == 0) first_repeat = *path;
      continue;
    }
    // Tested before adding, so a spine of exactly the limit passes and the next distinct document
    // fails. Repeats and unknown ids do not count towards it.
    if (package.spine.size() == EPUB_MAX_SPINE_ITEMS) {
      return fail(ImportError::from_core_error(CoreError::message(fmt::format(
          "The EPUB's reading order lists more than {} documents, too many to import.",
          EPUB_MAX_SPINE_ITEMS))));
    }
    package.spine.push_back(std::move(*path));
  }
  if (repeats > 0) {
    log_message("WARN", fmt::format("EPUB spine lists {} document(s) again, first {}; later "
                                    "entries skipped",
                                    repeats, first_repeat));
  }
  return {};
}

}  // namespace

ImportResult<EpubPackage> read_epub_package(const EpubBytes& bytes) {
  auto archive = open_epub_archive(bytes);
  if (!archive) return fail(std::move(archive.error()));
  EpubPackage package;
  for (const ZipEntry& entry : archive->entries()) {
    // Names ending in a slash are directory entries and are left out.
    if (!entry.name.ends_with('/')) package.entry_names.insert(entry.name);
  }
  auto container_text = read_zip_text(*archive, "META-INF/container.xml");
  if (!container_text) return fail(std::move(container_text.error()));
  const XmlElement container = parse_xml(*container_text);
  const XmlElement* rootfile = container.find("rootfile");
  const std::string opf_path = rootfile ? rootfile->attr("full-path") : std::string();
  // A container without a rootfile and a rootfile without a path both end here.
  if (opf_path.empty()) return fail(ImportError::no_package());

  const std::string opf_dir = parent_dir(opf_path);
  auto opf_text = read_zip_text(*archive, opf_path);
  if (!opf_text) return fail(std::move(opf_text.error()));
  const XmlElement opf = parse_xml(*opf_text);
  package.title = first_text(opf, "dc:title");
  package.creator = first_text(opf, "dc:creator");
  package.language = first_text(opf, "dc:language");
  package.identifier = first_text(opf, "dc:identifier");
  package.publisher = first_text(opf, "dc:publisher");
  package.rights = first_text(opf, "dc:rights");
  package.source = first_text(opf, "dc:source");
  read_manifest(opf, opf_dir, package);
  // May be null, which read_spine accepts.
  const XmlElement* spine = opf.find("spine");
  if (auto read = read_spine(spine, package); !read) return fail(std::move(read.error()));
  package.toc = read_toc(package.manifest, spine, *archive);
  return package;
}

}  // namespace corvanel
