/*
 * Turns the panel's rectangle, DPI, split and measured text widths into pixel boxes, and picks the
 * button texts, banner actions and control states that go with them. compute_ask_layout places the
 * top row from the right edge inwards, then the transcript and splitter, and passes the y below
 * them to lay_out_composer or lay_out_banner. Both fill the same AskLayout; the composer reads
 * area_bottom from it, so that must be set first. Nothing is kept between calls.
 */
#include "ai/ask_panel_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/utf8.h"

namespace corvanel {

namespace {

constexpr std::string_view MENU_ARROW = " \u25BE";
constexpr std::string_view ELLIPSIS = "\u2026";
constexpr std::string_view MIDDLE_DOT_BLANK = "\u00B7 ";

// Each length is truncated separately, so s(24) + s(4) and s(28) are not interchangeable: at 110
// DPI they give 27 + 4 = 31 against 32.
struct Scale {
  int dpi;
  int operator()(int n) const { return n * (dpi > 0 ? dpi : 96) / 96; }
};

// A float product as the splitter needs it: NaN gives 0, a value beyond the int range its limit.
int saturating_trunc(float value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // As a float, int's maximum rounds up to 2^31, which an int cannot hold, so the test is >=
  // rather than >.
  if (value >= static_cast<float>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  if (value <= static_cast<float>(std::numeric_limits<int>::min()))
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

int saturating(long long value) {
  return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// Everything below the splitter starts from the saturated split product, so it saturates too.
int saturating_add(int a, int b) {
  return saturating(static_cast<long long>(a) + b);
}

void lay_out_composer(const AskLayoutInput& in, const Scale& s, int y, AskLayout& out) {
  const PanelRect& r = in.area;
  int m = s(8);
  int left = r.left + m, right = r.right - m, inner = right - left;
  // At 96 DPI the offer takes 56: its text from 2 to 22, the buttons from 24 to 50, then a gap of
  // 6 before the chips.
  if (in.switch_offer) {
    out.switch_offer = PanelBox{left, saturating_add(y, s(2)), inner, s(20)};
    int keep = in.keep_text + s(24);
    int change = in.switch_text + s(24);
    int buttons_y = saturating_add(y, s(24));
    out.keep_button = PanelBox{right - keep, buttons_y, keep, s(26)};
    out.switch_button = PanelBox{right - keep - change - s(6), buttons_y, change, s(26)};
    y = saturating_add(y, s(56));
  }
  int chip_height = s(24), row_step = s(24) + s(4);
  out.reading_chip = PanelBox{left, y, std::min(inner, in.reading_chip_text + s(28)), chip_height};
  int cursor = out.reading_chip.x + out.reading_chip.width + s(6);
  int row = y;
  for (int text : in.chip_texts) {
    int width = std::min(inner, text + s(20));
    // A chip wraps only when something already stands on the row, so one as wide as inner cannot
    // leave an empty row behind. With left 8, right 292 and a reading chip 128 wide, the cursor is
    // 142; a chip 160 wide would end at 302, so it moves to x 8 on the next row and leaves the
    // cursor at 174.
    if (cursor > left && cursor + width > right) {
      cursor = left;
      row = saturating_add(row, row_step);
    }
    out.chips.push_back(PanelBox{cursor, row, width, chip_height});
    cursor += width + s(6);
  }
  // The context button flows on after the last chip and may open a row of its own; the question
  // box below starts from whichever row it lands on.
  int context_width = s(84);
  if (cursor != left && cursor + context_width > right) {
    cursor = left;
    row = saturating_add(row, row_step);
  }
  out.context_button = PanelBox{cursor, row, context_width, chip_height};

  // The bottom row hangs from the panel's lower edge while the chips grow down from the splitter,
  // and the question box gets what lies between. With row 400 and bottom_row 560 at 96 DPI, it
  // starts at 430 and is 560 - 400 - 36 = 124 high, ending 6 above the buttons. The minimum height
  // of 40 wins over that gap when room is short.
  int bottom_row = out.area_bottom - s(28);
  int question_top = saturating_add(row, s(24) + s(6));
  int question_room = saturating(static_cast<long long>(bottom_row) - row - s(30) - s(6));
  out.question = PanelBox{left, question_top, inner, std::max(s(40), question_room)};
  out.send = PanelBox{right - s(80), bottom_row, s(80), s(28)};
  out.stop = PanelBox{right - s(164), bottom_row, s(80), s(28)};
  // The status line stops 8 short of Stop, whose left edge is 164 from the right: 164 + 8 = 172.
  out.status = PanelBox{left, bottom_row + s(5), inner - s(172), s(20)};
}

void lay_out_banner(const AskLayoutInput& in, const Scale& s, int y, AskLayout& out) {
  const PanelRect& r = in.area;
  int m = s(8);
  int left = r.left + m, right = r.right - m, inner = right - left;
  out.banner_title = PanelBox{left, saturating_add(y, s(4)), inner, s(24)};
  out.banner_hint = PanelBox{left, saturating_add(y, s(30)), inner, s(64)};
  // The title and hint have fixed heights and end at 94, so the buttons start at 100 whatever the
  // texts say. Rows step by 34, the button height of 28 plus a gap of 6.
  int cursor = left, row = saturating_add(y, s(100));
  for (int text : in.banner_button_texts) {
    int width = text + s(24);
    if (cursor > left && cursor + width > right) {
      cursor = left;
      row = saturating_add(row, s(34));
    }
    out.banner_buttons.push_back(PanelBox{cursor, row, width, s(28)});
    cursor += width + s(6);
  }
}

}  // namespace

AskLayout compute_ask_layout(const AskLayoutInput& in) {
  Scale s{in.dpi};
  const PanelRect& r = in.area;
  AskLayout out;
  int m = s(8);
  int inner = (r.right - r.left) - 2 * m;

  int row_y = r.top + m, row_height = s(26);
  out.delete_button = PanelBox{r.right - m - s(64), row_y, s(64), row_height};
  out.new_button = PanelBox{r.right - m - s(64) - s(64) - s(4), row_y, s(64), row_height};

  // The model button may take up to half of what the New and Delete buttons leave. For a panel 400
  // wide at 96 DPI, inner is 384 and the limit (384 - 128 - 8) / 2 = 124, which leaves 100 for the
  // text after 24 of padding.
  int max_width = std::max(s(90), (inner - 2 * s(64) - s(8)) / 2);
  out.model_text = fit_model_button_text(in.model_label, max_width - s(24), in.measure);
  int text_width = in.measure ? in.measure(out.model_text) : 0;
  // std::clamp needs its upper bound to be no less than the lower one, so both use s(90) as their
  // floor.
  int model_width = std::clamp(text_width + s(24), s(90), std::max(s(90), max_width));
  out.model_button =
      PanelBox{out.new_button.x - s(8) - model_width, row_y, model_width, row_height};
  out.combo = PanelBox{r.left + m, r.top + m + s(1),
                       std::max(s(60), out.model_button.x - (r.left + m) - s(4)), s(300)};

  int top = r.top + m + s(32);
  out.area_bottom = r.bottom - m;
  // The split is a share of the height between the top row and the lower margin. With top 40,
  // area_bottom 792 and a split of 0.68, 752 × 0.68 = 511.36 puts the transcript's bottom at 551.
  int bottom =
      saturating_add(top, saturating_trunc(in.split * static_cast<float>(out.area_bottom - top)));
  out.transcript_top = top;
  out.transcript = PanelRect{r.left, top, r.right, bottom};
  out.splitter = PanelRect{r.left, bottom, r.right, saturating_add(bottom, s(6))};

  int y = saturating_add(bottom, s(6) + s(2));
  if (in.ready) {
    lay_out_composer(in, s, y, out);
  } else {
    lay_out_banner(in, s, y, out);
  }
  return out;
}

std::string fit_model_button_text(std::string_view label, int budget, const TextMeasure& measure) {
  // Without a measure function every text counts as fitting, so the whole label comes back.
  auto fits = [&](const std::string& text) { return !measure || measure(text) <= budget; };
  auto with_arrow = [](std::string_view text) {
    std::string out(text);
    out += MENU_ARROW;
    return out;
  };
  if (std::string whole = with_arrow(label); fits(whole)) return whole;

  std::string base(label);
  // A label that ends in ": " has no model part and stays whole. The npos test comes first because
  // npos + 2 would wrap round to 1.
  if (std::size_t colon = label.find(": ");
      colon != std::string_view::npos && colon + 2 < label.size()) {
    base.clear();
    std::size_t dot = label.substr(0, colon).rfind(MIDDLE_DOT_BLANK);
    if (dot != std::string_view::npos) base = label.substr(0, dot + MIDDLE_DOT_BLANK.size());
    base += label.substr(colon + 2);
  }
  if (std::string text = with_arrow(base); fits(text)) return text;
  // Cutting by code points rather than bytes keeps a multi-byte character from being split.
  std::u32string points = utf8::decode(base);
  // keep runs from one less than the length down to 0, so the last candidate is the ellipsis
  // alone. The decrement inside the condition ends the loop before the unsigned counter is used
  // below zero.
  for (std::size_t keep = points.size(); keep-- > 0;) {
    std::string text = utf8::encode(points.substr(0, keep));
    text += ELLIPSIS;
    if (std::string candidate = with_arrow(text); fits(candidate)) return candidate;
  }
  return with_arrow(ELLIPSIS);
}

// For the two Missing kinds, backend names the other assistant when it could answer; switching to
// it is then the first button, since it needs no installation or key.
std::array<SetupAction, 3> setup_banner_actions(const AskReadiness& readiness) {
  using K = AskReadiness::Kind;
  using A = SetupAction;
  switch (readiness.kind) {
    case K::ClaudeCodeMissing:
      if (readiness.backend == AssistantProvider::OpenRouter)
        return {A::UseOpenRouter, A::InstallClaudeCode, A::None};
      return {A::InstallClaudeCode, A::AddOpenRouterKey, A::None};
    case K::OpenRouterKeyMissing:
      if (readiness.backend == AssistantProvider::ClaudeCode)
        return {A::UseClaudeCode, A::AddOpenRouterKey, A::None};
      return {A::AddOpenRouterKey, A::InstallClaudeCode, A::None};
    case K::Ready:
    case K::NotSetUp:
      break;
  }
  return {A::InstallClaudeCode, A::AddOpenRouterKey, A::None};
}

std::string setup_action_text(SetupAction action) {
  switch (action) {
    case SetupAction::UseClaudeCode:
      return "Use Claude Code Instead";
    case SetupAction::UseOpenRouter:
      return "Use OpenRouter Instead";
    case SetupAction::None:
      return "";
    case SetupAction::InstallClaudeCode:
      return "Install Claude Code\u2026";
    case SetupAction::AddOpenRouterKey:
      return "Add OpenRouter Key\u2026";
  }
  return "";
}

std::string setup_banner_title(const AskReadiness& readiness) {
  switch (readiness.kind) {
    case AskReadiness::Kind::ClaudeCodeMissing:
      return "Claude Code wasn't found";
    case AskReadiness::Kind::OpenRouterKeyMissing:
      return "No OpenRouter API key";
    default:
      return "AI isn't set up";
  }
}

AskControlsState ask_controls_state(bool has_state,
                                    const std::optional<std::string>& running_status,
                                    bool conversation_open,
                                    const std::optional<std::string>& last_error) {
  AskControlsState state;
  // The order of the checks sets the priority: a missing state hides everything else, and a
  // running answer hides the last error.
  if (!has_state) {
    state.status = std::string(ASK_UNAVAILABLE_STATUS);
    return state;
  }
  if (running_status) {
    state.stop = true;
    state.model = false;
    state.status = running_status->empty() ? "Thinking\u2026" : *running_status;
    return state;
  }
  state.send = true;
  state.del = conversation_open;
  state.status = last_error.value_or("");
  return state;
}

std::string conversation_list_item(const std::optional<std::string>& title,
                                   std::string_view updated_at) {
  std::string_view date = updated_at;
  // A cut inside a character would leave half of it: then the whole text stands.
  if (date.size() > 10 && (static_cast<unsigned char>(date[10]) & 0xC0) != 0x80) {
    date = date.substr(0, 10);
  }
  // An empty title is treated like a missing one, so a row is never left with only its date.
  std::string name = title && !title->empty() ? *title : std::string(UNTITLED_CONVERSATION);
  return name + "  \u00B7  " + std::string(date);
}

}  // namespace corvanel
