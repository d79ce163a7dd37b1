// Where the OpenRouter API key comes from and where it is kept: the environment first, then
// either the key file of a custom data folder or the platform's secret store, never both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/data_folder.h"
#include "util/error.h"
#include "util/platform.h"  // OPENROUTER_KEY_ENV
#include "util/secret_store.h"

namespace corvanel {

inline constexpr std::string_view OPENROUTER_KEY_FILE_NAME = "openrouter-key";

// The overloads without a store use the registered one (none when nothing is registered).
std::optional<std::filesystem::path> openrouter_key_file_path(const DataFolder& folder,
                                                              SecretStore* store);
std::optional<std::filesystem::path> openrouter_key_file_path(const DataFolder& folder);

std::optional<std::string> openrouter_api_key(const DataFolder& folder, SecretStore* store);
std::optional<std::string> openrouter_api_key(const DataFolder& folder);

// Where the key in force comes from, so a window can say so truthfully.
enum class OpenRouterKeySource : std::uint8_t { None, Environment, KeyFile, SecretStore };
OpenRouterKeySource openrouter_key_source(const DataFolder& folder, SecretStore* store);
OpenRouterKeySource openrouter_key_source(const DataFolder& folder);

// A blank key deletes the stored one. Errors never carry the key.
Status save_openrouter_key(const DataFolder& folder, std::string_view key, SecretStore* store);
Status save_openrouter_key(const DataFolder& folder, std::string_view key);

void delete_openrouter_key(const DataFolder& folder, SecretStore* store);
void delete_openrouter_key(const DataFolder& folder);

}  // namespace corvanel
