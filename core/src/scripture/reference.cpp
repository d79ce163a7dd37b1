/*
 * Turns typed text into ranked passages, and holds the routines for signed numbers, verse keys and
 * edit distances. parse_references lowers the text, folds its diacritics, splits it into tokens
 * and sorts these into a book part and numbers. The book part is scored against the names of each
 * group, the numbers become a passage, and each scored book is joined with that passage and
 * clamped to its chapters and verses. A second reading, with the number after the words taken into
 * the book's name, is merged in at the end. No state is kept here between calls.
 */
#include "scripture/reference.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "canon/canon.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

bool is_letter(char32_t c) {
  return unicode::is_alphabetic(c);
}
bool is_digit(char32_t c) {
  return unicode::is_numeric(c);
}

// Only the member that belongs to kind is meaningful; the others keep their defaults. An en dash
// is stored as '-', so later steps compare against one dash.
struct Token {
  enum class Kind { Word, Number, Mark } kind;
  std::string word;         // Word: UTF-8
  std::int64_t number = 0;  // Number
  char mark = 0;            // Mark: ':', '-' or '.'
};

// ASCII digits only, no sign, no overflow.
std::optional<std::int64_t> ascii_number(std::u32string_view run) {
  std::string digits;
  for (char32_t c : run) {
    if (c < U'0' || c > U'9') return std::nullopt;
    digits.push_back(static_cast<char>(c));
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Twenty nines overflow 64 bits and give nothing rather than a wrong value; an empty run also
  // fails, as from_chars finds no digit.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "1st" → "1 " and the like, only where the suffix stands as a whole word ("21st" stays).
void replace_ordinal_suffixes(std::u32string& text) {
  static constexpr std::pair<std::u32string_view, std::u32string_view> SUFFIXES[] = {
      {U"1st", U"1 "}, {U"2nd", U"2 "}, {U"3rd", U"3 "}, {U"4th", U"4 "}};
  for (auto [from, to] : SUFFIXES) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      bool whole =
          text.compare(i, from.size(), from) == 0 &&
          (i == 0 || !unicode::is_alphanumeric(text[i - 1])) &&
          (i + from.size() == text.size() || !unicode::is_alphanumeric(text[i + from.size()]));
      if (whole) {
        out.append(to);
        i += from.size();
      } else {
        out.push_back(text[i++]);
      }
    }
    text = std::move(out);
  }
}

// Collects letters and digits into runs and closes a run when the kind of character changes, so
// "1john" gives the number 1 and the word "john" without a blank between them. Characters that are
// neither end a run and, apart from the marks, leave no token. A digit run that ascii_number
// refuses stays a word, so it cannot become a chapter.
std::vector<Token> tokenize(std::u32string_view text) {
  enum class Run { None, Letters, Digits } kind = Run::None;
  std::u32string run;
  std::vector<Token> tokens;
  bool numbered = false;
  auto close = [&] {
    if (kind == Run::Letters) {
      tokens.push_back({Token::Kind::Word, utf8::encode(run)});
    } else if (kind == Run::Digits) {
      if (auto number = ascii_number(run)) {
        tokens.push_back({Token::Kind::Number, {}, *number});
        numbered = true;
      } else {
        tokens.push_back({Token::Kind::Word, utf8::encode(run)});
      }
    }
    run.clear();
    kind = Run::None;
  };
  for (char32_t c : text) {
    Run next = is_letter(c) ? Run::Letters : is_digit(c) ? Run::Digits : Run::None;
    // Closing comes before the parenthesis test below: in "John 3(" the run "3" is still open when
    // '(' arrives, and only close() stores the 3 and sets numbered.
    if (next != kind) close();
    if (next != Run::None) {
      kind = next;
      run.push_back(c);
      continue;
    }
    // A parenthesis after the numbers opens what follows a label, as in "John 3 (KJV1769)":
    // its digits are no verse. Before them it is part of a name ("Esther (Greek) 12:1").
    if (c == U'(' && numbered) return tokens;
    if (c == U':' || c == U'-' || c == U'.' || c == U'\u2013') {
      tokens.push_back({Token::Kind::Mark, {}, 0, c == U'\u2013' ? '-' : static_cast<char>(c)});
    }
  }
  close();
  return tokens;
}

