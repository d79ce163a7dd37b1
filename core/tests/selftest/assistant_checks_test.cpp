#include "selftest/assistant_checks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/fake_claude_support.h"
#include "test_support.h"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using Backend = AssistantCheckInputs::Backend;

const std::string NOT_SET_UP = "AI not set up";
const std::string NOT_REQUESTED = "not requested (use --live or the checkbox)";

std::vector<std::string> describe(const SelfTestChecks& checks) {
  std::vector<std::string> rows;
  for (const auto& c : checks) {
    rows.push_back(
        fmt::format("{}/{} {} {}", c.group, c.name, check_status_label(c.status), c.detail));
  }
  return rows;
}

AssistantCheckInputs::PromptTexts complete_texts() {
  AssistantCheckInputs::PromptTexts texts{"You are a helper.", "Answer directly.", {}};
  for (const char* key :
       {"lcms", "anglican", "catholic", "orthodox", "baptist", "pentecostal", "neutral"}) {
    texts.preset_fragments.emplace_back(key, std::string("fragment of ") + key);
  }
  return texts;
}

class AssistantChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("FAKE_CLAUDE_SCRIPT").unset("FAKE_CLAUDE_SCRIPT_FILE");
    inputs_.prompts = complete_texts();
    cli_missing();
  }
  void cli_missing() { env_.set("CORVANEL_CLAUDE_CLI", "none"); }
  void cli_found() {
#ifdef _WIN32
    tool_ = testing::fake_claude_path();
#else
    // Only runnable extensions count, and Linux programs carry none.
    tool_ = dir_ / "claude.exe";
    if (!fs::exists(tool_)) fs::create_symlink(testing::fake_claude_path(), tool_);
#endif
    env_.set("CORVANEL_CLAUDE_CLI", path_to_utf8(tool_));
  }
  std::vector<std::string> rows(bool live = false) {
    SelfTestChecks checks;
    assistant_checks(inputs_, dir_.path(), SelfTestOptions{nullptr, live}, checks);
    // The presets row comes first whatever the backend.
    EXPECT_EQ(checks.front().name, "Worldview presets bundled");
    checks.erase(checks.begin());
    return describe(checks);
  }

  testing::ScopedEnv env_;
  testing::TempDir dir_{"corvanel-assistant-checks"};
  AssistantCheckInputs inputs_;
  fs::path tool_;
};

TEST_F(AssistantChecks, NothingSetUpSkipsBothGroupsAndRecordsTheMissingCli) {
  const std::vector<std::string> skipped = {
      "Claude/CLI found SKIP " + NOT_SET_UP,
      "OpenRouter/API key and model set SKIP " + NOT_SET_UP,
  };
  CLAUDE_CLI_PRESENCE = CLAUDE_PRESENCE_UNKNOWN;
  EXPECT_EQ(rows(true), skipped);
  EXPECT_EQ(CLAUDE_CLI_PRESENCE.load(), CLAUDE_PRESENCE_MISSING);
  inputs_.openrouter_key = " \t";
  EXPECT_EQ(rows(true), skipped) << "a blank key is no key";
}

TEST_F(AssistantChecks, ChosenClaudeCodeWithoutCliFailsWithTheInstallText) {
  inputs_.chosen = Backend::ClaudeCode;
  inputs_.openrouter_key = "sk-or-key";
  auto got = rows(true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(
      got[0].starts_with("Claude/CLI found FAIL Claude Code CLI not found \xE2\x80\x94 Ask AI "
                         "is set to answer with it (install from https://"))
      << got[0];
  EXPECT_TRUE(
      got[0].ends_with("/claude-code and run `claude` once to sign in, or switch to "
                       "OpenRouter in Settings \xE2\x96\xB8 Assistant)"))
      << got[0];
  EXPECT_EQ(got[1], "OpenRouter/API key and model set SKIP answering with Claude Code");
}

TEST_F(AssistantChecks, FoundCliPassesAndItsVersionIsAsked) {
  cli_found();
  inputs_.openrouter_key = "sk-or-key";  // the found CLI still wins while no provider is chosen
  CLAUDE_CLI_PRESENCE = CLAUDE_PRESENCE_UNKNOWN;
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "Claude/CLI found PASS " + path_to_utf8(tool_),
                        "Claude/claude --version PASS 1.2.3",
                        "Claude/Live round trip SKIP " + NOT_REQUESTED,
                        "OpenRouter/API key and model set SKIP answering with Claude Code",
                    }));
  EXPECT_EQ(CLAUDE_CLI_PRESENCE.load(), CLAUDE_PRESENCE_FOUND);

  env_.set("FAKE_CLAUDE_SCRIPT", "err broken install\nexit 2");
  auto got = rows();
  EXPECT_EQ(got[1],
            "Claude/claude --version FAIL The Claude process stopped unexpectedly. broken install");
}

TEST_F(AssistantChecks, LiveClaudeRoundTripJoinsTheClaudeGroup) {
  cli_found();
  env_.set("FAKE_CLAUDE_SCRIPT",
           "read-stdin\nout {\"type\":\"result\",\"is_error\":false,\"result\":\"ok.\"}");
  auto got = rows(true);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], "Claude/Live round trip (\"Reply with OK\") PASS ok.");
  EXPECT_EQ(testing::fake_claudes_after(std::chrono::seconds(5)), 0);
}

