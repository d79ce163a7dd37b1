// The few operating-system facts the core needs: environment variables, path text, system error
// messages and strong random bytes. Implemented in platform_win.cpp and platform_posix.cpp.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanel {

// Whether the variable exists at all (an empty value counts).
bool env_present(std::string_view name);
// The value when it exists and is valid Unicode (UTF-16 on Windows, UTF-8 elsewhere).
std::optional<std::string> env_text(std::string_view name);
// The value as a path, exactly as stored (no Unicode check): Windows reads it as UTF-16.
std::optional<std::filesystem::path> env_path(std::string_view name);
// Sets (or with nullopt removes) a variable of this process; used by start-up code and tests.
void set_env(std::string_view name, const std::optional<std::string>& value);

// The variable a user may hand the OpenRouter key through. Every child we start has it removed:
// none of them needs our secret.
inline constexpr std::string_view OPENROUTER_KEY_ENV = "CORVANEL_OPENROUTER_KEY";

// Paths are built from UTF-8 text and shown as UTF-8 text; on Windows this goes through UTF-16,
// never through the ANSI code page. Unrepresentable characters become U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// The system's message for an operating-system error code (errno, or a Win32 error on Windows).
std::string system_error_message(int code);

// Fills out from the system's strong random source; false when it is unavailable.
bool fill_random_bytes(std::span<unsigned char> out);

}  // namespace corvanel

#include "util/error.h"

namespace corvanel {

// The calling thread's last system error (errno, or GetLastError on Windows) as an I/O error.
CoreError last_os_error();
// A system error code (an errno value, or a Win32 error on Windows) as an I/O error.
CoreError os_error(int code);

// Whole-file reads and writes with the system's error codes kept in the CoreError.
Result<std::string> read_file(const std::filesystem::path& path);
// Creates or truncates the file; other processes may keep it open for reading or writing. A
// failed close is reported: a network share may give a write's error only then.
Status write_file(const std::filesystem::path& path, std::string_view bytes);
// The same with the bytes on the disk before the close, for a file about to be renamed over
// another: unflushed, a power loss can leave the earlier file replaced by an empty one.
Status write_file_flushed(const std::filesystem::path& path, std::string_view bytes);
// Renames from over to, replacing an existing file in one step.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Test seam: asked before each flush of a written file to the disk (write_file_flushed,
// sync_file) and after each checked close; an answer other than 0 fails that step with that
// system error code. The close itself still happens, so no handle stays open. Returns the hook
// in force before; null lets every step go on.
enum class WriteStep { Flush, Close };
using WriteFailureHook = int (*)(WriteStep step);
WriteFailureHook set_write_failure_hook(WriteFailureHook hook);
// The hook's answer for the step; 0 without a hook.
int injected_write_failure(WriteStep step);

}  // namespace corvanel
