/*
 * Checks where the OpenRouter key is read, saved and deleted. The environment variable comes
 * first; after it just one place counts, the key file when CORVANEL_DATA_DIR is set or no store is
 * given, otherwise the secret store. A fake store counts its calls, which lets a test prove that
 * the store was left alone. Tests that look up a key set or clear both variables first, so the
 * machine's own environment can't change the result.
 */
#include "ai/openrouter_key.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ai/ask_readiness.h"
#include "ai/key_file.h"
#include "test_support.h"
#include "upkeep/folder_tree.h"
#include "util/platform.h"

namespace corvanel {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Holds the secret in memory. The counters rise on each call, even one that finds nothing or is
// refused, and a refused set leaves the earlier value in place.
class FakeSecretStore : public SecretStore {
 public:
  std::optional<std::string> get() override {
    ++gets;
    return value;
  }
  std::expected<void, std::string> set(std::string_view secret) override {
    ++sets;
    if (refuse) return std::unexpected(std::string("access denied"));
    value = std::string(secret);
    return {};
  }
  void remove() override {
    ++removes;
    value.reset();
  }
  std::optional<std::string> value;
  bool refuse = false;
  int gets = 0, sets = 0, removes = 0;
};

TEST(OpenRouterKey, EnvironmentFirstThenTheOnePlaceWhereTheKeyLives) {
  TempDir dir;
  DataFolder folder{dir.path()};
  FakeSecretStore store;
  store.value = " stored ";
  ScopedEnv env;
  env.unset("CORVANEL_DATA_DIR").set(std::string(OPENROUTER_KEY_ENV), "  from-env  ");
  EXPECT_EQ(openrouter_api_key(folder, &store), "from-env");
  // A variable of nothing but white space counts as unset, so the lookup goes on to the store.
  env.set(std::string(OPENROUTER_KEY_ENV), " \t ");
  EXPECT_EQ(openrouter_api_key(folder, &store), "stored");

  // A custom data folder keeps the key in its file; the credential store is not asked.
  env.set("CORVANEL_DATA_DIR", path_to_utf8(dir.path()));
  store.gets = 0;
  // The store still holds a key, but there is no file in the folder. The answer is no key: one
  // place does not stand in for the other.
  EXPECT_EQ(openrouter_api_key(folder, &store), std::nullopt);
  EXPECT_EQ(store.gets, 0);
  // Without a registered store the file is used as well.
  env.unset("CORVANEL_DATA_DIR");
  EXPECT_EQ(openrouter_key_file_path(folder, nullptr), dir.path() / "openrouter-key");
  EXPECT_EQ(openrouter_key_file_path(folder, &store), std::nullopt);
}

TEST(OpenRouterKey, SavingInTheStoreAndBlankDeletes) {
  TempDir dir;
  DataFolder folder{dir.path()};
  FakeSecretStore store;
  ScopedEnv env;
  env.unset("CORVANEL_DATA_DIR").unset(std::string(OPENROUTER_KEY_ENV));
  ASSERT_TRUE(save_openrouter_key(folder, "  sk-1 \n", &store));
  EXPECT_EQ(store.value, "sk-1");
  // Saving blank text removes the entry and does not store an empty secret.
  ASSERT_TRUE(save_openrouter_key(folder, "   ", &store));
  EXPECT_EQ(store.value, std::nullopt);
  EXPECT_EQ(store.removes, 1);
  store.refuse = true;
  auto refused = save_openrouter_key(folder, "sk-2", &store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().format_message(),
            "Couldn't save the key in Windows Credential Manager: access denied");
}

TEST(OpenRouterKey, KeyFileIsNeverPlainTextAndOldPlainFilesStillRead) {
  TempDir dir;
  // The test does not create this subfolder itself, so saving has to work without it.
  DataFolder folder{dir / "custom"};
  FakeSecretStore store;
  ScopedEnv env;
  env.set("CORVANEL_DATA_DIR", path_to_utf8(folder.path)).unset(std::string(OPENROUTER_KEY_ENV));
  ASSERT_TRUE(save_openrouter_key(folder, " sk-or-v1-secret ", &store));
  EXPECT_EQ(store.sets, 0);
  auto file = folder.path / "openrouter-key";
  auto bytes = read_file(file);
  ASSERT_TRUE(bytes);
#ifdef _WIN32
  EXPECT_EQ(bytes->find("sk-or-v1-secret"), std::string::npos);
#else
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits; 0600 lets only the owner read and write.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
  EXPECT_EQ(openrouter_api_key(folder, &store), "sk-or-v1-secret");

  ASSERT_TRUE(write_file(file, "  plain-old-key\n"));
  EXPECT_EQ(openrouter_api_key(folder, &store), "plain-old-key");
  // These bytes are not valid UTF-8, so the file counts as holding no key.
  ASSERT_TRUE(write_file(file, "\xff\xfe"));
  EXPECT_EQ(openrouter_api_key(folder, &store), std::nullopt);

  delete_openrouter_key(folder, &store);
  EXPECT_FALSE(std::filesystem::exists(file));
  delete_openrouter_key(folder, &store);  // a missing file is no error
  // With a custom data folder, deleting touches only the file.
  EXPECT_EQ(store.removes, 0);
}

// A new key that can't be flushed or closed is reported, and the earlier key stays readable with
// nothing left beside it.
TEST(OpenRouterKey, AKeyFileWriteThatFailsKeepsTheEarlierKey) {
  for (WriteStep step : testing::FAILING_WRITE_STEPS) {
    // A fresh folder for each step keeps leftovers of one failure out of the next check.
    TempDir dir;
    auto file = dir / "openrouter-key";
    ASSERT_TRUE(write_key_file(file, "sk-earlier"));
    Status written;
    {
      // The failure is in force only inside this block, so the checks below run with normal file
      // access.
      testing::FailingWrites failing(step);
      written = write_key_file(file, "sk-later");
    }
    const char* name = step == WriteStep::Flush ? "flush" : "close";
    EXPECT_FALSE(written) << name;
    EXPECT_EQ(read_key_file(file), "sk-earlier") << name;
    // The exact list also catches a temporary file left behind.
    EXPECT_EQ(testing::entry_names(dir.path()), std::vector<std::string>{"openrouter-key"}) << name;
  }
}

TEST(OpenRouterKey, BackupsLeaveOutTheKeyFile) {
  // Code that skips the key file by ASSISTANT_KEY_FILE_NAME finds it only while the key is saved
  // under the same name.
  EXPECT_EQ(OPENROUTER_KEY_FILE_NAME, ASSISTANT_KEY_FILE_NAME);
}

TEST(OpenRouterKey, ReadinessSeesTheKeyFromTheEnvironment) {
  TempDir dir;
  ScopedEnv env;
  // The data folder is set so that the second check looks for a file in an empty folder; a key in
  // the machine's real store can't make it Ready.
  env.set(std::string(OPENROUTER_KEY_ENV), "k").set("CORVANEL_DATA_DIR", path_to_utf8(dir.path()));
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  EXPECT_EQ(settings.readiness(DataFolder{dir.path()}),
            (AskReadiness{AskReadiness::Kind::Ready, AssistantProvider::OpenRouter}));
  env.unset(std::string(OPENROUTER_KEY_ENV));
  EXPECT_EQ(settings.readiness(DataFolder{dir.path()}).kind,
            AskReadiness::Kind::OpenRouterKeyMissing);
}

// The key in force is reported with the place it was really read from.
TEST(OpenRouterKey, SourceIsWhereTheKeyInForceWasRead) {
  TempDir dir;
  DataFolder folder{dir.path()};
  FakeSecretStore store;
  ScopedEnv env;
  env.unset("CORVANEL_DATA_DIR").unset(std::string(OPENROUTER_KEY_ENV));
  EXPECT_EQ(openrouter_key_source(folder, &store), OpenRouterKeySource::None);
  store.value = "sk-stored";
  EXPECT_EQ(openrouter_key_source(folder, &store), OpenRouterKeySource::SecretStore);
  env.set(std::string(OPENROUTER_KEY_ENV), "sk-env");
  EXPECT_EQ(openrouter_key_source(folder, &store), OpenRouterKeySource::Environment);
  env.unset(std::string(OPENROUTER_KEY_ENV));
  // Without a store the key goes into the file, while the store object keeps "sk-stored" for the
  // checks below.
  ASSERT_TRUE(save_openrouter_key(folder, "sk-file", nullptr));
  EXPECT_EQ(openrouter_key_source(folder, nullptr), OpenRouterKeySource::KeyFile);
  env.set("CORVANEL_DATA_DIR", path_to_utf8(dir.path()));
  EXPECT_EQ(openrouter_key_source(folder, &store), OpenRouterKeySource::KeyFile);
  delete_openrouter_key(folder, &store);
  // The store still holds its key, yet the source is None, because the custom folder rules the
  // store out.
  EXPECT_EQ(openrouter_key_source(folder, &store), OpenRouterKeySource::None);
}

}  // namespace
}  // namespace corvanel
