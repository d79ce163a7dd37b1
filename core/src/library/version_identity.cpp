/*
 * Works out an imported version's id, title, abbreviation, language, source and versification from
 * its file name, package title and the caller's overrides. Most of the functions are chains of
 * fallbacks in which the first usable value wins. They keep no state and do not touch the
 * database, so uniqueness of an id holds only against the set of ids passed in.
 */
#include "library/version_identity.h"

#include <fmt/format.h>

#include "util/data_folder.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {
namespace {

constexpr std::size_t MAX_INITIALS = 5;
constexpr std::size_t FALLBACK_ABBREVIATION_CHARACTERS = 4;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Expects text that is already lower-cased. British is tested first, so a title with both words
// gives WEBBE.
std::string refine_web(std::string_view lower) {
  if (contains(lower, "british")) return "WEBBE";
  if (contains(lower, "catholic")) return "WEBC";
  return "WEB";
}

std::optional<std::string> known_abbreviation(std::string_view title) {
  std::string lower = unicode::to_lower(title);
  for (const TitleAbbreviation& known : KNOWN_TITLE_ABBREVIATIONS) {
    if (!contains(lower, known.fragment)) continue;
    if (known.abbreviation == "WEB") return refine_web(lower);
    return std::string(known.abbreviation);
  }
  return std::nullopt;
}

// ASCII is decided by range alone; U+00AA is the first letter above it, so anything between is
// rejected without a lookup.
bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return c >= 0xAA && unicode::is_alphabetic(c);
}

// The same shortcut as in is_letter, with U+00C0 as the first capital above ASCII.
bool is_capital(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return c >= 0xC0 && unicode::is_uppercase(c);
}

// The capital first letters of the title's words, at most five.
std::string capital_initials(std::string_view title) {
  std::string initials;
  std::size_t taken = 0;
  bool in_word = false;
  // There is no increment here because decode_next moves pos past the character it reads.
  for (std::size_t pos = 0; pos < title.size() && taken < MAX_INITIALS;) {
    char32_t c = utf8::decode_next(title, pos);
    bool letter = is_letter(c);
    // Only a word's first letter counts, and any non-letter ends a word. "New King's Bible" gives
    // NKB: the s after the apostrophe starts a word but is no capital.
    if (letter && !in_word && is_capital(c)) {
      utf8::append(initials, c);
      ++taken;
    }
    in_word = letter;
  }
  return initials;
}

// Counts code points, not bytes, so the cut never splits a character: "bíblia" with count 4 gives
// "BÍBL". A shorter title is used whole.
std::string first_characters_upper(std::string_view title, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < title.size(); ++n) utf8::decode_next(title, pos);
  return unicode::to_upper(title.substr(0, pos));
}

}  // namespace

StringSet installed_version_ids(std::vector<VersionRecord> versions) {
  StringSet ids;
  // The vector was taken by value, so its ids can be moved out instead of copied.
  for (VersionRecord& version : versions) ids.insert(std::move(version.id));
  return ids;
}

std::string derive_version_id(const std::filesystem::path& path, std::string_view package_title,
                              const StringSet& installed_ids) {
  std::string base = slugify(path_file_stem(path));
  if (base.empty()) base = slugify(package_title);
  if (base.empty()) base = "version";
  // Always numbered from the base: kjv, kjv-2, kjv-3, never kjv-2-2.
  std::string candidate = base;
  // Takes the first free number, so gaps are filled: with kjv and kjv-3 taken the answer is kjv-2.
  for (std::uint64_t n = 2; installed_ids.contains(candidate); ++n) {
    candidate = fmt::format("{}-{}", base, n);
  }
  return candidate;
}

std::string derive_title(std::string_view package_title, const std::filesystem::path& path) {
  if (!package_title.empty()) return std::string(package_title);
  return path_file_stem(path);
}

std::string derive_abbreviation(std::string_view title) {
  if (auto known = known_abbreviation(title)) return *known;
  std::string initials = capital_initials(title);
  if (!initials.empty()) return initials;
  // Reached when no word starts with a capital, as in an all lower-case title. An empty title
  // gives an empty abbreviation.
  return first_characters_upper(title, FALLBACK_ABBREVIATION_CHARACTERS);
}

std::string language_or_default(const std::optional<std::string>& language) {
  if (language && !language->empty()) return *language;
  return std::string(DEFAULT_LANGUAGE);
}

std::optional<std::string> non_empty_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string source_for_layout(const std::optional<std::string>& override_source,
                              SourceLayout layout) {
  if (override_source) return *override_source;
  if (layout == SourceLayout::Generic) return "user";
  return std::string(source_layout_name(layout));
}

std::string detect_versification_scheme(std::string_view package_title) {
  std::string lower = unicode::to_lower(package_title);
  // The markers are lower-case to match the lowered title, and one anywhere in it is enough. An
  // empty title falls through to kjv.
  for (std::string_view marker : {"douay", "rheims", "vulgate"}) {
    if (contains(lower, marker)) return "vulgate";
  }
  return "kjv";
}

}  // namespace corvanel
