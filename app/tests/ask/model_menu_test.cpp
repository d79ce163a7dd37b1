// The Ask panel's model menu as a pure list of items, what a choice does to the settings, and the
// start of the daily automatic-model check seen through a fake HTTP client.
#include "ask/model_menu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ai/auto_model.h"
#include "ai/auto_model_thread.h"
#include "ai/claude_locator.h"
#include "ai/fake_http_client.h"
#include "ask/ask_panel.h"
#include "ask/model_chooser.h"
#include "kit/win.h"
#include "panels/note_panel.h"
#include "reader/reader_window_fixture.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "test_support.h"
#include "util/timestamp.h"
#include "util/utf8.h"

namespace corvanel::ask {
namespace {

// Until the model-list download has ended, or 5 s.
void wait_for_model_list() {
  // The same silent limit as in the other waits here: after 5 s the caller's expectations decide
  // the result.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (model_list_loading() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

using namespace std::chrono_literals;

// OpenRouter is in use with a key and a saved model selected. Whether Claude Code was found and
// Settings can open is left at the defaults, which leave both of those items enabled; tests change
// only what they need.
ModelMenuInput menu_input() {
  ModelMenuInput in;
  in.settings.provider = AssistantProvider::OpenRouter;
  in.settings.openRouterModel = "x/a&b";
  // The repeated "auto" and the blank entry are there to be skipped. Menu IDs count the entries
  // that are kept, so "x/a&b" gets 100 and "y/c" gets 101, although they are second and fourth
  // here.
  in.settings.openRouterSavedModels = {"auto", "x/a&b", "", "y/c"};
  in.backend = AssistantProvider::OpenRouter;
  in.has_key = true;
  // A fixed lookup keeps the item list independent of the cached models and of any stored
  // decision.
  in.display_name = [](std::string_view id) -> std::string {
    if (id == "auto") return "Auto \u00B7 GPT-5 Mini";
    return id == "x/a&b" ? "A & B" : std::string(id);
  };
  return in;
}

TEST(ModelMenu, ItemsWithAKeyCheckTheCurrentModelAndDoubleAmpersands) {
  ModelMenuInput in = menu_input();
  std::string note = auto_model_decided_note(std::nullopt);
  // Each item is ID, text, checked, disabled, and the empty ones part the groups. Ampersands are
  // doubled because a Windows menu takes a single one as the mark of a shortcut letter.
  std::vector<ModelMenuItem> expected = {
      {1, "Claude Code", false, false},
      {},
      {2, "OpenRouter models:", false, true},
      {4, "    Auto \u00B7 GPT-5 Mini (" + note + ")", false, false},
      {100, "    A && B", true, false},  // "auto" and the blank entry are not listed
      {101, "    y/c", false, false},
      {},
      {3, "Choose Another Model\u2026", false, false},
  };
  EXPECT_EQ(model_menu_items(in), expected);

  // Spaces around the stored ID must not matter: the check mark moves from the first saved model
  // to the automatic row.
  in.settings.openRouterModel = " auto ";
  std::vector<ModelMenuItem> items = model_menu_items(in);
  EXPECT_TRUE(items[3].checked);
  EXPECT_FALSE(items[4].checked);
}

TEST(ModelMenu, WithoutAKeyOrClaudeCodeTheirItemsAreGreyed) {
  // The first four values after the name are inputs, the rest what the menu must show. The last
  // item's text depends on the key, but whether it is greyed depends only on Settings being
  // available, so it stays usable with no key.
  struct Case {
    const char* name;
    std::optional<AssistantProvider> backend;
    bool key, claude, settings;
    bool claude_checked, claude_disabled, models_disabled, last_disabled;
    std::string last;
  } cases[] = {
      {"Claude Code ready, no key", AssistantProvider::ClaudeCode, false, true, true, true, false,
       true, false, "Set Up OpenRouter\u2026"},
      {"nothing ready", std::nullopt, false, false, true, false, true, true, false,
       "Set Up OpenRouter\u2026"},
      {"OpenRouter, Claude Code missing", AssistantProvider::OpenRouter, true, false, true, false,
       true, false, false, "Choose Another Model\u2026"},
      {"no Settings dialog yet", AssistantProvider::OpenRouter, true, true, false, false, false,
       false, true, "Choose Another Model\u2026"},
  };
  for (const auto& c : cases) {
    ModelMenuInput in = menu_input();
    in.backend = c.backend;
    in.has_key = c.key;
    in.claude_found = c.claude;
    in.settings_available = c.settings;
    std::vector<ModelMenuItem> items = model_menu_items(in);
    ASSERT_EQ(items.size(), 8u) << c.name;
    EXPECT_EQ(items[0].checked, c.claude_checked) << c.name;
    EXPECT_EQ(items[0].disabled, c.claude_disabled) << c.name;
    // These are the automatic row and the two saved models, which are greyed together when there
    // is no key.
    for (std::size_t i : {3u, 4u, 5u}) EXPECT_EQ(items[i].disabled, c.models_disabled) << c.name;
    // The stored provider is OpenRouter in every case, so this shows that the check mark follows
    // the backend actually in use, not the setting.
    EXPECT_EQ(items[4].checked, c.backend == AssistantProvider::OpenRouter) << c.name;
    EXPECT_EQ(items[7].text, c.last) << c.name;
    EXPECT_EQ(items[7].disabled, c.last_disabled) << c.name;
  }
}

TEST(ModelMenu, ChoicesChangeTheSettingsAsTheMenuSays) {
  // IDs from 100 up index the saved models that are listed: 101 is the second, "y/c", and 102 is
  // one past the end and must change nothing. The switch note is marked done only when OpenRouter
  // is chosen while Claude Code is present, as the two rows for ID 4 show.
  struct Case {
    int id;
    bool claude;
    ModelMenuAction action;
    std::optional<AssistantProvider> provider;
    std::string model;
    bool note_done;
  } cases[] = {
      {1, true, ModelMenuAction::Save, AssistantProvider::ClaudeCode, "x/a&b", false},
      {4, true, ModelMenuAction::Save, AssistantProvider::OpenRouter, "auto", true},
      {4, false, ModelMenuAction::Save, AssistantProvider::OpenRouter, "auto", false},
      {101, true, ModelMenuAction::Save, AssistantProvider::OpenRouter, "y/c", true},
      {102, true, ModelMenuAction::Nothing, std::nullopt, "x/a&b", false},  // past the list
      {3, true, ModelMenuAction::OpenSettings, std::nullopt, "x/a&b", false},
      {2, true, ModelMenuAction::Nothing, std::nullopt, "x/a&b", false},
      {0, true, ModelMenuAction::Nothing, std::nullopt, "x/a&b", false},  // dismissed
      {50, true, ModelMenuAction::Nothing, std::nullopt, "x/a&b", false},
  };
  for (const auto& c : cases) {
    ClaudeSettings settings = menu_input().settings;
    // Cleared so that a choice which must not touch the provider can be told from one that writes
    // OpenRouter, the value it would otherwise already have.
    settings.provider.reset();
    EXPECT_EQ(apply_model_menu_choice(settings, c.id, c.claude), c.action) << c.id;
    EXPECT_EQ(settings.provider, c.provider) << c.id;
    EXPECT_EQ(settings.openRouterModel, c.model) << c.id;
    EXPECT_EQ(settings.claudeSwitchNoteDone, c.note_done) << c.id;
  }
}

TEST(ModelMenu, DisplayNamesComeFromTheListThenTheDecisionThenTheId) {
  replace_cached_openrouter_models(
      std::vector<OpenRouterModel>{{.id = "a/listed", .name = "Listed"}});
  ClaudeSettings settings;
  // The decision and its candidate share an ID but have different names, which shows the source of
  // each answer: "auto" takes the decision's own name, while the ID itself takes the candidate's,
  // "Cand".
  settings.autoModel =
      AutoModelDecision{"a/cand", "Candidate Name", 0.0, {{"a/cand", "Cand", 0.1}}};
  EXPECT_EQ(model_display_name(settings, "auto"), "Auto \u00B7 Candidate Name");
  // An empty model ID counts as the automatic one.
  EXPECT_EQ(model_display_name(settings, ""), "Auto \u00B7 Candidate Name");
  EXPECT_EQ(model_display_name(settings, "a/listed"), "Listed");
  EXPECT_EQ(model_display_name(settings, "a/cand"), "Cand");
  EXPECT_EQ(model_display_name(settings, "a/unknown"), "a/unknown");
  // Without the list the same ID falls back to itself. This also leaves no cached list behind for
  // later tests.
  replace_cached_openrouter_models(std::nullopt);
  EXPECT_EQ(model_display_name(settings, "a/listed"), "a/listed");
}

// An App with OpenRouter ready (a key in the environment) and the automatic model, whose stored
// decision is as old as each test says; the model list is cached, so only the check would ask.
class AutoModelCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::set_ui_thread();
    shell::set_app(fixture.app);
    env.set("CORVANEL_OPENROUTER_KEY", "sk-test");
    // An empty list still counts as cached. With std::nullopt the start would also download the
    // list and disturb the request counts.
    replace_cached_openrouter_models(std::vector<OpenRouterModel>{});
    previous_http_ = set_model_http_client_for_tests(http);
  }
  void TearDown() override {
    // The check's thread has to end before the client and the App it may be using are taken away.
    // Queued tasks are then drained while the App is still set.
    wait_for_quiet();
    set_model_http_client_for_tests(previous_http_);
    replace_cached_openrouter_models(std::nullopt);
    shell::drain_ui_tasks();
    shell::set_app(nullptr);
  }
  // The stored time counts from another epoch than Unix time, hence the offset. A positive age
  // lies in the past, so 25 * 3600 is 90000 s ago; a negative one dates the decision in the
  // future.
  void store_decision_aged(double seconds) {
    ClaudeSettings settings;
    settings.provider = AssistantProvider::OpenRouter;
    settings.autoModel = AutoModelDecision{"openai/gpt-5-mini",
                                           "GPT-5 Mini",
                                           now_unix_seconds() - seconds - DECISION_EPOCH_OFFSET,
                                           {}};
    ASSERT_TRUE(settings.save(*fixture.app->store()));
  }
  // Until the check's thread has asked and ended, or 5 s.
  void wait_for_quiet(std::size_t requests = 0) {
    // Both conditions are needed: the request count shows that the check got as far as asking, the
    // flag that its thread has finished. With no expected requests it returns at once when nothing
    // is running.
    auto until = std::chrono::steady_clock::now() + 5s;
    while ((http->count() < requests || AUTO_MODEL_CHECK_RUNNING.load()) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
  }

  shell::testing::AppFixture fixture;
  corvanel::testing::ScopedEnv env;
  // An empty model list: nothing qualifies, so the check saves nothing.
  std::shared_ptr<corvanel::testing::FakeHttpClient> http =
      std::make_shared<corvanel::testing::FakeHttpClient>(
          200, std::vector<corvanel::testing::FakeHttpClient::Step>{
                   corvanel::testing::FakeHttpClient::Chunk{R"({"data":[]})"}});
  std::shared_ptr<HttpClient> previous_http_;
};

TEST_F(AutoModelCheckTest, StartsForAStaleOrFutureDecisionOnly) {
  // The limit lies between 23 and 25 hours. A decision dated in the future counts as stale too;
  // otherwise a clock once set wrong could hold the check back until that date.
  struct Case {
    const char* name;
    double age_seconds;
    std::size_t requests;
  } cases[] = {
      {"23 hours old", 23 * 3600.0, 0},
      {"25 hours old", 25 * 3600.0, 1},
      {"dated tomorrow", -24 * 3600.0, 1},
  };
  // The client's count is never reset, so the expected total is carried through the cases: 0, then
  // 1, then 2.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    store_decision_aged(c.age_seconds);
    start_auto_model_check();
    seen += c.requests;
    wait_for_quiet(seen);
    // A thread that should not have started would have asked within this time.
    if (c.requests == 0) std::this_thread::sleep_for(200ms);
    // Stops at the first mismatch, since later totals build on this one.
    ASSERT_EQ(http->count(), seen) << c.name;
    if (c.requests) EXPECT_TRUE(http->seen().back().url.ends_with("/models")) << c.name;
  }
}

TEST_F(AutoModelCheckTest, AsksForTheModelListWhenNoneIsCached) {
  replace_cached_openrouter_models(std::nullopt);
  store_decision_aged(23 * 3600.0);  // fresh: only the list is asked for
  start_auto_model_check();
  // The list has its own download and loading state, separate from the flag that wait_for_quiet
  // watches.
  wait_for_model_list();
  // Exactly one request: the list was fetched and the check, with a decision 23 hours old, added
  // none.
  EXPECT_EQ(http->count(), 1u);
  EXPECT_EQ(cached_openrouter_models(), std::vector<OpenRouterModel>{});
}

TEST_F(AutoModelCheckTest, NothingStartsWithoutOpenRouterReadyOrWithAFixedModel) {
  // Stale on purpose, so that only the fixed model, and then the missing key, can be what holds
  // the check back.
  store_decision_aged(25 * 3600.0);
  // Loaded rather than built anew, so that saving keeps the stale decision.
  ClaudeSettings settings = ClaudeSettings::load(*fixture.app->store());
  settings.openRouterModel = "x/fixed";
  ASSERT_TRUE(settings.save(*fixture.app->store()));
  start_auto_model_check();
  env.set("CORVANEL_OPENROUTER_KEY", std::nullopt);
  // Back to automatic, which leaves the missing key as the only obstacle for the second start.
  settings.openRouterModel = "auto";
  ASSERT_TRUE(settings.save(*fixture.app->store()));
  start_auto_model_check();  // OpenRouter chosen but no key: not ready
  // Gives a thread that was wrongly started time to make its request before the count is read.
  std::this_thread::sleep_for(200ms);
  wait_for_quiet();
  EXPECT_EQ(http->count(), 0u);
}

// The menu shown from a real window's model button, its choice saved and shown.
class ModelMenuWindowTest : public reader::testing::ReaderWindowTest {
 protected:
  void SetUp() override {
    // Fixes Claude Code as found, so the menu does not depend on what the machine running the
    // tests has installed.
    previous_presence_ = CLAUDE_CLI_PRESENCE.exchange(CLAUDE_PRESENCE_FOUND);
    previous_factory_ = shell::set_panel_factory(ask_panel_factory(panels::panel_factory()));
    ReaderWindowTest::SetUp();
    // No download may start: the list is cached.
    replace_cached_openrouter_models(
        std::vector<OpenRouterModel>{{.id = "x/a&b", .name = "Alpha & Beta"}});
    // Stands in for the popup, which would otherwise wait for the user: records the menu's items
    // and returns the test's answer as the chosen ID. The answer is read when the menu opens, so
    // it must be set before the click.
    previous_popups_ = win::set_popup_seams({[this](HWND, HMENU menu) {
                                               shown = menu_texts(menu);
                                               return answer;
                                             },
                                             {}});
  }
  void TearDown() override {
    win::set_popup_seams(std::move(previous_popups_));
    // The windows close before the panel factory and the Claude Code presence they were opened
    // with are put back.
    ReaderWindowTest::TearDown();
    replace_cached_openrouter_models(std::nullopt);
    shell::set_panel_factory(std::move(previous_factory_));
    CLAUDE_CLI_PRESENCE.store(previous_presence_);
  }
  static std::vector<std::string> menu_texts(HMENU menu) {
    // Separators give an empty string and keep their place, so positions here match those in the
    // pure item list.
    std::vector<std::string> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      wchar_t buffer[200] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), buffer, 200, MF_BYPOSITION);
      UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
      texts.push_back(std::string((state & MF_CHECKED) ? "[x]" : "") +
                      ((state & MF_GRAYED) ? "(grey)" : "") + utf8::from_wide(buffer));
    }
    return texts;
  }
  shell::MainWindow& open_window() {
    windows.push_back(shell::MainWindow::create(fixture.app));
    runtime.complete_environment();
    for (std::size_t i = 0; i < runtime.controls.size(); ++i) {
      // Completes only the page controls still waiting for it. No "ready" message is sent, since
      // these tests use the panel's native button and not its pages.
      if (runtime.controls[i]->completion && !runtime.controls[i]->message)
        runtime.complete_controller(i);
    }
    windows.back()->show_inspector(shell::InspectorMode::Ask);
    return *windows.back();
  }
  void click_model_button(shell::MainWindow& window) {
    HWND button = ask_panel_of(window)->control(1310);
    // A message sent directly would reach the window even with the button disabled, so that is
    // ruled out first.
    ASSERT_TRUE(IsWindowEnabled(button));
    SendMessageW(window.hwnd(), WM_COMMAND, MAKEWPARAM(1310, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    // Runs whatever the click queued on the UI thread, so the caller can read the menu and the
    // saved settings at once.
    shell::drain_ui_tasks();
  }

  corvanel::testing::ScopedEnv env;
  int answer = 0;
  std::vector<std::string> shown;
  std::uint8_t previous_presence_ = 0;
  shell::PanelFactory previous_factory_;
  win::PopupSeams previous_popups_;
};

TEST_F(ModelMenuWindowTest, ChoosingASavedModelSavesItAndTheButtonShowsItsName) {
  env.set("CORVANEL_OPENROUTER_KEY", "sk-test");
  ClaudeSettings settings;
  settings.provider = AssistantProvider::ClaudeCode;
  settings.openRouterSavedModels = {"x/a&b"};
  ASSERT_TRUE(settings.save(store()));
  shell::MainWindow& window = open_window();
  answer = 100;
  click_model_button(window);
  // One fewer than in the pure list tests, because only one model is saved here.
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[0], "[x]Claude Code");
  EXPECT_EQ(shown[4], "    Alpha && Beta");
  EXPECT_EQ(shown[6], "(grey)Choose Another Model\u2026");  // no Settings dialog here

  ClaudeSettings saved = ClaudeSettings::load(store());
  EXPECT_EQ(saved.provider, AssistantProvider::OpenRouter);
  EXPECT_EQ(saved.openRouterModel, "x/a&b");
  // Claude Code is present and the choice moved to OpenRouter, the case that marks the switch note
  // done.
  EXPECT_TRUE(saved.claudeSwitchNoteDone);
  // The button shows the plain name; only the menu text doubles the ampersand.
  EXPECT_EQ(ask_panel_of(window)->model_label(), "Alpha & Beta");
}

