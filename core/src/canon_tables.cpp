#include "canon_tables.h"

#include <fmt/format.h>

#include "table_json.h"

namespace corvanel {
namespace {

using namespace table_json;

Result<Book> read_book(const Value& value, const std::string& context) {
  auto id = text_member(value, context, "id");
  auto osis = text_member(value, context, "osis");
  auto name = text_member(value, context, "name");
  auto short_name = text_member(value, context, "shortName");
  auto testament = text_member(value, context, "testament");
  for (const auto* part : {&id, &osis, &name, &short_name, &testament}) {
    if (!*part) return fail(part->error());
  }
  auto order = number_member(value, context, "defaultOrder");
  auto chapters = number_member(value, context, "chapters");
  for (const auto* part : {&order, &chapters}) {
    if (!*part) return fail(part->error());
  }
  auto verses_value = member(value, context, "versesPerChapter");
  if (!verses_value) return fail(verses_value.error());
  auto verses =
      list_of<std::int64_t>(**verses_value, context + ".versesPerChapter", whole_number_of);
  if (!verses) return fail(verses.error());
  auto parsed_testament = testament_from_code(*testament);
  if (!parsed_testament) {
    return fail(invalid(context, "\"testament\" must be one of \"OT\", \"NT\", \"DC\""));
  }
  return Book{std::move(*id),    std::move(*osis), std::move(*name), std::move(*short_name),
              *parsed_testament, *order,           *chapters,        std::move(*verses)};
}

using IdLists = std::map<std::string, std::vector<std::string>>;

// Later duplicates overwrite earlier ones: the parser already kept the last value.
Result<IdLists> read_id_lists(const Value& object, const char* key) {
  auto value = member(object, "aliases table", key);
  if (!value) return fail(value.error());
  if (!(*value)->is_object()) return fail(invalid(key, "expected an object"));
  IdLists lists;
  for (const auto& [name, ids] : (*value)->items()) {
    auto list = list_of<std::string>(ids, fmt::format("{}.{}", key, name), text_of);
    if (!list) return fail(list.error());
    lists[name] = std::move(*list);
  }
  return lists;
}

Result<std::map<std::string, std::string>> read_douay(const Value& object) {
  auto value = member(object, "aliases table", "douay");
  if (!value) return fail(value.error());
  if (!(*value)->is_object()) return fail(invalid("douay", "expected an object"));
  std::map<std::string, std::string> titles;
  for (const auto& [title, id] : (*value)->items()) {
    auto text = text_of(id, fmt::format("douay.{}", title));
    if (!text) return fail(text.error());
    titles[title] = std::move(*text);
  }
  return titles;
}

}  // namespace

Result<std::vector<Book>> read_books_table(std::string_view json_text) {
  auto document = parse(json_text, ALL_OBJECTS);
  if (!document) return fail(document.error());
  auto books = member(*document, "books table", "books");
  if (!books) return fail(books.error());
  return list_of<Book>(**books, "books", read_book);
}

Result<AliasTables> read_aliases_table(std::string_view json_text) {
  auto document = parse(json_text, 1);
  if (!document) return fail(document.error());
  auto aliases = read_id_lists(*document, "aliases");
  if (!aliases) return fail(aliases.error());
  auto ambiguous = read_id_lists(*document, "ambiguous");
  if (!ambiguous) return fail(ambiguous.error());
  auto douay = read_douay(*document);
  if (!douay) return fail(douay.error());
  return AliasTables{std::move(*aliases), std::move(*ambiguous), std::move(*douay)};
}

}  // namespace corvanel
