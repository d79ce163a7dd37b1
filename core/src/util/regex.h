// Regular expressions over UTF-8 text: Perl syntax matched by code point, with \s, \w, \d, \b,
// [[:classes:]], \p{...} and (?i) taken from util/unicode.h, so both builds agree.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanel {

// One capture group of a match. Offsets are bytes into the searched UTF-8 text.
struct RegexGroup {
  bool matched = false;  // false for a group that took no part in the match
  std::size_t start = 0;
  std::size_t end = 0;
  std::string text;  // the bytes [start, end) of the searched text
};

struct RegexMatch {
  std::vector<RegexGroup> groups;  // groups[0] is the whole match

  std::size_t start() const { return groups[0].start; }
  std::size_t end() const { return groups[0].end; }
  const std::string& text() const { return groups[0].text; }
  // The text of group i; empty when the group took no part or does not exist.
  std::string_view group(std::size_t i) const;
};

// A compiled pattern; cheap to copy and safe to use from several threads at once.
//
// Syntax is Perl's. By default ^ and $ match only at the ends of the text and . does not match
// a line break; (?m) and (?s) change that. (?i) folds case one code point at a time (simple
// case folding), so "é" matches "É" and "ß" matches "ẞ", but "ß" does not match "SS".
// Searches that run into the engine's backtracking limit are logged and count as no match.
class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern);
  // The text with every ASCII punctuation character escaped, to match it literally.
  static std::string escape(std::string_view text);

  const std::string& pattern() const;
  std::size_t group_count() const;  // capture groups, not counting the whole match
  // The number of the group named by (?<name>...), if there is one.
  std::optional<std::size_t> group_index(std::string_view name) const;

  bool is_match(std::string_view text) const;
  // The first match starting at or after byte offset start (moved on to the next character
  // boundary when inside one). Lookbehind, \b and ^ still see the text before start. Each call
  // decodes the whole text (about 0.4 ms per 100 KB), so prefer for_each_match for many matches.
  std::optional<RegexMatch> find(std::string_view text, std::size_t start = 0) const;
  // Every non-overlapping match, left to right (an empty match never repeats at one place).
  std::vector<RegexMatch> find_all(std::string_view text) const;
  // Calls visit for each match in turn until it returns false.
  void for_each_match(std::string_view text,
                      const std::function<bool(const RegexMatch&)>& visit) const;
  // A match of the whole text, as if the pattern were \A(?:pattern)\z.
  std::optional<RegexMatch> full_match(std::string_view text) const;

  // Replaces every match. In the replacement $0 to $99 and ${n} insert group n, ${name} a named
  // group, $$ a "$"; groups that did not take part insert nothing; any other "$" is literal.
  std::string replace_all(std::string_view text, std::string_view replacement) const;
  std::string replace_all(std::string_view text,
                          const std::function<std::string(const RegexMatch&)>& replacement) const;
  // The pieces of the text between matches, empty pieces included.
  std::vector<std::string> split(std::string_view text) const;

 private:
  struct Compiled;
  explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// A constant pattern compiled once on first use, safe when several threads reach it together:
//   static const LazyRegex VERSE_PATTERN{"(\\d{1,3}):(\\d{1,3})"};
class LazyRegex {
 public:
  constexpr explicit LazyRegex(std::string_view pattern) : pattern_(pattern) {}
  LazyRegex(const LazyRegex&) = delete;
  LazyRegex& operator=(const LazyRegex&) = delete;

  // The compiled pattern, or the compile error (the same one on every call).
  const Result<Regex>& get() const;
  // The compiled pattern, or nullptr when it does not compile.
  const Regex* regex() const;
  std::string_view pattern() const { return pattern_; }

 private:
  std::string_view pattern_;
  mutable std::once_flag once_;
  mutable std::optional<Result<Regex>> compiled_;
};

}  // namespace corvanel
