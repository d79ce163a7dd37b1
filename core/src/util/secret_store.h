// A place for the user's one API key, kept by the platform's credential store. The key is a
// secret: implementations never write it to the log or into an error text.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored key, trimmed; none when nothing usable is stored or the store cannot be read.
  virtual std::optional<std::string> get() = 0;
  // Stores the bytes as given, replacing an earlier key; the error is the system's text.
  virtual std::expected<void, std::string> set(std::string_view secret) = 0;
  // Removes the key; a missing key or a failure is silent.
  virtual void remove() = 0;
};

}  // namespace corvanel
