// The Settings dialog's Assistant page in a main window, and the Set up Ask AI dialog: the
// backend switch and its note, the Claude Code test with the fake tool, the OpenRouter key against
// Wine's Credential Manager, the connection test against the local server, the close-time save,
// and the set-up dialog's offers and result. Each page test looks at the open dialog from the
// frame's shown hook and then ends it.
#include "settings/assistant_page.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "ai/claude_locator.h"
#include "ai/claude_settings.h"
#include "ai/openrouter_key.h"
#include "ai/worker_thread.h"
#include "ask/ask_panel.h"
#include "ask/model_menu.h"
#include "kit/dialog.h"
#include "kit/kit_test_support.h"
#include "kit/win.h"
#include "platform/http_test_server.h"
#include "platform/windows_services.h"
#include "scripture/setting_store.h"
#include "settings/ask_setup_dialog.h"
#include "settings/library_page.h"
#include "settings/settings_dialog.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "test_support.h"
#include "util/platform.h"
#include "util/platform_services.h"
#include "util/utf8.h"

namespace corvanel::settings {
namespace {

using namespace std::chrono_literals;

// The tests address controls by raw id. Claude Code group: 170 CLI path, 171 Browse, 172 Test, 173
// its status, 197 Check Again. Shared by both backends: 184 backend, 174 preset, 175 model, 176
// additions, 178 Reset to Preset. OpenRouter group: 185 key field, 186 Save Key, 187 remove key,
// 189 Choose, 190 model id, 191 Use, 192 saved models, 193 Remove, 194 web search, 195 show cost,
// 196 connection test, 198 Use Auto. GetDlgItem gives null for an id the dialog lacks.
HWND item(win::Dialog& dialog, int id) {
  return GetDlgItem(dialog.hwnd, id);
}
// Sends the notification the control itself would send. SendMessage returns after the dialog has
// handled it, so a test can check the immediate effect on the next line, before a worker's answer
// has been pumped.
void command(win::Dialog& dialog, int id, WORD code) {
  SendMessageW(dialog.hwnd, WM_COMMAND, MAKEWPARAM(id, code),
               reinterpret_cast<LPARAM>(item(dialog, id)));
}
// CB_SETCURSEL changes the selection without telling the parent, so the CBN_SELCHANGE a user's
// choice would cause is sent by hand. In the backend combo position 0 is Claude Code and 1 is
// OpenRouter.
void select(win::Dialog& dialog, int id, int position) {
  SendMessageW(item(dialog, id), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
  command(dialog, id, CBN_SELCHANGE);
}
std::string text_of(win::Dialog& dialog, int id) {
  return win::get_window_text(item(dialog, id));
}
bool enabled(win::Dialog& dialog, int id) {
  return IsWindowEnabled(item(dialog, id)) != FALSE;
}
// Reads the control's own style bit. IsWindowVisible would also need every parent window to be
// visible, which says nothing about whether this control was hidden.
bool styled_visible(HWND control) {
  return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

// A text without an id, found by how it begins.
HWND static_starting(win::Dialog& dialog, std::string_view prefix) {
  // Carries the prefix in and the match out through the callback's single LPARAM. It can live on
  // the stack because EnumChildWindows returns only after its last callback.
  struct Search {
    std::string_view prefix;
    HWND found = nullptr;
  } search{prefix};
  EnumChildWindows(
      dialog.hwnd,
      [](HWND child, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        // The class check keeps an edit or button whose text begins the same way from matching. A
        // class name too long for the buffer is cut off and cannot equal "Static".
        if (std::wstring_view(name) != L"Static") return TRUE;
        if (win::get_window_text(child).starts_with(s->prefix)) {
          s->found = child;
          // FALSE ends the enumeration, so the first match wins. With no match the result stays
          // null, which some tests expect.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Pumps the dialog's messages (its 500 ms tick included) until the condition holds or 20 s pass.
bool wait_for(const std::function<bool()>& condition) {
  auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    shell::testing::pump_messages();
    // Runs the tasks that worker threads have queued for this thread; their answers reach the page
    // here.
    shell::drain_ui_tasks();
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return condition();
}

// Gives each test a fresh app and main window with the Assistant page registered. Much of what the
// page uses is shared by the whole process: the presence flag, the page factory, the message box
// sink, the seams and the stored key. SetUp therefore keeps the earlier values and TearDown puts
// them back or clears them, so that one test does not decide the next one's result.
class AssistantPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before a page can open, because the page's own search for Claude Code overwrites the
    // flag.
    previous_presence_ = CLAUDE_CLI_PRESENCE.load();
    shell::set_ui_thread();
    shell::set_app(fixture.app);
    (void)register_windows_platform_services();
    install_settings_commands();
    previous_factory_ = register_settings_page(SettingsPage::Assistant, assistant_page_factory());
    // Answers OK to every message box without showing one. A real box would block the test, and
    // confirmations such as the one for removing the key have to pass.
    previous_boxes_ = win::set_message_box_sink([](const win::MessageBoxRequest&) { return IDOK; });
    // A key or data folder set on the developer's machine would otherwise change what the tests
    // find.
    env.unset(std::string(OPENROUTER_KEY_ENV)).unset("CORVANEL_DATA_DIR");
    window = shell::MainWindow::create(fixture.app);
    ASSERT_TRUE(window);
  }
  // GoogleTest runs this even when SetUp or the test body failed, so the window may be null or
  // already closed here.
  void TearDown() override {
    set_settings_shown_hook({});
    set_assistant_page_seams(default_assistant_page_seams());
    // The Credential Manager outlives the process, so a key saved by a test has to be deleted
    // explicitly. This needs the app's data folder and so comes before the app is let go.
    delete_openrouter_key(fixture.app->data_folder());
    if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    window.reset();
    // Handles what destroying the window left in the queue while the app and its hooks are still
    // set.
    shell::testing::pump_messages();
    register_settings_page(SettingsPage::Assistant, std::move(previous_factory_));
    win::set_message_box_sink(std::move(previous_boxes_));
    shell::set_ui_task_target(nullptr);
    shell::set_app(nullptr);
    CLAUDE_CLI_PRESENCE.store(previous_presence_);
  }

  // Opens the Assistant page (or lets `open` do it); `look` sees the dialog, which then closes.
  void with_page(const std::function<void(win::Dialog&)>& look,
                 const std::function<void()>& open = {}) {
    // Proves that the hook ran. Without it a dialog that never opened would skip the checks in
    // `look` and the test would pass.
    bool looked = false;
    // The hook holds references to locals of this call, so `open` must not return before the
    // dialog has been shown. Opening is modal: the call comes back once the dialog has ended.
    set_settings_shown_hook([&](win::Dialog& dialog, SettingsFrame&) {
      look(dialog);
      looked = true;
      // A failed ASSERT inside `look` leaves only that lambda, so the dialog is still ended here
      // and the test cannot hang. Tests that end the dialog themselves have `done` set already,
      // and their result is kept.
      if (!dialog.done) dialog.end(IDOK);
    });
    if (open) {
      open();
    } else {
      open_settings_dialog(*window, SettingsPage::Assistant);
    }
    EXPECT_TRUE(looked);
  }
  void store_settings(const ClaudeSettings& settings) {
    ASSERT_TRUE(settings.save(*fixture.app->store()));
  }
  ClaudeSettings stored() { return ClaudeSettings::load(*fixture.app->store()); }
  // The stored text itself, not parsed, so that even a rewrite with the same meaning shows as a
  // difference. A failed load and a missing setting both give nullopt.
  std::optional<std::string> stored_text() {
    auto text = load_setting(*fixture.app->store(), CLAUDE_SETTINGS_KEY);
    return text ? *text : std::nullopt;
  }
  static std::string fake_claude() { return CORVANEL_FAKE_CLAUDE; }

  shell::testing::AppFixture fixture;
  corvanel::testing::ScopedEnv env;
  std::shared_ptr<shell::MainWindow> window;
  SettingsPageFactory previous_factory_;
  win::MessageBoxSink previous_boxes_;
  std::uint8_t previous_presence_ = 0;
};

// The Ask panel's and the welcome flow's way in: OpenRouter shown, the key field focused, nothing
// stored until the user changes the backend.
TEST_F(AssistantPageTest, AddOpenRouterKeyOpensTheAssistantPageWithTheKeyFieldFocused) {
  // Claude Code is stored on purpose: the page must show OpenRouter because of how it was opened,
  // not because of the settings.
  ClaudeSettings settings;
  settings.provider = AssistantProvider::ClaudeCode;
  store_settings(settings);
  const auto& open = ask::ask_panel_seams().open_openrouter_settings;
  ASSERT_TRUE(open) << "registering the page fills the Ask panel's seam";
  with_page(
      [&](win::Dialog& dialog) {
        EXPECT_EQ(SendMessageW(item(dialog, 184), CB_GETCURSEL, 0, 0), 1);
        // Focus may settle only after the hook, so messages are pumped until the key field has it.
        EXPECT_TRUE(wait_for([&] { return GetFocus() == item(dialog, 185); }));
        EXPECT_TRUE(IsWindowVisible(item(dialog, 185)));
        EXPECT_FALSE(IsWindowVisible(item(dialog, 170)));
      },
      [&] { open(*window, true); });
  // With the page closed there is no key field left to focus, and the call reports that with
  // false.
  EXPECT_FALSE(focus_openrouter_key());
  EXPECT_EQ(stored().provider, AssistantProvider::ClaudeCode);
}

// Shown on OpenRouter with Claude Code stored: Reset reloads the stored backend, and its group is
// the one on screen.
TEST_F(AssistantPageTest, ResetToPresetShowsTheControlsOfTheStoredBackend) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::ClaudeCode;
  settings.userAdditions = "Quote the Fathers.";
  store_settings(settings);
  with_page(
      [&](win::Dialog& dialog) {
        ASSERT_TRUE(IsWindowVisible(item(dialog, 185)));
        ASSERT_FALSE(IsWindowVisible(item(dialog, 170)));
        // Reset asks for confirmation first; the fixture's message box sink answers OK.
        command(dialog, 178, BN_CLICKED);
        EXPECT_EQ(SendMessageW(item(dialog, 184), CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(text_of(dialog, 176), "");
        EXPECT_TRUE(IsWindowVisible(item(dialog, 170)));
        EXPECT_TRUE(IsWindowVisible(item(dialog, 172)));
        EXPECT_FALSE(IsWindowVisible(item(dialog, 185)));
        EXPECT_FALSE(IsWindowVisible(item(dialog, 196)));
      },
      [&] { ask::ask_panel_seams().open_openrouter_settings(*window, true); });
  // Reset clears the additions in the store too, while the backend stays as stored although
  // OpenRouter was on screen before.
  EXPECT_EQ(stored().userAdditions, "");
  EXPECT_EQ(stored().provider, AssistantProvider::ClaudeCode);
}

TEST_F(AssistantPageTest, SelectingOpenRouterStoresTheSwitchNoteOnlyWhileClaudeCodeIsNotMissing) {
  struct Case {
    std::string cli_path;
    bool note;
  };
  // The first path leads to the fake tool, so the search finds it and the switch stores the note
  // flag. The second leads nowhere, so the presence becomes missing and the flag stays false.
  for (const Case& c : {Case{fake_claude(), true}, Case{"Z:\\nowhere\\claude.exe", false}}) {
    SCOPED_TRACE(c.cli_path);
    // Fresh settings in each pass clear the note flag the first pass stored; otherwise the second
    // would read true.
    ClaudeSettings settings;
    settings.cliPath = c.cli_path;
    store_settings(settings);
    with_page([&](win::Dialog& dialog) {
      // The page's own search sets the presence flag; wait for its answer.
      ASSERT_TRUE(wait_for([&] { return text_of(dialog, 173).rfind("Looking", 0) != 0; }));
      // rfind with position 0 can match only at the start, so this checks how the status begins.
      EXPECT_EQ(text_of(dialog, 173).rfind(c.note ? "Found: " : "Not found.", 0), 0u)
          << text_of(dialog, 173);
      select(dialog, 184, 1);
      EXPECT_TRUE(IsWindowVisible(item(dialog, 196)));
      EXPECT_FALSE(IsWindowVisible(item(dialog, 172)));
    });
    EXPECT_EQ(stored().provider, AssistantProvider::OpenRouter);
    EXPECT_EQ(stored().claudeSwitchNoteDone, c.note);
  }
}

TEST_F(AssistantPageTest, TestRunsTheToolOffTheUiThreadAndShowsItsVersionAndPath) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::ClaudeCode;
  store_settings(settings);
  // Resolved here independently of the page, to know the full path the status should name.
  auto found = resolve_claude_cli(fake_claude());
  ASSERT_TRUE(found);
  with_page([&](win::Dialog& dialog) {
    // Typed but not yet saved: Test saves the field first.
    win::set_window_text(item(dialog, 170), "  " + fake_claude() + " ");
    command(dialog, 172, BN_CLICKED);
    // Checked before any message is pumped: the command has returned while the answer is still to
    // come, which shows that the tool does not run inside the click handler.
    EXPECT_EQ(text_of(dialog, 173), "Testing… (running claude --version)");
    ASSERT_TRUE(wait_for([&] { return text_of(dialog, 173).rfind("OK", 0) == 0; }))
        << text_of(dialog, 173);
    EXPECT_EQ(text_of(dialog, 173), "OK — 1.2.3 (" + path_to_utf8(found->path) + ")");
  });
  // The spaces typed around the path are gone from the stored value, and Test alone was enough to
  // save the field.
  EXPECT_EQ(stored().cliPath, fake_claude());
}

// A re-check that cannot start says so in the headline and leaves Check Again to press again.
TEST_F(AssistantPageTest, CheckAgainThatCannotStartSaysSoAndCanBePressedAgain) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::ClaudeCode;
  settings.cliPath = fake_claude();
  store_settings(settings);
  with_page([&](win::Dialog& dialog) {
    // The page's own search may still change the headline; let it end first.
    ASSERT_TRUE(wait_for([&] { return text_of(dialog, 173).rfind("Looking", 0) != 0; }));
    // Makes the start of the worker with this name fail, which is the only way here to reach the
    // error path. It is lifted right after the click so that later threads start normally.
    refuse_worker_thread_for_tests("claude-recheck");
    command(dialog, 197, BN_CLICKED);
    refuse_worker_thread_for_tests(std::nullopt);
    // A headline left on "Checking" would wait for an answer that no thread is going to give.
    EXPECT_EQ(static_starting(dialog, "Checking"), nullptr);
    HWND headline = static_starting(dialog, "The check could not be started.");
    EXPECT_NE(headline, nullptr);
    // The message belongs in the page's headline, a separate control from the Test status next to
    // the path.
    EXPECT_NE(headline, item(dialog, 173));
    EXPECT_TRUE(enabled(dialog, 197));
  });
}

TEST_F(AssistantPageTest, SaveAndRemoveKeyUseTheCredentialManagerAndTheStatusSaysWhereTheKeyIs) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  store_settings(settings);
  with_page([&](win::Dialog& dialog) {
    // The status has no id, so it is found once by its first text and the handle is kept; later
    // lookups by this prefix would fail once the text changes.
    HWND status = static_starting(dialog, "No key yet.");
    ASSERT_TRUE(status);
    EXPECT_EQ(win::get_window_text(status),
              "No key yet. Create one at openrouter.ai/keys, paste it here and press Save Key.");
    EXPECT_FALSE(enabled(dialog, 186));
    EXPECT_FALSE(enabled(dialog, 187));
    EXPECT_FALSE(enabled(dialog, 196));
    // No command follows the text change: Save Key has to follow the typed text on its own. Blanks
    // alone do not count as a key.
    win::set_window_text(item(dialog, 185), "   ");
    EXPECT_FALSE(enabled(dialog, 186));
    win::set_window_text(item(dialog, 185), " sk-or-v1-wine ");
    EXPECT_TRUE(enabled(dialog, 186));

    command(dialog, 186, BN_CLICKED);
    EXPECT_EQ(openrouter_key_source(fixture.app->data_folder()), OpenRouterKeySource::SecretStore);
    // The key is stored without the spaces it was pasted with.
    EXPECT_EQ(openrouter_api_key(fixture.app->data_folder()), "sk-or-v1-wine");
    EXPECT_EQ(text_of(dialog, 185), "");  // the key is never shown back
    EXPECT_EQ(win::get_window_text(status), "Saved in Windows Credential Manager.");
    EXPECT_TRUE(enabled(dialog, 187));
    EXPECT_TRUE(enabled(dialog, 196));
    EXPECT_FALSE(enabled(dialog, 186));

    // A key from the environment is in force and is named as such (it once read "Credential
    // Manager" whatever its source).
    env.set(std::string(OPENROUTER_KEY_ENV), "sk-or-v1-env");
    command(dialog, 191, BN_CLICKED);  // "Use" with nothing typed: no change, no refresh
    // OpenRouter is already selected, so the choice changes nothing stored and only makes the page
    // read the key's source again.
    select(dialog, 184, 1);            // a refresh
    EXPECT_EQ(win::get_window_text(status),
              "Taken from the CORVANEL_OPENROUTER_KEY environment variable.");
    // Has to be gone before the key is removed: with it set, a key would still be in force
    // afterwards and the source could not become None.
    env.unset(std::string(OPENROUTER_KEY_ENV));

    command(dialog, 187, BN_CLICKED);  // the message box answers OK
    EXPECT_EQ(openrouter_key_source(fixture.app->data_folder()), OpenRouterKeySource::None);
    EXPECT_EQ(win::get_window_text(status),
              "No key yet. Create one at openrouter.ai/keys, paste it here and press Save Key.");
    EXPECT_FALSE(enabled(dialog, 187));
    EXPECT_FALSE(enabled(dialog, 196));
  });
}

// The page follows settings stored elsewhere on its tick; that refresh must not offer Test again
// while a test is on its way, or a second press would race the first and its answer be lost.
TEST_F(AssistantPageTest, ATickWhileATestRunsLeavesTestUnavailableUntilItsAnswer) {
  auto base = corvanel::testing::http_test_server_base();
  if (!base) GTEST_SKIP() << "no local HTTP server: run through ctest";
  std::promise<void> release;
  // A shared future can be copied into the client factory and waited on there; a plain future can
  // only be moved.
  std::shared_future<void> released = release.get_future().share();
  set_assistant_page_seams({.openrouter_client =
                                [base = *base, released] {
                                  // Holds the test open until the main test body releases it. The
                                  // factory must therefore run on the worker: on the UI thread
                                  // this wait would never end, since that same thread sets the
                                  // promise later.
                                  released.wait();
                                  return std::optional<OpenRouterClient>(
                                      OpenRouterClient(platform_http_client(), base + "/ok/"));
                                },
                            .choose_model = {}});
  env.set(std::string(OPENROUTER_KEY_ENV), "sk-or-v1-test");
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  store_settings(settings);
  with_page([&](win::Dialog& dialog) {
    command(dialog, 196, BN_CLICKED);
    HWND status = static_starting(dialog, "Testing ");
    ASSERT_TRUE(status);
    // Another window stores a change; the page's tick follows it.
    settings.showCost = !settings.showCost;
    store_settings(settings);
    // Long enough for at least two of the page's 500 ms ticks, so the refresh has happened while
    // the connection test is still held back.
    auto until = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < until) {
      shell::testing::pump_messages();
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(enabled(dialog, 196));
    EXPECT_EQ(win::get_window_text(status), "Testing openai/gpt-5-mini…");
    // From here the worker can ask the server; its answer arrives through the queue that wait_for
    // drains.
    release.set_value();
    ASSERT_TRUE(wait_for([&] { return enabled(dialog, 196); })) << win::get_window_text(status);
    EXPECT_EQ(win::get_window_text(status), "OK — replied “OK” (cost $0.0001)");
  });
}

TEST_F(AssistantPageTest, TestConnectionAsksTheServerOffTheUiThread) {
  auto base = corvanel::testing::http_test_server_base();
  if (!base) GTEST_SKIP() << "no local HTTP server: run through ctest";
  // Only the client is replaced, pointed at the local server's "/ok/" address. Nothing holds the
  // answer back here, unlike in the test above.
  set_assistant_page_seams({.openrouter_client =
                                [base = *base] {
                                  return std::optional<OpenRouterClient>(
                                      OpenRouterClient(platform_http_client(), base + "/ok/"));
                                },
                            .choose_model = {}});
  env.set(std::string(OPENROUTER_KEY_ENV), "sk-or-v1-test");
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  store_settings(settings);
  with_page([&](win::Dialog& dialog) {
    command(dialog, 196, BN_CLICKED);
    HWND status = static_starting(dialog, "Testing ");
    ASSERT_TRUE(status);
    EXPECT_EQ(win::get_window_text(status), "Testing openai/gpt-5-mini…");
    // Unavailable while the request is on its way; the wait below uses its return as the sign that
    // the answer has been shown.
    EXPECT_FALSE(enabled(dialog, 196));
    ASSERT_TRUE(wait_for([&] { return enabled(dialog, 196); })) << win::get_window_text(status);
    EXPECT_EQ(win::get_window_text(status), "OK — replied “OK” (cost $0.0001)");
  });
}

TEST_F(AssistantPageTest, ModelIdUseAndSavedModelRows) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  store_settings(settings);
  auto rows = [](win::Dialog& dialog) {
    std::vector<std::string> found;
    HWND list = item(dialog, 192);
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // LB_GETTEXT takes no buffer length, so the rows used in these tests have to stay below 256
      // characters.
      wchar_t text[256] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      found.push_back(utf8::from_wide(text));
    }
    return found;
  };
  with_page([&](win::Dialog& dialog) {
    // With Auto in force the page shows the note in the place where the Use Auto button otherwise
    // stands.
    EXPECT_TRUE(IsWindowVisible(static_starting(dialog, "Auto picks")));
    EXPECT_FALSE(IsWindowVisible(item(dialog, 198)));
    win::set_window_text(item(dialog, 190), " x/model ");
    command(dialog, 191, BN_CLICKED);
    EXPECT_EQ(text_of(dialog, 190), "");
    // The same model again, this time without spaces: the id is trimmed and a duplicate adds no
    // second row. The check mark shows the model in use.
    win::set_window_text(item(dialog, 190), "x/model");
    command(dialog, 191, BN_CLICKED);
    EXPECT_EQ(rows(dialog), std::vector<std::string>{"✓ x/model"});
    ASSERT_TRUE(wait_for([&] { return IsWindowVisible(item(dialog, 198)) != FALSE; }));
    // "auto" is a choice of its own and not a model to save: the row stays, and four spaces
    // replace its check mark.
    win::set_window_text(item(dialog, 190), " auto ");
    command(dialog, 191, BN_CLICKED);
    EXPECT_EQ(rows(dialog), std::vector<std::string>{"    x/model"});
    command(dialog, 193, BN_CLICKED);  // nothing selected: nothing removed
    EXPECT_EQ(rows(dialog).size(), 1u);
    // LB_SETCURSEL sends no notification either, so LBN_SELCHANGE follows by hand. Selecting a row
    // puts its model in use.
    SendMessageW(item(dialog, 192), LB_SETCURSEL, 0, 0);
    command(dialog, 192, LBN_SELCHANGE);
    EXPECT_EQ(rows(dialog), std::vector<std::string>{"✓ x/model"});
    EXPECT_TRUE(enabled(dialog, 193));
    command(dialog, 193, BN_CLICKED);
    EXPECT_TRUE(rows(dialog).empty());
  });
  // Removing the saved row does not change the model in use: the list is empty but x/model stays
  // chosen.
  EXPECT_EQ(stored().openRouterModel, "x/model");
  EXPECT_TRUE(stored().openRouterSavedModels.empty());
}

TEST_F(AssistantPageTest, EscapeStillSavesTheAdditionsAndThePreset) {
  with_page([&](win::Dialog& dialog) {
    // No EN_KILLFOCUS follows, so only the save at closing can pick this text up. The line break
    // comes back as a plain \n, whatever the edit control holds.
    win::set_window_text(item(dialog, 176), "Quote the KJV.\nBe brief.");
    SendMessageW(item(dialog, 174), CB_SETCURSEL, 6, 0);  // no notification
    dialog.end(IDCANCEL);
  });
  EXPECT_EQ(stored().userAdditions, "Quote the KJV.\nBe brief.");
  EXPECT_EQ(stored().preset, WorldviewPreset::Neutral);
}

// Exit, Restart Now or a finished restore close the window under an open Settings dialog: the
// stored settings stay as they were, or take what the fields held, never the empty texts and the
// first preset that destroyed controls read as.
TEST_F(AssistantPageTest, ClosingTheOwnerUnderAnOpenDialogKeepsWhatTheFieldsHeld) {
  const std::string document = R"({"preset":"baptist","userAdditions":"Be brief.","model":"opus",)"
                               R"("cliPath":"C:\\Tools\\claude.exe","provider":"claudeCode"})";
  // Registers a second page so that the loop below also covers a dialog opened on a page other
  // than Assistant. The earlier factory is put back at the end.
  SettingsPageFactory library =
      register_settings_page(SettingsPage::Library, make_library_page_module);
  for (bool typed : {false, true}) {
    for (SettingsPage page : present_settings_pages()) {
      SCOPED_TRACE(std::string(typed ? "typed, " : "untouched, ") + "page " +
                   std::to_string(static_cast<int>(page)));
      // Stored as raw text, so that the untouched passes can compare it character for character.
      ASSERT_TRUE(save_setting(*fixture.app->store(), CLAUDE_SETTINGS_KEY, document));
      // The pass before closed the main window, so each further pass needs a new one.
      if (!window || !IsWindow(window->hwnd())) window = shell::MainWindow::create(fixture.app);
      ASSERT_TRUE(window);
      bool ended_with_window = false;
      with_page(
          [&](win::Dialog& dialog) {
            // The additions field exists whichever page is on screen, so typing into it works on
            // all of them.
            if (typed) win::set_window_text(item(dialog, 176), "Quote the KJV.");
            // Sent, not posted: when it returns, the owner and the dialog it owns are already
            // destroyed, still inside the shown hook. The flag below records that.
            SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
            ended_with_window = dialog.done && !IsWindow(dialog.hwnd);
          },
          [&] { open_settings_dialog(*window, page); });
      EXPECT_TRUE(ended_with_window);
      (void)shell::testing::pump_messages();  // the quit the last window's close posted
      if (!typed) {
        EXPECT_EQ(stored_text(), document);
      } else {
        // Only the typed field may differ; an empty model or another preset here would mean that
        // destroyed controls had been read.
        ClaudeSettings now = stored();
        EXPECT_EQ(now.userAdditions, "Quote the KJV.");
        EXPECT_EQ(now.preset, WorldviewPreset::Baptist);
        EXPECT_EQ(now.model, "opus");
        EXPECT_EQ(now.cliPath, "C:\\Tools\\claude.exe");
      }
    }
  }
  register_settings_page(SettingsPage::Library, std::move(library));
}

// Settings open in two windows: what one stores while the other is open survives the other's
// save of the field the user changed there, and its close.
TEST_F(AssistantPageTest, SavingAFieldLeavesTheFieldsAnotherWindowStoredMeanwhile) {
  ClaudeSettings settings;
  settings.preset = WorldviewPreset::Baptist;
  settings.model = "opus";
  settings.cliPath = "C:\\Tools\\claude.exe";
  store_settings(settings);
  with_page([&](win::Dialog& dialog) {
    // The dialog still shows Baptist, opus and the old path. If it saved everything it shows,
    // "sonnet" would turn back into "opus"; it must load the stored settings again and change only
    // the additions.
    ClaudeSettings elsewhere = stored();
    elsewhere.model = "sonnet";
    elsewhere.preset = WorldviewPreset::Anglican;
    elsewhere.cliPath = "";
    store_settings(elsewhere);
    win::set_window_text(item(dialog, 176), "Quote the KJV.");
    // Leaving the field is what saves it; the close afterwards must not write the stale fields
    // either.
    command(dialog, 176, EN_KILLFOCUS);
  });
  ClaudeSettings now = stored();
  EXPECT_EQ(now.userAdditions, "Quote the KJV.");
  EXPECT_EQ(now.model, "sonnet");
  EXPECT_EQ(now.preset, WorldviewPreset::Anglican);
  EXPECT_EQ(now.cliPath, "");
}

// Settings open in two windows: the other stores a new list of saved models or another backend
// while this page shows the old ones. A row acts on the model it shows; the next tick shows the
// rest.
TEST_F(AssistantPageTest, RowsActOnTheModelTheyShowAndTheTickFollowsAnotherWindow) {
  ClaudeSettings settings;
  settings.provider = AssistantProvider::OpenRouter;
  settings.openRouterModel = "x/a";
  settings.openRouterSavedModels = {"x/a", "x/b"};
  store_settings(settings);
  // Loads the current settings before changing them, as another window would, so that it does not
  // undo what the page has just stored.
  auto store_elsewhere = [&](const std::function<void(ClaudeSettings&)>& change) {
    ClaudeSettings elsewhere = stored();
    change(elsewhere);
    store_settings(elsewhere);
  };
  with_page([&](win::Dialog& dialog) {
    HWND rows = item(dialog, 192);
    store_elsewhere([](ClaudeSettings& s) { s.openRouterSavedModels = {"x/c", "x/a", "x/b"}; });
    // The page shows {x/a, x/b} while the store holds {x/c, x/a, x/b}. Row 1 means x/b on screen
    // but x/a in the store, so looking it up by position would choose the wrong model.
    SendMessageW(rows, LB_SETCURSEL, 1, 0);  // shown: x/b
    command(dialog, 192, LBN_SELCHANGE);
    EXPECT_EQ(stored().openRouterModel, "x/b");

    store_elsewhere([](ClaudeSettings& s) {
      s.openRouterSavedModels.insert(s.openRouterSavedModels.begin(), "x/d");
    });
    // The page now shows x/c first, but the store begins with x/d. Removing by position would
    // delete x/d; what remains has to be x/d, x/a, x/b.
    SendMessageW(rows, LB_SETCURSEL, 0, 0);  // shown: x/c
    command(dialog, 193, BN_CLICKED);
    EXPECT_EQ(stored().openRouterSavedModels, (std::vector<std::string>{"x/d", "x/a", "x/b"}));

    store_elsewhere([](ClaudeSettings& s) {
      s.provider = AssistantProvider::ClaudeCode;
      s.openRouterSavedModels.push_back("x/e");
    });
    // Sends the page's tick directly instead of waiting for it. The list then has four rows: x/d,
    // x/a, x/b and x/e.
    SendMessageW(dialog.hwnd, WM_TIMER, SETTINGS_TIMER_ID, 0);
    EXPECT_EQ(SendMessageW(item(dialog, 184), CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageW(rows, LB_GETCOUNT, 0, 0), 4);
  });
  EXPECT_EQ(stored().provider, AssistantProvider::ClaudeCode);
}

// Stored documents this program cannot read whole. Each shows as what could be read, with the
// defaults for the rest; saving that would replace what the user stored.
struct StoredDocument {
  std::string name;
  std::string text;
  bool read_in_part;  // the fields other than the unreadable one show as stored
};
// The first text ends before its closing brace. The second has text where showCost needs a true or
// false, and all its fields fall back to defaults. The third names a preset this program does not
// know, yet its other fields still load.
const std::vector<StoredDocument> UNREADABLE_DOCUMENTS = {
    {"cut short", R"({"preset":"baptist","userAdditions":"Be brief.","model":"opus",)", false},
    {"a switch given as text",
     R"({"preset":"baptist","userAdditions":"Be brief.","model":"opus","cliPath":"",)"
     R"("provider":"openRouter","openRouterModel":"x/a","claudeSwitchNoteDone":true,)"
     R"("openRouterSavedModels":["x/a","x/b"],"openRouterWebSearch":false,"showCost":"yes"})",
     false},
    {"a preset of a newer version",
     R"({"preset":"methodist","userAdditions":"Be brief.","model":"opus",)"
     R"("cliPath":"C:\\Tools\\claude.exe","provider":"openRouter","openRouterModel":"x/a",)"
     R"("claudeSwitchNoteDone":true,"openRouterSavedModels":["x/a","x/b"],)"
     R"("openRouterWebSearch":false,"showCost":true})",
     true},
};

TEST_F(AssistantPageTest, OpeningAndClosingSettingsOnAnyPageLeavesTheStoredTextAsItWas) {
  std::vector<StoredDocument> documents = UNREADABLE_DOCUMENTS;
  // Read whole, but not in the form this version writes: only a change may rewrite it.
  documents.push_back(
      {"a newer version's key and a line break",
       R"({"preset":"baptist","userAdditions":"Be brief.\r\nQuote.","model":" opus ",)"
       R"("cliPath":"","openRouterModel":"auto","newerSwitch":true})",
       true});
  for (const StoredDocument& document : documents) {
    for (SettingsPage page : present_settings_pages()) {
      SCOPED_TRACE(document.name + ", page " + std::to_string(static_cast<int>(page)));
      ASSERT_TRUE(save_setting(*fixture.app->store(), CLAUDE_SETTINGS_KEY, document.text));
      // Records the boxes: opening and closing without a change must not bring up a refusal
      // either.
      win::test::RecordedBoxes boxes;
      with_page([](win::Dialog&) {}, [&] { open_settings_dialog(*window, page); });
      EXPECT_EQ(stored_text(), document.text);
      EXPECT_TRUE(boxes.texts().empty());
    }
  }
}

// Every edit of the page leaves such a document as stored and says why; the close that follows
// says nothing more.
TEST_F(AssistantPageTest, EachEditLeavesSettingsThatWereNotReadWholeAndSaysSo) {
  // Choose and Browse would open windows of their own; this seam and the file dialog call below
  // answer at once with a fixed model and path.
  set_assistant_page_seams(
      {.openrouter_client = {},
       .choose_model = [](HWND, const std::string&, const std::vector<std::string>&) {
         return std::optional<std::string>("x/chosen");
       }});
  win::ShellCalls calls;
  calls.get_open_file_name = [](OPENFILENAMEW& request) {
    wcscpy_s(request.lpstrFile, request.nMaxFile, L"Z:\\tools\\claude.exe");
    return true;
  };
  auto previous_calls = win::set_shell_calls(calls);
  // Types and then leaves the field, since leaving is what triggers the save.
  auto type = [](win::Dialog& dialog, int id, std::string_view text) {
    win::set_window_text(item(dialog, id), text);
    command(dialog, id, EN_KILLFOCUS);
  };
  const std::string refused(ask::SETTINGS_NOT_READ);
  struct Edit {
    std::string name;
    std::function<void(win::Dialog&)> make;
    // Such edits need additions to clear, a model other than Auto or saved rows to act on. The
    // defaults have none of these, so on a document not read at all the edit would change nothing
    // and no refusal would appear.
    bool needs_stored_fields = false;  // changes nothing on the defaults
    // The boxes expected in order; empty stands for the refusal alone.
    std::vector<std::string> boxes = {};
  };
  const std::vector<Edit> edits = {
      {"CLI path", [&](win::Dialog& d) { type(d, 170, "C:\\Other\\claude.exe"); }},
      {"model", [&](win::Dialog& d) { type(d, 175, "sonnet"); }},
      {"additions", [&](win::Dialog& d) { type(d, 176, "Answer in Latin."); }},
      {"additions left by closing",
       [](win::Dialog& d) { win::set_window_text(item(d, 176), "Answer in Latin."); }},
      {"preset", [](win::Dialog& d) { select(d, 174, 5); }},
      {"Browse", [](win::Dialog& d) { command(d, 171, BN_CLICKED); }},
      {"Reset to Preset",
       [](win::Dialog& d) { command(d, 178, BN_CLICKED); },
       true,
       {"Clear your additions and use the preset as it ships?", refused}},
      {"backend",
       [](win::Dialog& d) {
         // Picks whichever backend is not shown, because the documents open on different ones and
         // choosing the shown one would be no edit.
         select(d, 184, SendMessageW(item(d, 184), CB_GETCURSEL, 0, 0) == 1 ? 0 : 1);
       }},
      // The kit turns a check box over on its click.
      {"web search", [](win::Dialog& d) { command(d, 194, BN_CLICKED); }},
      {"show cost", [](win::Dialog& d) { command(d, 195, BN_CLICKED); }},
      {"Use Auto", [](win::Dialog& d) { command(d, 198, BN_CLICKED); }, true},
      {"Choose", [](win::Dialog& d) { command(d, 189, BN_CLICKED); }},
      {"Use",
       [](win::Dialog& d) {
         win::set_window_text(item(d, 190), "x/typed");
         command(d, 191, BN_CLICKED);
       }},
      {"a saved model",
       [](win::Dialog& d) {
         // Row 1 is x/b while x/a is in use, so the selection is a real change.
         SendMessageW(item(d, 192), LB_SETCURSEL, 1, 0);
         command(d, 192, LBN_SELCHANGE);
       },
       true},
      {"Remove",
       [](win::Dialog& d) {
         SendMessageW(item(d, 192), LB_SETCURSEL, 0, 0);
         command(d, 193, BN_CLICKED);
       },
       true},
  };
  for (const StoredDocument& document : UNREADABLE_DOCUMENTS) {
    for (const Edit& edit : edits) {
      if (edit.needs_stored_fields && !document.read_in_part) continue;
      SCOPED_TRACE(document.name + ", " + edit.name);
      ASSERT_TRUE(save_setting(*fixture.app->store(), CLAUDE_SETTINGS_KEY, document.text));
      win::test::RecordedBoxes boxes;
      with_page([&](win::Dialog& dialog) { edit.make(dialog); });
      EXPECT_EQ(stored_text(), document.text);
      // Compares the whole list, so a second refusal at closing would fail the test as surely as a
      // missing one.
      EXPECT_EQ(boxes.texts(), edit.boxes.empty() ? std::vector<std::string>{refused} : edit.boxes);
    }
  }
  win::set_shell_calls(std::move(previous_calls));
}

// Reuses the window, store and clean-up of the page tests under a suite name of its own.
class AskSetupDialogTest : public AssistantPageTest {};

TEST_F(AskSetupDialogTest, OffersShowOnlyWhileClaudeCodeIsMissingAndNoKeyIsSaved) {
  struct Case {
    std::uint8_t presence;
    std::optional<std::string> key;
    std::string status;
    bool offers;
    std::string button;
  };
  // A key counts even when Claude Code is missing, so the third case has no offers. Unknown is not
  // treated as missing: the dialog says it is still looking and offers nothing, yet the button
  // remains "Skip".
  for (const Case& c : {
           Case{CLAUDE_PRESENCE_FOUND, std::nullopt,
                "✓  Claude Code is installed. Ask AI will answer with your Claude subscription.",
                false, "Start Reading"},
           Case{CLAUDE_PRESENCE_MISSING, std::nullopt, "✗  Claude Code wasn't found on this PC.",
                true, "Skip"},
           Case{CLAUDE_PRESENCE_MISSING, "sk-or-v1-env", "✓  Ask AI will answer with OpenRouter.",
                false, "Start Reading"},
           Case{CLAUDE_PRESENCE_UNKNOWN, std::nullopt, "Looking for Claude Code…", false, "Skip"},
       }) {
    SCOPED_TRACE(c.status);
    CLAUDE_CLI_PRESENCE.store(c.presence);
    // An empty optional has to clear the variable, or the key of the third case would still decide
    // the fourth.
    env.set(std::string(OPENROUTER_KEY_ENV), c.key);
    auto setup = open_ask_setup_dialog(window->hwnd(), fixture.app->store());
    ASSERT_TRUE(setup->dialog->hwnd);
    EXPECT_EQ(win::get_window_text(setup->status), c.status);
    for (HWND offer : {setup->hint, setup->install, setup->add_key, setup->check_again}) {
      EXPECT_EQ(styled_visible(offer), c.offers);
    }
    EXPECT_EQ(win::get_window_text(setup->skip), c.button);
    // The dialog was opened but never run, so nothing else closes it before the next case.
    DestroyWindow(setup->dialog->hwnd);
  }
}

TEST_F(AskSetupDialogTest, ButtonsEndTheDialogWithTheirCodes) {
  CLAUDE_CLI_PRESENCE.store(CLAUDE_PRESENCE_MISSING);
  struct Case {
    int id;
    int result;
  };
  for (Case c : {Case{111, ASK_SETUP_ADD_KEY}, Case{IDOK, ASK_SETUP_SKIP},
                 Case{IDCANCEL, ASK_SETUP_CLOSED}}) {
    auto setup = open_ask_setup_dialog(window->hwnd(), fixture.app->store());
    HWND button = GetDlgItem(setup->dialog->hwnd, c.id);
    // Posted, because run_modal has not started yet: the click waits in the queue until the modal
    // loop takes it and ends with its code. If it never ended the dialog, the call below would not
    // return.
    PostMessageW(setup->dialog->hwnd, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
    EXPECT_EQ(setup->dialog->run_modal(), c.result) << c.id;
  }
}

TEST_F(AskSetupDialogTest, CheckAgainFindsTheToolAndTheNextTickHidesTheOffers) {
  // The flag says missing although the stored path leads to the fake tool, so the offers show at
  // first and only a new search can correct it.
  CLAUDE_CLI_PRESENCE.store(CLAUDE_PRESENCE_MISSING);
  ClaudeSettings settings;
  settings.cliPath = fake_claude();
  store_settings(settings);
  auto setup = open_ask_setup_dialog(window->hwnd(), fixture.app->store());
  SendMessageW(setup->dialog->hwnd, WM_COMMAND, MAKEWPARAM(112, BN_CLICKED),
               reinterpret_cast<LPARAM>(setup->check_again));
  EXPECT_EQ(win::get_window_text(setup->check_again), "Checking…");
  ASSERT_TRUE(wait_for([&] {
    // Stands in for the dialog's tick. The button's text returns to "Check Again" only once the
    // search has answered, so it marks the moment when the flag and the offers can be checked.
    setup->refresh();
    return win::get_window_text(setup->check_again) == "Check Again";
  }));
  EXPECT_EQ(CLAUDE_CLI_PRESENCE.load(), CLAUDE_PRESENCE_FOUND);
  EXPECT_FALSE(styled_visible(setup->add_key));
  EXPECT_EQ(win::get_window_text(setup->skip), "Start Reading");
  DestroyWindow(setup->dialog->hwnd);
}

}  // namespace
}  // namespace corvanel::settings
