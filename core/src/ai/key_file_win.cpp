/*
 * Encrypts the key in memory with Windows data protection and stores it behind a marker, replacing
 * the file as a whole. Reading uses the marker to choose between decrypting the rest and returning
 * the bytes unchanged.
 */
#include "ai/key_file.h"

#include <windows.h>
#include <dpapi.h>

#include <memory>

#include "util/data_folder.h"
#include "util/platform.h"

namespace corvanel {

namespace {

// Marks a sealed file; anything else is an older plain file.
constexpr std::string_view SEALED_MAGIC = "CVKEYDP1";

// Data protection hands out buffers that the caller must release with LocalFree, not delete.
struct LocalFreeDeleter {
  void operator()(BYTE* p) const { ::LocalFree(p); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

// Borrows the bytes, which must outlive the call. The cast is needed because DATA_BLOB, also used
// for output, has no const pointer.
DATA_BLOB blob_of(std::string_view bytes) {
  return {static_cast<DWORD>(bytes.size()),
          reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

Status write_key_file(const std::filesystem::path& path, std::string_view key) {
  DATA_BLOB in = blob_of(key);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, L"Corvanel OpenRouter key", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return fail(last_os_error());
  }
  LocalBytes owned(out.pbData);
  std::string sealed(SEALED_MAGIC);
  sealed.append(reinterpret_cast<const char*>(out.pbData), out.cbData);
  return write_file_atomically(path, sealed);
}

std::optional<std::string> read_key_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  if (!bytes->starts_with(SEALED_MAGIC)) return std::move(*bytes);
  DATA_BLOB in = blob_of(std::string_view(*bytes).substr(SEALED_MAGIC.size()));
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
    // Data that cannot be unsealed, such as another user's, looks to the caller like a missing
    // key.
    return std::nullopt;
  }
  LocalBytes owned(out.pbData);
  // Copied before the buffer is wiped; the wipe comes before the buffer is freed.
  std::string key(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  return key;
}

}  // namespace corvanel
