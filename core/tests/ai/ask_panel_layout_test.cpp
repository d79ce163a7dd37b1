/*
 * Checks the geometry of the ask panel by building an input, running compute_ask_layout on it and
 * comparing the returned boxes with numbers worked out by hand. The layout cases start from
 * panel(), whose fake text measure keeps widths predictable, and then vary the dpi, the split, the
 * chips or the banner. The other cases call the helpers for the model label, setup banner, control
 * states and conversation list directly, through tables of input and expected output. The cases
 * share no state, so their order does not matter.
 */
#include "ai/ask_panel_layout.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

#include "util/utf8.h"

namespace corvanel {
namespace {

// Seven pixels per character, so widths are easy to follow.
int seven_per_character(std::string_view text) {
  // Counts decoded characters, not bytes: "▾" and "…" take three bytes each in UTF-8 but must
  // measure 7 like a letter, or the expected widths would be off.
  return 7 * static_cast<int>(utf8::decode(text).size());
}

// Fields not set here keep their defaults, so a case sets only what it is about. The text widths
// come from the caller and do not grow with the dpi.
AskLayoutInput panel(PanelRect area, int dpi) {
  AskLayoutInput in;
  in.area = area;
  in.dpi = dpi;
  in.model_label = "Claude Code";
  in.measure = seven_per_character;
  in.reading_chip_text = 100;
  return in;
}

TEST(AskPanelLayout, TopRowTranscriptAndSplitterAt96Dpi) {
  // Worked from the right edge: 416 − 8 = 408, Delete starts at 408 − 64 = 344, New at 344 − 4 −
  // 64 = 276, and the model button ends 8 before that, at 268.
  AskLayout out = compute_ask_layout(panel({0, 0, 416, 600}, 96));
  EXPECT_EQ(out.delete_button, (PanelBox{344, 8, 64, 26}));
  EXPECT_EQ(out.new_button, (PanelBox{276, 8, 64, 26}));
  // "Claude Code ▾" is 13 characters: 91 + 24.
  EXPECT_EQ(out.model_text, "Claude Code \u25BE");
  EXPECT_EQ(out.model_button, (PanelBox{153, 8, 115, 26}));
  // The combo gets what is left, up to 4 short of the model button: 153 − 4 − 8 = 141.
  EXPECT_EQ(out.combo, (PanelBox{8, 9, 141, 300}));
  // 40 + trunc(0.68 × 552).
  EXPECT_EQ(out.transcript, (PanelRect{0, 40, 416, 415}));
  EXPECT_EQ(out.splitter, (PanelRect{0, 415, 416, 421}));
  EXPECT_EQ(out.transcript_top, 40);
  EXPECT_EQ(out.area_bottom, 592);
  EXPECT_EQ(out.reading_chip, (PanelBox{8, 423, 128, 24}));
  EXPECT_FALSE(out.switch_offer);
}

TEST(AskPanelLayout, EverySizeScalesAt144Dpi) {
  // The 416 × 600 area times 1.5, so the fixed sizes come back 1.5 times larger while measured
  // text stays as given.
  AskLayoutInput in = panel({0, 0, 624, 900}, 144);
  AskLayout out = compute_ask_layout(in);
  // Margin 12, row height 39, buttons 96 wide.
  EXPECT_EQ(out.delete_button, (PanelBox{516, 12, 96, 39}));
  EXPECT_EQ(out.new_button, (PanelBox{414, 12, 96, 39}));
  // 91 + 36 is below the least width, 135.
  EXPECT_EQ(out.model_button, (PanelBox{414 - 12 - 135, 12, 135, 39}));
  int top = 12 + 48;
  EXPECT_EQ(out.transcript_top, top);
  EXPECT_EQ(out.area_bottom, 888);
  // Computed in float because a double product could truncate to another pixel. Here 0.68 × 828 is
  // about 563.04, so bottom is 60 + 563 = 623.
  int bottom = top + static_cast<int>(0.68f * static_cast<float>(888 - top));
  EXPECT_EQ(out.splitter, (PanelRect{0, bottom, 624, bottom + 9}));
  EXPECT_EQ(out.reading_chip, (PanelBox{12, bottom + 12, 100 + 42, 36}));
  EXPECT_EQ(out.send, (PanelBox{612 - 120, 888 - 42, 120, 42}));
  EXPECT_EQ(out.stop, (PanelBox{612 - 246, 888 - 42, 120, 42}));
}

TEST(AskPanelLayout, ModelButtonStaysBetween90AndHalfTheRoom) {
  // Inner width 400: the widest is (400 − 128 − 8) / 2 = 132.
  AskLayoutInput in = panel({0, 0, 416, 600}, 96);
  in.model_label = "A very long model name that cannot fit";
  AskLayout wide = compute_ask_layout(in);
  // 132 − 24 leaves 108 for text, room for 15 characters of 7, so the button is 105 + 24 = 129
  // wide.
  EXPECT_EQ(wide.model_button.width, seven_per_character(wide.model_text) + 24);
  EXPECT_LE(wide.model_button.width, 132);
  // A slack of 7 or more would mean one more character could have stayed.
  EXPECT_GT(wide.model_button.width, 132 - 7);
  in.model_label = "X";
  // "X ▾" measures 21, and 21 + 24 = 45 is raised to the least width.
  EXPECT_EQ(compute_ask_layout(in).model_button.width, 90);
}

TEST(AskPanelLayout, ChipsWrapAndTheContextButtonFollows) {
  AskLayoutInput in = panel({0, 0, 416, 600}, 96);
  // A chip is its text plus 20. The row goes on at 8 + 128 + 6 = 142, so the first chip ends at
  // 312, inside 408; the second would end at 318 + 170 = 488 and wraps.
  in.chip_texts = {150, 150, 500};
  AskLayout out = compute_ask_layout(in);
  ASSERT_EQ(out.chips.size(), 3u);
  EXPECT_EQ(out.chips[0], (PanelBox{142, 423, 170, 24}));  // beside the Reading chip
  EXPECT_EQ(out.chips[1], (PanelBox{8, 451, 170, 24}));    // wraps 28 lower
  EXPECT_EQ(out.chips[2], (PanelBox{8, 479, 400, 24}));    // cut to the inner width
  EXPECT_EQ(out.context_button, (PanelBox{8, 507, 84, 24}));
  // The question keeps its least height of 40 between the chips and the bottom row.
  EXPECT_EQ(out.question, (PanelBox{8, 537, 400, 40}));
  // The bottom row is placed from the lower end of the area, 592 − 28 = 564, however many rows the
  // chips take.
  EXPECT_EQ(out.send, (PanelBox{328, 564, 80, 28}));
  EXPECT_EQ(out.stop, (PanelBox{244, 564, 80, 28}));
  EXPECT_EQ(out.status, (PanelBox{8, 569, 228, 20}));
}

TEST(AskPanelLayout, ContextButtonStaysOnTheRowWhenItFits) {
  AskLayoutInput in = panel({0, 0, 416, 600}, 96);
  AskLayout out = compute_ask_layout(in);
  // 142 + 84 = 226 fits inside 408, so no row is added. The question then starts 30 below this row
  // and ends 6 above the bottom one.
  EXPECT_EQ(out.context_button, (PanelBox{142, 423, 84, 24}));
  EXPECT_EQ(out.question, (PanelBox{8, 453, 400, 564 - 453 - 6}));
}

TEST(AskPanelLayout, SwitchOfferPushesTheComposerDown) {
  AskLayoutInput in = panel({0, 0, 416, 600}, 96);
  in.switch_offer = true;
  in.switch_text = 40;
  in.keep_text = 100;
  AskLayout out = compute_ask_layout(in);
  // The offer's text ends at 445 and its buttons run from 447 to 473, which moves the Reading chip
  // from 423 to 479. The buttons are text plus 24 wide and are placed from the right edge, Keep
  // first.
  EXPECT_EQ(out.switch_offer, (PanelBox{8, 425, 400, 20}));
  EXPECT_EQ(out.keep_button, (PanelBox{284, 447, 124, 26}));
  EXPECT_EQ(out.switch_button, (PanelBox{284 - 64 - 6, 447, 64, 26}));
  EXPECT_EQ(out.reading_chip.y, 423 + 56);
}

TEST(AskPanelLayout, BannerButtonsWrapToRows34Apart) {
  AskLayoutInput in = panel({0, 0, 416, 600}, 96);
  in.ready = false;
  in.banner_button_texts = {150, 120, 80};
  AskLayout out = compute_ask_layout(in);
  EXPECT_EQ(out.banner_title, (PanelBox{8, 427, 400, 24}));
  EXPECT_EQ(out.banner_hint, (PanelBox{8, 453, 400, 64}));
  ASSERT_EQ(out.banner_buttons.size(), 3u);
  EXPECT_EQ(out.banner_buttons[0], (PanelBox{8, 523, 174, 28}));
  EXPECT_EQ(out.banner_buttons[1], (PanelBox{188, 523, 144, 28}));
  // The row would go on at 188 + 144 + 6 = 338, and 338 + 104 = 442 passes 408, so this button
  // wraps.
  EXPECT_EQ(out.banner_buttons[2], (PanelBox{8, 557, 104, 28}));
  EXPECT_TRUE(out.chips.empty());
}

TEST(AskPanelLayout, SplitProductSaturates) {
  AskLayoutInput in = panel({0, 0, 416, 600}, 96);
  // NaN has to count as a zero height, and 1e30 has to stop at the largest int. Converting an
  // out-of-range float to int is undefined in C++, so the limit must apply before the cast.
  in.split = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(compute_ask_layout(in).splitter.top, 40);
  in.split = 1e30f;
  EXPECT_EQ(compute_ask_layout(in).transcript.bottom, std::numeric_limits<int>::max());
}

// Whatever split is stored, the rows below the splitter keep their order: none wraps round past
// the end of the int range.
TEST(AskPanelLayout, RowsBelowAnExtremeSplitKeepTheirOrder) {
  for (float split : {1e30f, -1e30f}) {
    for (bool ready : {true, false}) {
      AskLayoutInput in = panel({0, 0, 416, 600}, 96);
      in.split = split;
      in.ready = ready;
      in.switch_offer = true;
      // Chips become 320 wide and banner buttons 324, too wide for two in a row, so back() lies on
      // a later row than the first one.
      in.chip_texts = {300, 300};
      in.banner_button_texts = {300, 300};
      AskLayout out = compute_ask_layout(in);
      std::string name = fmt::format("split {}, {}", split, ready ? "composer" : "banner");
      if (ready) {
        ASSERT_TRUE(out.switch_offer && out.keep_button) << name;
        // GE and not GT, because rows held at the int limit may share the same y.
        EXPECT_GE(out.switch_offer->y, out.splitter.bottom) << name;
        EXPECT_GE(out.keep_button->y, out.switch_offer->y) << name;
        EXPECT_GE(out.reading_chip.y, out.keep_button->y) << name;
        EXPECT_GE(out.chips.back().y, out.reading_chip.y) << name;
        EXPECT_GE(out.context_button.y, out.chips.back().y) << name;
        EXPECT_GE(out.question.y, out.context_button.y) << name;
        EXPECT_GE(out.question.height, 40) << name;
      } else {
        EXPECT_GE(out.banner_title.y, out.splitter.bottom) << name;
        EXPECT_GE(out.banner_hint.y, out.banner_title.y) << name;
        EXPECT_GE(out.banner_buttons.front().y, out.banner_hint.y) << name;
        EXPECT_GE(out.banner_buttons.back().y, out.banner_buttons.front().y) << name;
      }
    }
  }
}

TEST(AskPanelLayout, ModelTextFitting) {
  auto one_per_character = [](std::string_view text) {
    return static_cast<int>(utf8::decode(text).size());
  };
  struct Case {
    std::string label;
    // Room for the whole text, arrow included: "Claude Code ▾" is 13 units and just fits 13.
    int budget;
    std::string expected;
  };
  // "Auto · " is 7 characters, "Claude Sonnet" 13 and " ▾" 2, so the text without its provider
  // needs exactly 22. At 15, five letters of the name are left beside "… ▾".
  const std::string prefixed = "Auto \u00B7 OpenRouter: Claude Sonnet";
  const Case cases[] = {
      {"Claude Code", 13, "Claude Code \u25BE"},
      // The provider and its ": " go first; the prefix up to "· " stays.
      {prefixed, 22, "Auto \u00B7 Claude Sonnet \u25BE"},
      // Then characters go from the end, with "…".
      {prefixed, 15, "Auto \u00B7 Claud\u2026 \u25BE"},
      // Without ": " the label is only cut.
      {"Claude Code (opus)", 10, "Claude \u2026 \u25BE"},
      // A colon without text after it is no provider part.
      {"Model:", 5, "Mo\u2026 \u25BE"},
      // Nothing fits.
      {"Claude Code", 1, "\u2026 \u25BE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_model_button_text(c.label, c.budget, one_per_character), c.expected)
        << c.label << " in " << c.budget;
  }
}

// What each banner button does, by readiness; None is a hidden button.
TEST(AskPanelLayout, SetupBannerActionsByReadiness) {
  using K = AskReadiness::Kind;
  using A = SetupAction;
  // When the readiness names another provider, switching to it is the first button and setting up
  // the missing one the second. Without one, the missing provider's setup comes first. Ready gives
  // the same banner as NotSetUp.
  struct Case {
    AskReadiness readiness;
    std::array<A, 3> actions;
    std::string title;
  };
  const Case cases[] = {
      {{K::ClaudeCodeMissing, AssistantProvider::OpenRouter},
       {A::UseOpenRouter, A::InstallClaudeCode, A::None},
       "Claude Code wasn't found"},
      {{K::ClaudeCodeMissing, std::nullopt},
       {A::InstallClaudeCode, A::AddOpenRouterKey, A::None},
       "Claude Code wasn't found"},
      {{K::OpenRouterKeyMissing, AssistantProvider::ClaudeCode},
       {A::UseClaudeCode, A::AddOpenRouterKey, A::None},
       "No OpenRouter API key"},
      {{K::OpenRouterKeyMissing, std::nullopt},
       {A::AddOpenRouterKey, A::InstallClaudeCode, A::None},
       "No OpenRouter API key"},
      {{K::Ready, AssistantProvider::ClaudeCode},
       {A::InstallClaudeCode, A::AddOpenRouterKey, A::None},
       "AI isn't set up"},
      {{K::NotSetUp, std::nullopt},
       {A::InstallClaudeCode, A::AddOpenRouterKey, A::None},
       "AI isn't set up"},
  };
  for (const Case& c : cases) {
    std::array<A, 3> actions = setup_banner_actions(c.readiness);
    EXPECT_EQ(actions, c.actions) << c.title;
    EXPECT_EQ(setup_banner_title(c.readiness), c.title);
  }
}

TEST(AskPanelLayout, ControlsStateTable) {
  struct Case {
    const char* name;
    bool has_state;
    // nullopt means that no answer is running, while an empty text means one runs without a status
    // yet.
    std::optional<std::string> running;
    bool open;
    // Shown while idle; in the last row the running status wins over "old".
    std::optional<std::string> error;
    AskControlsState expected;
  };
  const Case cases[] = {
      {"no state",
       false,
       std::nullopt,
       true,
       std::nullopt,
       {false, false, true, false, std::string(ASK_UNAVAILABLE_STATUS)}},
      {"idle, nothing open",
       true,
       std::nullopt,
       false,
       std::nullopt,
       {true, false, true, false, ""}},
      {"idle, open, last error",
       true,
       std::nullopt,
       true,
       "It failed.",
       {true, false, true, true, "It failed."}},
      {"running, no status yet",
       true,
       "",
       true,
       std::nullopt,
       {false, true, false, false, "Thinking\u2026"}},
      {"running with a status",
       true,
       "Reading files",
       true,
       "old",
       {false, true, false, false, "Reading files"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask_controls_state(c.has_state, c.running, c.open, c.error), c.expected) << c.name;
  }
}

TEST(AskPanelLayout, ConversationListItems) {
  // The date is the first ten bytes of the stored time.
  EXPECT_EQ(conversation_list_item("Grace", "2026-02-03 04:05:06.789"),
            "Grace  \u00B7  2026-02-03");
  EXPECT_EQ(conversation_list_item(std::nullopt, "2026-02-03 04:05:06.789"),
            "Untitled conversation  \u00B7  2026-02-03");
  EXPECT_EQ(conversation_list_item("", "2026"), "Untitled conversation  \u00B7  2026");
  // Byte 10 in the middle of "é": the whole text stands.
  EXPECT_EQ(conversation_list_item("T", "2026-02-0\u00E9x"), "T  \u00B7  2026-02-0\u00E9x");
}

}  // namespace
}  // namespace corvanel
