/*
 * Finds, stores and removes the OpenRouter key. openrouter_key_file_path decides between key file
 * and secret store, and lookup, saving and deletion all ask it, so they agree on the place. When
 * it returns no path, the store is known to be non-null, and the callers dereference it on that
 * promise. find_key answers both "which key" and "from where", which keeps those two in step.
 */
#include "ai/openrouter_key.h"

#include <fmt/format.h>

#include "ai/key_file.h"
#include "util/platform.h"
#include "util/platform_services.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

std::optional<std::string> non_blank(std::string_view text) {
  auto trimmed = unicode::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::filesystem::path> openrouter_key_file_path(const DataFolder& folder,
                                                              SecretStore* store) {
  auto custom = env_text("CORVANEL_DATA_DIR");
  // A variable that is set but blank counts as unset, so the store stays in use.
  bool custom_folder = custom && !unicode::trim_white_space(*custom).empty();
  if (custom_folder || store == nullptr) {
    return folder.path / path_from_utf8(OPENROUTER_KEY_FILE_NAME);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> openrouter_key_file_path(const DataFolder& folder) {
  return openrouter_key_file_path(folder, platform_secret_store().get());
}

namespace {

struct FoundKey {
  std::string key;
  OpenRouterKeySource source;
};

std::optional<FoundKey> find_key(const DataFolder& folder, SecretStore* store) {
  // A blank variable falls through to the stored key. Further down a file or store that yields
  // nothing ends the search, since the two places are alternatives and not a chain.
  if (auto env = env_text(OPENROUTER_KEY_ENV)) {
    if (auto key = non_blank(*env))
      return FoundKey{std::move(*key), OpenRouterKeySource::Environment};
  }
  if (auto file = openrouter_key_file_path(folder, store)) {
    auto bytes = read_key_file(*file);
    if (!bytes || !utf8::is_valid(*bytes)) return std::nullopt;
    auto key = non_blank(*bytes);
    if (!key) return std::nullopt;
    return FoundKey{std::move(*key), OpenRouterKeySource::KeyFile};
  }
  auto stored = store->get();
  if (!stored) return std::nullopt;
  auto key = non_blank(*stored);
  if (!key) return std::nullopt;
  return FoundKey{std::move(*key), OpenRouterKeySource::SecretStore};
}

}  // namespace

std::optional<std::string> openrouter_api_key(const DataFolder& folder, SecretStore* store) {
  auto found = find_key(folder, store);
  if (!found) return std::nullopt;
  return std::move(found->key);
}

std::optional<std::string> openrouter_api_key(const DataFolder& folder) {
  // Keeping the returned handle in a local holds it for the whole call, as the raw pointer passed
  // on carries no ownership.
  auto store = platform_secret_store();
  return openrouter_api_key(folder, store.get());
}

OpenRouterKeySource openrouter_key_source(const DataFolder& folder, SecretStore* store) {
  auto found = find_key(folder, store);
  return found ? found->source : OpenRouterKeySource::None;
}

OpenRouterKeySource openrouter_key_source(const DataFolder& folder) {
  auto store = platform_secret_store();
  return openrouter_key_source(folder, store.get());
}

Status save_openrouter_key(const DataFolder& folder, std::string_view key, SecretStore* store) {
  auto trimmed = unicode::trim_white_space(key);
  if (trimmed.empty()) {
    // Clearing the key reports success whatever the removal did. A key in the environment is
    // untouched by saving and deleting, and find_key still prefers it.
    delete_openrouter_key(folder, store);
    return {};
  }
  if (auto file = openrouter_key_file_path(folder, store)) {
    std::error_code ec;
    // A folder that already exists is no error here, so this can run before every save.
    std::filesystem::create_directories(folder.path, ec);
    if (ec) return fail(CoreError::io(ec));
    return write_key_file(*file, trimmed);
  }
  if (auto stored = store->set(trimmed); !stored) {
    return fail(CoreError::message(
        fmt::format("Couldn't save the key in Windows Credential Manager: {}", stored.error())));
  }
  return {};
}

Status save_openrouter_key(const DataFolder& folder, std::string_view key) {
  auto store = platform_secret_store();
  return save_openrouter_key(folder, key, store.get());
}

void delete_openrouter_key(const DataFolder& folder, SecretStore* store) {
  if (auto file = openrouter_key_file_path(folder, store)) {
    // The error_code overload keeps a failed removal from throwing; a file that is already gone is
    // no error at all.
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
    return;
  }
  store->remove();
}

void delete_openrouter_key(const DataFolder& folder) {
  auto store = platform_secret_store();
  delete_openrouter_key(folder, store.get());
}

}  // namespace corvanel
