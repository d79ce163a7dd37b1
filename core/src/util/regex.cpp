/*
 * Wraps Boost.Regex so that patterns and texts are UTF-8 while matching works on whole code
 * points. Regex::compile decodes the pattern into a shared Compiled; each search decodes its text
 * into a Subject, runs the engine on it and converts the results back to byte offsets. find_all,
 * replace_all and split are built on for_each_match, which drives the engine one match at a time.
 * Engine failures during a search are logged and end it, whereas a bad pattern comes back from
 * compile as an error. LazyRegex puts off compiling until first use and keeps the result.
 */
#include "util/regex.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

#include "util/log.h"
#include "util/regex_traits.h"
#include "util/utf8.h"

namespace corvanel {

using BoostRegex = boost::basic_regex<char32_t, UnicodeRegexTraits>;
using CharIterator = const char32_t*;
using BoostMatch = boost::match_results<CharIterator>;
using BoostMatchIterator = boost::regex_iterator<CharIterator, char32_t, UnicodeRegexTraits>;

struct Regex::Compiled {
  std::string pattern;
  BoostRegex regex;
};

namespace {

// ^ and $ mean the ends of the text and . excludes line breaks unless the pattern says otherwise.
constexpr auto SYNTAX = boost::regex_constants::perl | boost::regex_constants::no_mod_m |
                        boost::regex_constants::no_mod_s;

// The searched text decoded once. Byte offsets of code points are found again from a
// checkpoint kept every CHECKPOINT_STRIDE code points, which costs far less memory and time than
// an offset per code point; ill-formed bytes decode the same way both times.
struct Subject {
  static constexpr std::size_t CHECKPOINT_STRIDE = 32;

  // Only a view, so the searched text must outlive the Subject.
  std::string_view text;
  std::u32string chars;
  std::vector<std::size_t> checkpoints;  // checkpoints[k] starts chars[k * CHECKPOINT_STRIDE]

  explicit Subject(std::string_view utf8) : text(utf8) {
    // One code point takes at least one byte, so the byte count is enough room for all of them.
    chars.reserve(utf8.size());
    checkpoints.reserve(utf8.size() / CHECKPOINT_STRIDE + 1);
    for (std::size_t pos = 0; pos < utf8.size();) {
      // Recorded before the code point is decoded, so entry 0 is byte 0 for any text that is not
      // empty.
      if (chars.size() % CHECKPOINT_STRIDE == 0) checkpoints.push_back(pos);
      auto byte = static_cast<unsigned char>(utf8[pos]);
      if (byte < 0x80) {
        chars.push_back(byte);
        ++pos;
      } else {
        chars.push_back(utf8::decode_next(utf8, pos));
      }
    }
  }
  CharIterator begin() const { return chars.data(); }
  CharIterator end() const { return chars.data() + chars.size(); }

