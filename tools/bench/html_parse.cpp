// corvanel-bench html-parse FILE [--repeat N] [--parse5 SCRIPT]: times parse_html_document over
// FILE and prints the size of the tree it builds; with --parse5, node then times parse5 on the
// same file with SCRIPT (tools/html-diff/speed.mjs), for a side-by-side figure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "epub/html.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  int repeat = std::stoi(take_option(args, "--repeat", "1"));
  std::string parse5 = take_option(args, "--parse5", "");
  if (args.size() != 1 || repeat < 1) {
    std::fputs("usage: corvanel-bench html-parse FILE [--repeat N]\n", stderr);
    return 2;
  }
  auto text = read_file(args[0]);
  if (!text) {
    std::fprintf(stderr, "html-parse: %s\n", text.error().format_message().c_str());
    return 1;
  }
  std::size_t nodes = 0;
  double best_ms = 0;
  double total_ms = 0;
  for (int i = 0; i < repeat; ++i) {
    auto start = std::chrono::steady_clock::now();
    HtmlDocument doc = parse_html_document(*text);
    auto end = std::chrono::steady_clock::now();
    double ms = std::chrono::duration<double, std::milli>(end - start).count();
    nodes = doc.size();
    total_ms += ms;
    best_ms = i == 0 ? ms : std::min(best_ms, ms);
  }
  double mb = static_cast<double>(text->size()) / 1e6;
  std::printf("%zu bytes, %zu nodes; parse best %.2f ms, mean %.2f ms over %d run(s) (%.1f MB/s)\n",
              text->size(), nodes, best_ms, total_ms / repeat, repeat, mb / (best_ms / 1000));
  if (!parse5.empty()) {
    std::fflush(stdout);
    std::string command =
        "node \"" + parse5 + "\" \"" + args[0] + "\" --repeat " + std::to_string(repeat);
    if (std::system(command.c_str()) != 0) return 1;
  }
  return 0;
}

const Registrar reg{{"html-parse", "html-parse FILE [--repeat N] [--parse5 SCRIPT]   time the HTML parser (and parse5)", run}};

}  // namespace
}  // namespace corvanel::bench
