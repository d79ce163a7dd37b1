// corvanel-bench search-figures --data DIR [--repeat R]: the search figures of a library in one
// run, over every installed Bible version: short prefixes ("t", "th", "t" in one testament, each
// letter alone, all letters typed at once) beside the whole word "the", 1, 64 and 500 typed words,
// then what the verse index costs on disk. One JSON line per case {"case", "total", "medianMs",
// "cpuMs"} (the letters "sumMs", "maxMs" and "sumCpuMs"), then {"openMs", "fileBytes", "usedBytes",
// "verseIndexBytes"}. openMs is the Store's opening, which includes any pending migration. Use
// search-corpus for a full Bible of realistic words.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "command.h"
#include "data_option.h"
#include "scripture/scripture.h"
#include "scripture/search.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Timed {
  std::int64_t total = 0;
  double median_ms = 0;
  double median_cpu_ms = 0;  // the process's processor time: steadier on a busy machine
};

double cpu_ms() {
  return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::optional<Timed> time_search(Store& store, const std::string& text,
                                 const std::vector<std::string>& ids, std::size_t repeat,
                                 bool whole_words = false, SearchScope scope = {}) {
  std::vector<double> millis, cpu;
  Timed timed;
  for (std::size_t i = 0; i < repeat; ++i) {
    auto start = Clock::now();
    double cpu_start = cpu_ms();
    // The search view's own call: limit 500.
    auto results = search_verses(store, text, ids, scope, whole_words, 500);
    millis.push_back(millis_since(start));
    cpu.push_back(cpu_ms() - cpu_start);
    if (!results) {
      std::fprintf(stderr, "%s: %s\n", text.c_str(), results.error().format_message().c_str());
      return std::nullopt;
    }
    timed.total = results->total;
  }
  timed.median_ms = median(millis);
  timed.median_cpu_ms = median(cpu);
  return timed;
}

std::string repeated(std::string_view word, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) (text += i ? " " : "") += word;
  return text;
}

void print_case(std::string_view name, const Timed& timed) {
  json::OrderedValue out;
  out["case"] = name;
  out["total"] = timed.total;
  out["medianMs"] = timed.median_ms;
  out["cpuMs"] = timed.median_cpu_ms;
  std::printf("%s\n", json::dump(out).c_str());
}

Result<std::int64_t> single_number(Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  return statement->single_row([](Statement& row) { return row.column_int64(0); });
}

int print_sizes(Store& store, double open_ms) {
  json::OrderedValue out;
  out["openMs"] = open_ms;
  auto sized = store.read([&](Connection& connection) -> Status {
    auto pages = single_number(connection, "PRAGMA page_count");
    auto free = single_number(connection, "PRAGMA freelist_count");
    auto page_size = single_number(connection, "PRAGMA page_size");
    auto index =
        single_number(connection,
                      "SELECT (SELECT coalesce(sum(length(block)), 0) FROM verse_fts_data) + "
                      "(SELECT coalesce(sum(length(term)), 0) FROM verse_fts_idx)");
    for (auto* value : {&pages, &free, &page_size, &index}) {
      if (!*value) return fail(std::move(value->error()));
    }
    out["fileBytes"] = *pages * *page_size;
    out["usedBytes"] = (*pages - *free) * *page_size;
    out["verseIndexBytes"] = *index;
    return {};
  });
  if (!sized) {
    std::fprintf(stderr, "%s\n", sized.error().format_message().c_str());
    return 1;
  }
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  std::size_t repeat = std::max(1, std::atoi(take_option(args, "--repeat", "5").c_str()));
  auto start = Clock::now();
  auto data = open_data_option(args);
  double open_ms = millis_since(start);
  if (!data) return 1;
  if (!args.empty()) {
    std::fprintf(stderr, "unexpected argument: %s\n", args.front().c_str());
    return 2;
  }
  auto bible_ids = bible_version_ids(*data->store);
  if (!bible_ids) return 1;
  std::vector<std::string> ids = std::move(*bible_ids);
  Store& store = *data->store;

  for (const char* prefix : {"t", "th", "the"}) {
    auto timed = time_search(store, prefix, ids, repeat);
    if (!timed) return 1;
    print_case(std::string("prefix ") + prefix, *timed);
  }
  // The same matches with no prefix to expand: what counting, ranking and snippets cost alone.
  auto whole = time_search(store, "the", ids, repeat, true);
  if (!whole) return 1;
  print_case("whole word the", *whole);
  // A scope ranks only the rows that pass it, in the database's own sort.
  auto scoped = time_search(store, "t", ids, repeat, false, {SearchScope::OldTestament{}});
  if (!scoped) return 1;
  print_case("prefix t in the Old Testament", *scoped);
  // Each letter searched alone, as typing the first letter of a word does.
  double sum_ms = 0, max_ms = 0, sum_cpu_ms = 0;
  std::int64_t total = 0;
  std::string all_letters;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    auto timed = time_search(store, std::string(1, letter), ids, repeat);
    if (!timed) return 1;
    sum_ms += timed->median_ms;
    sum_cpu_ms += timed->median_cpu_ms;
    max_ms = std::max(max_ms, timed->median_ms);
    total += timed->total;
    (all_letters += letter == 'a' ? "" : " ") += letter;
  }
  json::OrderedValue letters;
  letters["case"] = "each letter";
  letters["total"] = total;
  letters["sumMs"] = sum_ms;
  letters["maxMs"] = max_ms;
  letters["sumCpuMs"] = sum_cpu_ms;
  std::printf("%s\n", json::dump(letters).c_str());
  auto typed = time_search(store, all_letters, ids, repeat);
  if (!typed) return 1;
  print_case("letters typed together", *typed);

  for (std::size_t words : {1, 64, 500}) {
    auto timed = time_search(store, repeated("love", words), ids, repeat);
    if (!timed) return 1;
    print_case(std::to_string(words) + " typed words", *timed);
  }
  return print_sizes(store, open_ms);
}

const Registrar reg{{"search-figures",
                     std::string("search-figures ") + DATA_OPTION_USAGE +
                         " [--repeat R]   prefix, long-query and index-size figures",
                     run}};

}  // namespace
}  // namespace corvanel::bench
