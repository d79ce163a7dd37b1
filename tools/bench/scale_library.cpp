/*
 * Prepares benchmark libraries on disk and parses the list of their sizes. Opening a library looks
 * up each expected id in turn and writes only the absent ones, so an interrupted run can be
 * continued by the next. The ids and the folder name are the only keys to reuse: changed corpus
 * text does not reach Bibles already written.
 */
#include "scale_library.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>

#include "library/version_write.h"
#include "scripture/scripture.h"
#include "search_corpus.h"
#include "util/platform.h"

namespace corvanel::bench {

namespace fs = std::filesystem;

fs::path default_scale_root() {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = ".";
  return temp / "corvanel-bench-scale";
}

std::string scale_version_id(int i) {
  return fmt::format("zipf{:02}", i);
}

std::optional<OpenedData> open_scale_library(const fs::path& root, int bibles) {
  DataFolder folder{root / fmt::format("bibles-{}", bibles)};
  auto store = Store::open(folder);
  if (!store) {
    std::fprintf(stderr, "%s", store_open_self_test_failure_text(store.error()).c_str());
    return std::nullopt;
  }
  std::vector<ImportedBook> books;
  for (int i = 1; i <= bibles; ++i) {
    std::string id = scale_version_id(i);
    // A failed lookup is handled like an absent Bible, and the write below then reports any error
    // of its own.
    auto present = version_by_id(**store, id);
    if (present && *present) continue;
    std::fprintf(stderr, "writing %s into %s\n", id.c_str(), path_to_utf8(folder.path).c_str());
    // Generated at the first gap only and then shared, so a complete library skips this work.
    if (books.empty()) books = corpus_books();
    if (auto written = replace_version_text(**store, corpus_version(id), books); !written) {
      std::fprintf(stderr, "%s\n", written.error().format_message().c_str());
      return std::nullopt;
    }
  }
  return OpenedData{std::move(folder), std::move(*store)};
}

std::optional<std::vector<int>> parse_size_list(const std::string& text, const char* option) {
  std::vector<int> sizes;
  std::size_t start = 0;
  // The <= gives an empty last piece its own pass, so "" and "5/" are refused. For "1/5/20" the
  // pieces end at 1, 3 and 6, and start = 7 ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    int value = 0;
    auto [last, error] = std::from_chars(text.data() + start, text.data() + end, value);
    if (error != std::errc() || last != text.data() + end || value <= 0) {
      std::fprintf(stderr, "%s wants positive numbers joined by '/', not %s\n", option,
                   text.c_str());
      return std::nullopt;
    }
    sizes.push_back(value);
    start = end + 1;
  }
  return sizes;
}

}  // namespace corvanel::bench
