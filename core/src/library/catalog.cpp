#include "library/catalog.h"

#include <algorithm>
#include <string>
#include <variant>

#include "util/embedded.h"
#include "util/json.h"
#include "util/log.h"

namespace corvanel {

namespace {

Defaults default_ids() {
  return {"eng-web", "engwebp", "eng-kjv"};
}

Result<Defaults> read_defaults(const json::Value& value) {
  Defaults defaults;
  json::MemberReader read(value);
  read("web", defaults.web);
  read("webWithoutDC", defaults.webWithoutDC);
  read("kjv", defaults.kjv);
  if (auto ok = std::move(read).status(); !ok) return fail(std::move(ok.error()));
  return defaults;
}

Result<CatalogEntry> read_entry(const json::Value& value, const ServiceHosts& hosts) {
  CatalogEntry entry;
  json::MemberReader read(value);
  read("id", entry.id);
  read("title", entry.title);
  read("abbrev", entry.abbrev);
  read("language", entry.language);
  read("source", entry.source);
  read("url", entry.url);
  if (read.ok()) {
    auto details = json::optional<std::string>(value, "detailsUrl");
    if (details)
      entry.detailsUrl = details->value_or("");
    else
      read.fail_with(std::move(details.error()));
  }
  read("license", entry.license);
  read("hasDeuterocanon", entry.hasDeuterocanon);
  read("versificationScheme", entry.versificationScheme);
  read("sizeEstimate", entry.sizeEstimate);
  if (auto ok = std::move(read).status(); !ok) return fail(std::move(ok.error()));
  entry.url = fill_host_placeholders(entry.url, hosts);
  entry.detailsUrl = fill_host_placeholders(entry.detailsUrl, hosts);
  return entry;
}

// The reader's own text for the log, without the "Invalid data: " that users would see.
std::string json_error_text(const CoreError& error) {
  const auto* invalid = std::get_if<CoreError::InvalidData>(&error.value);
  if (!invalid) return error.format_message();
  std::string text = invalid->description;
  if (invalid->line && invalid->column) {
    text += " at line " + std::to_string(*invalid->line) + " column " +
            std::to_string(*invalid->column);
  }
  return text;
}

Result<Catalog> read_catalog(const json::Value& value, const ServiceHosts& hosts) {
  Catalog catalog;
  auto read_entries = [&](const json::Value& list) {
    return json::as_list(list, [&](const json::Value& item) { return read_entry(item, hosts); });
  };
  json::MemberReader read(value);
  read("version", catalog.version);
  read("defaults", read_defaults, catalog.defaults);
  read("ebibleCatalogUrl", catalog.ebibleCatalogUrl);
  read("ebibleEpubUrlPattern", catalog.ebibleEpubUrlPattern);
  read("entries", read_entries, catalog.entries);
  if (auto ok = std::move(read).status(); !ok) return fail(std::move(ok.error()));
  catalog.ebibleCatalogUrl = fill_host_placeholders(catalog.ebibleCatalogUrl, hosts);
  catalog.ebibleEpubUrlPattern = fill_host_placeholders(catalog.ebibleEpubUrlPattern, hosts);
  return catalog;
}

}  // namespace

std::optional<CatalogEntry> Catalog::entry_by_id(std::string_view id) const {
  auto it = std::ranges::find(entries, id, &CatalogEntry::id);
  if (it == entries.end()) return std::nullopt;
  return *it;
}

std::optional<CatalogEntry> Catalog::web_entry(bool with_deuterocanon) const {
  return entry_by_id(with_deuterocanon ? defaults.web : defaults.webWithoutDC);
}

std::optional<CatalogEntry> Catalog::kjv_entry() const {
  return entry_by_id(defaults.kjv);
}

std::vector<CatalogEntry> Catalog::welcome_entries(bool with_deuterocanon) const {
  std::vector<CatalogEntry> list;
  for (auto entry : {web_entry(with_deuterocanon), kjv_entry()}) {
    if (entry) list.push_back(std::move(*entry));
  }
  return list;
}

bool is_safe_catalog_id(std::string_view text) {
  auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  };
  return !text.empty() && std::ranges::all_of(text, allowed);
}

Result<Catalog> parse_catalog(std::string_view text, const ServiceHosts& hosts) {
  auto value = json::parse_strict(text);
  if (!value) return fail(std::move(value.error()));
  return read_catalog(*value, hosts);
}

Catalog fallback_catalog(const ServiceHosts& hosts) {
  Catalog catalog;
  catalog.version = 0;
  catalog.defaults = default_ids();
  catalog.ebibleCatalogUrl = ebible_catalog_url(hosts);
  catalog.ebibleEpubUrlPattern = ebible_epub_url_pattern(hosts);
  return catalog;
}

Catalog read_catalog_text(std::optional<std::string_view> text, const ServiceHosts& hosts) {
  auto catalog =
      text ? parse_catalog(*text, hosts)
           : Result<Catalog>(
                 fail(CoreError::message("no embedded file " + std::string(BUILTIN_CATALOG_FILE))));
  if (catalog) return std::move(*catalog);
  log_error("Bundled catalog missing or invalid: " + json_error_text(catalog.error()));
  return fallback_catalog(hosts);
}

const Catalog& load_builtin_catalog() {
  // A function-local static: concurrent first callers wait for the one build.
  static const Catalog catalog =
      read_catalog_text(embedded_file(BUILTIN_CATALOG_FILE), service_hosts());
  return catalog;
}

}  // namespace corvanel
