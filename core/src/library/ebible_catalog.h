// The eBible service's whole list of translations for the Library page: downloaded at most once a
// day into the data folder's cache, read as CSV and sorted for display.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library/catalog.h"
#include "util/error.h"
#include "util/url_fetcher.h"

namespace corvanel {

inline constexpr std::string_view EBIBLE_CACHE_FILE = "translations.csv";
// A cached copy younger than this is used without asking the network.
inline constexpr std::chrono::seconds EBIBLE_CACHE_LIFETIME{86400};

// The list as the worker hands it to the page: entries, or the error text that stopped the load.
using EbibleCatalogOutcome = std::variant<std::vector<CatalogEntry>, std::string>;
struct EbibleCatalogSlot {
  std::mutex mutex;
  std::optional<EbibleCatalogOutcome> outcome;
};

// Records and fields of a CSV text: "," between fields, a line feed ends a record, quotes may
// open anywhere in a field; carriage returns and byte order marks outside quotes are dropped.
std::vector<std::vector<std::string>> read_csv_records(std::string_view text);

// The offered entries of a list text in display order (language, then title, by bytes; stable).
// A header without the required columns, or no row at all, gives an empty list.
Result<std::vector<CatalogEntry>> ebible_entries_from_csv(std::string_view text,
                                                          std::string_view epub_url_pattern);

struct EbibleListSource {
  UrlFetcher& fetcher;
  std::string list_url;
  std::string epub_url_pattern;
  // What "now" is for the cache's age; the system's file clock unless a test sets it.
  std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now();
};

// The list from the cache when fresh, else downloaded and cached first.
Result<std::vector<CatalogEntry>> read_ebible_catalog(const std::filesystem::path& data_folder,
                                                      const EbibleListSource& source);

// The worker's body: puts exactly one outcome into the slot, replacing what it held.
void load_ebible_catalog(const std::filesystem::path& data_folder,
                         const std::shared_ptr<EbibleCatalogSlot>& slot,
                         const EbibleListSource& source);
// The same with the built-in catalogue's addresses and the system clock.
void load_ebible_catalog(const std::filesystem::path& data_folder,
                         const std::shared_ptr<EbibleCatalogSlot>& slot, UrlFetcher& fetcher);

}  // namespace corvanel
