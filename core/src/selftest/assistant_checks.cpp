/*
 * Builds the self-test rows that tell whether the assistant can answer. assistant_check_inputs
 * gathers the settings, key, prompt texts and a callable for the live test; assistant_checks then
 * looks for the CLI, lets effective_backend pick the backend, and appends rows. The backend in use
 * gets real checks from claude_rows or openrouter_rows, while the other gets a Skip row that gives
 * the reason. Rows that can be slow or throw mostly go through run_guarded_check, and the live
 * round trips run only when options.live is set.
 */
#include "selftest/assistant_checks.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>

#include "ai/claude_locator.h"
#include "ai/claude_runner.h"
#include "selftest/claude_round_trip.h"
#include "util/platform.h"
#include "util/timestamp.h"
#include "util/unicode.h"
#include "util/utf8.h"
#include "ai/claude_settings.h"
#include "ai/openrouter_client.h"
#include "ai/openrouter_key.h"
#include "ai/openrouter_models.h"
#include "ai/openrouter_request.h"
#include "util/data_folder.h"

namespace corvanel {
namespace {

using Backend = AssistantCheckInputs::Backend;

constexpr std::string_view CLAUDE = "Claude";
constexpr std::string_view OPENROUTER = "OpenRouter";
constexpr std::string_view PRESETS = "Worldview presets bundled";
constexpr std::string_view CLI_FOUND = "CLI found";
constexpr std::string_view KEY_AND_MODEL = "API key and model set";
constexpr std::string_view LIVE = "Live round trip";
constexpr std::string_view NOT_REQUESTED = "not requested (use --live or the checkbox)";
constexpr std::string_view WITH_CLAUDE = "answering with Claude Code";
// Used for display in the model detail; the live test takes its model from the settings instead.
constexpr std::string_view FALLBACK_MODEL = "openai/gpt-5-mini";
constexpr double APPLE_EPOCH_OFFSET = 978'307'200.0;  // 2001-01-01 in Unix seconds

bool is_blank(std::string_view text) {
  return unicode::trim_white_space(text).empty();
}

// A stored key that is only white space is no key.
bool has_key(const AssistantCheckInputs& inputs) {
  return inputs.openrouter_key && !is_blank(*inputs.openrouter_key);
}

// Blank and "auto" both mean automatic. The comparison is case-sensitive, so "Auto" is taken as a
// model id.
bool is_auto(std::string_view model) {
  auto trimmed = unicode::trim_white_space(model);
  return trimmed.empty() || trimmed == "auto";
}

// Counts decoded characters rather than bytes, so a reply cut for a message never ends inside a
// multi-byte character. A text shorter than count comes back whole.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) utf8::decode_next(text, pos);
  return std::string(text.substr(0, pos));
}

// "5 Mar 2025" in UTC.
std::string day_month_year(double unix_seconds) {
  static constexpr std::array<std::string_view, 12> MONTHS = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string date = format_db_timestamp(unix_seconds);
  date.resize(date.find(' '));
  // The year may be long or negative: month and day are the last two fields.
  auto day_dash = date.rfind('-');
  auto month_dash = date.rfind('-', day_dash - 1);
  // For "2025-03-05" the dashes are at 4 and 7. atoi stops at the next dash and drops leading
  // zeros, so "03-05" reads as 3 and "05" as 5, which gives "5 Mar 2025".
  int month = std::atoi(date.c_str() + month_dash + 1);
  int day = std::atoi(date.c_str() + day_dash + 1);
  return fmt::format("{} {} {}", day, MONTHS[(month - 1) % 12], date.substr(0, month_dash));
}

// Passes when the base prompt, the direct API section and each preset fragment hold more than
// white space. A failure lists the keys of the blank fragments, and adds "base/api" when either
// shared text is blank, without telling which of the two.
CheckVerdict presets_verdict(const AssistantCheckInputs::PromptTexts& texts) {
  std::vector<std::string> missing;
  for (const auto& [key, fragment] : texts.preset_fragments) {
    if (is_blank(fragment)) missing.push_back(key);
  }
  bool base_api = !is_blank(texts.base_prompt) && !is_blank(texts.direct_api_section);
  if (base_api && missing.empty()) {
    return {true, fmt::format("{} presets", texts.preset_fragments.size())};
  }
  return {false,
          fmt::format("missing: {}{}", fmt::join(missing, ", "), base_api ? "" : " base/api")};
}

void claude_rows(const std::optional<ClaudeCliCommand>& cli,
                 const std::filesystem::path& data_folder, const SelfTestOptions& options,
                 SelfTestChecks& checks) {
  // Without a CLI there is nothing to run, so this Fail row stands alone and the version and live
  // rows are left out.
  if (!cli) {
    checks.push_back(SelfTestCheck::make(
        std::string(CLAUDE), std::string(CLI_FOUND), CheckStatus::Fail,
        fmt::format("Claude Code CLI not found \xE2\x80\x94 Ask AI is set to answer with it "
                    "(install from {} and run `claude` once to sign in, or switch to OpenRouter "
                    "in Settings \xE2\x96\xB8 Assistant)",
                    CLAUDE_CODE_PAGE)));
    return;
  }
  checks.push_back(SelfTestCheck::make(std::string(CLAUDE), std::string(CLI_FOUND),
                                       CheckStatus::Pass, path_to_utf8(cli->path)));
  // A CLI that was found may still fail to run, so asking its version is a row of its own, with
  // the error's message as the detail.
  run_guarded_check(checks, CLAUDE, "claude --version", [&]() -> CheckVerdict {
    auto version = claude_cli_version(*cli);
    if (!version) return {false, version.error().message()};
    return {true, *version};
  });
  if (options.live) {
    checks.push_back(claude_live_round_trip(data_folder, *cli));
  } else {
    checks.push_back(SelfTestCheck::with_text(CLAUDE, LIVE, CheckStatus::Skip, NOT_REQUESTED));
  }
}

// Any reply that contains "ok" in either case passes, so "Ok." is enough. A passing reply is
// quoted up to 20 characters, followed by the cost if there is one; an unexpected reply is quoted
// up to 80, to leave more to diagnose from.
CheckVerdict openrouter_live_verdict(const AssistantCheckInputs& inputs) {
  // Calling an empty std::function throws, so a missing client is turned into a readable failure
  // first.
  if (!inputs.test_key) return {false, "no HTTP client"};
  auto reply = inputs.test_key(inputs.openrouter_key.value_or(""));
  if (!reply) return {false, reply.error()};
  if (unicode::to_upper(reply->text).find("OK") == std::string::npos) {
    return {false, fmt::format("unexpected reply: {}", first_chars(reply->text, 80))};
  }
  std::string detail = fmt::format("replied \"{}\"", first_chars(reply->text, 20));
  if (reply->cost_text) detail += ", " + *reply->cost_text;
  return {true, detail};
}

// The two rows are independent: with live set, the round trip is tried even when the key row has
// failed.
void openrouter_rows(const AssistantCheckInputs& inputs, const SelfTestOptions& options,
                     SelfTestChecks& checks) {
  run_guarded_check(checks, OPENROUTER, KEY_AND_MODEL, [&]() -> CheckVerdict {
    if (!has_key(inputs)) return {false, inputs.missing_key_message};
    return {true, openrouter_model_detail(inputs)};
  });
  if (options.live) {
    run_guarded_check(checks, OPENROUTER, LIVE_ROUND_TRIP_NAME,
                      [&] { return openrouter_live_verdict(inputs); });
  } else {
    checks.push_back(SelfTestCheck::with_text(OPENROUTER, LIVE, CheckStatus::Skip, NOT_REQUESTED));
  }
}

}  // namespace

