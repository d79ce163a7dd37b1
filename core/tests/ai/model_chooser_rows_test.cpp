// What the model chooser lists for a search text, and where its controls go.
#include "ai/model_chooser_rows.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// The defaults give an ordinary priced model, so the search tests need only an id and a name. Pass
// std::nullopt for a value the model does not state.
OpenRouterModel model(std::string id, std::string name, std::optional<double> prompt = 1.0,
                      std::optional<double> completion = 2.0,
                      std::optional<std::int64_t> context = 128000) {
  OpenRouterModel m;
  m.id = std::move(id);
  m.name = std::move(name);
  m.promptPrice = prompt;
  m.completionPrice = completion;
  m.contextLength = context;
  return m;
}

// The order matters, since the tests below use positions. "haiku" contains "au", the Llama entry
// has GPT only in its name, and the last two share an id.
const std::vector<OpenRouterModel> MODELS = {
    model("anthropic/claude-haiku-4.5", "Anthropic: Claude Haiku 4.5"),
    model("openai/gpt-5-mini", "OpenAI: GPT-5 Mini"),
    model("meta/llama", "Meta: Llama (made by GPT fans)"),
    model("x/duplicate", "First"),
    model("x/duplicate", "Second"),
};

std::vector<std::string> ids(const ModelChooserRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows.rows) out.push_back(row.id);
  return out;
}

TEST(ModelChooserRows, SearchMatchesNameOrIdInAnyCaseAndKeepsTheAutomaticRowOnlyForAuto) {
  // matching counts models without the automatic row: an empty text lists six rows but matches 5.
  // The automatic row stays while "auto" contains the typed text, so "au" keeps it and "autos"
  // does not. "GPT" drops it although its label holds GPT-5 Mini.
  struct Case {
    std::string typed;
    std::vector<std::string> ids;
    std::size_t matching;
  } cases[] = {
      {"",
       {"auto", "anthropic/claude-haiku-4.5", "openai/gpt-5-mini", "meta/llama", "x/duplicate",
        "x/duplicate"},
       5},
      {"  GPT ", {"openai/gpt-5-mini", "meta/llama"}, 2},  // the id, and a name
      {"au", {"auto", "anthropic/claude-haiku-4.5"}, 1},   // "haiku" holds it too
      {"auto", {"auto"}, 0},
      {"autos", {}, 0},
      {"HAIKU", {"anthropic/claude-haiku-4.5"}, 1},
  };
  for (const auto& c : cases) {
    ModelChooserRows rows =
        model_chooser_rows(MODELS, model_search_key(c.typed), {}, "", "Auto · GPT-5 Mini");
    EXPECT_EQ(ids(rows), c.ids) << c.typed;
    EXPECT_EQ(rows.matching, c.matching) << c.typed;
  }
}

TEST(ModelChooserRows, SelectsTheKeptIdTheLastDuplicateOrTheAutomaticRow) {
  // The result is a position among the listed rows, not in MODELS. GPT-5 Mini is MODELS[1] but row
  // 2 below the automatic row, and row 0 once "gpt" has removed that row.
  auto selected = [](std::string_view typed, std::string_view keep) {
    return model_chooser_rows(MODELS, model_search_key(typed), {}, keep, "A").selected;
  };
  EXPECT_EQ(selected("", "openai/gpt-5-mini"), 2u);
  EXPECT_EQ(selected("gpt", "openai/gpt-5-mini"), 0u);
  EXPECT_EQ(selected("", "x/duplicate"), 5u);
  EXPECT_EQ(selected("", "auto"), 0u);
  EXPECT_EQ(selected("", " "), 0u);  // blank counts as automatic
  // The automatic row is not listed here, so nothing is selected; the selection does not fall back
  // to the first row.
  EXPECT_EQ(selected("gpt", "auto"), std::nullopt);
  EXPECT_EQ(selected("", "OpenAI/GPT-5-Mini"), std::nullopt);  // ids compare exactly
}

