// The OpenRouter API key in the Windows Credential Manager: one generic credential of the
// current user, kept across log-ons. The key never goes to the log or into an error text.
#pragma once

#include <string>

#include "util/secret_store.h"

namespace corvanel {

inline constexpr std::string_view OPENROUTER_CREDENTIAL_TARGET = "Corvanel.OpenRouter";

class CredentialStore : public SecretStore {
 public:
  explicit CredentialStore(std::string target = std::string(OPENROUTER_CREDENTIAL_TARGET))
      : target_(std::move(target)) {}

  // Every failure, a missing credential included, reads as none; so do a blob that is not
  // UTF-8 and one that is empty once trimmed.
  std::optional<std::string> get() override;
  std::expected<void, std::string> set(std::string_view secret) override;
  void remove() override;

 private:
  std::string target_;
};

}  // namespace corvanel