// A document that cannot be read (here showCost given as text) shows as the defaults; a choice
// saved over it would put them in place of everything the user chose.
TEST_F(ModelMenuWindowTest, AChoiceLeavesSettingsThatCouldNotBeReadAndSaysSo) {
  env.set("CORVANEL_OPENROUTER_KEY", "sk-test");
  // Every field but the last has a usable value, so one value of the wrong type is enough to make
  // the whole document unreadable.
  const std::string stored =
      R"({"preset":"baptist","userAdditions":"Be brief.","model":"opus","cliPath":"",)"
      R"("provider":"openRouter","openRouterModel":"x/a&b","claudeSwitchNoteDone":true,)"
      R"("openRouterSavedModels":["x/a&b"],"openRouterWebSearch":false,"showCost":"yes"})";
  ASSERT_TRUE(save_setting(store(), "claude.settings", stored));
  shell::MainWindow& window = open_window();
  // Claude Code and the automatic model, two choices that save when the settings can be read.
  for (int choice : {1, 4}) {
    boxes.clear();
    answer = choice;
    click_model_button(window);
    // Compared as text, so even rewriting the same values in another form would fail.
    EXPECT_EQ(setting("claude.settings"), stored) << choice;
    EXPECT_EQ(boxes, (std::vector<std::string>{"Could not save the setting: the stored assistant "
                                               "settings could not be read."}))
        << choice;
  }
}

