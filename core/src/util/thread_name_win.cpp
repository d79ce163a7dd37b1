#include <windows.h>

#include "util/thread_name.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

// Looked up at run time: Windows before 10 (1607) lacks both, and the program must still start.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

template <typename Function>
Function kernel32_function(const char* name) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel32 ? GetProcAddress(kernel32, name) : nullptr;
  // Through the generic function type, which GCC accepts as a cast to any function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

void set_current_thread_name(std::string_view name) {
  static const auto set = kernel32_function<SetDescription>("SetThreadDescription");
  if (!set) return;
  std::wstring wide = utf8::to_wide(name);
  set(GetCurrentThread(), wide.c_str());
}

std::optional<std::string> current_thread_name() {
  static const auto get = kernel32_function<GetDescription>("GetThreadDescription");
  if (!get) return std::nullopt;
  PWSTR description = nullptr;
  if (FAILED(get(GetCurrentThread(), &description)) || !description) return std::nullopt;
  std::string name = utf8::from_wide(description);
  LocalFree(description);
  return name;
}

}  // namespace corvanel
