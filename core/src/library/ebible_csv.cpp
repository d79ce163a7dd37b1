/*
 * Turns one CSV row into a catalogue entry, and byte counts into short text. from_header must run
 * first: it finds the column positions that catalog_entry_from_csv_row then uses for the rows of
 * that list. Optional columns may be absent and rows may be short, so fields are read through
 * field_at and text_at, which turn both cases into a missing or empty value. The remaining helpers
 * derive what the row does not state directly, such as the abbreviation and the versification
 * scheme.
 */
#include "library/ebible_csv.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace corvanel {

namespace {

std::optional<std::size_t> column_of(const std::vector<std::string>& header,
                                     std::string_view name) {
  // The match is exact, including letter case, so "Title" would not be found as "title".
  auto it = std::ranges::find(header, name);
  if (it == header.end()) return std::nullopt;
  return static_cast<std::size_t>(it - header.begin());
}

// The field at a position, or nothing when the position lies past the row's end.
std::optional<std::string_view> field_at(const std::vector<std::string>& row,
                                         std::optional<std::size_t> position) {
  if (!position || *position >= row.size()) return std::nullopt;
  return row[*position];
}

std::string_view text_at(const std::vector<std::string>& row, std::optional<std::size_t> position) {
  return field_at(row, position).value_or(std::string_view());
}

// The two flags treat a missing value differently. Without a "True" for redistribution the row is
// refused, so a list lacking that column offers nothing; a missing downloadable flag lets the row
// through, since just the exact text "False" refuses it.
bool is_offered(const EbibleCsvColumns& columns, const std::vector<std::string>& row) {
  if (field_at(row, columns.redistributable) != "True") return false;
  return field_at(row, columns.downloadable) != "False";
}

char to_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Ids are ASCII (is_safe_catalog_id), so bytes are characters here.
std::string derived_abbrev(std::string_view id) {
  // "eng-web" loses "eng" and the hyphen and becomes "WEB". An id with nothing left, such as
  // "eng", is used whole, so the abbreviation is not empty for a non-empty id.
  std::string stem = replace_all(replace_all(id, "eng", ""), "-", "");
  if (stem.empty())
    stem = id;
  else
    stem.resize(std::min<std::size_t>(stem.size(), 6));
  std::ranges::transform(stem, stem.begin(), to_upper);
  return stem;
}

std::string language_text(const EbibleCsvColumns& columns, const std::vector<std::string>& row) {
  std::string_view code = text_at(row, columns.languageCode);
  std::string_view name = text_at(row, columns.languageNameInEnglish);
  // With a name the result reads like "Spanish (spa)"; without one the bare code stands alone.
  if (name.empty()) return std::string(code);
  return fmt::format("{} ({})", name, code);
}

// A whole decimal number, optionally signed, within the signed 64-bit range and above 0.
bool is_positive_count(std::string_view text) {
  bool negative = false;
  // from_chars accepts a minus but no plus, so one sign is taken off by hand. A second sign, as in
  // "+-5", then fails the digit test.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "18" passes, while "0", "-3" and "9223372036854775808", which is one above the range, do not.
  return error == std::errc() && end == text.data() + text.size() && !negative && value > 0;
}

std::string scheme_for(std::string_view id) {
  std::string lower(id);
  std::ranges::transform(lower, lower.begin(), to_lower);
  // The letters may stand anywhere in the id and in either case: "engDRA" gives "vulgate".
  return lower.find("dra") != std::string::npos ? "vulgate" : "kjv";
}

}  // namespace

std::optional<EbibleCsvColumns> EbibleCsvColumns::from_header(
    const std::vector<std::string>& header) {
  auto id = column_of(header, "translationId");
  auto title = column_of(header, "title");
  auto code = column_of(header, "languageCode");
  if (!id || !title || !code) return std::nullopt;
  // The values are matched to the struct's fields by position, so this order must follow the
  // declaration; two swapped optional columns would still compile.
  return EbibleCsvColumns{*id,
                          *title,
                          *code,
                          column_of(header, "languageNameInEnglish"),
                          column_of(header, "Copyright"),
                          column_of(header, "Redistributable"),
                          column_of(header, "downloadable"),
                          column_of(header, "DCbooks")};
}

std::optional<CatalogEntry> catalog_entry_from_csv_row(const EbibleCsvColumns& columns,
                                                       std::string_view epub_url_pattern,
                                                       const std::vector<std::string>& row,
                                                       const ServiceHosts& hosts) {
  auto id_field = field_at(row, columns.translationId);
  // The id is checked before it goes into the two addresses below and before derived_abbrev relies
  // on it being ASCII.
  if (!id_field || !is_safe_catalog_id(*id_field)) return std::nullopt;
  if (!is_offered(columns, row)) return std::nullopt;
  std::string id(*id_field);
  CatalogEntry entry;
  entry.title = std::string(text_at(row, columns.title));
  entry.abbrev = derived_abbrev(id);
  entry.language = language_text(columns, row);
  entry.source = "ebible";
  entry.url = replace_all(epub_url_pattern, "{id}", id);
  entry.detailsUrl = ebible_details_url(hosts, id);
  entry.license = std::string(text_at(row, columns.copyright));
  entry.hasDeuterocanon = is_positive_count(text_at(row, columns.dcBooks));
  entry.versificationScheme = scheme_for(id);
  entry.sizeEstimate = 0;
  // Moved last, because the lines above still read id.
  entry.id = std::move(id);
  return entry;
}

std::string format_byte_size(std::uint64_t bytes) {
  // Integer rounding, half up, so that no size near the top of the range can overflow.
  auto rounded = [bytes](std::uint64_t unit) {
    // With a unit of 1000, 1499 bytes give 1 and 1500 give 2. Adding half a unit before dividing
    // could wrap for the largest values.
    return bytes / unit + (bytes % unit >= unit / 2 ? 1 : 0);
  };
  if (bytes == 0) return "Zero KB";
  if (bytes < 1'000) return fmt::format("{} bytes", bytes);
  if (bytes < 1'000'000) return fmt::format("{} KB", rounded(1'000));
  if (bytes < 1'000'000'000) {
    // The size is counted in tenths of a megabyte and split by integer division: 1,250,000 bytes
    // round to 13 tenths and print as "1.3 MB".
    auto tenths = rounded(100'000);
    return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
  }
  auto hundredths = rounded(10'000'000);
  // The padding keeps the place value: 1,050,000,000 bytes are 105 hundredths and print as "1.05
  // GB", not "1.5 GB".
  return fmt::format("{}.{:02} GB", hundredths / 100, hundredths % 100);
}

}  // namespace corvanel
