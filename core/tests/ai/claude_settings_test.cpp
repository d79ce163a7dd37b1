/*
 * Pins down how the assistant settings are stored, read back and used. The store-backed tests
 * write JSON under one setting key, either through save() or as hand-written text, and check what
 * load, load_or and read make of it. A damaged document can lose a single field or be refused
 * whole, and the load table fixes which of the two happens. The remaining tests need no store:
 * they cover model choice, cost texts, trimming, and the decision whether a question can be asked
 * and with which provider.
 */
#include "ai/claude_settings.h"

#include <gtest/gtest.h>

#include "ai/ask_readiness.h"
#include "ai/claude_runner.h"
#include "db_test_support.h"
#include "log_capture.h"
#include "scripture/setting_store.h"

namespace corvanel {
namespace {

using testing::StoreTest;

// Compared byte for byte, so key order and spacing count. provider and autoModel are missing
// because an unset optional is left out rather than written as null.
const std::string DEFAULT_DOC =
    R"({"preset":"lcms","userAdditions":"","model":"","cliPath":"","openRouterModel":"auto",)"
    R"("claudeSwitchNoteDone":false,"openRouterSavedModels":[],"openRouterWebSearch":false,)"
    R"("showCost":true})";

// Feeds hand-written documents to the loader, including ones to_json() would not produce.
class ClaudeSettingsStore : public StoreTest {
 protected:
  // Saves the text unparsed, then loads it with a fallback marked by its userAdditions. Getting
  // "FALLBACK" back means the document was refused whole; defaults would leave that field empty,
  // so the two outcomes can be told apart.
  ClaudeSettings load_text(const std::string& text) {
    EXPECT_TRUE(save_setting(*store_, CLAUDE_SETTINGS_KEY, text));
    ClaudeSettings fallback;
    fallback.userAdditions = "FALLBACK";
    return ClaudeSettings::load_or(*store_, fallback);
  }
};

// The load has to come before the save, while the row is still missing. The query then reads the
// raw column, so a change in the stored text shows even if it would still load as equal settings.
TEST_F(ClaudeSettingsStore, MissingRowGivesDefaultsAndDefaultsSaveByteExact) {
  EXPECT_EQ(ClaudeSettings::load(*store_), ClaudeSettings::defaults());
  ASSERT_TRUE(ClaudeSettings::defaults().save(*store_));
  EXPECT_EQ(rows("SELECT value FROM setting WHERE key = 'claude.settings'"),
            std::vector<std::string>{DEFAULT_DOC});
}

TEST_F(ClaudeSettingsStore, ProviderAndDecisionSaveInMemberOrderAndRoundTrip) {
  ClaudeSettings s;
  // Nearly every member leaves its default here, so a field dropped by to_json() or by the loader
  // breaks the text comparison or the round trip below.
  s.preset = WorldviewPreset::Neutral;
  s.userAdditions = "Be \"brief\"\n\u00e9";
  s.provider = AssistantProvider::OpenRouter;
  s.openRouterModel = "x/y";
  s.autoModel = AutoModelDecision{"openai/gpt-5-mini", "GPT-5 Mini", 0.5,
                                  {{"openai/gpt-5-mini", "GPT-5 Mini", 0.0042}}};
  s.openRouterSavedModels = {"a", "b"};
  s.showCost = false;
  EXPECT_EQ(s.to_json(),
            R"({"preset":"neutral","userAdditions":"Be \"brief\"\n)"
            "\u00e9"
            R"(","model":"","cliPath":"","provider":"openRouter","openRouterModel":"x/y",)"
            R"("autoModel":{"modelId":"openai/gpt-5-mini","modelName":"GPT-5 Mini","decidedAt":0.5,)"
            R"("candidates":[{"id":"openai/gpt-5-mini","name":"GPT-5 Mini","estimatedCost":0.0042}]},)"
            R"("claudeSwitchNoteDone":false,"openRouterSavedModels":["a","b"],)"
            R"("openRouterWebSearch":false,"showCost":false})");
  ASSERT_TRUE(s.save(*store_));
  EXPECT_EQ(ClaudeSettings::load(*store_), s);
  // An empty candidate list is still written as [], unlike an unset optional, whose key
  // disappears. The loader needs the key: a decision without candidates is dropped in the table
  // below.
  s.autoModel->candidates.clear();
  EXPECT_NE(s.to_json().find(R"("candidates":[])"), std::string::npos);
}

// Damage is handled at two levels. An unusable preset, provider, openRouterModel or autoModel
// falls back to its own default and the rest is kept. A wrong type in model, showCost or
// openRouterSavedModels, a repeated known key, or text that is not one complete object or array
// refuses the whole document. Unknown keys are ignored, even when repeated.
TEST_F(ClaudeSettingsStore, LoadTable) {
  struct Case {
    const char* doc;
    bool fallback;
    // The initial values here and below are what a document without these fields loads as, so a
    // row names only what differs.
    WorldviewPreset preset = WorldviewPreset::Lcms;
    std::optional<AssistantProvider> provider = std::nullopt;
    std::string model = "auto";
    bool decision = false;
  };
  // Choices may be a name or an object such as {"baptist":null}, whose value must be null; names
  // are case-sensitive, so "Baptist" gives the default. Model ids are trimmed, so " AUTO " becomes
  // "AUTO", which is not the automatic choice. A document may also be an array in member order: it
  // may stop early, as [] does, but a twelfth element refuses it, as does a bad second one in
  // ["lcms",5].
  const Case cases[] = {
      {"{}", false},
      {"[]", false},
      {" null ", true},
      {"true", true},
      {"7", true},
      {"\"x\"", true},
      {"{} x", true},
      {"{", true},
      {R"({"preset":"Baptist","model":"m"})", false},
      {R"({"preset":{"baptist":null}})", false, WorldviewPreset::Baptist},
      {R"({"preset":{"baptist":1}})", false},
      {R"({"preset":"pentecostal","provider":"claudeCode"})", false, WorldviewPreset::Pentecostal,
       AssistantProvider::ClaudeCode},
      {R"({"provider":null})", false},
      {R"({"provider":"claude"})", false},
      {R"({"provider":{"openRouter":null}})", false, WorldviewPreset::Lcms,
       AssistantProvider::OpenRouter},
      {R"({"openRouterModel":" AUTO "})", false, WorldviewPreset::Lcms, std::nullopt, "AUTO"},
      {R"({"openRouterModel":" auto\t"})", false},
      {R"({"openRouterModel":""})", false},
      {R"({"openRouterModel":7})", false},
      {R"({"openRouterModel":" a/b "})", false, WorldviewPreset::Lcms, std::nullopt, "a/b"},
      {R"({"autoModel":{"modelId":"a","modelName":"A","decidedAt":1}})", false},
      {R"({"autoModel":{"modelId":"a","modelId":"b","modelName":"A","decidedAt":1,"candidates":[],"x":0}})",
       false, WorldviewPreset::Lcms, std::nullopt, "auto", true},
      {R"({"autoModel":["a","A",1,[["i","n",2]]]})", false, WorldviewPreset::Lcms, std::nullopt,
       "auto", true},
      {R"({"autoModel":["a","A",1,[["i","n"]]]})", false},
      {R"({"showCost":"true"})", true},
      {R"({"model":null})", true},
      {R"({"openRouterSavedModels":["a",1]})", true},
      {R"({"model":"a","model":"b"})", true},
      {R"({"other":1,"other":2})", false},
      {R"(["baptist","u","m","c","openRouter","x",null,true,["s"],true,false])", false,
       WorldviewPreset::Baptist, AssistantProvider::OpenRouter, "x"},
      {R"(["lcms","","","","","","",false,[],false,true,1])", true},
      {R"(["lcms",5])", true},
  };
  for (const auto& c : cases) {
    auto s = load_text(c.doc);
    EXPECT_EQ(s.userAdditions == "FALLBACK", c.fallback) << c.doc;
    // A refused document returns the fallback, so the other columns of its row carry no
    // expectation.
    if (c.fallback) continue;
    EXPECT_EQ(s.preset, c.preset) << c.doc;
    EXPECT_EQ(s.provider, c.provider) << c.doc;
    EXPECT_EQ(s.openRouterModel, c.model) << c.doc;
    EXPECT_EQ(s.autoModel.has_value(), c.decision) << c.doc;
  }
  // An incomplete decision costs only itself; the model beside it survives.
  auto kept = load_text(R"({"preset":"Baptist","model":"m","autoModel":{"modelId":"a"}})");
  EXPECT_EQ(kept.model, "m");
  // Inside a decision the last of two equal keys wins, so "b" replaces "a". At the top level the
  // same repetition of a known key refuses the document.
  auto dup = load_text(R"({"autoModel":{"modelId":"a","modelId":"b","modelName":"A","decidedAt":1,"candidates":[]}})");
  ASSERT_TRUE(dup.autoModel);
  EXPECT_EQ(dup.autoModel->modelId, "b");
}

// read() also reports whether something was lost on the way. A null provider counts as unset and a
// malformed autoModel is tolerated, so both stay complete. An unknown preset or provider name, or
// a model id that is not text, makes the result incomplete even though loading would merely use a
// default there.
TEST_F(ClaudeSettingsStore, ReadTellsWhetherTheStoredDocumentWasReadWhole) {
  struct Case {
    const char* doc;
    bool complete;
  };
  const Case cases[] = {
      {R"({"preset":"neutral","provider":null})", true},
      {R"({"autoModel":5})", true},
      {R"({"preset":"Neutral"})", false},
      {R"({"provider":"x"})", false},
      {R"({"openRouterModel":3})", false},
      {R"({"showCost":1})", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_setting(*store_, CLAUDE_SETTINGS_KEY, c.doc));
    EXPECT_EQ(ClaudeSettings::read(*store_).complete, c.complete) << c.doc;
  }
}

// Blank text counts as automatic, and surrounding white space is ignored. The comparison is
// case-sensitive, so "Auto" is taken for a model id.
TEST(ClaudeSettings, IsAutoModel) {
  for (const char* yes : {"auto", "", " ", "\tauto\n"}) EXPECT_TRUE(is_auto_model(yes)) << yes;
  for (const char* no : {"Auto", "autox", "auto x"}) EXPECT_FALSE(is_auto_model(no)) << no;
}

// The calls build on each other. Ids are trimmed before they are stored and compared, so "  a/b  "
// followed by "a/b" leaves one saved entry. Neither "auto" nor blank text joins the saved list,
// but "Auto" does, as an id of its own.
TEST(ClaudeSettings, SetOpenRouterModel) {
  ClaudeSettings s;
  s.set_openrouter_model("  a/b  ");
  s.set_openrouter_model("a/b");
  EXPECT_EQ(s.openRouterModel, "a/b");
  EXPECT_EQ(s.openRouterSavedModels, std::vector<std::string>{"a/b"});
  s.set_openrouter_model(" auto ");
  EXPECT_EQ(s.openRouterModel, "auto");
  s.set_openrouter_model("   ");
  EXPECT_EQ(s.openRouterModel, "auto");
  s.set_openrouter_model("Auto");
  EXPECT_EQ(s.openRouterSavedModels, (std::vector<std::string>{"a/b", "Auto"}));
}

TEST(ClaudeSettings, ModelIdAndFallbackNotedOnce) {
  // Has to exist before the first lookup, or the note about the fallback would be missed.
  testing::LogCapture log;
  ClaudeSettings s;
  s.openRouterModel = " auto ";
  EXPECT_EQ(s.effective_openrouter_model(), "openai/gpt-5-mini");
  EXPECT_EQ(s.effective_openrouter_model(), "openai/gpt-5-mini");
  s.openRouterModel = "";
  EXPECT_EQ(s.effective_openrouter_model(), "openai/gpt-5-mini");
  // Once per process: other tests may have written it already, never twice.
  std::size_t noted = 0;
  for (const auto& line : log.lines()) {
    // Matches the end of the line, so whatever the logger puts before the level does not matter.
    if (line.ends_with("[INFO] Auto model: no decision yet, using fallback openai/gpt-5-mini")) ++noted;
  }
  EXPECT_LE(noted, 1u);
  // With a decision present, the automatic choice resolves to its modelId. An explicit model wins
  // over the decision, and is trimmed on use as well because it was assigned directly here.
  s.autoModel = AutoModelDecision{"d/m", "D", 0, {}};
  EXPECT_EQ(s.openrouter_model_id(), "d/m");
  s.openRouterModel = " x/y ";
  EXPECT_EQ(s.openrouter_model_id(), "x/y");
}

TEST(ClaudeSettings, FormatCostAndTrim) {
  // Zero of either sign is free, and anything else below 0.0001, negatives included, shares one
  // text. Amounts under 1 get four decimals and larger ones two: 0.01234 gives $0.0123, 12.345678
  // gives $12.35.
  const std::pair<double, const char*> cases[] = {
      {0.0, "free"},       {-0.0, "free"},         {0.00009, "< $0.0001"}, {-3, "< $0.0001"},
      {0.0001, "$0.0001"}, {0.5, "$0.5000"},       {0.01234, "$0.0123"},   {1, "$1.00"},
      {1.5, "$1.50"},      {12.345678, "$12.35"}};
  for (auto [amount, text] : cases) EXPECT_EQ(format_cost_usd(amount), text) << amount;
  // The no-break space counts as white space at the ends, while the blank inside the text stays.
  EXPECT_EQ(trimmed_or_none(" \u00a0a b\t"), "a b");
  EXPECT_EQ(trimmed_or_none(" \n"), std::nullopt);
}

// A stored provider is not silently replaced when it is unavailable: the result names what is
// missing. The second member is then the other provider if that one is usable, or nothing; for
// Ready it is the provider that will answer. With no stored choice, whichever provider is
// available is taken.
TEST(AskReadiness, DecisionTableAndTexts) {
  using K = AskReadiness::Kind;
  const auto CC = AssistantProvider::ClaudeCode;
  const auto OR = AssistantProvider::OpenRouter;
  struct Case {
    std::optional<AssistantProvider> provider;
    bool claude;
    bool key;
    AskReadiness expected;
  };
  const Case cases[] = {
      {std::nullopt, true, false, {K::Ready, CC}},
      {std::nullopt, false, true, {K::Ready, OR}},
      {std::nullopt, false, false, {K::NotSetUp, std::nullopt}},
      {CC, true, true, {K::Ready, CC}},
      {CC, false, true, {K::ClaudeCodeMissing, OR}},
      {CC, false, false, {K::ClaudeCodeMissing, std::nullopt}},
      {OR, false, true, {K::Ready, OR}},
      {OR, true, false, {K::OpenRouterKeyMissing, CC}},
      {OR, false, false, {K::OpenRouterKeyMissing, std::nullopt}},
  };
  for (const auto& c : cases) {
    // An unset provider prints as -1, since reading the empty optional would be undefined.
    EXPECT_EQ(decide_readiness(c.provider, c.claude, c.key), c.expected)
        << c.claude << c.key << (c.provider ? int(*c.provider) : -1);
  }
  EXPECT_EQ(ask_setup_error({K::Ready, CC}), std::nullopt);
  EXPECT_EQ(ask_setup_error({K::NotSetUp, std::nullopt}),
            "Ask AI isn't set up. Install Claude Code, or add an OpenRouter API key in Settings "
            "\u25B8 Assistant.");
  EXPECT_TRUE(ask_setup_error({K::OpenRouterKeyMissing, CC})->starts_with("No OpenRouter API key."));
  // Compared with the runner's own message, so the text shown before asking cannot drift from the
  // one a failed start gives.
  EXPECT_EQ(ask_setup_error({K::ClaudeCodeMissing, OR}),
            ClaudeRunError{ClaudeRunError::CliNotFound{}}.message());
  const std::string general =
      "Ask AI needs either Claude Code (for a Claude subscription) or an OpenRouter API key (pay "
      "per use). Reading, search, notes and Studies work without it.";
  // The general hint serves Ready too, so a hint does not imply a problem; ask_setup_error()
  // returning nothing is what marks readiness.
  EXPECT_EQ(ask_setup_hint({K::NotSetUp, std::nullopt}), general);
  EXPECT_EQ(ask_setup_hint({K::Ready, OR}), general);
  // The second member picks the ending: without an alternative the hint explains how to set one
  // up, with one it offers the switch.
  EXPECT_EQ(ask_setup_hint({K::OpenRouterKeyMissing, std::nullopt}),
            "Ask AI is set to answer with OpenRouter, but no API key is saved. Add a key, or "
            "install Claude Code.");
  EXPECT_EQ(ask_setup_hint({K::OpenRouterKeyMissing, CC}),
            "Ask AI is set to answer with OpenRouter, but no API key is saved. You can switch to "
            "Claude Code, which is installed.");
  EXPECT_EQ(ask_setup_hint({K::ClaudeCodeMissing, OR}),
            "Ask AI is set to answer with Claude Code, but the Claude Code CLI wasn't found. You "
            "can switch to OpenRouter, which has a key saved.");
  EXPECT_EQ(ask_setup_hint({K::ClaudeCodeMissing, std::nullopt}),
            "Ask AI is set to answer with Claude Code, but the Claude Code CLI wasn't found. "
            "Install it, or add an OpenRouter API key.");
}

}  // namespace
}  // namespace corvanel