AssistantCheckInputs::PromptTexts bundled_prompt_texts() {
  AssistantCheckInputs::PromptTexts texts;
  texts.base_prompt = std::string(assistant_base_text());
  texts.direct_api_section = std::string(direct_api_section());
  // The presets row checks just what this list names, and its count comes from here, so a new
  // WorldviewPreset has to be added by hand.
  for (WorldviewPreset preset :
       {WorldviewPreset::Lcms, WorldviewPreset::Anglican, WorldviewPreset::Catholic,
        WorldviewPreset::Orthodox, WorldviewPreset::Baptist, WorldviewPreset::Pentecostal,
        WorldviewPreset::Neutral}) {
    texts.preset_fragments.emplace_back(std::string(preset_json_text(preset)),
                                        std::string(preset_fragment(preset)));
  }
  return texts;
}

AssistantCheckInputs assistant_check_inputs(Store& store,
                                            const std::filesystem::path& data_folder) {
  ClaudeSettings settings = ClaudeSettings::load_or(store, ClaudeSettings::defaults());
  AssistantCheckInputs inputs;
  // With no stored provider, chosen stays None and effective_backend decides later. Any stored
  // provider other than ClaudeCode is taken as OpenRouter.
  if (settings.provider) {
    inputs.chosen = *settings.provider == AssistantProvider::ClaudeCode ? Backend::ClaudeCode
                                                                         : Backend::OpenRouter;
  }
  inputs.cli_path = settings.cliPath;
  inputs.openrouter_key = openrouter_api_key(DataFolder{data_folder});
  inputs.openrouter_model = settings.openRouterModel;
  if (settings.autoModel) {
    // decidedAt is passed on in its own epoch, seconds since 2001; openrouter_model_detail
    // converts it when it is shown.
    inputs.auto_model =
        AssistantCheckInputs::AutoChoice{settings.autoModel->modelId, settings.autoModel->decidedAt};
  }
  inputs.prompts = bundled_prompt_texts();
  // Replaces the struct's default text with the wording of the client's own NoKey error, so the
  // row and that error read the same.
  inputs.missing_key_message = OpenRouterError{OpenRouterError::NoKey{}}.message();
  if (auto client = openrouter_client()) {
    // The callable owns the client and a copy of the model id, so it can outlive this function and
    // the settings read here. Without a client, test_key stays empty and the live row reports
    // that.
    inputs.test_key = [client = std::move(*client), model = settings.openrouter_model_id()](
                          const std::string& key)
        -> std::expected<AssistantCheckInputs::KeyReply, std::string> {
      auto reply = test_openrouter_key(client, key, model);
      if (!reply) return std::unexpected(reply.error().message());
      AssistantCheckInputs::KeyReply out{reply->text, std::nullopt};
      if (reply->cost) out.cost_text = format_cost_usd(*reply->cost);
      return out;
    };
  }
  return inputs;
}

