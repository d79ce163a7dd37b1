/*
 * Moves conversations between their database rows and the records the rest of the code uses, and
 * builds the object the page shows for one exchange. Reads go through collect_rows, which runs one
 * query inside Store::read and turns each row into a record; updates are single statements inside
 * Store::write. Two text tables serve both directions of the status and kind conversions. Context
 * items are kept as JSON text, which is written in one form, read back more leniently for kinds,
 * and finally reduced to its labels for the page.
 */
#include "ai/ask_storage.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "scripture/studies.h"

namespace corvanel {

namespace {

// These texts are what the status column holds, so a changed text would make rows already stored
// read as Done. A new enumerator needs an entry here, or it would be written as "done".
constexpr std::array<std::pair<std::string_view, ExchangeStatus>, 5> STATUS_TEXTS = {{
    {"pending", ExchangeStatus::Pending},
    {"streaming", ExchangeStatus::Streaming},
    {"done", ExchangeStatus::Done},
    {"error", ExchangeStatus::Error},
    {"cancelled", ExchangeStatus::Cancelled},
}};

// The texts are part of stored contextJSON. Renaming one makes old items unreadable, and one
// unreadable item empties its exchange's whole list.
constexpr std::array<std::pair<std::string_view, AskContextKind>, 5> KIND_TEXTS = {{
    {"reading", AskContextKind::Reading},
    {"passage", AskContextKind::Passage},
    {"notes", AskContextKind::Notes},
    {"study", AskContextKind::Study},
    {"file", AskContextKind::File},
}};

// Unlike parse_exchange_status, an unknown text gives no value rather than a default, so the
// caller can refuse the item.
std::optional<AskContextKind> kind_from_text(std::string_view text) {
  for (const auto& [name, kind] : KIND_TEXTS) {
    if (name == text) return kind;
  }
  return std::nullopt;
}

// A kind is its text, or an object whose one member is named by the text and holds null.
std::optional<AskContextKind> read_kind(const json::Value& value) {
  if (const auto* text = value.get_ptr<const std::string*>()) return kind_from_text(*text);
  // Both "notes" and {"notes": null} read as Notes, while {"notes": 1} is refused. The size test
  // comes before begin(), which has no member to point at in an empty object.
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto member = value.begin();
  if (!member.value().is_null()) return std::nullopt;
  return kind_from_text(member.key());
}

// The four required members must all be present, three of them as strings. A missing or null
// fileName means no file; a fileName of another type refuses the whole item.
std::optional<AskContextItem> read_context_item(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto text_member = [&](std::string_view key) -> const std::string* {
    const json::Value* member = json::find_member(value, key);
    return member ? member->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* id = text_member("id");
  const std::string* label = text_member("label");
  const std::string* content = text_member("content");
  const json::Value* kind_member = json::find_member(value, "kind");
  if (!id || !label || !content || !kind_member) return std::nullopt;
  auto kind = read_kind(*kind_member);
  if (!kind) return std::nullopt;
  AskContextItem item{*id, *kind, *label, *content, std::nullopt};
  if (const json::Value* file = json::find_member(value, "fileName"); file && !file->is_null()) {
    const auto* name = file->get_ptr<const std::string*>();
    if (!name) return std::nullopt;
    item.fileName = *name;
  }
  return item;
}

// The args bind to the placeholders in order. Rows are collected before the callback returns, so
// the statement does not outlive the use of its connection.
template <typename T, typename Read>
Result<std::vector<T>> collect_rows(Store& store, std::string_view sql, Read read,
                                    const auto&... args) {
  return store.read([&](Connection& c) -> Result<std::vector<T>> {
    auto statement = c.query(sql, args...);
    if (!statement) return fail(std::move(statement.error()));
    return statement->collect(read);
  });
}

}  // namespace

std::string_view exchange_status_text(ExchangeStatus status) {
  for (const auto& [name, value] : STATUS_TEXTS) {
    if (value == status) return name;
  }
  return "done";
}

ExchangeStatus parse_exchange_status(std::string_view text) {
  for (const auto& [name, value] : STATUS_TEXTS) {
    if (name == text) return value;
  }
  return ExchangeStatus::Done;
}

std::string_view context_kind_text(AskContextKind kind) {
  for (const auto& [name, value] : KIND_TEXTS) {
    if (value == kind) return name;
  }
  return "reading";
}

Result<AskExchange> ask_exchange_from_row(Statement& row) {
  AskExchange exchange;
  // Columns are read by position, so this order must match ASK_EXCHANGE_COLUMNS; change both
  // together.
  auto read = read_columns<TextCheck::Utf8>(row, exchange.id, exchange.sessionId, exchange.idx,
                                            exchange.question, exchange.answerMarkdown,
                                            exchange.contextJSON, exchange.createdAt,
                                            exchange.status, exchange.model, exchange.costUSD);
  if (!read) return fail(std::move(read.error()));
  return exchange;
}

Result<std::vector<AskSession>> list_ask_sessions(Store& store) {
  return collect_rows<AskSession>(
      store,
      fmt::format("SELECT {} FROM ask_session ORDER BY updatedAt DESC LIMIT ?",
                  ASK_SESSION_COLUMNS),
      ask_session_from_row, ASK_SESSION_LIST_LIMIT);
}

Result<std::optional<AskSession>> ask_session(Store& store, std::string_view id) {
  auto rows = collect_rows<AskSession>(
      store, fmt::format("SELECT {} FROM ask_session WHERE id = ?", ASK_SESSION_COLUMNS),
      ask_session_from_row, id);
  if (!rows) return fail(std::move(rows.error()));
  // An unknown id is a successful result holding nothing, distinct from a failed query.
  if (rows->empty()) return std::nullopt;
  return std::optional(std::move(rows->front()));
}

Result<std::vector<AskExchange>> ask_exchanges(Store& store, std::string_view session_id) {
  return collect_rows<AskExchange>(
      store,
      fmt::format("SELECT {} FROM ask_exchange WHERE sessionId = ? ORDER BY idx",
                  ASK_EXCHANGE_COLUMNS),
      ask_exchange_from_row, session_id);
}

Status update_exchange_answer(Store& store, std::string_view exchange_id,
                              const std::optional<std::string>& answer,
                              std::optional<ExchangeStatus> status) {
  std::optional<std::string_view> status_text;
  if (status) status_text = exchange_status_text(*status);
  return store.write([&](Connection& c) {
    // An absent value binds as NULL, and coalesce then keeps the column. An empty string is not
    // NULL, so it does overwrite the stored answer: passing no answer with Error keeps the text
    // and changes only the status.
    return c.run(
        "UPDATE ask_exchange SET answerMarkdown = coalesce(?, answerMarkdown), "
        "status = coalesce(?, status) WHERE id = ?",
        answer, status_text, exchange_id);
  });
}

Status update_exchange_cost(Store& store, std::string_view exchange_id,
                            const std::optional<std::string>& model, std::optional<double> cost) {
  return store.write([&](Connection& c) {
    // There is no coalesce here, so a caller that knows only a new cost must also pass the stored
    // model to keep it.
    return c.run("UPDATE ask_exchange SET model = ?, costUSD = ? WHERE id = ?", model, cost,
                 exchange_id);
  });
}

std::string context_items_json(const std::vector<AskContextItem>& items) {
  json::OrderedValue list = json::OrderedValue::array();
  for (const AskContextItem& item : items) {
    json::OrderedValue object = json::OrderedValue::object();
    object["id"] = item.id;
    // The kind is written as plain text; the object form that read_kind also accepts is not
    // produced here.
    object["kind"] = context_kind_text(item.kind);
    object["label"] = item.label;
    object["content"] = item.content;
    if (item.fileName) object["fileName"] = *item.fileName;
    list.push_back(std::move(object));
  }
  return json::dump(list);
}

std::vector<AskContextItem> parse_ask_context_items(std::string_view context_json) {
  auto value = json::parse_strict(context_json);
  if (!value || !value->is_array()) return {};
  std::vector<AskContextItem> items;
  for (const json::Value& element : *value) {
    auto item = read_context_item(element);
    // One unreadable item discards the list: of three items with a bad second one, none is
    // returned rather than two. The caller cannot tell this from an exchange without context.
    if (!item) return {};
    items.push_back(std::move(*item));
  }
  return items;
}

std::vector<AskContextItem> parse_ask_context_items(const AskExchange& exchange) {
  if (!exchange.contextJSON) return {};
  return parse_ask_context_items(*exchange.contextJSON);
}

// A live answer replaces the stored text, and its presence alone sets the streaming flag; the
// status still comes from the record.
json::Value exchange_view_json(const AskExchange& exchange, const std::optional<LiveAnswer>& live,
                               const std::optional<std::string>& error,
                               const std::optional<std::string>& meta) {
  std::string context;
  bool first = true;
  for (const AskContextItem& item : parse_ask_context_items(exchange)) {
    // The flag, rather than a test for empty text, keeps the separator after a first label that is
    // itself empty. Labels "A" and "B" give "A · B".
    if (!first) context += " \u00b7 ";
    context += item.label;
    first = false;
  }
  json::Value object = json::Value::object();
  object["id"] = exchange.id;
  object["question"] = exchange.question;
  object["context"] = context;
  object["answer"] = live ? live->answer : exchange.answerMarkdown;
  object["status"] = exchange.status;
  object["streaming"] = live.has_value();
  if (live && !live->statusText.empty()) object["statusText"] = live->statusText;
  if (error) {
    object["error"] = *error;
  } else if (!live && parse_exchange_status(exchange.status) == ExchangeStatus::Error) {
    object["error"] = UNFINISHED_ANSWER_TEXT;
  }
  if (meta && !meta->empty() && !live) object["meta"] = *meta;
  return object;
}

}  // namespace corvanel
