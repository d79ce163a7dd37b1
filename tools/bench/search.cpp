// search: runs a verse search over every installed version R times and prints the total, the
// number of hits, whether words were ignored and the median time of one search. --times N types
// the query N times over (separated by blanks), to time long typed texts: "--times 500 love" is
// the hostile text of five hundred repeated words.
//
// search --suite: the search view's worst cases instead of one QUERY, each typed as the view
// passes it (every word a prefix unless --whole-words): the 26 letters alone, "the", "love" and
// a pasted verse of MAX_SEARCH_WORDS words; one JSON line per case with the median and the worst of
// R runs against the goal of 20 ms for a page of 200, then one line for the whole suite.
//
// --version ID (repeatable) searches those versions, as the search view passes the version being
// read, instead of every installed one. --versions 1/5/20 runs the search (or the suite) in
// libraries of that many Bibles of the Zipf corpus (made once under --root, then reused) instead of
// --data, searching only the first of them unless --version says otherwise: one JSON line per
// size, so that the cost of the Bibles not searched shows.
#include "scripture/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "command.h"
#include "data_option.h"
#include "scale_library.h"
#include "scripture/reference.h"
#include "scripture/scripture.h"
#include "util/json.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<std::size_t> count_option(std::vector<std::string>& args, std::string_view name,
                                        std::size_t fallback) {
  std::string text = take_option(args, name);
  if (text.empty()) return fallback;
  try {
    std::size_t used = 0;
    unsigned long long value = std::stoull(text, &used);
    if (used == text.size() && value > 0) return static_cast<std::size_t>(value);
  } catch (const std::exception&) {
  }
  std::fprintf(stderr, "%s wants a positive number, not %s\n", std::string(name).c_str(),
               text.c_str());
  return std::nullopt;
}

// "whole", "ot", "nt", "dc", a book id ("JHN"), a range of books ("MAT-JHN") or a chapter
// ("JHN.3").
std::optional<SearchScope> scope_option(std::vector<std::string>& args) {
  std::string text = take_option(args, "--scope", "whole");
  if (text == "whole") return SearchScope{SearchScope::WholeBible{}};
  if (text == "ot") return SearchScope{SearchScope::OldTestament{}};
  if (text == "nt") return SearchScope{SearchScope::NewTestament{}};
  if (text == "dc") return SearchScope{SearchScope::Deuterocanon{}};
  if (auto dash = text.find('-'); dash != std::string::npos) {
    return SearchScope{SearchScope::BookRange{text.substr(0, dash), text.substr(dash + 1)}};
  }
  if (auto dot = text.find('.'); dot != std::string::npos) {
    auto chapter = parse_signed_decimal(std::string_view(text).substr(dot + 1));
    if (!chapter) {
      std::fprintf(stderr, "--scope: bad chapter in %s\n", text.c_str());
      return std::nullopt;
    }
    return SearchScope{SearchScope::Chapter{text.substr(0, dot), *chapter}};
  }
  return SearchScope{SearchScope::Book{text}};
}

struct SearchRun {
  Store& store;
  std::vector<std::string> ids;
  SearchScope scope;
  bool whole_words = false;
  std::size_t limit = 200;
  std::size_t repeat = 10;
};

struct Timed {
  VerseSearchResults last;
  std::vector<double> millis;
};

std::optional<Timed> time_search(const SearchRun& run, const std::string& query) {
  Timed timed;
  for (std::size_t i = 0; i < run.repeat; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto results = search_verses(run.store, query, run.ids, run.scope, run.whole_words, run.limit);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!results) {
      std::fprintf(stderr, "%s\n", results.error().format_message().c_str());
      return std::nullopt;
    }
    timed.millis.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    timed.last = std::move(*results);
  }
  return timed;
}

constexpr double GOAL_MS = 20;

// A pasted verse cut to MAX_SEARCH_WORDS words: the first stored verse that long, so that every
// word is one the library has; Genesis 1:1-2 in a library without one.
std::string sixteen_words(Store& store) {
  std::string fallback =
      "In the beginning God created the heaven and the earth. And the earth was without form";
  auto text = store.read([](Connection& c) -> Result<std::optional<std::string>> {
    auto statement = c.query(
        "SELECT text FROM verse WHERE length(text) - length(replace(text, ' ', '')) >= ? "
        "ORDER BY rowid LIMIT 1",
        static_cast<std::int64_t>(MAX_SEARCH_WORDS - 1));
    if (!statement) return fail(std::move(statement.error()));
    return statement->next_row([](Statement& row) { return row.column_text(0); });
  });
  if (!text || !*text) return fallback;
  std::string words;
  std::size_t count = 0;
  for (std::size_t i = 0; i < (*text)->size() && count < MAX_SEARCH_WORDS; ++i) {
    char c = (**text)[i];
    if (c == ' ') ++count;
    if (count < MAX_SEARCH_WORDS) words += c;
  }
  return words;
}

