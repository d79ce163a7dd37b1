/*
 * Produces the report's rows about the machine and the program's own resources: the web runtime,
 * the embedded page files, the fonts and the theme. Each check builds its row through one helper
 * that sets the shared group name. check_windows_environment returns the rows in a fixed order;
 * the runtime's version comes through the seams, so tests can replace it.
 */
#include "selftest/windows_checks.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "kit/theme.h"
#include "kit/win.h"
#include "selftest/selftest_seams.h"
#include "web/asset_server.h"
#include "web/embedded_assets.h"

namespace corvanel::selftest {

namespace {

// The files without which no page of ours can start, in the order they are looked up.
constexpr std::array<std::string_view, 7> REQUIRED_ASSETS = {"reader.html",
                                                             "reader.js",
                                                             "viewer.html",
                                                             "viewer.js",
                                                             "licenses.md",
                                                             "vendor/mermaid.min.js",
                                                             "vendor/leaflet/leaflet.js"};

// The order matters: fonts_check takes the first entry as the one its verdict depends on.
constexpr std::array<std::string_view, 5> PAGE_FONTS = {"Segoe UI", "Georgia", "Cambria",
                                                        "Segoe Fluent Icons", "Segoe MDL2 Assets"};

SelfTestCheck row(std::string_view name, CheckStatus status, std::string detail) {
  return SelfTestCheck::make(std::string(WINDOWS_GROUP), std::string(name), status,
                             std::move(detail));
}

SelfTestCheck runtime_check() {
  if (auto version = webview2_runtime_version())
    return row(RUNTIME_CHECK, CheckStatus::Pass, *version);
  return row(RUNTIME_CHECK, CheckStatus::Fail,
             fmt::format("Install the Evergreen WebView2 Runtime: {}", RUNTIME_DOWNLOAD_URL));
}

// One missing file is enough to fail, so the search stops there. The detail gives the same totals
// for a pass and a failure.
SelfTestCheck assets_check() {
  bool all_found = true;
  for (std::string_view name : REQUIRED_ASSETS) {
    if (!web::serve_embedded_asset(name)) {
      all_found = false;
      break;
    }
  }
  return row("Embedded web resources", all_found ? CheckStatus::Pass : CheckStatus::Fail,
             embedded_assets_summary());
}

SelfTestCheck fonts_check() {
  std::string found;
  for (std::string_view family : PAGE_FONTS) {
    if (!win::font_family_exists(family)) continue;
    if (!found.empty()) found += ", ";
    found += family;
  }
  // Families are appended in list order, so the text can begin with "Segoe UI" only when that font
  // was found. With it missing the text might begin "Georgia, Cambria", which gives a warning; the
  // other fonts missing does not.
  bool segoe = found.starts_with(PAGE_FONTS[0]);
  return row("Fonts", segoe ? CheckStatus::Pass : CheckStatus::Warn, "found: " + found);
}

}  // namespace

std::string embedded_assets_summary() {
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
  for (const web::EmbeddedAsset& asset : web::EMBEDDED_ASSETS) {
    size += asset.size;
    compressed += asset.body.size();
  }
  // 1024 × 1024 bytes, so a total of 3,145,728 bytes is shown as "3.0 MB".
  constexpr double MB = 1048576.0;
  return fmt::format("{} files, {:.1f} MB ({:.1f} MB compressed)", web::EMBEDDED_ASSETS.size(),
                     static_cast<double>(size) / MB, static_cast<double>(compressed) / MB);
}

// Always gives four rows, whatever the checks find; the dialog's timer relies on the list not
// being empty. The theme row is for information and passes in both modes.
std::vector<SelfTestCheck> check_windows_environment() {
  return {runtime_check(), assets_check(), fonts_check(),
          row("App theme", CheckStatus::Pass,
              win::system_uses_dark_theme() ? "dark mode" : "light mode")};
}

}  // namespace corvanel::selftest
