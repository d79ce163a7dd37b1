// Version identity: what an imported version is called and keyed by, derived from the EPUB's
// package metadata and file name wherever the caller's import options leave a value open.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "epub/source_layout.h"
#include "scripture/scripture.h"
#include "util/string_hash.h"

namespace corvanel {

struct TitleAbbreviation {
  std::string_view fragment;  // lower-case
  std::string_view abbreviation;
};

// Tried in order; the first fragment the lower-cased title contains wins. "WEB" is refined by
// derive_abbreviation into "WEBBE" and "WEBC".
inline constexpr std::array<TitleAbbreviation, 14> KNOWN_TITLE_ABBREVIATIONS = {{
    {"world english bible", "WEB"},
    {"king james", "KJV"},
    {"american standard", "ASV"},
    {"berean standard", "BSB"},
    {"douay", "DRA"},
    {"young's literal", "YLT"},
    {"brenton", "LXX"},
    {"geneva", "GNV"},
    {"darby", "DBY"},
    {"webster", "WBT"},
    {"revised version", "RV"},
    {"bible in basic english", "BBE"},
    {"literal standard", "LSV"},
    {"net bible", "NET"},
}};

inline constexpr std::string_view DEFAULT_LANGUAGE = "en";

StringSet installed_version_ids(std::vector<VersionRecord> versions);

// The slug of the file name, else of the package title, else "version"; made unique against the
// installed ids with "-2", "-3", ... Never empty.
std::string derive_version_id(const std::filesystem::path& path, std::string_view package_title,
                              const StringSet& installed_ids);
// The package title, else the file name without its extension (maybe empty).
std::string derive_title(std::string_view package_title, const std::filesystem::path& path);
// From the table of known titles, else up to five capital initials, else the title's first four
// characters upper-cased.
std::string derive_abbreviation(std::string_view title);
std::string language_or_default(const std::optional<std::string>& language);
// Nothing for the empty text; otherwise the text as it is.
std::optional<std::string> non_empty_text(std::string_view text);
// The override when given (even empty), else the layout's source word.
std::string source_for_layout(const std::optional<std::string>& override_source,
                              SourceLayout layout);
// "vulgate" for a Douay–Rheims or Vulgate title, else "kjv".
std::string detect_versification_scheme(std::string_view package_title);

}  // namespace corvanel