int run_suite(const SearchRun& run, const std::optional<int>& bibles) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    cases.emplace_back(std::string(1, letter), std::string(1, letter));
  }
  cases.emplace_back("the", "the");
  cases.emplace_back("love", "love");
  cases.emplace_back("16 words", sixteen_words(run.store));
  std::size_t within = 0;
  double worst_median = 0, worst = 0;
  for (const auto& [name, query] : cases) {
    auto timed = time_search(run, query);
    if (!timed) return 1;
    double case_median = median(timed->millis);
    double case_worst = *std::max_element(timed->millis.begin(), timed->millis.end());
    within += case_median <= GOAL_MS;
    worst_median = std::max(worst_median, case_median);
    worst = std::max(worst, case_worst);
    json::OrderedValue out;
    if (bibles) out["bibles"] = *bibles;
    out["case"] = name;
    out["total"] = timed->last.total;
    out["hits"] = timed->last.hits.size();
    out["medianMs"] = case_median;
    out["worstMs"] = case_worst;
    out["withinGoal"] = case_median <= GOAL_MS;
    std::printf("%s\n", json::dump(out).c_str());
  }
  json::OrderedValue summary;
  if (bibles) summary["bibles"] = *bibles;
  summary["cases"] = cases.size();
  summary["withinGoal"] = within;
  summary["goalMs"] = GOAL_MS;
  summary["worstMedianMs"] = worst_median;
  summary["worstMs"] = worst;
  std::printf("%s\n", json::dump(summary).c_str());
  return 0;
}

std::vector<std::string> take_all(std::vector<std::string>& args, std::string_view name) {
  std::vector<std::string> values;
  for (std::string value = take_option(args, name); !value.empty();
       value = take_option(args, name)) {
    values.push_back(std::move(value));
  }
  return values;
}

int run_one(SearchRun& search, const std::string& typed, std::size_t times,
            const std::optional<int>& bibles) {
  std::string query = typed;
  for (std::size_t i = 1; i < times; ++i) query += " " + typed;
  auto timed = time_search(search, query);
  if (!timed) return 1;
  json::OrderedValue out;
  if (bibles) out["bibles"] = *bibles;
  out["total"] = timed->last.total;
  out["hits"] = timed->last.hits.size();
  out["wordsIgnored"] = timed->last.words_ignored;
  out["medianMs"] = median(timed->millis);
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  auto limit = count_option(args, "--limit", 200);
  auto repeat = count_option(args, "--repeat", 10);
  auto times = count_option(args, "--times", 1);
  bool whole_words = std::erase(args, "--whole-words") > 0;
  bool suite = std::erase(args, "--suite") > 0;
  auto scope = scope_option(args);
  std::vector<std::string> chosen = take_all(args, "--version");
  std::string sizes_text = take_option(args, "--versions");
  std::string root = take_option(args, "--root");
  if (!limit || !repeat || !times || !scope) return 2;
  std::optional<std::vector<int>> sizes;
  if (!sizes_text.empty()) {
    sizes = parse_size_list(sizes_text, "--versions");
    if (!sizes) return 2;
    if (chosen.empty()) chosen.push_back(scale_version_id(1));
  }
  std::vector<OpenedData> libraries;
  if (sizes) {
    for (int size : *sizes) {
      auto library =
          open_scale_library(root.empty() ? default_scale_root() : path_from_utf8(root), size);
      if (!library) return 1;
      libraries.push_back(std::move(*library));
    }
  } else {
    auto data = open_data_option(args);
    if (!data) return 1;
    libraries.push_back(std::move(*data));
  }
  if (args.size() != (suite ? 0u : 1u)) {
    std::fprintf(stderr, suite ? "--suite takes no QUERY\n" : "expected one QUERY argument\n");
    return 2;
  }
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    Store& store = *libraries[i].store;
    std::vector<std::string> ids = chosen;
    if (ids.empty()) {
      auto bible_ids = bible_version_ids(store);
      if (!bible_ids) return 1;
      ids = std::move(*bible_ids);
    }
    std::optional<int> bibles;
    if (sizes) bibles = (*sizes)[i];
    SearchRun search{store, std::move(ids), *scope, whole_words, *limit, *repeat};
    int done = suite ? run_suite(search, bibles) : run_one(search, args[0], *times, bibles);
    if (done != 0) return done;
  }
  return 0;
}

const Registrar reg{{"search",
                     "search (--data DIR | --versions N/N/... [--root DIR]) [--version ID]... "
                     "[--limit N] [--repeat R] [--times N] "
                     "[--scope whole|ot|nt|dc|BOOK|BOOK-BOOK|BOOK.C] [--whole-words] "
                     "(QUERY | --suite)",
                     run}};

}  // namespace
}  // namespace corvanel::bench