  // Jumps to the nearest checkpoint at or before the index and decodes the rest: index 70 starts
  // from checkpoint 2, code point 64, and steps over 6 more. An index at or past the end gives the
  // byte length, as the end of a match needs.
  std::size_t byte_offset(std::size_t index) const {
    if (index >= chars.size()) return text.size();
    std::size_t pos = checkpoints[index / CHECKPOINT_STRIDE];
    for (std::size_t i = index % CHECKPOINT_STRIDE; i > 0; --i) utf8::decode_next(text, pos);
    return pos;
  }
  std::size_t byte_at(CharIterator it) const {
    return byte_offset(static_cast<std::size_t>(it - begin()));
  }
  // The first code point that starts at or after the byte offset (chars.size() past the end).
  std::size_t index_at(std::size_t byte) const {
    // An offset equal to the length is a valid start, where an empty match is still possible. One
    // beyond it gives chars.size() + 1, which find takes as "no match".
    if (byte >= text.size()) return byte == text.size() ? chars.size() : chars.size() + 1;
    auto after = std::upper_bound(checkpoints.begin(), checkpoints.end(), byte);
    // The text is not empty here and the first checkpoint is 0, so upper_bound returns at least
    // the second position and the subtraction cannot wrap.
    std::size_t k = static_cast<std::size_t>(after - checkpoints.begin()) - 1;
    std::size_t index = k * CHECKPOINT_STRIDE;
    // An offset inside a character moves on to the next one: in "éa", where é takes two bytes,
    // byte 1 gives index 1, the "a".
    for (std::size_t pos = checkpoints[k]; pos < byte; ++index) utf8::decode_next(text, pos);
    return index;
  }
};

RegexMatch to_match(const BoostMatch& m, const Subject& subject) {
  RegexMatch match;
  match.groups.resize(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    // A group that took no part keeps its default entry, so the indexes still equal the group
    // numbers.
    if (!m[i].matched) continue;
    RegexGroup& group = match.groups[i];
    group.matched = true;
    group.start = subject.byte_at(m[i].first);
    group.end = subject.byte_at(m[i].second);
    // Copied from the original bytes, not from the decoded characters, so ill-formed input is kept
    // as it was and the match does not depend on the text's lifetime.
    group.text = std::string(subject.text.substr(group.start, group.end - group.start));
  }
  return match;
}

std::string describe_compile_error(std::string_view pattern, const boost::regex_error& e) {
  return fmt::format("Invalid regular expression \"{}\": {} (at character {})", pattern, e.what(),
                     e.position());
}

// Runs a matching step; a failure inside the engine (its backtracking limit, memory) is logged
// and reported as no match, since callers cannot do better with a half-finished search.
template <typename Step>
bool run_guarded(const std::string& pattern, Step step) {
  try {
    return step();
  } catch (const std::exception& e) {
    log_error(fmt::format("Regular expression \"{}\" gave up: {}", pattern, e.what()));
    return false;
  }
}

// Expects ASCII digits only, which its callers check first. "12" goes 0, 1, 12.
std::size_t parse_group_number(std::string_view digits) {
  std::size_t n = 0;
  for (char ch : digits) n = n * 10 + static_cast<std::size_t>(ch - '0');
  return n;
}

bool is_ascii_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Appends the replacement with $n, ${n}, ${name} and $$ expanded for one match.
void expand_replacement(std::string& out, std::string_view replacement, const RegexMatch& match,
                        const Regex& regex) {
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char ch = replacement[i];
    // A "$" at the very end has nothing to introduce and is copied as it is.
    if (ch != '$' || i + 1 == replacement.size()) {
      out.push_back(ch);
      continue;
    }
    char next = replacement[i + 1];
    if (next == '$') {
      out.push_back('$');
      ++i;
    } else if (is_ascii_digit(next)) {
      std::size_t digits = 1;
      // Takes at most two digits, so "$123" is group 12 followed by "3". "$10" means group 10 even
      // if the pattern has fewer groups; "${1}0" gives group 1 and then a zero.
      if (i + 2 < replacement.size() && is_ascii_digit(replacement[i + 2])) digits = 2;
      out += match.group(parse_group_number(replacement.substr(i + 1, digits)));
      // Skips the digits only; the loop's own increment steps over the "$".
      i += digits;
    } else if (std::size_t close = replacement.find('}', i + 2);
               next == '{' && close != std::string_view::npos) {
      std::string_view name = replacement.substr(i + 2, close - i - 2);
      bool numeric = !name.empty() && std::all_of(name.begin(), name.end(), is_ascii_digit);
      std::optional<std::size_t> index =
          numeric ? std::optional(parse_group_number(name)) : regex.group_index(name);
      // An unknown name adds nothing, and so does a number without a group, because group returns
      // an empty view for it.
      if (index) out += match.group(*index);
      i = close;
    } else {
      // Covers "$x" and a "${" that is never closed: the "$" stays literal and the next characters
      // are handled in later rounds.
      out.push_back(ch);
    }
  }
}

}  // namespace

std::string_view RegexMatch::group(std::size_t i) const {
  // A missing group and one that did not take part both give an empty view. The view points into
  // this match and must not outlive it.
  return i < groups.size() ? std::string_view(groups[i].text) : std::string_view();
}

Result<Regex> Regex::compile(std::string_view pattern) {
  std::u32string chars = utf8::decode(pattern);
  try {
    auto compiled = std::make_shared<Compiled>(Compiled{
        std::string(pattern), BoostRegex(chars.data(), chars.data() + chars.size(), SYNTAX)});
    return Regex(std::move(compiled));
  } catch (const boost::regex_error& e) {
    return fail(CoreError::message(describe_compile_error(pattern, e)));
  } catch (const std::exception& e) {
    return fail(CoreError::message(
        fmt::format("Invalid regular expression \"{}\": {}", pattern, e.what())));
  }
}