// What the tokens say besides the book name.
struct Numbers {
  std::vector<std::int64_t> values;
  std::optional<std::size_t> dash_at;  // count of numbers before the last '-'
  bool colon_after_third = false;      // a ':' or '.' between the third and fourth numbers
};

// The numbers read as a place, before any book is known: nothing here is clamped yet. An
// end_chapter comes only together with an end_verse, which build_reference relies on when it
// dereferences the end.
struct Passage {
  std::int64_t chapter = 1;
  std::optional<std::int64_t> verse;
  std::optional<std::int64_t> end_chapter;
  std::optional<std::int64_t> end_verse;
  bool chapter_given = false;
};

// Maps the numbers by position. "3:16-18" gives the values 3, 16, 18 with dash_at 2, so the end
// verse is 18. "3:16-4:2" gives 3, 16, 4, 2 with a colon after the third: the 4 first taken as the
// end verse then becomes end_chapter, and 2 becomes the end verse.
Passage passage_from(const Numbers& numbers) {
  Passage passage;
  const auto& v = numbers.values;
  if (v.empty()) return passage;
  passage.chapter = v[0];
  passage.chapter_given = true;
  if (v.size() >= 2) passage.verse = v[1];
  if (v.size() >= 3 && numbers.dash_at == 2) passage.end_verse = v[2];
  // "3:16-4:2": the end names its own chapter. Without the colon, as in "3:16-18 20", the fourth
  // number is left out as before.
  if (v.size() >= 4 && numbers.dash_at == 2 && numbers.colon_after_third) {
    passage.end_chapter = v[2];
    passage.end_verse = v[3];
  }
  return passage;
}

// The typed text's parts: a book number, the book's words joined, and the numbers after them.
struct Typed {
  std::optional<std::int64_t> book_number;
  std::string book_text;
  Numbers numbers;
};

// Takes the book number, then the unbroken run of words, then the numbers. Words are joined
// without blanks, so "song of songs" becomes "songofsongs".
Typed read_tokens(const std::vector<Token>& tokens) {
  Typed typed;
  std::size_t at = 0;
  // A leading number belongs to the book only when a word follows at once: "1 king 3:5" has book
  // number 1, while in "3:16" the second token is a mark and 3 stays a chapter. A number outside 1
  // to 4 is not taken.
  if (tokens.size() >= 2 && tokens[1].kind == Token::Kind::Word) {
    const Token& first = tokens[0];
    if (first.kind == Token::Kind::Number && first.number >= 1 && first.number <= 4) {
      typed.book_number = first.number;
    } else if (first.kind == Token::Kind::Word) {
      typed.book_number = ordinal_prefix_number(first.word);
    }
    if (typed.book_number) at = 1;
  }
  for (; at < tokens.size() && tokens[at].kind == Token::Kind::Word; ++at) {
    typed.book_text += tokens[at].word;
  }
  for (; at < tokens.size(); ++at) {
    if (tokens[at].kind == Token::Kind::Number) typed.numbers.values.push_back(tokens[at].number);
    if (tokens[at].kind == Token::Kind::Mark && tokens[at].mark == '-') {
      typed.numbers.dash_at = typed.numbers.values.size();
    }
    if (tokens[at].kind == Token::Kind::Mark && tokens[at].mark != '-' &&
        typed.numbers.values.size() == 3) {
      typed.numbers.colon_after_third = true;
    }
  }
  return typed;
}

// Best score first; ties in canon order, books the canon lacks last.
std::vector<std::pair<std::string, std::int64_t>> rank_books(
    const BookNameGroups& names, std::vector<std::pair<std::string, std::int64_t>> scored) {
  const Canon& canon = names.canon ? *names.canon : global_canon();
  auto order = [&](const std::string& id) {
    const Book* book = canon.book(id);
    return book ? book->defaultOrder : std::int64_t{999};
  };
  std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return order(a.first) < order(b.first);
  });
  return scored;
}

