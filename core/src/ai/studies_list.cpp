/*
 * Filters Studies and arranges them in labelled groups, and renders a single Study as Markdown.
 * group_studies applies the text and tag filters, then add_entries applies the book filter and
 * makes flat entries, one per chapter. From these bible_order builds a group per label, while
 * newest_first folds them back to one listing per Study. Entries point into the caller's studies
 * but the groups hold copies, so the input need only outlive the call.
 */
#include "ai/studies_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "ai/study_collection.h"
#include "ai/study_passages.h"
#include "canon/canon.h"
#include "util/string_hash.h"
#include "util/unicode.h"

namespace corvanel {

namespace {

struct Entry {
  std::string label;
  std::optional<std::string> book_id;
  std::int64_t chapter = 0;
  std::int64_t order_key = 0;
  const Study* study = nullptr;
};

// Stands between the joined fields so that a search cannot match the end of one field together
// with the start of the next.
constexpr char FIELD_BREAK = '\0';

std::int64_t book_order(std::string_view book_id) {
  const Book* book = global_canon().book(book_id);
  return book ? book->defaultOrder : 0;
}

// One entry per distinct chapter label among the Study's passages (of the filter's book only),
// or one "Unlinked" entry; nothing when the book filter rules the Study out.
void add_entries(const Study& study, const std::vector<StudyRef>& passages,
                 const StudyListFilter& filter, std::vector<Entry>& entries) {
  if (passages.empty()) {
    // A Study without passages belongs to no book, so any book filter excludes it.
    if (filter.book) return;
    // The largest possible key sorts this group behind the chapter groups.
    entries.push_back({std::string(UNLINKED_GROUP), std::nullopt, 0,
                       std::numeric_limits<std::int64_t>::max(), &study});
    return;
  }
  std::vector<std::string> labels;
  for (const StudyRef& ref : passages) {
    if (filter.book && ref.bookId != *filter.book) continue;
    std::string label = fmt::format("{} {}", global_canon().book_name(ref.bookId), ref.chapter);
    // Two passages in one chapter, say verses 1-3 and verse 10, share a label and must not list
    // the Study twice in that group.
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) continue;
    labels.push_back(label);
    const Book* book = global_canon().book(ref.bookId);
    // Book order leads and the chapter follows: order 43, chapter 3 gives 43003. This holds while
    // chapters stay below 1000. A book the canon does not know gets 999003 for chapter 3, behind
    // books whose order is below 999.
    std::int64_t key = book ? book->defaultOrder * 1000 + ref.chapter : 999000 + ref.chapter;
    entries.push_back({std::move(label), ref.bookId, ref.chapter, key, &study});
  }
}

std::vector<StudyGroup> bible_order(const std::vector<Entry>& entries) {
  std::vector<StudyGroup> groups;
  StringMap<std::size_t> group_of_label;
  for (const Entry& entry : entries) {
    // groups.size() is the index a new group is about to take. Indexes are stored because
    // push_back may move the groups in memory. The first entry under a label supplies the group's
    // book, chapter and key.
    auto [at, added] = group_of_label.try_emplace(entry.label, groups.size());
    if (added) groups.push_back({entry.label, {}, entry.book_id, entry.chapter, entry.order_key});
    groups[at->second].studies.push_back(*entry.study);
  }
  for (StudyGroup& group : groups) {
    // Titles compare byte by byte, so "Zeal" comes before "alms"; equal titles keep the input
    // order.
    std::stable_sort(group.studies.begin(), group.studies.end(),
                     [](const Study& a, const Study& b) { return a.title < b.title; });
  }
  // Sorting must wait until the groups are filled, since it makes the indexes in group_of_label
  // stale.
  std::stable_sort(groups.begin(), groups.end(), [](const StudyGroup& a, const StudyGroup& b) {
    return a.order_key < b.order_key;
  });
  return groups;
}

std::vector<StudyGroup> newest_first(std::vector<Entry> entries) {
  // The times compare as text, so newest first relies on their being stored in a form whose text
  // order is time order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.study->updatedAt > b.study->updatedAt;
  });
  if (entries.empty()) return {};
  StudyGroup group{std::string(NEWEST_FIRST_GROUP), {}, std::nullopt, 0, 0};
  std::set<std::string> seen;
  for (const Entry& entry : entries) {
    // A Study with passages in three chapters arrives as three entries; only the first is kept.
    if (seen.insert(entry.study->id).second) group.studies.push_back(*entry.study);
  }
  return {std::move(group)};
}

}  // namespace

