/*
 * Checks how the tool's path is read from its JSON setting: a string is trimmed, and a blank,
 * missing, mistyped or unparsable one gives nothing.
 */
#include "shell/startup_threads.h"

#include <gtest/gtest.h>

#include "scripture/setting_store.h"
#include "shell_test_support.h"

namespace corvanel::shell {
namespace {

TEST(ClaudeCliPath, IsTheTrimmedConfiguredPathOrNothing) {
  testing::AppFixture fixture;
  Store& store = *fixture.app->store();
  EXPECT_EQ(configured_claude_cli_path(store), std::nullopt);
  // In the raw strings the backslashes belong to the JSON, so \n becomes a real newline only when
  // parsed, and is then trimmed.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"cliPath": "  C:\\tools\\claude.exe\n"})", "C:\\tools\\claude.exe"},
      {R"({"cliPath": "   "})", std::nullopt},
      {R"({"cliPath": 5})", std::nullopt},
      {R"({"model": "x"})", std::nullopt},
      {R"([1)", std::nullopt},
      {R"("text")", std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    ASSERT_TRUE(save_setting(store, "claude.settings", stored));
    EXPECT_EQ(configured_claude_cli_path(store), expected) << stored;
  }
}

}  // namespace
}  // namespace corvanel::shell
