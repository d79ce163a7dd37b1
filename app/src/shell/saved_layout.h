// A main window's remembered layout: pane widths, the Ask split, which side panes show, the
// inspector page and the window's restored placement, kept as one JSON text under the setting
// "windows.layout" that every window starts from and the last saving window decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {
class Store;
}

namespace corvanel::shell {

inline constexpr std::string_view LAYOUT_SETTING_KEY = "windows.layout";

enum class ViewTab : std::uint8_t { Read = 0, Studies = 1, Search = 2 };
enum class InspectorMode : std::uint8_t { Ask = 0, Note = 1 };

struct WindowPlacement {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

inline constexpr std::int32_t DEFAULT_SIDEBAR_W = 250;
inline constexpr std::int32_t DEFAULT_INSPECTOR_W = 380;
inline constexpr float DEFAULT_ASK_SPLIT = 0.68f;

struct LayoutState {
  // Stored.
  std::int32_t sidebar_w = DEFAULT_SIDEBAR_W;  // 96-DPI pixels
  std::int32_t inspector_w = DEFAULT_INSPECTOR_W;
  float ask_split = DEFAULT_ASK_SPLIT;
  bool sidebar_visible = true;
  bool inspector_visible = false;
  InspectorMode inspector_mode = InspectorMode::Ask;
  std::optional<WindowPlacement> placement;
  // Per window only.
  ViewTab view = ViewTab::Read;
  bool focus_mode = false;
  bool sidebar_collapsed = false;  // set and cleared by the narrow-window rule only
  bool answers_focus = false;
  friend bool operator==(const LayoutState&, const LayoutState&) = default;
};

// The stored members of the text over the defaults; any fault in the text gives all defaults.
LayoutState parse_layout_state(std::string_view text);
// Compact JSON of the stored members in their fixed order.
std::string layout_state_json(const LayoutState& state);

// The stored layout, or the defaults when there is none or it cannot be read.
LayoutState load_layout_state(Store& store);
// A failed write keeps the last good text.
void store_layout_state(Store& store, const LayoutState& state);

}  // namespace corvanel::shell
