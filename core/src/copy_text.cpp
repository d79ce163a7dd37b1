#include "copy_text.h"

#include <fmt/format.h>

namespace corvanel {

std::string format_copy_markdown(std::string_view text, std::string_view reference) {
  std::string quoted;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      if (!quoted.empty()) quoted += '\n';
      quoted += "> ";
      quoted += line;
    }
    start = end + 1;
  }
  return fmt::format("{}\n> \u2014 {}", quoted, reference);
}

std::string layout_copied_text(CopyFormat format, std::string_view text,
                               std::string_view reference) {
  switch (format) {
    case CopyFormat::ReferenceFirst:
      return fmt::format("{}\n{}", reference, text);
    case CopyFormat::Markdown:
      return format_copy_markdown(text, reference);
    case CopyFormat::Plain:
    case CopyFormat::VerseNumbers:
      break;
  }
  return fmt::format("{}\n\u2014 {}", text, reference);
}

std::string copy_label(std::string_view book_name, std::int64_t chapter, bool ranged,
                       std::int64_t first, std::int64_t last) {
  if (!ranged) return fmt::format("{} {}", book_name, chapter);
  if (first == last) return fmt::format("{} {}:{}", book_name, chapter, first);
  return fmt::format("{} {}:{}\u2013{}", book_name, chapter, first, last);
}

std::string selection_range_label(std::string_view book_name, const VerseKey& first,
                                  const VerseKey& last) {
  if (first.chapter != last.chapter) {
    return fmt::format("{} {}:{}\u2013{}:{}", book_name, first.chapter, first.verse, last.chapter,
                       last.verse);
  }
  if (first.verse == last.verse) {
    return fmt::format("{} {}:{}", book_name, first.chapter, first.verse);
  }
  return fmt::format("{} {}:{}\u2013{}", book_name, first.chapter, first.verse, last.verse);
}

}  // namespace corvanel
