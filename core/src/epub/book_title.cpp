#include "epub/book_title.h"

#include <algorithm>

#include "epub/segment_text.h"

namespace corvanel {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_ascii_number(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "John 1" → "John" when the book's first chapter is 1; anything else stays.
std::string_view without_first_chapter(std::string_view name,
                                       std::optional<std::int64_t> first_chapter) {
  if (!first_chapter) return name;
  std::size_t blank = name.find_last_of(" \t");
  if (blank == std::string_view::npos) return name;
  auto number = parse_decimal(name.substr(blank + 1), SignsAllowed::None);
  if (!number || *number != *first_chapter) return name;
  std::string_view rest = name.substr(0, blank);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  return rest;
}

}  // namespace

std::optional<std::string> document_book_title(std::string_view document_title,
                                               std::string_view package_title,
                                               std::optional<std::int64_t> first_chapter) {
  std::string_view text = trim_blanks_and_tabs(document_title);
  if (!package_title.empty() && text.starts_with(package_title)) {
    text.remove_prefix(package_title.size());
  }
  text = without_first_chapter(trim_blanks_and_tabs(text), first_chapter);
  // A bare number names no book: a chapter title, or the first chapter of a nameless one.
  if (text.empty() || is_ascii_number(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace corvanel
