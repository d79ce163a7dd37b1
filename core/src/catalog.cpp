#include "catalog.h"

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

// Reads one required member into a field; a failure before it leaves status failed.
template <typename T, typename F>
void read_required(Status& status, const json::Value& object, std::string_view key, F read,
                   T& field) {
  if (!status) return;
  auto value = json::required(object, key, read);
  if (!value) {
    status = fail(std::move(value.error()));
    return;
  }
  field = std::move(*value);
}

template <typename T>
void read_required(Status& status, const json::Value& object, std::string_view key, T& field) {
  read_required(status, object, key, json::as<T>, field);
}

Result<Defaults> read_defaults(const json::Value& value) {
  Defaults defaults;
  Status status = json::expect_object(value);
  read_required(status, value, "web", defaults.web);
  read_required(status, value, "webWithoutDC", defaults.webWithoutDC);
  read_required(status, value, "kjv", defaults.kjv);
  if (!status) return fail(std::move(status.error()));
  return defaults;
}

Result<CatalogEntry> read_entry(const json::Value& value, const ServiceHosts& hosts) {
  CatalogEntry entry;
  Status status = json::expect_object(value);
  read_required(status, value, "id", entry.id);
  read_required(status, value, "title", entry.title);
  read_required(status, value, "abbrev", entry.abbrev);
  read_required(status, value, "language", entry.language);
  read_required(status, value, "source", entry.source);
  read_required(status, value, "url", entry.url);
  if (status) {
    auto details = json::optional<std::string>(value, "detailsUrl");
    if (details)
      entry.detailsUrl = details->value_or("");
    else
      status = fail(std::move(details.error()));
  }
  read_required(status, value, "license", entry.license);
  read_required(status, value, "hasDeuterocanon", entry.hasDeuterocanon);
  read_required(status, value, "versificationScheme", entry.versificationScheme);
  read_required(status, value, "sizeEstimate", entry.sizeEstimate);
  if (!status) return fail(std::move(status.error()));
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
  Status status = json::expect_object(value);
  read_required(status, value, "version", catalog.version);
  read_required(status, value, "defaults", read_defaults, catalog.defaults);
  read_required(status, value, "ebibleCatalogUrl", catalog.ebibleCatalogUrl);
  read_required(status, value, "ebibleEpubUrlPattern", catalog.ebibleEpubUrlPattern);
  read_required(status, value, "entries", read_entries, catalog.entries);
  if (!status) return fail(std::move(status.error()));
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
