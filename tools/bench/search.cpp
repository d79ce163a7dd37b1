// search: runs a verse search over every installed version R times and prints the total, the
// number of hits, whether words were ignored and the median time of one search. --times N types
// the query N times over (separated by blanks), to time long typed texts: "--times 500 love" is
// the hostile text of five hundred repeated words.
#include "scripture/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "command.h"
#include "data_option.h"
#include "scripture/reference.h"
#include "scripture/scripture.h"
#include "util/json.h"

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

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  auto limit = count_option(args, "--limit", 200);
  auto repeat = count_option(args, "--repeat", 10);
  auto times = count_option(args, "--times", 1);
  bool whole_words = std::erase(args, "--whole-words") > 0;
  auto scope = scope_option(args);
  if (!limit || !repeat || !times || !scope) return 2;
  auto data = open_data_option(args);
  if (!data) return 1;
  if (args.size() != 1) {
    std::fprintf(stderr, "expected one QUERY argument\n");
    return 2;
  }
  auto bible_ids = bible_version_ids(*data->store);
  if (!bible_ids) return 1;
  std::vector<std::string> ids = std::move(*bible_ids);
  std::string query = args[0];
  for (std::size_t i = 1; i < *times; ++i) query += " " + args[0];
  std::vector<double> millis;
  VerseSearchResults last;
  for (std::size_t i = 0; i < *repeat; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto results = search_verses(*data->store, query, ids, *scope, whole_words, *limit);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!results) {
      std::fprintf(stderr, "%s\n", results.error().format_message().c_str());
      return 1;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    last = std::move(*results);
  }
  json::OrderedValue out;
  out["total"] = last.total;
  out["hits"] = last.hits.size();
  out["wordsIgnored"] = last.words_ignored;
  out["medianMs"] = median(millis);
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"search",
                     "search --data DIR [--limit N] [--repeat R] [--times N] "
                     "[--scope whole|ot|nt|dc|BOOK|BOOK-BOOK|BOOK.C] [--whole-words] QUERY",
                     run}};

}  // namespace
}  // namespace corvanel::bench
