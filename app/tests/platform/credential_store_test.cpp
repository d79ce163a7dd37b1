// The key store over the Credential Manager, on a target of the test's own so that a real key
// stored under the program's target is never touched.
#include "platform/credential_store.h"

#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs the types windows.h declares.
#include <wincred.h>

#include <string>
#include <vector>

#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanel {
namespace {

class CredentialStoreTest : public ::testing::Test {
 protected:
  void TearDown() override { store_.remove(); }

  // Writes the blob as another program might have, bypassing the store's own set.
  void write_blob(const std::string& bytes) {
    std::wstring target = utf8::to_wide(target_);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&credential, 0)) << GetLastError();
  }

  std::string target_ = "Corvanel.Test-" + new_uuid_v4();
  CredentialStore store_{target_};
};

TEST_F(CredentialStoreTest, SetGetRemoveRoundTrip) {
  EXPECT_EQ(store_.get(), std::nullopt);
  store_.remove();  // nothing stored: silent

  ASSERT_TRUE(store_.set("sk-or-v1-first"));
  EXPECT_EQ(store_.get(), "sk-or-v1-first");
  ASSERT_TRUE(store_.set("sk-or-v1-second")) << "replaces the first";
  EXPECT_EQ(store_.get(), "sk-or-v1-second");

  // The entry as the user sees it in the Credential Manager.
  std::wstring target = utf8::to_wide(target_);
  PCREDENTIALW stored = nullptr;
  ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &stored));
  EXPECT_EQ(utf8::from_wide(stored->UserName), "api-key");
  EXPECT_EQ(utf8::from_wide(stored->Comment), "Corvanel \u2014 OpenRouter API key");
  EXPECT_EQ(stored->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored->CredentialBlob),
                        stored->CredentialBlobSize),
            "sk-or-v1-second")
      << "the key's UTF-8 bytes, nothing added";
  CredFree(stored);

  store_.remove();
  EXPECT_EQ(store_.get(), std::nullopt);
}

TEST_F(CredentialStoreTest, GetTrimsAndRefusesUnusableBlobs) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"  sk-or-v1-key\n", "sk-or-v1-key"},
      {"\u00a0sk-or-v1-key\u3000", "sk-or-v1-key"},  // Unicode white space too
      {" \t\r\n", std::nullopt},
      {"", std::nullopt},
      {std::string("sk-\xff\xfe-key"), std::nullopt},  // not UTF-8
      {std::string("sk-\xc3-key"), std::nullopt},      // a cut sequence
  };
  for (const auto& [blob, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(blob));
    write_blob(blob);
    EXPECT_EQ(store_.get(), expected);
  }
}

TEST_F(CredentialStoreTest, FailedSetKeepsTheOldKeyAndNeverEchoesTheNewOne) {
  ASSERT_TRUE(store_.set("sk-or-v1-kept"));
  // Longer than a credential blob may be.
  std::string secret = "sk-or-v1-SECRETMARK" + std::string(CRED_MAX_CREDENTIAL_BLOB_SIZE, 'x');
  auto result = store_.set(secret);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty()) << "the system's reason";
  EXPECT_EQ(result.error().find("SECRETMARK"), std::string::npos);
  EXPECT_EQ(store_.get(), "sk-or-v1-kept");
}

}  // namespace
}  // namespace corvanel
