// The built-in translation catalogue: the translations offered for download, read once per
// process from the embedded catalogue file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

struct CatalogEntry {
  std::string id;
  std::string title;
  std::string abbrev;
  std::string language;
  std::string source;  // "ebible" or "gutenberg"
  std::string url;     // the EPUB download
  std::string detailsUrl;
  std::string license;
  bool hasDeuterocanon = false;
  std::string versificationScheme;  // "kjv" or "vulgate"
  std::uint64_t sizeEstimate = 0;   // bytes

  bool operator==(const CatalogEntry&) const = default;
};

// Catalogue ids of the editions offered when nothing is installed.
struct Defaults {
  std::string web;           // the WEB with the deuterocanonical books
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
  std::optional<CatalogEntry> web_entry(bool with_deuterocanon) const;
  std::optional<CatalogEntry> kjv_entry() const;
  std::vector<CatalogEntry> welcome_entries(bool with_deuterocanon) const;
};

// The process-wide catalogue, read on first use from any thread. Never fails: an unreadable
// embedded catalogue is logged and replaced by one with the defaults and no entries.
const Catalog& load_builtin_catalog();

}  // namespace corvanel
