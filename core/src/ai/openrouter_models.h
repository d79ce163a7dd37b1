// OpenRouter requests outside a question: the model list and the connection test of a key.
// Both block; they run on worker threads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ai/openrouter_client.h"
#include "util/error.h"
#include "util/json.h"

namespace corvanel {

// One entry of the model list; prices in US dollars per 1,000,000 tokens.
struct OpenRouterModel {
  std::string id;
  std::string name;
  std::optional<std::int64_t> contextLength;
  std::optional<double> promptPrice;
  std::optional<double> completionPrice;
  bool imageInput = false;
  std::optional<double> created;  // Unix seconds
  bool operator==(const OpenRouterModel&) const = default;
};

// None unless the value is an object with a non-empty string "id".
std::optional<OpenRouterModel> parse_openrouter_model(const json::Value& value);
// The readable entries of a 2xx model-list body, sorted by lower-cased name (stable).
std::vector<OpenRouterModel> parse_openrouter_model_list(std::string_view body);

// The whole list is a few megabytes; a body past this is refused, so a broken or hostile peer
// cannot fill memory.
inline constexpr std::size_t MODEL_LIST_LIMIT = std::size_t{32} << 20;
inline constexpr std::string_view MODEL_LIST_TOO_LARGE_TEXT =
    "OpenRouter's model list is larger than 32 MB. It was not read.";

// GET models without the key. Failures are messages with the OpenRouter error texts.
Result<std::vector<OpenRouterModel>> fetch_openrouter_models(const OpenRouterClient& client);

struct KeyTestReply {
  std::string text;
  std::optional<double> cost;
};
// Asks the model for a short reply with this key.
std::expected<KeyTestReply, ClaudeRunError> test_openrouter_key(const OpenRouterClient& client,
                                                                const std::string& key,
                                                                const std::string& model);

}  // namespace corvanel