// One spelling of the typed book to try, held as UTF-8 for exact and prefix comparison and as code
// points for edit distances. numbered limits it to books whose id starts with a digit; roman marks
// a guess that costs points.
struct BookQuery {
  std::string text;
  std::u32string chars;
  bool numbered = false;
  bool roman = false;
};

std::vector<BookQuery> book_queries(const std::optional<std::int64_t>& book_number,
                                    const std::string& book_text) {
  std::vector<BookQuery> queries;
  auto add = [&](std::string text, bool numbered, bool roman) {
    std::u32string chars = utf8::decode(text);
    queries.push_back({std::move(text), std::move(chars), numbered, roman});
  };
  // The typed spelling goes in first, and named_with_number relies on that when it takes front().
  add(book_number ? fmt::format("{}{}", *book_number, book_text) : book_text,
      book_number.has_value(), false);
  if (book_number) return queries;
  static constexpr std::pair<std::string_view, int> ROMAN[] = {
      {"iv", 4}, {"iii", 3}, {"ii", 2}, {"i", 1}};
  // Every prefix that fits is tried, since some of the letters may belong to the name: "iijohn"
  // gives "2john" and "1ijohn". At least one letter must remain after the prefix, so "ii" yields
  // only "1i".
  for (auto [prefix, number] : ROMAN) {
    if (book_text.size() > prefix.size() && book_text.starts_with(prefix)) {
      add(fmt::format("{}{}", number, book_text.substr(prefix.size())), true, true);
    }
  }
  return queries;
}

// The best of one book's names against one query, before the query's own adjustments.
std::int64_t name_score(const BookQuery& query, const std::vector<std::string>& names) {
  // Exact spelling gives 100 and ends the search, a prefix 80, a whole name one edit away 55, a
  // beginning one edit away 50, and one two edits away 40 for queries of six or more characters.
  // For "jhn" against "john" the beginning "joh" is two edits off and the query too short for 40,
  // but the whole name is one edit off, so the score is 55.
  std::int64_t score = 0;
  const std::size_t k = query.chars.size();
  for (const std::string& name : names) {
    if (name == query.text) return 100;
    if (name.starts_with(query.text)) score = std::max<std::int64_t>(score, 80);
    std::u32string chars = utf8::decode(name);
    char32_t q0 = query.chars.empty() ? 0 : query.chars[0];
    char32_t n0 = chars.empty() ? 0 : chars[0];
    // A leading digit must match exactly: "1john" and "2john" are one edit apart but name
    // different books.
    if ((is_digit(q0) || is_digit(n0)) && q0 != n0) continue;
    if (k < 3) continue;
    // A distance is at least the difference in length, so a pair that cannot come within two
    // edits is not measured: a long pasted text must not cost seconds per keystroke.
    std::u32string_view head = std::u32string_view(chars).substr(0, k);
    if (k - head.size() <= 2) {
      std::size_t d1 = edit_distance(query.chars, head);
      if (d1 == 1) score = std::max<std::int64_t>(score, 50);
      if (d1 == 2 && k >= 6) score = std::max<std::int64_t>(score, 40);
    }
    std::size_t longer = std::max(k, chars.size());
    if (longer - std::min(k, chars.size()) <= 1 && edit_distance(query.chars, chars) == 1 &&
        score < 56) {
      score = 55;
    }
  }
  return score;
}

bool starts_with_ascii_digit(std::string_view id) {
  return !id.empty() && id[0] >= '0' && id[0] <= '9';
}

