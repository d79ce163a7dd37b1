#include <windows.h>

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "util/stack_trace.h"
#include "util/utf8.h"

namespace corvanel {

namespace {

// The few DbgHelp entry points we use, declared here and looked up at run time: the program
// must start on a system without dbghelp.dll, and a failure report must never need it.
struct SymbolInfoW {
  ULONG SizeOfStruct;
  ULONG TypeIndex;
  ULONG64 Reserved[2];
  ULONG Index;
  ULONG Size;
  ULONG64 ModBase;
  ULONG Flags;
  ULONG64 Value;
  ULONG64 Address;
  ULONG Register;
  ULONG Scope;
  ULONG Tag;
  ULONG NameLen;
  ULONG MaxNameLen;
  WCHAR Name[1];
};
using SymInitializeFn = BOOL(WINAPI*)(HANDLE, PCWSTR, BOOL);
using SymFromAddrFn = BOOL(WINAPI*)(HANDLE, DWORD64, DWORD64*, SymbolInfoW*);

template <typename Function>
Function module_function(HMODULE module, const char* name) {
  FARPROC found = module ? GetProcAddress(module, name) : nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

class Symbols {
 public:
  // DbgHelp is single-threaded; failures on several threads take turns here.
  std::mutex mutex;

  Symbols() {
    HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll");
    auto initialize = module_function<SymInitializeFn>(dbghelp, "SymInitializeW");
    from_addr_ = module_function<SymFromAddrFn>(dbghelp, "SymFromAddrW");
    if (!initialize || !from_addr_ || !initialize(GetCurrentProcess(), nullptr, TRUE)) {
      from_addr_ = nullptr;
    }
  }

  std::string name_of(DWORD64 address) {
    if (!from_addr_) return {};
    constexpr ULONG MAX_NAME = 256;
    alignas(SymbolInfoW) std::array<unsigned char, sizeof(SymbolInfoW) + MAX_NAME * sizeof(WCHAR)>
        buffer{};
    auto* info = reinterpret_cast<SymbolInfoW*>(buffer.data());
    info->SizeOfStruct = sizeof(SymbolInfoW);
    info->MaxNameLen = MAX_NAME;
    DWORD64 displacement = 0;
    if (!from_addr_(GetCurrentProcess(), address, &displacement, info)) return {};
    ULONG length = info->NameLen < MAX_NAME ? info->NameLen : MAX_NAME - 1;
    return fmt::format(" {}+0x{:x}", utf8::from_wide(std::wstring_view(info->Name, length)),
                       displacement);
  }

 private:
  SymFromAddrFn from_addr_ = nullptr;
};

// The module's file name and the address relative to its load address, which stays valid across
// runs (the load address changes with ASLR).
std::string module_relative(void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module) ||
      !module) {
    return fmt::format("0x{:x}", reinterpret_cast<std::uintptr_t>(address));
  }
  std::array<wchar_t, MAX_PATH> path{};
  DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  std::wstring_view name(path.data(), length);
  if (auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) {
    name.remove_prefix(slash + 1);
  }
  return fmt::format("{}+0x{:x}", utf8::from_wide(name),
                     reinterpret_cast<std::uintptr_t>(address) -
                         reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace

std::string capture_stack_trace(int skip_frames) {
  std::array<void*, 62> frames{};  // the limit of CaptureStackBackTrace before Windows Vista
  DWORD skip = 1 + static_cast<DWORD>(skip_frames > 0 ? skip_frames : 0);
  USHORT count = CaptureStackBackTrace(skip, static_cast<DWORD>(frames.size()), frames.data(),
                                       nullptr);
  std::string text = "stack backtrace:";
  if (count == 0) return text + "\n  (no frames)";
  static Symbols symbols;
  std::lock_guard lock(symbols.mutex);
  for (USHORT i = 0; i < count; ++i) {
    text += fmt::format("\n  #{} {}{}", i, module_relative(frames[i]),
                        symbols.name_of(reinterpret_cast<DWORD64>(frames[i])));
  }
  return text;
}

}  // namespace corvanel
