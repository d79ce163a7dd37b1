/*
 * Reads the two table texts into Book records and AliasTables. Each public reader parses its
 * document, then asks for the required keys and passes their values to the record readers, which
 * build up from single fields to whole lists. A failure ends the reading and goes back to the
 * caller, in some places with the key it happened under, so no half-filled table is returned.
 */
#include "canon/canon_tables.h"

#include "canon/table_json.h"
#include "util/json.h"

namespace corvanel {
namespace {

constexpr auto TESTAMENTS = json::enumeration<Testament>(
    {{"OT", Testament::OT}, {"NT", Testament::NT}, {"DC", Testament::DC}});

Result<Book> read_book(const json::Value& value) {
  auto id = json::required<std::string>(value, "id");
  auto osis = json::required<std::string>(value, "osis");
  auto name = json::required<std::string>(value, "name");
  auto short_name = json::required<std::string>(value, "shortName");
  // All four texts are read before the first check; with several missing, the error returned is
  // that of the first in this order.
  for (const auto* text : {&id, &osis, &name, &short_name}) {
    if (!*text) return fail(text->error());
  }
  auto testament = json::required(value, "testament", TESTAMENTS);
  if (!testament) return fail(testament.error());
  auto order = json::required<std::int64_t>(value, "defaultOrder");
  auto chapters = json::required<std::int64_t>(value, "chapters");
  for (const auto* number : {&order, &chapters}) {
    if (!*number) return fail(number->error());
  }
  auto verses = json::required(value, "versesPerChapter", [](const json::Value& list) {
    return json::as_list(list, json::as<std::int64_t>);
  });
  if (!verses) return fail(verses.error());
  // The values are placed by position, so they must follow the order in which Book declares its
  // fields; several neighbours share a type, and swapping those would still compile.
  return Book{std::move(*id), std::move(*osis), std::move(*name), std::move(*short_name),
              *testament,     *order,           *chapters,        std::move(*verses)};
}

// Key → list of texts. A repeated key has already been reduced to its last value.
Result<std::map<std::string, std::vector<std::string>>> read_text_lists(const json::Value& value) {
  if (auto ok = json::expect_object(value); !ok) return fail(ok.error());
  std::map<std::string, std::vector<std::string>> lists;
  for (const auto& [key, texts] : value.items()) {
    auto list = json::as_list(texts, json::as_string);
    // Adds the key to the error, since the list reader is given only the list and not the name it
    // stands under.
    if (!list) return fail(json::at_path(list.error(), key));
    lists[key] = std::move(*list);
  }
  return lists;
}

Result<std::map<std::string, std::string>> read_titles(const json::Value& value) {
  if (auto ok = json::expect_object(value); !ok) return fail(ok.error());
  std::map<std::string, std::string> titles;
  for (const auto& [title, id] : value.items()) {
    auto text = json::as_string(id);
    if (!text) return fail(json::at_path(text.error(), title));
    titles[title] = std::move(*text);
  }
  return titles;
}

}  // namespace

Result<std::vector<Book>> read_books_table(std::string_view json_text) {
  auto document = json::parse_strict(json_text);
  if (!document) return fail(document.error());
  return json::required(*document, "books",
                        [](const json::Value& books) { return json::as_list(books, read_book); });
}

Result<AliasTables> read_aliases_table(std::string_view json_text) {
  // A parser that keeps the last value would let a second "aliases" silently replace the first;
  // this one refuses repeats at the top level and leaves the inner objects to the last value.
  auto document = table_json::parse_unique_top_level(json_text);
  if (!document) return fail(document.error());
  auto aliases = json::required(*document, "aliases", read_text_lists);
  if (!aliases) return fail(aliases.error());
  auto ambiguous = json::required(*document, "ambiguous", read_text_lists);
  if (!ambiguous) return fail(ambiguous.error());
  auto douay = json::required(*document, "douay", read_titles);
  if (!douay) return fail(douay.error());
  return AliasTables{std::move(*aliases), std::move(*ambiguous), std::move(*douay)};
}

}  // namespace corvanel
