// corvanel-bench studies-filter [--studies N] [--repeat R]: the Studies view's filter box over N
// Studies made in memory (each with a question, an answer of about 2 KB and two passages). Prints
// one JSON line with the median of one key (each prefix of "covenant" in turn) as the view runs it,
// with the texts lowered at load, and as it ran before, lowering every Study at every key.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ai/studies_list.h"
#include "canon/canon.h"
#include "command.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int run(std::vector<std::string> args) {
  std::size_t count = std::stoul(take_option(args, "--studies", "1000"));
  std::size_t repeat = std::max<std::size_t>(1, std::stoul(take_option(args, "--repeat", "5")));
  const auto& books = global_canon().books;
  std::vector<Study> studies;
  std::vector<StudyRef> refs;
  for (std::size_t i = 0; i < count; ++i) {
    Study s;
    s.id = fmt::format("study-{}", i);
    s.title = fmt::format("Study {} of the Promises", i);
    s.question = "What does this passage say about Grace and the Kingdom?";
    for (int p = 0; p < 20; ++p) {
      s.answerMarkdown += fmt::format("Paragraph {} on Faith, Hope and the Law of Moses. ", p);
      s.answerMarkdown += "The Writer returns to the promise made to the Fathers.\n";
    }
    s.tags = "[\"faith\"]";
    s.updatedAt = fmt::format("2024-01-{:02} 00:00:00.000", 1 + i % 28);
    studies.push_back(std::move(s));
    const Book& book = books[i % books.size()];
    refs.push_back({fmt::format("study-{}", i), book.id, 1 + static_cast<std::int64_t>(i % 3), 1, 3});
    refs.push_back({fmt::format("study-{}", i), book.id, 2, std::nullopt, std::nullopt});
  }
  std::vector<std::string> texts;
  auto load_start = std::chrono::steady_clock::now();
  for (const Study& s : studies) texts.push_back(study_search_text(s));
  double load_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - load_start)
          .count();
  const std::string typed = "covenant";
  std::vector<double> now, before;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      StudyListFilter filter;
      filter.text = typed.substr(0, n);
      for (auto* out : {&now, &before}) {
        auto start = std::chrono::steady_clock::now();
        (void)group_studies(studies, refs, filter,
                            out == &now ? std::span<const std::string>(texts)
                                        : std::span<const std::string>());
        out->push_back(std::chrono::duration<double, std::milli>(
                           std::chrono::steady_clock::now() - start)
                           .count());
      }
    }
  }
  json::OrderedValue out;
  out["studies"] = count;
  out["lowerAtLoadMs"] = load_ms;
  out["keyMs"] = median(now);
  out["keyLoweringEachTimeMs"] = median(before);
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"studies-filter",
                     "studies-filter [--studies N] [--repeat R]   one key in the Studies filter",
                     [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
