// Stored conversations: the exchange record and its status, the queries and updates of the
// ask_session and ask_exchange rows, the stored form of an exchange's context items, and the
// object the conversation page shows for one exchange. No state of its own; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ask_context_item.h"
#include "ai/stored_rows.h"
#include "scripture/store.h"
#include "util/error.h"
#include "util/json.h"
#include "util/sqlite.h"

namespace corvanel {

inline constexpr std::string_view ASK_EXCHANGE_COLUMNS =
    "id, sessionId, idx, question, answerMarkdown, contextJSON, createdAt, status, model, costUSD";
inline constexpr std::int64_t ASK_SESSION_LIST_LIMIT = 50;
inline constexpr std::string_view UNFINISHED_ANSWER_TEXT =
    "This answer did not finish. Press Retry.";

enum class ExchangeStatus : std::uint8_t { Pending, Streaming, Done, Error, Cancelled };

std::string_view exchange_status_text(ExchangeStatus status);
// Exact texts only; every other text, "done" included, reads as Done.
ExchangeStatus parse_exchange_status(std::string_view text);

std::string_view context_kind_text(AskContextKind kind);

// One ask_exchange row. Fields keep the columns' names.
struct AskExchange {
  std::string id;
  std::string sessionId;
  std::int64_t idx = 0;
  std::string question;
  std::string answerMarkdown;
  std::optional<std::string> contextJSON;
  std::string createdAt;
  std::string status;
  std::optional<std::string> model;
  std::optional<double> costUSD;
  bool operator==(const AskExchange&) const = default;
};

// One row in ASK_EXCHANGE_COLUMNS order; an integer cost reads as a double.
Result<AskExchange> ask_exchange_from_row(Statement& row);

// The newest ASK_SESSION_LIST_LIMIT conversations, most recently updated first.
Result<std::vector<AskSession>> list_ask_sessions(Store& store);
Result<std::optional<AskSession>> ask_session(Store& store, std::string_view id);
Result<std::vector<AskExchange>> ask_exchanges(Store& store, std::string_view session_id);

// An absent value leaves its column as it is.
Status update_exchange_answer(Store& store, std::string_view exchange_id,
                              const std::optional<std::string>& answer,
                              std::optional<ExchangeStatus> status);
// Writes both columns: an absent value clears the stored one.
Status update_exchange_cost(Store& store, std::string_view exchange_id,
                            const std::optional<std::string>& model, std::optional<double> cost);

// The compact stored form of contextJSON: members id, kind, label, content, then fileName only
// when the item has one.
std::string context_items_json(const std::vector<AskContextItem>& items);
// The stored items, or an empty list when there are none or the text cannot be read.
std::vector<AskContextItem> parse_ask_context_items(const AskExchange& exchange);
std::vector<AskContextItem> parse_ask_context_items(std::string_view context_json);

// What is known of an answer still arriving. Fields keep the page's names.
struct LiveAnswer {
  std::string answer;
  std::string statusText;
};

// The page object of one exchange; its members come out in ascending key order.
json::Value exchange_view_json(const AskExchange& exchange, const std::optional<LiveAnswer>& live,
                               const std::optional<std::string>& error,
                               const std::optional<std::string>& meta);

}  // namespace corvanel
