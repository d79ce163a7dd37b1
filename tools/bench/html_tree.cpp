// corvanel-bench html-tree FILE: parses FILE as a complete HTML document and prints its tree in
// the html5lib test format (the differential test compares this with a reference parser).
#include <cstdio>

#include "command.h"
#include "epub/html.h"
#include "epub/html_dump.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

int run(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fputs("usage: corvanel-bench html-tree FILE\n", stderr);
    return 2;
  }
  auto text = read_file(args[0]);
  if (!text) {
    std::fprintf(stderr, "html-tree: %s\n", text.error().format_message().c_str());
    return 1;
  }
  std::string tree = dump_html_tree(parse_html_document(*text));
  std::fwrite(tree.data(), 1, tree.size(), stdout);
  return 0;
}

const Registrar reg{{"html-tree", "html-tree FILE   print the parsed tree of an HTML file", run}};

}  // namespace
}  // namespace corvanel::bench
