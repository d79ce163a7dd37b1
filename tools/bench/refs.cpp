// refs: prints the reference parser's candidates for a typed text as JSON, with the installed
// versions' book names when a data folder is given.
#include <cstdio>

#include "command.h"
#include "data_option.h"
#include "scripture/reference.h"
#include "scripture/scripture.h"
#include "util/json.h"

namespace corvanel::bench {
namespace {

// Every installed version's names and chapters, the first version (by title) naming a book
// winning.
Result<BookNameGroups> installed_names(Store& store) {
  auto versions = list_versions(store);
  if (!versions) return fail(std::move(versions.error()));
  StringMap<std::string> names;
  StringMap<ChapterRange> chapters;
  for (const VersionRecord& version : *versions) {
    if (version.is_companion()) continue;
    auto books = version_books(store, version.id);
    if (!books) return fail(std::move(books.error()));
    auto ranges = chapter_ranges(store, version.id);
    if (!ranges) return fail(std::move(ranges.error()));
    for (const VersionBook& book : *books) {
      if (!names.try_emplace(book.bookId, book.nativeName).second) continue;
      // The stored chapter numbers, not the count: a book may start past chapter 1.
      if (auto range = ranges->find(book.bookId); range != ranges->end()) {
        chapters.emplace(book.bookId, range->second);
      }
    }
  }
  return book_name_groups(std::move(names), std::move(chapters));
}

json::OrderedValue candidate_json(const ParsedReference& ref) {
  auto optional = [](const auto& value) {
    return value ? json::OrderedValue(*value) : json::OrderedValue(nullptr);
  };
  json::OrderedValue out;
  out["book"] = ref.book_id;
  out["bookName"] = ref.book_name;
  out["chapter"] = ref.chapter;
  out["verse"] = optional(ref.verse);
  out["endChapter"] = optional(ref.end_chapter);
  out["endVerse"] = optional(ref.end_verse);
  out["note"] = optional(ref.note);
  out["score"] = ref.score;
  out["label"] = ref.label();
  return out;
}

int run(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  bool with_data = std::find(args.begin(), args.end(), "--data") != args.end();
  std::optional<std::string> current = take_option(args, "--book");
  if (current->empty()) current.reset();
  BookNameGroups names = book_name_groups({}, {});
  if (with_data) {
    auto data = open_data_option(args);
    if (!data) return 1;
    auto installed = installed_names(*data->store);
    if (!installed) {
      std::fprintf(stderr, "%s\n", installed.error().format_message().c_str());
      return 1;
    }
    names = std::move(*installed);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "expected one TEXT argument\n");
    return 2;
  }
  json::OrderedValue out = json::OrderedValue::array();
  for (const ParsedReference& ref : parse_references(names, args[0], current, 5)) {
    out.push_back(candidate_json(ref));
  }
  std::printf("%s\n", json::dump(out).c_str());
  return 0;
}

const Registrar reg{{"refs", "refs [--data DIR] [--book ID] TEXT", run}};

}  // namespace
}  // namespace corvanel::bench
