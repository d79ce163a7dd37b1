/*
 * Reads, writes and deletes one generic credential through the Windows credential functions, with
 * the secret stored as raw UTF-8 bytes. Reading wipes the system's buffer and the working copy, so
 * the string handed to the caller is the one left to look after.
 */
#include "platform/credential_store.h"

#include <windows.h>
// wincred.h needs the types windows.h declares.
#include <wincred.h>

#include <memory>

#include "util/platform.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

// Memory from CredReadW must go back through CredFree, not delete.
struct CredentialFree {
  void operator()(PCREDENTIALW credential) const { CredFree(credential); }
};

// Overwrites a copy of the key before its memory goes back to the heap.
void wipe(std::string& text) {
  // Unlike a plain memset, SecureZeroMemory is not optimised away when the memory is not read
  // again.
  SecureZeroMemory(text.data(), text.size());
  text.clear();
}

}  // namespace

std::optional<std::string> CredentialStore::get() {
  std::wstring target = utf8::to_wide(target_);
  PCREDENTIALW raw = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) return std::nullopt;
  std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
  std::string blob;
  if (credential->CredentialBlob && credential->CredentialBlobSize) {
    // The blob has a byte count and no terminator, so the length must be passed.
    blob.assign(reinterpret_cast<const char*>(credential->CredentialBlob),
                credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
  }
  std::optional<std::string> key;
  if (utf8::is_valid(blob)) {
    std::string_view trimmed = unicode::trim_white_space(blob);
    // trimmed only views blob, so the key is copied out before the wipe.
    if (!trimmed.empty()) key = std::string(trimmed);
  }
  wipe(blob);
  return key;
}

std::expected<void, std::string> CredentialStore::set(std::string_view secret) {
  std::wstring target = utf8::to_wide(target_);
  std::wstring user = L"api-key";
  std::wstring comment = utf8::to_wide("Corvanel \u2014 OpenRouter API key");
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  credential.Comment = comment.data();
  credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
  credential.CredentialBlob =
      reinterpret_cast<LPBYTE>(const_cast<char*>(secret.empty() ? "" : secret.data()));
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // The test uses the full size, so a length cut short by the DWORD cast above never reaches
  // CredWriteW.
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
    return std::unexpected(system_error_message(ERROR_BAD_LENGTH));
  }
  if (!CredWriteW(&credential, 0)) {
    return std::unexpected(system_error_message(static_cast<int>(GetLastError())));
  }
  return {};
}

void CredentialStore::remove() {
  std::wstring target = utf8::to_wide(target_);
  // The result is dropped: removing a credential that does not exist counts as done.
  CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
}

}  // namespace corvanel
