// Facts about the running Windows taken from the registry (the HTTP User-Agent, the self-test).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

// A REG_SZ value under HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion ("CurrentBuild",
// "ProductName", "DisplayVersion"); nothing when it is missing or cannot be read.
std::optional<std::string> read_windows_version_value(std::string_view name);

}  // namespace corvanel