// The stored choice wins even when it cannot work: ClaudeCode chosen with no CLI yields a Fail
// row, not a quiet move to OpenRouter. The CLI and the key matter only when nothing is chosen.
Backend effective_backend(const AssistantCheckInputs& inputs, bool cli_found) {
  if (inputs.chosen != Backend::None) return inputs.chosen;
  if (cli_found) return Backend::ClaudeCode;
  if (has_key(inputs)) return Backend::OpenRouter;
  return Backend::None;
}

std::string openrouter_model_detail(const AssistantCheckInputs& inputs) {
  if (!is_auto(inputs.openrouter_model)) return inputs.openrouter_model;
  if (!inputs.auto_model) {
    return fmt::format("Auto \xC2\xB7 {} (built-in fallback; no decision yet)", FALLBACK_MODEL);
  }
  // decided_at counts from 2001 and the formatter expects Unix seconds: 762825600 + 978307200 =
  // 1741132800, shown as "5 Mar 2025".
  return fmt::format("Auto \xC2\xB7 {} (chosen {})", inputs.auto_model->model_id,
                     day_month_year(inputs.auto_model->decided_at + APPLE_EPOCH_OFFSET));
}

// The CLI is looked up before the backend is chosen, because the choice may depend on it. Its
// presence is recorded whichever backend answers.
void assistant_checks(const AssistantCheckInputs& inputs, const std::filesystem::path& data_folder,
                      const SelfTestOptions& options, SelfTestChecks& checks) {
  std::optional<std::string> cli_path;
  if (inputs.cli_path && !is_blank(*inputs.cli_path)) {
    cli_path = std::string(unicode::trim_white_space(*inputs.cli_path));
  }
  auto cli = resolve_claude_cli(cli_path);
  store_claude_presence(cli.has_value());
  Backend backend = effective_backend(inputs, cli.has_value());

  if (inputs.prompts) {
    run_guarded_check(checks, CLAUDE, PRESETS, [&] { return presets_verdict(*inputs.prompts); });
  } else {
    checks.push_back(
        SelfTestCheck::with_text(CLAUDE, PRESETS, CheckStatus::Skip, "assistant texts not given"));
  }
  // Each case leaves at least one row in both groups, so the report keeps its shape. An unused
  // backend is skipped and never failed: a missing key does not matter while Claude Code answers.
  switch (backend) {
    case Backend::None:
      checks.push_back(
          SelfTestCheck::with_text(CLAUDE, CLI_FOUND, CheckStatus::Skip, "AI not set up"));
      checks.push_back(
          SelfTestCheck::with_text(OPENROUTER, KEY_AND_MODEL, CheckStatus::Skip, "AI not set up"));
      break;
    case Backend::ClaudeCode:
      claude_rows(cli, data_folder, options, checks);
      checks.push_back(
          SelfTestCheck::with_text(OPENROUTER, KEY_AND_MODEL, CheckStatus::Skip, WITH_CLAUDE));
      break;
    case Backend::OpenRouter:
      checks.push_back(SelfTestCheck::with_text(CLAUDE, CLI_FOUND, CheckStatus::Skip,
                                                "answering with OpenRouter"));
      openrouter_rows(inputs, options, checks);
      break;
  }
}

}  // namespace corvanel