// Book id → best score over all queries, in the order of the groups.
std::vector<std::pair<std::string, std::int64_t>> score_books(
    const BookNameGroups& names, const std::vector<BookQuery>& queries) {
  std::vector<std::pair<std::string, std::int64_t>> scored;
  for (const BookNameGroup& group : names.groups) {
    std::optional<std::int64_t> best;
    for (const BookQuery& query : queries) {
      std::int64_t score = name_score(query, group.names);
      if (score <= 0) continue;
      if (query.numbered && !starts_with_ascii_digit(group.book_id)) continue;
      // An exact match through a Roman prefix ends at 70, below a plain prefix match at 80, and at
      // 65 when the version's names lack the book. An empty native_names takes nothing off. The
      // lowest sum is 40 - 30 - 5 = 5, so a match keeps a positive score.
      if (query.roman) score -= 30;
      if (!names.native_names.empty() && !names.native_names.contains(group.book_id)) score -= 5;
      best = std::max(best.value_or(0), std::max<std::int64_t>(score, 0));
    }
    if (best) scored.emplace_back(group.book_id, *best);
  }
  return scored;
}

std::string book_name_of(const BookNameGroups& names, const std::string& book_id) {
  if (auto it = names.native_names.find(book_id); it != names.native_names.end()) {
    return it->second;
  }
  const Canon& canon = names.canon ? *names.canon : global_canon();
  if (const Book* book = canon.book(book_id)) return book->name;
  return book_id;
}

// "Genesis has 50 chapters" for chapters 1 to 50; the stored range otherwise ("Esther (Greek) has
// chapters 10–16"), since a count would name a chapter the book does not hold.
std::string chapters_note(std::string_view book_name, const ChapterRange& range) {
  if (range.first == 1) return fmt::format("{} has {} chapters", book_name, range.last);
  if (range.first >= range.last) {
    return fmt::format("{} has only chapter {}", book_name, range.first);
  }
  return fmt::format("{} has chapters {}\u2013{}", book_name, range.first, range.last);
}

// Clamps the passage to the book and fills in the candidate.
ParsedReference build_reference(const BookNameGroups& names, const std::string& book_id,
                                std::int64_t score, const Passage& passage) {
  const Canon& canon = names.canon ? *names.canon : global_canon();
  const Book* book = canon.book(book_id);
  ParsedReference ref;
  ref.book_id = book_id;
  ref.book_name = book_name_of(names, book_id);
  ref.score = score;
  ref.chapter_given = passage.chapter_given ? 1 : 0;
  ref.in_version = names.native_names.empty() || names.native_names.contains(book_id) ? 1 : 0;
  ref.chapter = std::max<std::int64_t>(passage.chapter, 1);
  // A book with neither a stored range nor a canon entry gets its own chapter as the upper limit,
  // so that chapter is not cut; counted records that the limit says nothing about the book.
  ChapterRange range{1, ref.chapter};
  bool counted = true;
  if (auto it = names.chapter_ranges.find(book_id); it != names.chapter_ranges.end()) {
    range = it->second;
  } else if (book) {
    range.last = book->chapters;
  } else {
    counted = false;
  }
  if (ref.chapter < range.first) {
    // Only a typed chapter is worth a note; the stand-in chapter 1 just opens the first one.
    if (passage.chapter_given) ref.note = chapters_note(ref.book_name, range);
    ref.chapter = range.first;
  } else if (ref.chapter > range.last) {
    ref.note = chapters_note(ref.book_name, range);
    ref.chapter = range.last;
  }
  ref.verse = passage.verse;
  if (!ref.verse) return ref;
  std::optional<std::int64_t> end = passage.end_verse;
  // Looked up after the chapter was clamped, since the count belongs to the chapter that will
  // open. A count of 0 turns the verse limits off.
  std::int64_t verses = book ? book->verse_count(ref.chapter) : 0;
  if (verses > 0 && *ref.verse > verses) {
    ref.note = fmt::format("{} {} has {} verses", ref.book_name, ref.chapter, verses);
    ref.verse = verses;
    return ref;
  }
  // An end before the start is dropped, and so is one in another chapter of a book of unknown
  // length: nothing would bound it.
  if (passage.end_chapter && *passage.end_chapter != passage.chapter && !counted) return ref;
  if (passage.end_chapter && *passage.end_chapter < passage.chapter) return ref;
  if (passage.end_chapter && *passage.end_chapter > passage.chapter) {
    std::int64_t end_chapter = *passage.end_chapter;
    if (end_chapter > range.last) {
      // Past the book: the range runs to the book's last verse.
      ref.note = chapters_note(ref.book_name, range);
      end_chapter = range.last;
      end = book ? book->verse_count(end_chapter) : 0;
    }
    // After the cut the end can fall into the opening chapter: "50:3-60:1" in a canon book of 50
    // chapters has both at 50, so it goes on below as a range inside one chapter, up to that
    // chapter's last verse.
    if (end_chapter > ref.chapter) {
      std::int64_t end_verse = std::max<std::int64_t>(*end, 1);
      std::int64_t end_verses = book ? book->verse_count(end_chapter) : 0;
      if (end_verses > 0 && end_verse > end_verses) {
        ref.note = fmt::format("{} {} has {} verses", ref.book_name, end_chapter, end_verses);
        end_verse = end_verses;
      }
      ref.end_chapter = end_chapter;
      ref.end_verse = end_verse;
      return ref;
    }
  }
  if (verses > 0 && end && *end > verses) end = verses;
  // A range that repeats its chapter, such as "3:16-3:18", also arrives here and becomes 16 to 18;
  // "3:16-16" keeps no end.
  if (end && *end > *ref.verse) ref.end_verse = end;
  return ref;
}

