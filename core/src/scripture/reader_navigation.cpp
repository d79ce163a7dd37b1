/*
 * Settles where the reader goes when a chapter, a reference or a neighbouring book is asked for,
 * and keeps the history, the recent chapters and the last Bible used. reference_position and
 * book_step_target only propose a position; resolve_open_target fits a requested one to the stored
 * chapters or answers with a message, and also saves the last Bible. ReaderHistory works on the
 * page shown before a move, so it must be called before that page is replaced. The functions that
 * read stored or passed-in text drop what they cannot read.
 */
#include "scripture/reader_navigation.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "canon/canon.h"
#include "canon/versification.h"
#include "scripture/companion.h"
#include "scripture/positions.h"
#include "scripture/reference.h"
#include "scripture/scripture.h"
#include "scripture/setting_store.h"
#include "scripture/start_version.h"

namespace corvanel {

namespace {

// index + delta inside [0, size), without wrapping on a huge delta.
std::optional<std::size_t> step_index(std::size_t index, std::int64_t delta, std::size_t size) {
  std::int64_t to = 0;
  if (__builtin_add_overflow(static_cast<std::int64_t>(index), delta, &to) || to < 0 ||
      to >= static_cast<std::int64_t>(size)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(to);
}

// Unsigned ASCII digits, an optional leading '+', within signed 64 bits.
std::optional<std::int64_t> parse_reference_number(std::string_view text) {
  // The sign is refused here because parse_signed_decimal would take it as part of the number.
  if (text.starts_with('-')) return std::nullopt;
  return parse_signed_decimal(text);
}

Status remember_bible_version(Store& store, const std::string& version_id) {
  auto stored = store.setting_json_string(LAST_BIBLE_VERSION_KEY);
  // Saves a write when the same Bible is opened again. A failed read does not stop anything: the
  // value is then simply written.
  if (stored && *stored && **stored == version_id) return {};
  // Dumped as a JSON string, quotes included, the form that setting_json_string reads above.
  return save_setting(store, LAST_BIBLE_VERSION_KEY, json::dump(json::Value(version_id)));
}

Result<OpenTarget> story_target(Store& store, const ReadingPosition& requested) {
  auto stories = companion_sections(store, requested.versionId);
  if (!stories) return fail(std::move(stories.error()));
  // Must come before the clamp: with no stories `last` would be -1, below the lower bound, which
  // std::clamp does not allow.
  if (stories->empty()) return OpenTarget{std::string(NO_STORIES_MESSAGE)};
  auto last = static_cast<std::int64_t>(stories->size()) - 1;
  // The requested chapter is a story index. With 12 stories, a request for 40 opens 11 and one for
  // -1 opens 0.
  return OpenTarget{ReadingPosition{requested.versionId, std::string(STORY_BOOK_ID),
                                    std::clamp<std::int64_t>(requested.chapter, 0, last),
                                    std::nullopt}};
}

}  // namespace

// The verse is left out, so a jump within the chapter does not count as a move.
bool same_chapter(const ReadingPosition& a, const ReadingPosition& b) {
  return a.versionId == b.versionId && a.bookId == b.bookId && a.chapter == b.chapter;
}

void ReaderHistory::record_move(const std::optional<ReadingPosition>& shown,
                                const ReadingPosition& target) {
  // A move within the chapter also leaves the forward list as it was.
  if (!shown || same_chapter(*shown, target)) return;
  // Makes room before the push, dropping the oldest first. If the limit were 3 and the list held
  // A, B and C, A would go and the push would give B, C and the shown page.
  if (back.size() >= HISTORY_LIMIT) back.erase(back.begin(), back.end() - (HISTORY_LIMIT - 1));
  back.push_back(*shown);
  // A new move starts a new path, so the pages once ahead no longer follow from it.
  forward.clear();
}

// With A and B behind and C shown, this returns B, keeps A and puts C ahead, where take_forward
// finds it. An empty list changes nothing.
std::optional<ReadingPosition> ReaderHistory::take_back(
    const std::optional<ReadingPosition>& shown) {
  if (back.empty()) return std::nullopt;
  ReadingPosition entry = std::move(back.back());
  back.pop_back();
  if (shown) forward.push_back(*shown);
  return entry;
}

std::optional<ReadingPosition> ReaderHistory::take_forward(
    const std::optional<ReadingPosition>& shown) {
  if (forward.empty()) return std::nullopt;
  ReadingPosition entry = std::move(forward.back());
  forward.pop_back();
  // Pushed directly and not through record_move, which would clear the pages still ahead.
  if (shown) back.push_back(*shown);
  return entry;
}

Result<OpenTarget> resolve_open_target(Store& store, const ReadingPosition& requested) {
  auto record = version(store, requested.versionId);
  if (!record) return fail(std::move(record.error()));
  if (*record && (*record)->is_companion()) return story_target(store, requested);
  // Done before the book is looked up, so a Bible that lacks the book is remembered too. A failed
  // save fails the whole call.
  if (*record) {
    if (auto saved = remember_bible_version(store, requested.versionId); !saved) {
      return fail(std::move(saved.error()));
    }
  }
  auto books = version_books(store, requested.versionId);
  if (!books) return fail(std::move(books.error()));
  if (std::ranges::find(*books, requested.bookId, &VersionBook::bookId) == books->end()) {
    std::string book = global_canon().book_name(requested.bookId);
    // Without a record there is no abbreviation to name the version by.
    if (!*record) return OpenTarget{fmt::format("{} is not in this version.", book)};
    return OpenTarget{fmt::format("{} is not in {}.", book, (*record)->abbrev)};
  }
  auto chapters = chapter_numbers(store, requested.versionId, requested.bookId);
  if (!chapters) return fail(std::move(chapters.error()));
  ReadingPosition target = requested;
  // An empty list has no front or back to clamp to, so the chapter then stays as asked. With 3 to
  // 7 stored, a request for 9 opens 7; the verse is not adjusted.
  if (!chapters->empty()) {
    target.chapter = std::clamp(target.chapter, chapters->front(), chapters->back());
  }
  return OpenTarget{std::move(target)};
}

namespace {

// The stored list; a missing or unreadable one is empty.
std::vector<ReadingPosition> recent_positions(const std::optional<std::string>& stored) {
  if (!stored) return {};
  auto positions = parse_reading_positions(*stored);
  return positions ? std::move(*positions) : std::vector<ReadingPosition>();
}

}  // namespace

// A failed read looks like an empty list here, which does no harm as nothing is written back.
std::vector<ReadingPosition> load_recent_positions(Store& store) {
  auto stored = load_setting(store, READER_RECENT_KEY);
  return stored ? recent_positions(*stored) : std::vector<ReadingPosition>();
}

// Neither a failed read nor a failed save is reported. Stories are not kept in this list.
void remember_recent_chapter(Store& store, const ReadingPosition& shown) {
  if (shown.is_story()) return;
  auto stored = load_setting(store, READER_RECENT_KEY);
  // A list that could not be read is still there; one entry written now would replace it.
  if (!stored) return;
  std::vector<ReadingPosition> recent = recent_positions(*stored);
  // The version is not compared: a chapter reopened in another version moves to the front under
  // that version and does not appear twice.
  std::erase_if(recent, [&](const ReadingPosition& entry) {
    return entry.bookId == shown.bookId && entry.chapter == shown.chapter;
  });
  recent.insert(recent.begin(), ReadingPosition{shown.versionId, shown.bookId, shown.chapter, {}});
  // The newest entry is at the front, so the cut takes the oldest.
  if (recent.size() > RECENT_LIMIT) recent.resize(RECENT_LIMIT);
  std::string text = "[";
  for (const ReadingPosition& entry : recent) {
    // Beyond the opening bracket, any length means that an entry is already there and needs a
    // comma after it.
    if (text.size() > 1) text += ',';
    text += entry.to_json();
  }
  text += ']';
  (void)save_setting(store, READER_RECENT_KEY, text);
}

std::optional<ReferenceText> parse_reference_text(std::string_view text) {
  // Of a range only the start counts: "JHN.3.16-JHN.3.18" is read as "JHN.3.16". Without a hyphen,
  // find returns npos and substr takes the whole text.
  std::string_view head = text.substr(0, text.find('-'));
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t dot = head.find('.', start);
    // Empty parts are kept, so "JHN..16" gives three parts with an empty middle one. For the last
    // part, npos as the count takes the rest.
    parts.push_back(head.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() < 2 || global_canon().book(parts[0]) == nullptr) return std::nullopt;
  auto chapter = parse_reference_number(parts[1]);
  if (!chapter) return std::nullopt;
  ReferenceText reference{std::string(parts[0]), *chapter, std::nullopt};
  // An unreadable verse does not spoil the reference: "JHN.3.x" still leads to chapter 3. Parts
  // after the third are ignored.
  if (parts.size() >= 3) reference.verse = parse_reference_number(parts[2]);
  return reference;
}

Result<std::optional<ReadingPosition>> reference_position(
    Store& store, const std::optional<std::string>& current_version_id,
    const ReferenceText& reference) {
  auto versions = list_versions(store);
  if (!versions) return fail(std::move(versions.error()));
  std::optional<VersionRecord> preferred;
  if (current_version_id) {
    auto current = std::ranges::find(*versions, *current_version_id, &VersionRecord::id);
    // A companion edition has stories and no verses to open, so the reader's Bible is preferred in
    // its place.
    if (current != versions->end() && current->is_companion()) {
      auto bible = resolve_reader_versions(store);
      if (!bible) return fail(std::move(bible.error()));
      preferred = std::move(*bible);
    } else if (current != versions->end()) {
      preferred = *current;
    }
  }
  // The pointers lead into preferred and versions, so neither may change until the loop below is
  // done.
  std::vector<const VersionRecord*> candidates;
  if (preferred) candidates.push_back(&*preferred);
  for (const VersionRecord& record : *versions) {
    if (record.is_companion() || (preferred && record.id == preferred->id)) continue;
    candidates.push_back(&record);
  }
  VerseKey canonical{reference.bookId, reference.chapter, reference.verse.value_or(1)};
  for (const VersionRecord* candidate : candidates) {
    // Each candidate has its own numbering, so the canonical verse is mapped anew for each one
    // before its books are searched.
    VerseKey mapped = versification_map(candidate->versificationScheme)->to_native(canonical);
    auto books = version_books(store, candidate->id);
    if (!books) return fail(std::move(books.error()));
    if (std::ranges::find(*books, mapped.bookId, &VersionBook::bookId) == books->end()) continue;
    std::optional<std::int64_t> verse;
    if (reference.verse) verse = mapped.verse;
    // The first candidate that lists the book wins. The chapter is not compared with the stored
    // ones; resolve_open_target does that when the position is opened.
    return ReadingPosition{candidate->id, std::move(mapped.bookId), mapped.chapter, verse};
  }
  return std::optional<ReadingPosition>();
}

Result<std::optional<ReadingPosition>> book_step_target(Store& store,
                                                        const ReadingPosition& position,
                                                        std::int64_t delta,
                                                        bool include_deuterocanon) {
  auto record = version(store, position.versionId);
  if (!record) return fail(std::move(record.error()));
  if (*record && (*record)->is_companion()) {
    auto stories = companion_sections(store, position.versionId);
    if (!stories) return fail(std::move(stories.error()));
    if (std::ranges::find(*stories, position.chapter, &CompanionSection::idx) == stories->end()) {
      return std::optional<ReadingPosition>();
    }
    // Stories step by group: this holds the list index of each story that starts one.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < stories->size(); ++i) {
      if (section_starts_group(*stories, i)) starts.push_back(i);
    }
    std::size_t group = 0;
    for (std::size_t g = 0; g < starts.size(); ++g) {
      // Ends on the last group that starts at or before the shown story. With groups starting at
      // stories 0, 5 and 9, story 7 is in the second, so a delta of 1 leads to 9 and -1 to 0.
      if ((*stories)[starts[g]].idx <= position.chapter) group = g;
    }
    // With no group starts the size is 0, and step_index gives nothing for any delta.
    auto to = step_index(group, delta, starts.size());
    if (!to) return std::optional<ReadingPosition>();
    return ReadingPosition{position.versionId, std::string(STORY_BOOK_ID),
                           (*stories)[starts[*to]].idx, std::nullopt};
  }
  auto books = list_version_books(store, position.versionId, include_deuterocanon);
  if (!books) return fail(std::move(books.error()));
  auto book = std::ranges::find(*books, position.bookId, &VersionBook::bookId);
  if (book == books->end()) return std::optional<ReadingPosition>();
  auto to = step_index(static_cast<std::size_t>(book - books->begin()), delta, books->size());
  if (!to) return std::optional<ReadingPosition>();
  const std::string& book_id = (*books)[*to].bookId;
  auto chapters = chapter_numbers(store, position.versionId, book_id);
  if (!chapters) return fail(std::move(chapters.error()));
  // A book step lands on the first stored chapter in both directions, unlike neighbour_chapter,
  // which enters the previous book at its last.
  return ReadingPosition{position.versionId, book_id, chapters->empty() ? 1 : chapters->front(),
                         std::nullopt};
}

// Takes {"refs": [...]} and keeps the order and any repeats. Entries that are not strings or not
// verse keys are skipped, so one bad entry does not lose the others; any other shape gives an
// empty list.
std::vector<VerseKey> read_refs_array(const json::Value& body) {
  std::vector<VerseKey> keys;
  if (!body.is_object()) return keys;
  auto refs = body.find("refs");
  if (refs == body.end() || !refs->is_array()) return keys;
  for (const json::Value& ref : *refs) {
    if (!ref.is_string()) continue;
    if (auto key = parse_verse_key(ref.get_ref<const std::string&>())) keys.push_back(*key);
  }
  return keys;
}

json::Value reader_page_settings(const ReaderSettings& settings, ReaderTheme theme) {
  const ReaderLayout& layout = settings.layout;
  // JSON has no form for NaN or infinity, so such a value is passed on as null.
  auto number = [](double value) { return std::isfinite(value) ? json::Value(value) : nullptr; };
  return json::Value{
      {"theme", std::string(reader_theme_name(theme))},
      {"font", layout.fontFamily},
      {"size", number(layout.fontSize)},
      {"line", number(layout.lineHeight)},
      {"para", number(layout.paragraphSpacing)},
      {"width", number(layout.maxWidth)},
      {"margin", number(layout.margin)},
      {"justify", layout.justify},
      {"verseNumbers", layout.showVerseNumbers},
      {"headings", layout.showHeadings},
      {"footnotes", layout.showFootnotes},
      {"redLetters", layout.redLetters},
      {"noteMarkers", layout.showNoteMarkers},
  };
}

// Built once on the first call; the reference stays valid until the program ends.
const std::vector<std::string>& reader_theme_names() {
  static const std::vector<std::string> names = {"Light", "Sepia",    "Paper",
                                                 "Dark",  "Midnight", "High Contrast"};
  return names;
}

}  // namespace corvanel
