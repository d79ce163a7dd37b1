/*
 * Fetches and parses the model list, and tries out a key with a tiny chat. fetch_openrouter_models
 * collects the body chunk by chunk under a size cap, then sorts out the outcome in a fixed order:
 * too large, transport failure, bad status, and last the parsing. Parsing is lenient: an entry
 * without a usable id is dropped, while other unreadable fields just keep their defaults. The key
 * test goes through the client's stream_chat, so it fails with the same errors as a real question.
 */
#include "ai/openrouter_models.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/unicode.h"

namespace corvanel {

namespace {

using Value = nlohmann::json;

// Prices arrive per token, as a number or as text: "0.000003" becomes 3 dollars per million. The
// text must be consumed to its end, so "0.5x" gives no price instead of 0.5.
std::optional<double> per_million(const Value& pricing, const char* key) {
  auto it = pricing.find(key);
  if (it == pricing.end()) return std::nullopt;
  double value = 0;
  if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return value * 1000000.0;
}

}  // namespace

std::optional<OpenRouterModel> parse_openrouter_model(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = value.find("id");
  if (id == value.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  OpenRouterModel model;
  model.id = id->get<std::string>();
  auto name = value.find("name");
  model.name = name != value.end() && name->is_string() ? name->get<std::string>() : model.id;
  if (auto context = value.find("context_length"); context != value.end()) {
    // nlohmann's is_number_integer is true for unsigned values too, hence the extra test. Its
    // parser stores non-negative integers as unsigned, so parsed text reaches this branch with
    // negative numbers, and a value above the int64 maximum leaves the length empty instead of
    // wrapping.
    if (context->is_number_integer() && !context->is_number_unsigned()) {
      model.contextLength = context->get<std::int64_t>();
    } else if (context->is_number_unsigned() &&
               context->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
      model.contextLength = static_cast<std::int64_t>(context->get<std::uint64_t>());
    }
  }
  if (auto pricing = value.find("pricing"); pricing != value.end() && pricing->is_object()) {
    model.promptPrice = per_million(*pricing, "prompt");
    model.completionPrice = per_million(*pricing, "completion");
  }
  if (auto arch = value.find("architecture"); arch != value.end() && arch->is_object()) {
    auto inputs = arch->find("input_modalities");
    if (inputs != arch->end() && inputs->is_array()) {
      model.imageInput = std::any_of(inputs->begin(), inputs->end(), [](const Value& v) {
        return v.is_string() && v.get_ref<const std::string&>() == "image";
      });
    }
  }
  if (auto created = value.find("created"); created != value.end() && created->is_number()) {
    model.created = created->get<double>();
  }
  return model;
}

std::vector<OpenRouterModel> parse_openrouter_model_list(std::string_view body) {
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so ends as an empty list.
  Value doc = Value::parse(body.begin(), body.end(), nullptr, false);
  std::vector<OpenRouterModel> models;
  if (!doc.is_object()) return models;
  auto data = doc.find("data");
  if (data == doc.end() || !data->is_array()) return models;
  std::vector<std::pair<std::string, OpenRouterModel>> keyed;
  for (const auto& entry : *data) {
    if (auto model = parse_openrouter_model(entry)) {
      // The lower-cased name is computed once per model rather than in each comparison, and before
      // the model is moved from.
      auto key = unicode::to_lower(model->name);
      keyed.emplace_back(std::move(key), std::move(*model));
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [key, model] : keyed) models.push_back(std::move(model));
  return models;
}

Result<std::vector<OpenRouterModel>> fetch_openrouter_models(const OpenRouterClient& client) {
  // One flag does two jobs: the callback sets it on overflow, and the request takes it as its
  // cancel flag.
  std::atomic<bool> too_large{false};
  std::string body;
  auto done = client.http()->request(
      "GET", client.api_base() + "models", chat_headers(std::nullopt, false), std::nullopt,
      [&](std::uint16_t, std::string_view chunk) {
        // A body of exactly the limit, 33554432 bytes, is accepted. After an oversized chunk is
        // dropped, a smaller one could still fit, so the flag test below keeps it from being
        // appended behind a gap.
        if (body.size() + chunk.size() > MODEL_LIST_LIMIT) {
          too_large.store(true);  // the request stops at its next read
        } else if (!too_large.load()) {
          body.append(chunk);
        }
      },
      too_large);
  // Tested before the request's own result, because a request stopped through the flag would
  // otherwise be reported as a network failure.
  if (too_large.load()) return fail(CoreError::message(std::string(MODEL_LIST_TOO_LARGE_TEXT)));
  if (!done) {
    return fail(CoreError::message(
        OpenRouterError{OpenRouterError::Network{done.error().format_message()}}.message()));
  }
  if (*done < 200 || *done > 299) {
    return fail(CoreError::message(
        openrouter_error_from_status(*done, openrouter_error_from_body(body)).message()));
  }
  return parse_openrouter_model_list(body);
}

std::expected<KeyTestReply, ClaudeRunError> test_openrouter_key(const OpenRouterClient& client,
                                                                const std::string& key,
                                                                const std::string& model) {
  // The key comes from the caller and not from storage, so one can be tested before it is saved.
  // The braces build a single user message with one text part, and web search is off.
  ChatRequest request{key, model, {{"user", {{ChatContentPart::Text{"Reply with OK"}}}}}, false};
  auto reply = client.stream_chat(request, [](const AskStreamEvent&) {});
  if (!reply) return std::unexpected(std::move(reply.error()));
  return KeyTestReply{std::string(unicode::trim_white_space(reply->text)), reply->cost_usd};
}

}  // namespace corvanel
