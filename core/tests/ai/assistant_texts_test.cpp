/*
 * Pins the texts shown for the Ask AI assistant and the small rules behind them, such as which
 * model name appears, which backend is preselected and how a typed model id is saved. Most
 * functions here turn settings, readiness or presence values into a text or a choice, so the cases
 * are tables of input and expected result without database or network. Settings that hold an
 * automatic model decision come from one helper, and default settings stand for no decision yet.
 * use_model_id and remove_saved_model instead change the settings they are given.
 */
#include "ai/assistant_texts.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

// The chosen model is the second candidate, so a test can tell the decision apart from list order.
// The mini model is absent from the name indexes built below, so its name can come only from the
// candidates.
ClaudeSettings with_decision() {
  ClaudeSettings settings;
  settings.autoModel = AutoModelDecision{"anthropic/claude-haiku-5",
                                         "Claude Haiku 5",
                                         0,
                                         {{"openai/gpt-6-mini", "GPT-6 Mini", 0.0012},
                                          {"anthropic/claude-haiku-5", "Claude Haiku 5", 0.0009}}};
  return settings;
}

TEST(AssistantTexts, ModelDisplayNameFallsFromListToCandidateToId) {
  ClaudeSettings decided = with_decision();
  ClaudeSettings undecided;
  ModelNameIndex index = model_name_index_of({{.id = "openai/gpt-5.5", .name = "GPT-5.5"}});
  // A name is looked up in the index first, then among the candidates, and otherwise the id itself
  // is shown. A blank id counts as "auto", which takes its name from the decision or, without one,
  // from the built-in default.
  struct Case {
    const ClaudeSettings* settings;
    std::string id;
    std::string name;
  } cases[] = {
      {&decided, "auto", "Auto · Claude Haiku 5"},
      {&decided, "  ", "Auto · Claude Haiku 5"},
      {&undecided, "auto", "Auto · GPT-5 Mini"},
      {&decided, "openai/gpt-5.5", "GPT-5.5"},
      {&decided, "openai/gpt-6-mini", "GPT-6 Mini"},  // only among the candidates
      {&undecided, "openai/gpt-6-mini", "openai/gpt-6-mini"},
      {&decided, "Auto", "Auto"},  // "auto" is case-sensitive
  };
  for (const auto& c : cases)
    EXPECT_EQ(model_display_name(c.id, *c.settings, index), c.name) << c.id;
}

