/*
 * Turns a window's layout into one JSON text and back, and carries that text to and from the
 * settings store. Loading parses strictly, then reads member by member into a state that begins
 * with the defaults: an absent member keeps its default, while one bad member discards the whole
 * state. Saving builds the text by hand under the same names. The per-window fields, such as the
 * view tab and focus mode, are not written, so a loaded state has their defaults.
 */
#include "shell/saved_layout.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "scripture/setting_store.h"
#include "util/json.h"
#include "util/log.h"

namespace corvanel::shell {

namespace {

using json::Value;

// A name's position here is both its case number in read_member and its slot in the array form, so
// the list and the switch must change together. A name without a case would fall to the default
// branch and make every text that holds it unreadable.
constexpr std::array<std::string_view, 7> STORED_MEMBERS = {
    "sidebar_w",         "inspector_w",    "ask_split", "sidebar_visible",
    "inspector_visible", "inspector_mode", "placement"};

// Reads one stored member into the state; false on any fault of type or range.
bool read_member(LayoutState& state, std::size_t index, const Value& value) {
  switch (index) {
    case 0:
    case 1: {
      auto width = json::as_integer<std::int32_t>(value);
      if (!width) return false;
      (index == 0 ? state.sidebar_w : state.inspector_w) = *width;
      return true;
    }
    case 2: {
      if (!value.is_number()) return false;
      state.ask_split = static_cast<float>(value.get<double>());
      return true;
    }
    case 3:
    case 4:
      if (!value.is_boolean()) return false;
      (index == 3 ? state.sidebar_visible : state.inspector_visible) = value.get<bool>();
      return true;
    case 5: {
      if (!value.is_string()) return false;
      const auto& mode = value.get_ref<const std::string&>();
      if (mode == "Ask") {
        state.inspector_mode = InspectorMode::Ask;
      } else if (mode == "Note") {
        state.inspector_mode = InspectorMode::Note;
      } else {
        return false;
      }
      return true;
    }
    case 6: {
      // Null is a valid value and means that no placement is remembered; layout_state_json writes
      // it for an empty one.
      if (value.is_null()) {
        state.placement.reset();
        return true;
      }
      // The order is x, y, width, height, maximized: [100,50,1200,800,true] is a maximized window
      // whose restored size is 1200 by 800 at (100, 50).
      if (!value.is_array() || value.size() != 5) return false;
      WindowPlacement placement;
      std::int32_t* fields[] = {&placement.x, &placement.y, &placement.width, &placement.height};
      for (std::size_t i = 0; i < 4; ++i) {
        auto n = json::as_integer<std::int32_t>(value[i]);
        if (!n) return false;
        *fields[i] = *n;
      }
      if (!value[4].is_boolean()) return false;
      placement.maximized = value[4].get<bool>();
      state.placement = placement;
      return true;
    }
    default:
      return false;
  }
}

std::optional<LayoutState> parse_stored(std::string_view text) {
  // parse_strict refuses a name given twice and trailing text.
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::nullopt;
  LayoutState state;
  if (parsed->is_object()) {
    // Looks up only the known names, so other members of the object are ignored and do not count
    // as a fault.
    for (std::size_t i = 0; i < STORED_MEMBERS.size(); ++i) {
      auto found = parsed->find(STORED_MEMBERS[i]);
      if (found != parsed->end() && !read_member(state, i, *found)) return std::nullopt;
    }
    return state;
  }
  // The same members may come as an array, matched by position. A shorter one is accepted:
  // [300,400] sets the two widths and leaves the other five members at their defaults. More than
  // seven elements is a fault.
  if (parsed->is_array()) {
    if (parsed->size() > STORED_MEMBERS.size()) return std::nullopt;
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      if (!read_member(state, i, (*parsed)[i])) return std::nullopt;
    }
    return state;
  }
  return std::nullopt;
}

// The shortest text that reads back to the same 32-bit value; JSON has no non-finite numbers.
std::string float_text(float value) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 32> buffer{};
  // std::to_chars ignores the locale, so the decimal sign is a point as JSON requires; 0.68f
  // becomes 0.68.
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc{}) return "null";
  return std::string(buffer.data(), end);
}

}  // namespace

LayoutState parse_layout_state(std::string_view text) {
  return parse_stored(text).value_or(LayoutState{});
}

std::string layout_state_json(const LayoutState& state) {
  // No escaping is needed, because the only strings written are fixed names and numbers turned
  // into text.
  std::string out = "{\"sidebar_w\":" + std::to_string(state.sidebar_w);
  out += ",\"inspector_w\":" + std::to_string(state.inspector_w);
  out += ",\"ask_split\":" + float_text(state.ask_split);
  out += ",\"sidebar_visible\":";
  out += state.sidebar_visible ? "true" : "false";
  out += ",\"inspector_visible\":";
  out += state.inspector_visible ? "true" : "false";
  out += ",\"inspector_mode\":";
  out += state.inspector_mode == InspectorMode::Note ? "\"Note\"" : "\"Ask\"";
  out += ",\"placement\":";
  if (const auto& p = state.placement) {
    out += "[" + std::to_string(p->x) + "," + std::to_string(p->y) + "," +
           std::to_string(p->width) + "," + std::to_string(p->height) + "," +
           (p->maximized ? "true" : "false") + "]";
  } else {
    out += "null";
  }
  out += "}";
  return out;
}

LayoutState load_layout_state(Store& store) {
  auto text = load_setting(store, LAYOUT_SETTING_KEY);
  // The outer test catches a failed read, the inner one a setting that is not there; both give the
  // defaults.
  if (!text || !*text) return LayoutState{};
  return parse_layout_state(**text);
}

void store_layout_state(Store& store, const LayoutState& state) {
  // Written as the window closes, when no box can be shown: the log at least says why the next
  // start has lost the layout.
  if (auto saved = save_setting(store, LAYOUT_SETTING_KEY, layout_state_json(state)); !saved) {
    log_error_context("save layout", saved.error());
  }
}

}  // namespace corvanel::shell
