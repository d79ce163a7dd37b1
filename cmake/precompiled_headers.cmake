# Precompiled headers: the standard library and fmt are most of a small file's compile time when
# parsed again in every file. ccache caches these builds only with the sloppiness set in the
# top-level CMakeLists.txt.
set(CORVANEL_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <span> <string> <string_view> <thread> <utility> <variant> <vector>
  <fmt/format.h>)

# corvanel_precompile_like(TARGET): TARGET reuses the core's precompiled header. Only for targets
# whose compile flags and definitions match corvanel_util's; GCC ignores a header that does not
# fit (-Winvalid-pch says so) and parses the text instead.
function(corvanel_precompile_like target)
  target_precompile_headers(${target} REUSE_FROM corvanel_util)
endfunction()