TEST_F(AssistantChecks, OpenRouterRowsByKeyModelAndReply) {
  std::vector<std::string> keys_tested;
  auto replying = [&](std::expected<AssistantCheckInputs::KeyReply, std::string> reply) {
    return [&keys_tested, reply](const std::string& key) {
      keys_tested.push_back(key);
      return reply;
    };
  };
  // Provider unset, CLI missing, key present: OpenRouter answers.
  inputs_.openrouter_key = "sk-or-key";
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "Claude/CLI found SKIP answering with OpenRouter",
                        "OpenRouter/API key and model set PASS Auto \xC2\xB7 openai/gpt-5-mini "
                        "(built-in fallback; no decision yet)",
                        "OpenRouter/Live round trip SKIP " + NOT_REQUESTED,
                    }));
  EXPECT_TRUE(keys_tested.empty()) << "no service is asked without live";

  inputs_.test_key = replying(AssistantCheckInputs::KeyReply{"ok. Glad to help", "$0.0001"});
  auto got = rows(true);
  EXPECT_EQ(
      got[2],
      "OpenRouter/Live round trip (\"Reply with OK\") PASS replied \"ok. Glad to help\", $0.0001");
  inputs_.test_key =
      replying(AssistantCheckInputs::KeyReply{"OK" + std::string(30, '!'), std::nullopt});
  EXPECT_EQ(rows(true)[2], "OpenRouter/Live round trip (\"Reply with OK\") PASS replied \"OK" +
                               std::string(18, '!') + "\"");
  inputs_.test_key =
      replying(AssistantCheckInputs::KeyReply{"I refuse" + std::string(100, '.'), {}});
  EXPECT_EQ(rows(true)[2],
            "OpenRouter/Live round trip (\"Reply with OK\") FAIL unexpected reply: I refuse" +
                std::string(72, '.'));
  EXPECT_EQ(keys_tested, (std::vector<std::string>{"sk-or-key", "sk-or-key", "sk-or-key"}));

  // Chosen without a key: the key row fails, and the live test still runs, with an empty key.
  inputs_.chosen = Backend::OpenRouter;
  inputs_.openrouter_key.reset();
  inputs_.test_key = replying(std::unexpected(std::string("Invalid key (401)")));
  got = rows(true);
  EXPECT_EQ(got[1], "OpenRouter/API key and model set FAIL " + inputs_.missing_key_message);
  EXPECT_EQ(got[2], "OpenRouter/Live round trip (\"Reply with OK\") FAIL Invalid key (401)");
  EXPECT_EQ(keys_tested.back(), "");

  inputs_.test_key = nullptr;
  EXPECT_EQ(rows(true)[2], "OpenRouter/Live round trip (\"Reply with OK\") FAIL no HTTP client");
}

TEST(OpenRouterModelDetail, AutomaticOrAsStored) {
  AssistantCheckInputs inputs;
  struct Case {
    std::string model;
    std::optional<AssistantCheckInputs::AutoChoice> decision;
    std::string detail;
  } cases[] = {
      {"auto", std::nullopt,
       "Auto \xC2\xB7 openai/gpt-5-mini (built-in fallback; no decision yet)"},
      {"  ", std::nullopt, "Auto \xC2\xB7 openai/gpt-5-mini (built-in fallback; no decision yet)"},
      // 762868800 s after 2001-01-01 is 5 March 2025, noon UTC.
      {"auto", AssistantCheckInputs::AutoChoice{"google/gemini-flash", 762868800},
       "Auto \xC2\xB7 google/gemini-flash (chosen 5 Mar 2025)"},
      {"anthropic/claude-sonnet", AssistantCheckInputs::AutoChoice{"x", 0},
       "anthropic/claude-sonnet"},
      {" Auto ", std::nullopt, " Auto "},  // only the exact word counts as automatic
  };
  for (const auto& c : cases) {
    inputs.openrouter_model = c.model;
    inputs.auto_model = c.decision;
    EXPECT_EQ(openrouter_model_detail(inputs), c.detail) << c.model;
  }
}

TEST_F(AssistantChecks, PresetsRowNamesWhatIsMissing) {
  auto presets_row = [&] {
    SelfTestChecks checks;
    assistant_checks(inputs_, dir_.path(), SelfTestOptions{}, checks);
    return describe(checks).front();
  };
  // The texts the program carries, under the keys the settings store.
  inputs_.prompts = bundled_prompt_texts();
  EXPECT_EQ(presets_row(), "Claude/Worldview presets bundled PASS 7 presets");
  inputs_.prompts->preset_fragments[1].second = " \n\t";
  inputs_.prompts->preset_fragments[6].second = "";
  EXPECT_EQ(presets_row(), "Claude/Worldview presets bundled FAIL missing: anglican, neutral");
  inputs_.prompts = complete_texts();
  inputs_.prompts->direct_api_section = "  ";
  EXPECT_EQ(presets_row(), "Claude/Worldview presets bundled FAIL missing:  base/api");
  inputs_.prompts.reset();
  EXPECT_EQ(presets_row(), "Claude/Worldview presets bundled SKIP assistant texts not given");
}

}  // namespace
}  // namespace corvanel
