/*
 * Produces the sorted list of offered translations and hands it from a worker to the page through
 * a shared slot. load_ebible_catalog calls read_ebible_catalog, which downloads the CSV into the
 * cache file when that file is stale and then reads the list back from disk in either case. The
 * text is split into records, the first record gives the column positions, and the later ones
 * become entries where the row is offered. Errors travel up as results and end as text in the
 * slot.
 */
#include "library/ebible_catalog.h"

#include <algorithm>

#include "library/ebible_csv.h"
#include "util/data_folder.h"
#include "util/platform.h"
#include "util/utf8.h"

namespace corvanel {

namespace fs = std::filesystem;

std::vector<std::vector<std::string>> read_csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Between quotes, commas and line feeds are ordinary text and a doubled quote stands for one,
    // so "a, ""b""" is the single field a, "b". The closing quote ends the quoting but not the
    // field.
    if (quoted) {
      if (c != '"') {
        field.push_back(c);
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    // The mark is three bytes long: i moves by two here and the loop's own step passes the third.
    if (text.substr(i).starts_with("\xEF\xBB\xBF")) {
      i += 2;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before the next field is
      // built in it.
      field.clear();
    } else if (c == '\n') {
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
    } else if (c != '\r') {
      field.push_back(c);
    }
  }
  // A final line feed leaves nothing pending and so adds no empty record.
  if (!field.empty() || !record.empty()) {
    record.push_back(std::move(field));
    records.push_back(std::move(record));
  }
  return records;
}

Result<std::vector<CatalogEntry>> ebible_entries_from_csv(std::string_view text,
                                                          std::string_view epub_url_pattern) {
  if (!utf8::is_valid(text)) return fail(CoreError::message("The eBible list isn't valid UTF-8."));
  auto records = read_csv_records(text);
  std::vector<CatalogEntry> entries;
  if (records.size() < 2) return entries;
  auto columns = EbibleCsvColumns::from_header(records.front());
  if (!columns) return entries;
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (auto entry = catalog_entry_from_csv_row(*columns, epub_url_pattern, records[i])) {
      entries.push_back(std::move(*entry));
    }
  }
  std::ranges::stable_sort(entries, [](const CatalogEntry& a, const CatalogEntry& b) {
    if (a.language != b.language) return a.language < b.language;
    return a.title < b.title;
  });
  return entries;
}

namespace {

bool is_fresh(const fs::path& cache, fs::file_time_type now) {
  std::error_code ec;
  // A missing file sets ec instead of throwing and so counts as stale. The limit is exclusive: a
  // copy exactly 86400 seconds old is downloaded again.
  auto modified = fs::last_write_time(cache, ec);
  // A copy dated in the future is not trusted: the clock was wrong when it was written.
  return !ec && modified <= now && now - modified < EBIBLE_CACHE_LIFETIME;
}

Status download_to_cache(const fs::path& cache, const EbibleListSource& source) {
  // The fetch takes a cancel flag; this one stays false, so a download started here is not
  // cancelled through it.
  std::atomic<bool> never{false};
  auto body = source.fetcher.get(
      source.list_url, [](std::uint64_t, std::optional<std::uint64_t>) {}, never);
  // Returning here leaves an existing cache file untouched, because nothing has been written yet.
  if (!body) return fail(std::move(body.error()));
  if (auto made = create_dir_all_owned(cache.parent_path()); !made) return made;
  fs::path temporary = cache;
  temporary += ".tmp";
  return write_file_atomically(cache, *body, temporary);
}

}  // namespace

Result<std::vector<CatalogEntry>> read_ebible_catalog(const fs::path& data_folder,
                                                      const EbibleListSource& source) {
  fs::path cache = data_folder / "cache" / path_from_utf8(EBIBLE_CACHE_FILE);
  if (!is_fresh(cache, source.now)) {
    if (auto stored = download_to_cache(cache, source); !stored) return fail(stored.error());
  }
  auto text = read_file(cache);
  if (!text) return fail(std::move(text.error()));
  return ebible_entries_from_csv(*text, source.epub_url_pattern);
}

void load_ebible_catalog(const fs::path& data_folder,
                         const std::shared_ptr<EbibleCatalogSlot>& slot,
                         const EbibleListSource& source) {
  // The download and the parsing run before the lock is taken, so a reader of the slot waits for
  // no more than the final assignment.
  auto entries = read_ebible_catalog(data_folder, source);
  EbibleCatalogOutcome outcome;
  if (entries) {
    outcome = std::move(*entries);
  } else {
    outcome = entries.error().format_message();
  }
  std::lock_guard lock(slot->mutex);
  slot->outcome = std::move(outcome);
}

void load_ebible_catalog(const fs::path& data_folder,
                         const std::shared_ptr<EbibleCatalogSlot>& slot, UrlFetcher& fetcher) {
  const Catalog& catalog = load_builtin_catalog();
  load_ebible_catalog(
      data_folder, slot,
      EbibleListSource{fetcher, catalog.ebibleCatalogUrl, catalog.ebibleEpubUrlPattern});
}

}  // namespace corvanel
