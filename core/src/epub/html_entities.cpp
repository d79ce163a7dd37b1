/*
 * Finds named character references by binary search in a table that must be sorted by name, where
 * the names beginning with a text form one run that starts at the first name not below it, so one
 * probe tells whether there are any.
 */
#include "epub/html_entities.h"

#include <algorithm>
#include <iterator>

namespace corvanel::html {
namespace {

constexpr NamedReference kReferences[] = {
#include "epub/html_entities_table.inc"
};

// Caps the number of probes; a table name longer than this could never match.
constexpr std::size_t kLongestName = 32;

const NamedReference* first_not_below(std::string_view text) {
  return std::lower_bound(std::begin(kReferences), std::end(kReferences), text,
                          [](const NamedReference& r, std::string_view t) { return r.name < t; });
}

}  // namespace

bool is_named_reference_prefix(std::string_view text) {
  const NamedReference* it = first_not_below(text);
  return it != std::end(kReferences) && it->name.starts_with(text);
}

std::optional<NamedReferenceMatch> match_named_reference(std::string_view input) {
  std::optional<NamedReferenceMatch> best;
  std::size_t limit = std::min(input.size(), kLongestName);
  // The last full name met wins: "notit" records "not" at length 3, goes on through "noti" because
  // of "notin;", and stops at "notit".
  for (std::size_t length = 1; length <= limit; ++length) {
    std::string_view candidate = input.substr(0, length);
    const NamedReference* it = first_not_below(candidate);
    if (it == std::end(kReferences) || !it->name.starts_with(candidate)) break;
    if (it->name == candidate) best = NamedReferenceMatch{it, length};
  }
  return best;
}

}  // namespace corvanel::html