TEST(ModelChooserRows, CellsShowTheStarPriceAndContext) {
  ModelChooserRows rows = model_chooser_rows(MODELS, "", {"openai/gpt-5-mini", "OTHER"}, "", "A");
  EXPECT_EQ(rows.rows[0].cells,
            (std::array<std::string, 4>{"A", "auto", std::string(AUTO_MODEL_ROW_NOTE),
                                        "re-checked daily"}));
  EXPECT_EQ(rows.rows[2].cells[0], "\u2605 OpenAI: GPT-5 Mini");
  EXPECT_EQ(rows.rows[1].cells[0], "Anthropic: Claude Haiku 4.5");
  EXPECT_EQ(rows.rows[2].cells[1], "openai/gpt-5-mini");

  // One negative price makes the pricing variable, even beside a zero. A missing price leaves the
  // text empty, and Free needs two zeros. The context is divided by 1000 and cut off: 131072 gives
  // 131K, 999 gives 0K. 0.125 is exact in binary, so it lies halfway between two cents and goes to
  // the even digit, 0.12.
  struct Case {
    OpenRouterModel m;
    std::string price, context;
  } cases[] = {
      {model("a", "a", -1.0, 2.0), "Variable pricing", "128K context"},
      {model("a", "a", 0.0, -0.5), "Variable pricing", "128K context"},
      {model("a", "a", 0.0, 0.0, 131072), "Free", "131K context"},
      {model("a", "a", std::nullopt, 0.0, 999), "", "0K context"},
      {model("a", "a", 0.25, std::nullopt, std::nullopt), "", ""},
      {model("a", "a", 0.125, 2.0), "$0.12 in / $2.00 out per M tokens", "128K context"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model_price_text(c.m), c.price);
    EXPECT_EQ(model_context_text(c.m), c.context);
  }
}

TEST(ModelChooserRows, FilterStepWalksTheMatchesInCacheOrder) {
  // The start position itself is tested first, so starting at 2 can return 2. The list size means
  // no further match, also for a start past the end.
  EXPECT_EQ(next_matching_model(MODELS, 0, "gpt"), 1u);
  EXPECT_EQ(next_matching_model(MODELS, 2, "gpt"), 2u);
  EXPECT_EQ(next_matching_model(MODELS, 3, "gpt"), MODELS.size());
  EXPECT_EQ(next_matching_model(MODELS, 9, ""), MODELS.size());
  EXPECT_EQ(next_matching_model({}, 0, ""), 0u);
}

TEST(ModelChooserLayout, PlacesTheControlsAt96And192Dpi) {
  // The width of 696 is 720 less a margin of 12 on each side. The list starts 8 below the search
  // box, at 12 + 24 + 8 = 44.
  ModelChooserLayout at96 = model_chooser_layout(720, 520, 96);
  EXPECT_EQ(at96.button_row_top, 480);
  EXPECT_EQ(at96.search, (ChooserBox{12, 12, 696, 24}));
  EXPECT_EQ(at96.status, (ChooserBox{12, 486, 376, 20}));
  EXPECT_EQ(at96.try_again, (ChooserBox{378, 480, 100, 28}));
  EXPECT_EQ(at96.list, (ChooserBox{12, 44, 696, 428}));  // bottom 8 above the buttons

  // Size and DPI are both doubled, so each expected number is twice the one at 96 DPI.
  ModelChooserLayout at192 = model_chooser_layout(1440, 1040, 192);
  EXPECT_EQ(at192.button_row_top, 960);
  EXPECT_EQ(at192.search, (ChooserBox{24, 24, 1392, 48}));
  EXPECT_EQ(at192.list, (ChooserBox{24, 88, 1392, 856}));
  EXPECT_EQ(at192.try_again, (ChooserBox{756, 960, 200, 56}));
}

}  // namespace
}  // namespace corvanel
