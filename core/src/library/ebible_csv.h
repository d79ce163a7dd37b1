// Rows of the eBible service's translation list (its CSV) turned into catalogue entries, and
// byte sizes written for people.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/catalog.h"
#include "library/service_hosts.h"

namespace corvanel {

// Positions of the list's columns, found in its header row.
struct EbibleCsvColumns {
  std::size_t translationId = 0;
  std::size_t title = 0;
  std::size_t languageCode = 0;
  std::optional<std::size_t> languageNameInEnglish;
  std::optional<std::size_t> copyright;
  std::optional<std::size_t> redistributable;
  std::optional<std::size_t> downloadable;
  std::optional<std::size_t> dcBooks;

  // Nothing when "translationId", "title" or "languageCode" is missing; a name given twice
  // takes its first position.
  static std::optional<EbibleCsvColumns> from_header(const std::vector<std::string>& header);
};

// The entry offered for one row, or nothing when the row is not offered: an unsafe id, a
// translation that is not redistributable, or one marked not downloadable. A field at or past
// the row's end counts as missing. epub_url_pattern holds "{id}" where the id goes.
std::optional<CatalogEntry> catalog_entry_from_csv_row(const EbibleCsvColumns& columns,
                                                       std::string_view epub_url_pattern,
                                                       const std::vector<std::string>& row,
                                                       const ServiceHosts& hosts = service_hosts());

// "Zero KB", "{n} bytes", then decimal KB (whole), MB (one decimal) and GB (two decimals).
std::string format_byte_size(std::uint64_t bytes);

}  // namespace corvanel
