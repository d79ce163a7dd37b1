// corvanel-bench markdown: speed of the answer-to-HTML conversion on a typical answer and on
// hostile shapes (long delimiter runs, nested emphasis), each at one and two sizes, so a shape
// that grows faster than linearly shows in the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "ai/html_rtf.h"
#include "ai/markdown_html.h"
#include "command.h"

namespace corvanel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Appends whole units until the text reaches the size, so it may run over by less than one unit:
// "[[ref:" up to 16 bytes gives 18. The prefix counts towards the size. An empty unit would never
// finish.
std::string repeat_to(std::string_view unit, std::size_t bytes, std::string_view prefix = "") {
  std::string text(prefix);
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

constexpr std::string_view TYPICAL =
    "## The Word in *John 1*\n\n"
    "In the beginning was the **Word** ([[ref:JHN.1.1]]), and the Word was with God. "
    "See [the notes](https://example.org/notes?id=1&x=2) and `λόγος` — Ἐν ἀρχῇ ἦν ὁ λόγος.\n"
    "A second line with _emphasis_ and a snake_case_name.\n\n"
    "- first point with ***nested*** emphasis\n- second point\n1. one\n2) two\n\n"
    "> A quoted line\n>> and another\n\n"
    "| Verse | Text |\n|---|:--|\n| 1 | In the beginning |\n\n"
    "```text\ncode <line> & more\n```\n\n";

struct Shape {
  const char* name;
  std::string_view unit;
  std::string_view prefix = "";  // keeps a run of one character from reading as a rule
};

// Several shapes repeat an opener that is never closed. A converter that scanned ahead from each
// one to the end would do quadratic work, and its time would grow about fourfold when the input
// doubles.
constexpr Shape SHAPES[] = {
    {"typical answer", TYPICAL},
    {"nested emphasis", "*a **b _c __d ***e*** d__ c_ b** a* "},
    {"asterisk run", "*", "x"},
    {"underscore run", "_", "x"},
    {"image openers", "!["},
    {"link openers", "["},
    {"link middles", "](x"},
    {"scripture openers", "[[ref:"},
    {"image titles", "![a](https://x \"t\" "},
    {"backquote run", "` "},
    {"quote markers", "> "},
    {"double asterisks", "**a"},
    {"long lines", "a b c d e f g h i j k l m n o p q r s t u v w x y z\n"},
};

// Keeps the fastest of three runs, since other load on the machine can only add time. The output
// size is passed back for the out/in column.
double seconds_for(const std::string& text, std::size_t& out_bytes) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    out_bytes = markdown_to_html(text).size();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

int run(std::vector<std::string> args) {
  double mib = std::stod(take_option(args, "--mib", "1"));
  // Fractions are accepted: --mib 0.5 gives 524,288 bytes.
  auto bytes = static_cast<std::size_t>(mib * 1024 * 1024);
  std::printf("%-18s %10s %10s %9s %8s\n", "shape", "MB/s", "2x MB/s", "time 2x/1x", "out/in");
  for (const Shape& shape : SHAPES) {
    std::string one = repeat_to(shape.unit, bytes, shape.prefix);
    std::string two = repeat_to(shape.unit, bytes * 2, shape.prefix);
    std::size_t out_one = 0;
    std::size_t out_two = 0;
    double t1 = seconds_for(one, out_one);
    double t2 = seconds_for(two, out_two);
    // A time ratio near 2 means linear growth, near 4 quadratic. Sizes are chosen in MiB but speed
    // is in millions of bytes, so 1 MiB in 0.01 s prints as 104.9.
    std::printf("%-18s %10.1f %10.1f %9.2f %8.2f\n", shape.name, one.size() / t1 / 1e6,
                two.size() / t2 / 1e6, t2 / t1, static_cast<double>(out_one) / one.size());
  }
  // The HTML is made before the clock starts, so only the RTF step is measured, in a single run.
  std::string html = markdown_to_html(repeat_to(TYPICAL, bytes));
  auto start = Clock::now();
  std::size_t rtf = html_to_rtf(html).size();
  double t = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("html_to_rtf on the typical answer's HTML: %.1f MB/s (%zu bytes out)\n",
              html.size() / t / 1e6, rtf);
  return 0;
}

const Registrar REGISTER{{"markdown", "markdown [--mib 1]   Markdown to HTML speed and linearity",
                          [](const std::vector<std::string>& args) { return run(args); }}};

}  // namespace
}  // namespace corvanel::bench