TEST(AssistantTexts, HeadlineModelLineAndSavedRows) {
  ClaudeSettings settings = with_decision();
  ModelNameIndex index = model_name_index_of({{.id = "openai/gpt-5.5", .name = "GPT-5.5"}});
  using K = AskReadiness::Kind;
  // The text follows the kind of readiness, not the provider: the last row pairs a missing
  // OpenRouter key with Claude Code and still speaks of OpenRouter. The model name appears only in
  // the OpenRouter line that is ready.
  struct Case {
    AskReadiness readiness;
    std::string text;
  } cases[] = {
      {{K::Ready, AssistantProvider::OpenRouter}, "Ask AI: OpenRouter (Auto · Claude Haiku 5) ✓"},
      {{K::Ready, AssistantProvider::ClaudeCode}, "Ask AI: Claude Code ✓"},
      {{K::NotSetUp, std::nullopt}, "Ask AI: not set up"},
      {{K::ClaudeCodeMissing, std::nullopt}, "Ask AI: Claude Code — CLI not found"},
      {{K::OpenRouterKeyMissing, AssistantProvider::ClaudeCode}, "Ask AI: OpenRouter — no API key"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask_status_text(c.readiness, settings, index), c.text);

  // For "auto" the brackets hold the id it resolves to, here the decided one and below the
  // built-in one.
  EXPECT_EQ(openrouter_model_text(settings, index),
            "Auto · Claude Haiku 5  (anthropic/claude-haiku-5)");
  EXPECT_EQ(openrouter_model_text(ClaudeSettings{}, index),
            "Auto · GPT-5 Mini  (openai/gpt-5-mini)");
  // Spaces around the stored id are trimmed before the lookup and do not reach the text.
  settings.openRouterModel = " openai/gpt-5.5 ";
  EXPECT_EQ(openrouter_model_text(settings, index), "GPT-5.5  (openai/gpt-5.5)");
  // Without a known name the id stands alone, as it would otherwise be printed twice.
  settings.openRouterModel = "x/unknown";
  EXPECT_EQ(openrouter_model_text(settings, index), "x/unknown");

  settings.openRouterModel = "openai/gpt-5.5";
  // Rows keep the saved order. The check mark goes to the model in use, and the others get four
  // spaces in its place.
  settings.openRouterSavedModels = {"x/unknown", "openai/gpt-5.5"};
  EXPECT_EQ(saved_model_rows(settings, index),
            (std::vector<std::string>{"    x/unknown", "✓ GPT-5.5  (openai/gpt-5.5)"}));
}

TEST(AssistantTexts, AutoNoteListsCandidatesWithTheChosenMarked) {
  EXPECT_EQ(auto_model_note(std::nullopt),
            "Auto picks, once a day, the cheaper of the newest OpenAI GPT mini and the newest "
            "Claude Haiku. Now: GPT-5 Mini, built-in default until today's choice is made.");
  // Only the start of each candidate line is checked, so the price wording stays free. Candidates
  // keep their stored order, and the filled circle marks the chosen one even though it comes
  // second.
  std::string note = auto_model_note(with_decision().autoModel);
  EXPECT_NE(note.find("Now: Claude Haiku 5, chosen 1 Jan 2001.\r\n○ GPT-6 Mini: about "),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("\r\n● Claude Haiku 5: about "), std::string::npos) << note;
}

TEST(AssistantTexts, UseModelIdTrimsSwitchesToAutoAndNeverDuplicates) {
  // The returned flag means the text was accepted, not that something changed: entering "openai/a"
  // again gives true with equal settings. Blank text is refused and changes nothing. "auto"
  // becomes the model but is not added to the saved list, while a new id is trimmed and appended
  // at the end.
  struct Case {
    std::string text;
    bool changed;
    std::string model;
    std::vector<std::string> saved;
  } cases[] = {
      {"", false, "openai/a", {"openai/a"}},        {" \t ", false, "openai/a", {"openai/a"}},
      {"auto", true, "auto", {"openai/a"}},         {" auto ", true, "auto", {"openai/a"}},
      {"openai/a", true, "openai/a", {"openai/a"}}, {"  x/b  ", true, "x/b", {"openai/a", "x/b"}},
  };
  for (const auto& c : cases) {
    ClaudeSettings settings;
    settings.openRouterModel = "openai/a";
    settings.openRouterSavedModels = {"openai/a"};
    EXPECT_EQ(use_model_id(settings, c.text), c.changed) << c.text;
    EXPECT_EQ(settings.openRouterModel, c.model) << c.text;
    EXPECT_EQ(settings.openRouterSavedModels, c.saved) << c.text;
  }
  ClaudeSettings settings;
  settings.openRouterSavedModels = {"a", "b"};
  // With two entries, index 2 is one past the end and is refused without a change.
  EXPECT_FALSE(remove_saved_model(settings, 2));
  EXPECT_TRUE(remove_saved_model(settings, 0));
  EXPECT_EQ(settings.openRouterSavedModels, std::vector<std::string>{"b"});
}

TEST(AssistantTexts, BackendChoiceAtFill) {
  using P = AssistantProvider;
  // Selection 1 is OpenRouter and 0 is Claude Code. The focus flag wins over a stored choice, and
  // a stored choice wins over what was found. With neither, OpenRouter needs both a key and a
  // Claude Code known to be missing, so an unknown presence with a key still gives 0.
  struct Case {
    bool focus;
    std::optional<P> stored;
    std::uint8_t presence;
    bool key;
    int selection;
  } cases[] = {
      {true, P::ClaudeCode, CLAUDE_PRESENCE_FOUND, false, 1},
      {false, P::ClaudeCode, CLAUDE_PRESENCE_MISSING, true, 0},
      {false, P::OpenRouter, CLAUDE_PRESENCE_FOUND, false, 1},
      {false, std::nullopt, CLAUDE_PRESENCE_MISSING, true, 1},
      {false, std::nullopt, CLAUDE_PRESENCE_MISSING, false, 0},
      {false, std::nullopt, CLAUDE_PRESENCE_UNKNOWN, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backend_selection_at_fill(c.focus, c.stored, c.presence, c.key), c.selection);
  }
  EXPECT_EQ(backend_of_selection(1), P::OpenRouter);
  // Of the indexes tried, only 1 means OpenRouter. The rest, -1 included, fall back to Claude
  // Code, and the note treats -1 the same way.
  for (int other : {-1, 0, 2}) EXPECT_EQ(backend_of_selection(other), P::ClaudeCode);
  EXPECT_EQ(provider_note(-1), provider_note(0));
  EXPECT_NE(provider_note(1), provider_note(0));
}

TEST(AssistantTexts, StatusLines) {
  EXPECT_EQ(claude_probe_text("%LOCALAPPDATA%\\claude.exe"), "Found: %LOCALAPPDATA%\\claude.exe");
  EXPECT_EQ(claude_probe_text(std::nullopt),
            "Not found. Install Claude Code (https://www.anthropic.com/claude-code), run `claude` "
            "once in a terminal to sign in, then press Test. Or answer with OpenRouter.");
  // The line break that ends the version output is trimmed, so the path follows on the same line.
  EXPECT_EQ(claude_test_text(std::string("2.1.0 (Claude Code)\r\n"), "C:\\bin\\claude.exe"),
            "OK — 2.1.0 (Claude Code) (C:\\bin\\claude.exe)");
  ClaudeRunError timed_out{ClaudeRunError::Message{"timed out"}};
  // A failure shows its own message followed by the path, without the leading "OK".
  EXPECT_EQ(claude_test_text(std::unexpected(timed_out), "C:\\c.cmd"),
            timed_out.message() + " (C:\\c.cmd)");

  EXPECT_EQ(openrouter_test_text(KeyTestReply{"OK", 0.0001}), "OK — replied “OK” (cost $0.0001)");
  EXPECT_EQ(openrouter_test_text(KeyTestReply{"OK", std::nullopt}), "OK — replied “OK”");
  // The quoted reply is cut at 40 characters: 38 letters plus two of the three é. Each é takes two
  // bytes in UTF-8, so a cut at 40 bytes would keep only one.
  std::string long_reply(38, 'a');
  long_reply += "ééé";  // characters, not bytes
  EXPECT_EQ(openrouter_test_text(KeyTestReply{long_reply, std::nullopt}),
            "OK — replied “" + std::string(38, 'a') + "éé”");
  ClaudeRunError rejected{ClaudeRunError::Message{"The key was rejected."}};
  EXPECT_EQ(openrouter_test_text(std::unexpected(rejected)), "The key was rejected.");
}

// A key from the environment or the key file was once reported as kept by the Credential Manager.
TEST(AssistantTexts, KeyStatusNamesWhereTheKeyLives) {
  EXPECT_EQ(key_status_text(OpenRouterKeySource::None),
            "No key yet. Create one at openrouter.ai/keys, paste it here and press Save Key.");
  EXPECT_EQ(key_status_text(OpenRouterKeySource::SecretStore),
            "Saved in Windows Credential Manager.");
  EXPECT_EQ(key_status_text(OpenRouterKeySource::KeyFile),
            "Saved in the protected key file in the data folder.");
  EXPECT_EQ(key_status_text(OpenRouterKeySource::Environment),
            "Taken from the CORVANEL_OPENROUTER_KEY environment variable.");
  // The cue receives only a flag, so it cannot show any part of a saved key.
  EXPECT_EQ(key_cue_text(false), "sk-or-…");
  EXPECT_EQ(key_cue_text(true), "Saved — type a new key to replace it");
}

TEST(AssistantTexts, SetUpDialogStatusAndOffers) {
  // An unknown presence wins over readiness, so the search text shows even when Ask AI could
  // already answer. The offers appear only when Claude Code is missing and nothing else is ready.
  struct Case {
    std::uint8_t presence;
    bool ready;
    std::string status;
    bool offers;
  } cases[] = {
      {CLAUDE_PRESENCE_FOUND, true,
       "✓  Claude Code is installed. Ask AI will answer with your Claude subscription.", false},
      {CLAUDE_PRESENCE_MISSING, false, "✗  Claude Code wasn't found on this PC.", true},
      {CLAUDE_PRESENCE_MISSING, true, "✓  Ask AI will answer with OpenRouter.", false},
      {CLAUDE_PRESENCE_UNKNOWN, true, "Looking for Claude Code…", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setup_status_text(c.presence, c.ready), c.status);
    EXPECT_EQ(setup_offers_shown(c.presence, c.ready), c.offers);
  }
}

}  // namespace
}  // namespace corvanel