std::string study_search_text(const Study& study) {
  std::string text;
  for (const std::string* field :
       {&study.title, &study.question, &study.answerMarkdown, &study.userNotesMarkdown}) {
    if (field != &study.title) text += FIELD_BREAK;
    text += unicode::to_lower(*field);
  }
  return text;
}

std::vector<StudyGroup> group_studies(const std::vector<Study>& studies,
                                      const std::vector<StudyRef>& refs,
                                      const StudyListFilter& filter,
                                      std::span<const std::string> search_texts) {
  std::string needle = unicode::to_lower(filter.text);
  // Each Study's passages in stored order, gathered in one pass rather than once per Study.
  StringMap<std::vector<StudyRef>> refs_by_study;
  for (const StudyRef& ref : refs) refs_by_study[ref.studyId].push_back(ref);
  const std::vector<StudyRef> no_refs;
  // Prepared texts count only when there is one per Study. They must be in the order of studies
  // and already lower-cased, as study_search_text makes them, because the needle is lower-cased
  // too. With any other count the texts are built here.
  bool given = search_texts.size() == studies.size();
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < studies.size(); ++i) {
    const Study& study = studies[i];
    if (!needle.empty()) {
      // own is a named variable so that haystack, a view, has living text to point to.
      std::string own = given ? std::string() : study_search_text(study);
      std::string_view haystack = given ? std::string_view(search_texts[i]) : own;
      if (haystack.find(needle) == std::string_view::npos) continue;
    }
    if (filter.tag) {
      std::vector<std::string> tags = study_tag_list(study.tags);
      // The tag must equal a whole entry of the list, letter case included; part of a tag does not
      // match.
      if (std::find(tags.begin(), tags.end(), *filter.tag) == tags.end()) continue;
    }
    auto passages = refs_by_study.find(study.id);
    add_entries(study, passages == refs_by_study.end() ? no_refs : passages->second, filter,
                entries);
  }
  return filter.newest_first ? newest_first(std::move(entries)) : bible_order(entries);
}

std::vector<std::string> studies_tags(const std::vector<Study>& studies) {
  std::set<std::string> tags;
  for (const Study& study : studies) {
    for (std::string& tag : study_tag_list(study.tags)) tags.insert(std::move(tag));
  }
  return {tags.begin(), tags.end()};
}

std::vector<std::string> studies_books(const std::vector<StudyRef>& refs) {
  std::set<std::string> distinct;
  for (const StudyRef& ref : refs) distinct.insert(ref.bookId);
  std::vector<std::string> books(distinct.begin(), distinct.end());
  // The set delivers ids in text order, and the stable sort keeps that order between books of
  // equal rank.
  std::stable_sort(books.begin(), books.end(), [](const std::string& a, const std::string& b) {
    return book_order(a) < book_order(b);
  });
  return books;
}

int carried_combo_index(int old_index, std::size_t value_count) {
  // Real values start at index 1 and 0 is the fallback: with three values an old index of 3 stays,
  // with two it becomes 0. Testing for at least 1 first keeps a negative index out of the unsigned
  // cast.
  return old_index >= 1 && static_cast<std::size_t>(old_index) <= value_count ? old_index : 0;
}

std::string study_list_date(std::string_view updated_at) {
  if (updated_at.size() <= 10) return std::string(updated_at);
  // Reading index 10 is within bounds because shorter texts have already returned whole.
  auto eleventh = static_cast<unsigned char>(updated_at[10]);
  // A continuation byte would cut a character in two.
  if ((eleventh & 0xC0) == 0x80) return std::string(updated_at);
  return std::string(updated_at.substr(0, 10));
}

std::string study_pane_markdown(const Study& study, const std::vector<StudyRef>& study_refs) {
  std::string text = "# " + study.title + "\n\n";
  if (!study_refs.empty()) {
    text += "**Passages:** ";
    for (std::size_t i = 0; i < study_refs.size(); ++i) {
      if (i > 0) text += " \u00B7 ";
      text += "[[ref:" + study_refs[i].key_text() + "]]";
    }
    text += "\n\n";
  }
  std::vector<std::string> tags = study_tag_list(study.tags);
  if (!tags.empty()) {
    text += "**Tags:** ";
    for (std::size_t i = 0; i < tags.size(); ++i) text += (i > 0 ? ", " : "") + tags[i];
    text += "\n\n";
  }
  text += "## Question\n\n" + study.question + "\n\n## Answer\n\n" + study.answerMarkdown + "\n";
  // Notes of white space alone get no section; other notes are written untrimmed.
  if (!unicode::trim_white_space(study.userNotesMarkdown).empty()) {
    text += "\n## My notes\n\n" + study.userNotesMarkdown + "\n";
  }
  return text;
}

}  // namespace corvanel
