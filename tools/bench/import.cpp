// corvanel-bench import [--data DIR] [--threads N] FILE...: imports each file with the real
// importer into DIR (a fresh temporary data folder, removed afterwards, when none is given) and
// prints one JSON line per file {"versionId", "books", "chapters", "verses", "verseLevel",
// "layout", "seconds"}. A failed import prints its error text; the exit code is then 1.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "command.h"
#include "data_option.h"
#include "library/epub_import.h"
#include "util/json.h"
#include "util/platform.h"
#include "util/uuid.h"

namespace corvanel::bench {
namespace {

constexpr const char* USAGE = "import [--data DIR] [--threads N] FILE...";

// The temporary folder used when no --data is given; removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              path_from_utf8("corvanel-bench-import-" + new_uuid_v4())) {}
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string utf8() const { return path_to_utf8(path_); }

 private:
  std::filesystem::path path_;
};

Result<std::int64_t> count_rows(Store& store, std::string_view table, std::string_view id) {
  return store.read([&](Connection& reader) -> Result<std::int64_t> {
    auto query =
        reader.query("SELECT count(*) FROM " + std::string(table) + " WHERE versionId = ?", id);
    if (!query) return fail(std::move(query.error()));
    return query->single_row([](Statement& row) { return row.column_int64(0); });
  });
}

Result<json::OrderedValue> import_line(const OpenedData& data, const std::string& file,
                                       ImportTuning tuning) {
  std::atomic<bool> cancel{false};
  auto start = std::chrono::steady_clock::now();
  auto outcome = import_epub(data.store, data.folder, path_from_utf8(file), ImportOptions{}, {},
                             cancel, tuning);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!outcome) return fail(std::move(outcome.error()).into_core_error());
  const std::string& id = outcome->version.id;
  auto chapters = count_rows(*data.store, "chapter", id);
  if (!chapters) return fail(std::move(chapters.error()));
  auto verses = count_rows(*data.store, "verse", id);
  if (!verses) return fail(std::move(verses.error()));
  json::OrderedValue line;
  line["versionId"] = id;
  line["books"] = outcome->report.booksFound;
  line["chapters"] = *chapters;
  line["verses"] = *verses;
  line["verseLevel"] = outcome->version.verseLevel;
  line["layout"] = outcome->report.profile;
  line["seconds"] = seconds;
  return line;
}

// A positive whole number, or nothing ("abc", "-3", "0" and "4x" are refused, not guessed at).
std::optional<unsigned> thread_count(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "%s\nusage: corvanel-bench %s\n", why.c_str(), USAGE);
  return 2;
}

int run(std::vector<std::string> args) {
  ImportTuning tuning;
  if (std::ranges::find(args, "--threads") != args.end()) {
    std::string threads = take_option(args, "--threads");
    tuning.parse_workers = thread_count(threads);
    if (!tuning.parse_workers) {
      return usage_error("--threads needs a positive whole number, not \"" + threads + "\"");
    }
  }
  std::optional<ScratchFolder> scratch;
  if (std::ranges::find(args, "--data") == args.end()) {
    scratch.emplace();
    args.insert(args.begin(), {"--data", scratch->utf8()});
  }
  auto data = open_data_option(args);
  if (!data) return 1;
  if (args.empty()) return usage_error("no EPUB file given");
  int exit_code = 0;
  for (const std::string& file : args) {
    auto line = import_line(*data, file, tuning);
    if (!line) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), line.error().format_message().c_str());
      exit_code = 1;
      continue;
    }
    std::printf("%s\n", json::dump(*line).c_str());
  }
  return exit_code;
}

const Registrar reg{{"import",
                     std::string(USAGE) + "   import EPUBs with the real importer and time each",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
