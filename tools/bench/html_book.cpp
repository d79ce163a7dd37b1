// corvanel-bench html-book OUT [--chapters N]: writes a synthetic XHTML Bible book (chapters of
// p/span verse markup with notes) for measuring the HTML parser.
#include <cstdio>
#include <string>

#include "command.h"
#include "util/platform.h"

namespace corvanel::bench {
namespace {

const char* const kWords[] = {
    "In",   "the",  "beginning", "God",  "created", "heaven", "and",  "earth",  "was",   "without",
    "form", "void", "darkness",  "upon", "face",    "of",     "deep", "Spirit", "moved", "waters",
    "said", "Let",  "there",     "be",   "light",   "saw",    "that", "it",     "good",  "divided"};

std::string verse_text(unsigned seed) {
  std::string text;
  unsigned count = 12 + seed % 17;
  for (unsigned i = 0; i < count; ++i) {
    if (i) text += ' ';
    text += kWords[(seed * 7 + i * 13) % (sizeof kWords / sizeof *kWords)];
  }
  return text + ".";
}

std::string chapter(int number) {
  std::string out = "<div class=\"chapter\" id=\"GEN" + std::to_string(number) + "_0\">\n";
  out += "<h2 class=\"c\">Chapter " + std::to_string(number) + "</h2>\n";
  for (int verse = 1; verse <= 31; ++verse) {
    if (verse % 8 == 1) out += "<p class=\"p\">";
    std::string id = "GEN" + std::to_string(number) + "_" + std::to_string(verse);
    out += "<span class=\"verse\" id=\"" + id + "\"><sup class=\"v\">" + std::to_string(verse) +
           "</sup>&#160;" + verse_text(static_cast<unsigned>(number * 31 + verse));
    if (verse % 10 == 0) {
      out += "<a epub:type=\"noteref\" href=\"#n" + id + "\" class=\"notemark\">*</a>";
    }
    out += "</span>\n";
    if (verse % 8 == 0 || verse == 31) out += "</p>\n";
  }
  return out + "</div>\n";
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  int chapters = std::stoi(take_option(args, "--chapters", "300"));
  if (args.size() != 1 || chapters < 1) {
    std::fputs("usage: corvanel-bench html-book OUT [--chapters N]\n", stderr);
    return 2;
  }
  std::string book =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
      "<head><title>Genesis</title><link rel=\"stylesheet\" href=\"style.css\"/></head>\n<body>\n";
  for (int c = 1; c <= chapters; ++c) book += chapter(c);
  book += "<aside epub:type=\"footnote\" id=\"notes\"><p>Notes.</p></aside>\n</body>\n</html>\n";
  if (auto written = write_file(args[0], book); !written) {
    std::fprintf(stderr, "html-book: %s\n", written.error().format_message().c_str());
    return 1;
  }
  std::printf("wrote %zu bytes, %d chapters\n", book.size(), chapters);
  return 0;
}

const Registrar reg{
    {"html-book", "html-book OUT [--chapters N]   write a synthetic XHTML book", run}};

}  // namespace
}  // namespace corvanel::bench