// Without a key the page opens on OpenRouter, ready for one; with a key, as it stands.
TEST_F(ModelMenuWindowTest, TheSettingsItemOpensSettingsAndShowsOpenRouterOnlyWithoutAKey) {
  int opened = 0;
  std::vector<bool> shown_openrouter;
  // Starts from the current seams and replaces only this one. Having it set also enables the
  // menu's last item, which is greyed in the test above where no Settings dialog is available.
  AskPanelSeams seams = ask_panel_seams();
  seams.open_openrouter_settings = [&](shell::MainWindow&, bool show_openrouter) {
    ++opened;
    shown_openrouter.push_back(show_openrouter);
  };
  AskPanelSeams previous = set_ask_panel_seams(seams);
  shell::MainWindow& window = open_window();
  answer = 3;
  click_model_button(window);
  EXPECT_EQ(shown.back(), "Set Up OpenRouter\u2026");
  EXPECT_EQ(shown[3].rfind("(grey)    Auto \u00B7 GPT-5 Mini (", 0), 0u);

  // The same window is used again: the menu is built anew at each click and picks up the key.
  env.set("CORVANEL_OPENROUTER_KEY", "sk-test");
  click_model_button(window);
  EXPECT_EQ(shown.back(), "Choose Another Model\u2026");
  // The replaced seam refers to this test's local variables, so it must not outlive them.
  set_ask_panel_seams(previous);
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(shown_openrouter, (std::vector<bool>{true, false}));
  EXPECT_EQ(setting("claude.settings"), std::nullopt) << "nothing saved";
}

}  // namespace
}  // namespace corvanel::ask
