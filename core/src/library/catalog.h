// The built-in translation catalogue: the translations offered for download, read once per
// process from the embedded catalogue file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/service_hosts.h"
#include "util/error.h"

namespace corvanel {

// Where the catalogue lives among the embedded data files.
inline constexpr std::string_view BUILTIN_CATALOG_FILE = "catalog/catalog.json";

struct CatalogEntry {
  std::string id;
  std::string title;
  std::string abbrev;
  std::string language;
  std::string source;      // "ebible" or "gutenberg"
  std::string url;         // the EPUB download
  std::string detailsUrl;  // empty: no details page
  std::string license;
  bool hasDeuterocanon = false;
  std::string versificationScheme;  // "kjv" or "vulgate"
  std::uint64_t sizeEstimate = 0;   // bytes

  bool operator==(const CatalogEntry&) const = default;
};

// Catalogue ids of the editions offered when nothing is installed.
struct Defaults {
  std::string web;  // the WEB with the deuterocanonical books
  std::string webWithoutDC;
  std::string kjv;

  bool operator==(const Defaults&) const = default;
};

struct Catalog {
  std::uint64_t version = 1;
  Defaults defaults;
  std::string ebibleCatalogUrl;
  std::string ebibleEpubUrlPattern;  // with "{id}"
  std::vector<CatalogEntry> entries;

  // Exact, case-sensitive; the first entry in file order wins.
  std::optional<CatalogEntry> entry_by_id(std::string_view id) const;
  // The default WEB edition with or without the deuterocanonical books.
  std::optional<CatalogEntry> web_entry(bool with_deuterocanon) const;
  std::optional<CatalogEntry> kjv_entry() const;
  // web_entry then kjv_entry, leaving out the ones that are missing.
  std::vector<CatalogEntry> welcome_entries(bool with_deuterocanon) const;
};

// Whether text can serve as a catalogue id: one or more ASCII letters, digits, "-" or "_". The id
// becomes part of a download address, a file name and a version id.
bool is_safe_catalog_id(std::string_view text);

// One catalogue text, strictly: every key but detailsUrl required, no key twice, nothing after
// the document; keys the records do not list are skipped. Host placeholders in the addresses are
// filled from hosts.
Result<Catalog> parse_catalog(std::string_view text, const ServiceHosts& hosts);

// The catalogue used when the embedded one cannot be read: the usual defaults and eBible
// addresses, version 0 and no entries.
Catalog fallback_catalog(const ServiceHosts& hosts);

// parse_catalog of text, or, when the text is absent or unreadable, an ERROR line in the log and
// the fallback catalogue.
Catalog read_catalog_text(std::optional<std::string_view> text, const ServiceHosts& hosts);

// The process-wide catalogue, read on first use from any thread. Never fails: an unreadable
// embedded catalogue is logged and replaced by one with the defaults and no entries.
const Catalog& load_builtin_catalog();

}  // namespace corvanel