std::string Regex::escape(std::string_view text) {
  static constexpr std::string_view META = "\\^$.|?*+()[]{}#- \t\n\r\f\v";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Works byte by byte, which suits UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above and match nothing in META. "a.b" becomes "a\.b".
    if (META.find(ch) != std::string_view::npos) out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

const std::string& Regex::pattern() const {
  return compiled_->pattern;
}

std::size_t Regex::group_count() const {
  return compiled_->regex.mark_count();
}

std::optional<std::size_t> Regex::group_index(std::string_view name) const {
  std::u32string chars = utf8::decode(name);
  int index = compiled_->regex.get_named_subs()->get_id(chars.data(), chars.data() + chars.size());
  // The engine returns a negative id for a name the pattern does not define.
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

bool Regex::is_match(std::string_view text) const {
  Subject subject(text);
  return run_guarded(compiled_->pattern, [&] {
    return boost::regex_search(subject.begin(), subject.end(), compiled_->regex);
  });
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t start) const {
  Subject subject(text);
  std::size_t from = subject.index_at(start);
  if (from > subject.chars.size()) return std::nullopt;
  BoostMatch m;
  // Tells the engine that a character exists before the start, so \b and lookbehind can see it.
  // Searching "cat" from byte 1 with "\bat" finds nothing, because "c" precedes the "a".
  auto flags = from > 0 ? boost::match_prev_avail : boost::match_default;
  bool found = run_guarded(compiled_->pattern, [&] {
    return boost::regex_search(subject.begin() + from, subject.end(), m, compiled_->regex, flags,
                               subject.begin());
  });
  if (!found) return std::nullopt;
  return to_match(m, subject);
}

void Regex::for_each_match(std::string_view text,
                           const std::function<bool(const RegexMatch&)>& visit) const {
  Subject subject(text);
  // Only the engine's steps are guarded: an exception from visit is the caller's own.
  BoostMatchIterator it, done;
  bool ok = run_guarded(compiled_->pattern, [&] {
    // Constructing the iterator already runs the first search, so it needs the guard as much as
    // the increment does.
    it = BoostMatchIterator(subject.begin(), subject.end(), compiled_->regex);
    return true;
  });
  // Stops at the end of the text, when visit returns false, or when the engine gives up; matches
  // visited before a failure stand. The match is a temporary, so a visitor has to copy what it
  // wants to keep.
  while (ok && it != done && visit(to_match(*it, subject))) {
    ok = run_guarded(compiled_->pattern, [&] {
      ++it;
      return true;
    });
  }
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> matches;
  for_each_match(text, [&](const RegexMatch& m) {
    matches.push_back(m);
    return true;
  });
  return matches;
}

std::optional<RegexMatch> Regex::full_match(std::string_view text) const {
  Subject subject(text);
  BoostMatch m;
  bool found = run_guarded(compiled_->pattern, [&] {
    // Unlike regex_search, regex_match succeeds only when the pattern covers the whole text.
    return boost::regex_match(subject.begin(), subject.end(), m, compiled_->regex);
  });
  if (!found) return std::nullopt;
  return to_match(m, subject);
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  return replace_all(text, [&](const RegexMatch& m) {
    std::string out;
    expand_replacement(out, replacement, m, *this);
    return out;
  });
}

std::string Regex::replace_all(
    std::string_view text, const std::function<std::string(const RegexMatch&)>& replacement) const {
  std::string out;
  std::size_t copied = 0;
  for_each_match(text, [&](const RegexMatch& m) {
    // With "\d+" replaced by "#" in "a12b3", the first match spans 1 to 3 and yields "a#"; the
    // second spans 4 to 5 and adds "b#". Replacement text is not searched again.
    out.append(text.substr(copied, m.start() - copied));
    out += replacement(m);
    copied = m.end();
    return true;
  });
  out.append(text.substr(copied));
  return out;
}

std::vector<std::string> Regex::split(std::string_view text) const {
  std::vector<std::string> pieces;
  std::size_t piece_start = 0;
  for_each_match(text, [&](const RegexMatch& m) {
    pieces.emplace_back(text.substr(piece_start, m.start() - piece_start));
    piece_start = m.end();
    return true;
  });
  // Added even when empty, so there is one piece more than there are matches: "a,b," split at ","
  // gives "a", "b" and "". A text without a match comes back whole.
  pieces.emplace_back(text.substr(piece_start));
  return pieces;
}

const Result<Regex>& LazyRegex::get() const {
  // Concurrent first calls wait for a single compilation. A failed result is stored as well, so a
  // bad pattern is not compiled again.
  std::call_once(once_, [this] { compiled_.emplace(Regex::compile(pattern_)); });
  return *compiled_;
}

const Regex* LazyRegex::regex() const {
  const Result<Regex>& compiled = get();
  // Null stands for a pattern that did not compile; get holds the reason. The pointer refers into
  // this object and lasts no longer than it does.
  return compiled ? &*compiled : nullptr;
}

}  // namespace corvanel