// The readings of the text with the number after the book's words taken into the name, for the
// books whose own name that gives exactly ("Psalm 151 1:3" as Psalm 151, chapter 1, verse 3).
std::vector<ParsedReference> named_with_number(const BookNameGroups& names,
                                               std::vector<Token> tokens) {
  std::size_t at = 0;
  while (at < tokens.size() && tokens[at].kind == Token::Kind::Word) ++at;
  if (at == 0 && tokens.size() >= 2 && tokens[0].kind == Token::Kind::Number) {
    at = 1;  // a book number before the words, as in "2 Esdras"
    while (at < tokens.size() && tokens[at].kind == Token::Kind::Word) ++at;
  }
  if (at == 0 || at >= tokens.size() || tokens[at].kind != Token::Kind::Number) return {};
  // The tokens are a copy of the caller's, so the number can be rewritten as a word. "psalm 151
  // 1:3" then reads as the book text "psalm151" with the numbers 1 and 3.
  tokens[at] = {Token::Kind::Word, fmt::format("{}", tokens[at].number)};
  Typed typed = read_tokens(tokens);
  if (typed.book_text.empty()) return {};
  BookQuery query = book_queries(typed.book_number, typed.book_text).front();
  Passage passage = passage_from(typed.numbers);
  std::vector<std::pair<std::string, std::int64_t>> exact;
  for (const BookNameGroup& group : names.groups) {
    if (query.numbered && !starts_with_ascii_digit(group.book_id)) continue;
    if (std::find(group.names.begin(), group.names.end(), query.text) == group.names.end()) {
      continue;
    }
    bool native = names.native_names.empty() || names.native_names.contains(group.book_id);
    exact.emplace_back(group.book_id, native ? 100 : 95);
  }
  std::vector<ParsedReference> refs;
  for (const auto& [book_id, score] : rank_books(names, std::move(exact))) {
    refs.push_back(build_reference(names, book_id, score, passage));
  }
  return refs;
}

}  // namespace

std::string ParsedReference::label() const {
  std::string text = fmt::format("{} {}", book_name, chapter);
  if (verse) {
    text += fmt::format(":{}", *verse);
    // The end chapter is tested first because a candidate that has one also has an end verse, and
    // "3:16-4:2" would otherwise print as "3:16-2".
    if (end_chapter) {
      text += fmt::format("-{}:{}", *end_chapter, end_verse.value_or(1));
    } else if (end_verse) {
      text += fmt::format("-{}", *end_verse);
    }
  }
  return text;
}

std::vector<ParsedReference> parse_references(const BookNameGroups& names, std::string_view text,
                                              const std::optional<std::string>& current_book,
                                              std::size_t max_count) {
  // Lowercase has to come before the suffix replacement, whose table holds lowercase spellings
  // only: "1ST" is found as "1st".
  std::u32string chars = utf8::decode(fold_diacritics(unicode::to_lower(text)));
  replace_ordinal_suffixes(chars);
  std::vector<Token> tokens = tokenize(chars);
  if (tokens.empty() || max_count == 0) return {};
  Typed typed = read_tokens(tokens);
  Passage passage = passage_from(typed.numbers);

  if (typed.book_text.empty()) {
    // Bare numbers are read against the current book and score 100; without one, "3:16" gives an
    // empty list.
    if (!current_book || typed.book_number || typed.numbers.values.empty()) return {};
    return {build_reference(names, *current_book, 100, passage)};
  }
  auto scored =
      rank_books(names, score_books(names, book_queries(typed.book_number, typed.book_text)));
  std::vector<ParsedReference> named = named_with_number(names, tokens);
  std::vector<ParsedReference> refs;
  // With a second reading present every scored book is built, because the removal and the sorting
  // below can change which ones fall within max_count; otherwise the cut is made here, before the
  // work.
  for (std::size_t i = 0; i < scored.size() && (!named.empty() || i < max_count); ++i) {
    refs.push_back(build_reference(names, scored[i].first, scored[i].second, passage));
  }
  if (!named.empty()) {
    // "Psalm 151" names a book of its own, which comes before "Psalms" clamped to chapter 150.
    std::erase_if(refs, [&](const ParsedReference& ref) {
      return std::any_of(named.begin(), named.end(),
                         [&](const ParsedReference& n) { return n.book_id == ref.book_id; });
    });
    // The removal above compares book ids with named, so it has to run before the elements are
    // moved out here.
    refs.insert(refs.begin(), std::make_move_iterator(named.begin()),
                std::make_move_iterator(named.end()));
    // The sort is stable, so named books stay ahead of others without a note, and the rest keep
    // their score order.
    std::stable_sort(refs.begin(), refs.end(),
                     [](const auto& a, const auto& b) { return !a.note && b.note; });
    if (refs.size() > max_count) refs.resize(max_count);
  }
  return refs;
}

std::optional<ParsedReference> parse_first_reference(const BookNameGroups& names,
                                                     std::string_view text) {
  auto refs = parse_references(names, text, std::nullopt, 1);
  if (refs.empty()) return std::nullopt;
  return std::move(refs.front());
}

std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  // Only one sign was removed, so "+-5" still has a '-' here and is refused, as is a lone sign.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // from_chars takes the minus itself, so the most negative value reads too; it refuses '+'.
  std::string_view number = text[0] == '+' ? digits : text;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // 9223372036854775808 overflows and is refused, while the same digits after a minus are read.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<VerseKey> parse_verse_key(std::string_view text) {
  std::size_t first = text.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos || text.find('.', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // For "JHN.3.16" the dots are at 3 and 5, so this takes one character from index 4 and the verse
  // starts at 6. The book id is not looked up in the canon.
  auto chapter = parse_signed_decimal(text.substr(first + 1, second - first - 1));
  auto verse = parse_signed_decimal(text.substr(second + 1));
  if (!chapter || !verse) return std::nullopt;
  return VerseKey{std::string(text.substr(0, first)), *chapter, *verse};
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  return edit_distance(utf8::decode(a), utf8::decode(b));
}

// Keeps one row of the usual table instead of all of it. After round i, row[j] is the distance
// from the first i characters of a to the first j of b; the row starts as 0, 1, 2 and so on, the
// cost of building b from nothing.
std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      // Here above is still from the previous i, row[j - 1] is already from this one, and diagonal
      // is the previous row's value at j - 1, saved before it was overwritten. The three terms are
      // a deletion, an insertion and a replacement, the last free for equal characters.
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace corvanel
