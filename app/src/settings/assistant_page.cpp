/*
 * Runs the Assistant page of the Settings dialog: which provider answers, its path, key and model,
 * and the instructions sent along. Stored settings are read afresh for each action, changed and
 * saved, and refresh_openrouter_section then redraws from what is stored, so several windows can
 * edit the same settings. Slow checks run on detached workers that touch no control; they leave
 * results in a shared Mailbox, and on_timer moves them to the screen. The same tick notices
 * settings stored elsewhere. Text fields take a path of their own through save_text_fields, which
 * compares them with settled_fields_ and writes only what the user changed.
 */
#include "settings/assistant_page.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "ai/assistant_texts.h"
#include "ai/claude_locator.h"
#include "ai/claude_runner.h"
#include "ai/claude_settings.h"
#include "ai/openrouter_key.h"
#include "ai/openrouter_models.h"
#include "ai/openrouter_request.h"
#include "ai/worker_thread.h"
#include "ask/model_chooser.h"
#include "ask/model_menu.h"
#include "kit/dialog.h"
#include "kit/dialogs.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/ui_queue.h"
#include "util/log.h"
#include "util/unicode.h"

namespace corvanel::settings {

namespace {

enum : int {
  ID_CLI_PATH = 170,
  ID_BROWSE = 171,
  ID_TEST = 172,
  ID_CLAUDE_STATUS = 173,
  ID_PRESET = 174,
  ID_MODEL = 175,
  ID_ADDITIONS = 176,
  ID_VIEW_INSTRUCTIONS = 177,
  ID_RESET = 178,
  ID_BACKEND = 184,
  ID_KEY = 185,
  ID_SAVE_KEY = 186,
  ID_REMOVE_KEY = 187,
  ID_GET_KEY = 188,
  ID_CHOOSE = 189,
  ID_MODEL_ID = 190,
  ID_USE = 191,
  ID_SAVED = 192,
  ID_REMOVE = 193,
  ID_WEB_SEARCH = 194,
  ID_SHOW_COST = 195,
  ID_CONNECTION_TEST = 196,
  ID_CHECK_AGAIN = 197,
  ID_USE_AUTO = 198,
};

// Built on first use and then kept for the whole process; set_assistant_page_seams swaps the
// contents through this reference.
AssistantPageSeams& seams() {
  static AssistantPageSeams current = default_assistant_page_seams();
  return current;
}

// What the workers hand back; the page's tick takes it. Shared, so a worker that ends after the
// dialog closed writes into a mailbox nobody reads any more.
struct Mailbox {
  // Guards both texts and recheck_done, which workers write and the tick reads.
  std::mutex mutex;
  std::optional<std::string> claude_status;
  std::optional<std::string> test_status;
  bool recheck_done = false;
  bool focus_key = false;  // UI thread only

  // The slot is chosen by a pointer to member, as in put(&Mailbox::test_status, text). A slot
  // holds one text, so a second put before the tick replaces the first.
  void put(std::optional<std::string> Mailbox::*slot, std::string text) {
    std::lock_guard lock(mutex);
    this->*slot = std::move(text);
  }
  // Empties the slot as it reads it, so a result is shown once and the next tick gets nullopt.
  std::optional<std::string> take(std::optional<std::string> Mailbox::*slot) {
    std::lock_guard lock(mutex);
    return std::exchange(this->*slot, std::nullopt);
  }
};

// A worker that cannot start leaves its status saying so rather than "Testing…" for ever.
void start_worker(std::string name, std::function<void()> body,
                  const std::function<void()>& refused) {
  // The thread is detached, so nothing joins it and the body must own all it uses. refused runs on
  // the calling thread before this function returns, which is why callers may capture the page in
  // it but not in the body.
  try {
    start_worker_thread(std::move(name), std::move(body)).detach();
  } catch (const std::system_error& error) {
    log_error_context("start a settings check", error.what());
    refused();
  }
}

constexpr std::string_view NOT_STARTED = "The check could not be started.";

// The view points into the optional's string and is valid only while that optional lives
// unchanged.
std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// At close the dialog is hidden already; a box then belongs to the window that opened it.
HWND box_owner(SettingsFrame& frame) {
  if (IsWindowVisible(frame.hwnd())) return frame.hwnd();
  std::shared_ptr<shell::MainWindow> owner = frame.owner();
  // Null when the opening window is gone too; the box then has no owner.
  return owner ? owner->hwnd() : nullptr;
}

// What save_text_fields stores, in the form it stores it.
struct TextFields {
  std::string cli_path;
  std::string model;
  std::string additions;
  WorldviewPreset preset = WorldviewPreset::Lcms;
  bool operator==(const TextFields&) const = default;

  // Only the fields changed since `settled`: another window's Settings may have stored the rest
  // since this page was filled.
  void store_changes_in(ClaudeSettings& settings, const TextFields& settled) const {
    // If this page settled on model "a", another window stored "b" and the user edited only the
    // additions here, the model compares equal to its settled value, is not written, and "b"
    // survives.
    if (cli_path != settled.cli_path) settings.cliPath = cli_path;
    if (model != settled.model) settings.model = model;
    if (additions != settled.additions) settings.userAdditions = additions;
    if (preset != settled.preset) settings.preset = preset;
  }
};

// The frame drives this page through the overrides: create makes the controls, fill loads them,
// layout places them, and on_command and on_timer handle what follows. All members belong to the
// UI thread; workers see only copies and mailbox_.
class AssistantPage final : public SettingsPageModule {
 public:
  std::vector<HWND> create(SettingsFrame& frame) override;
  void fill(SettingsFrame& frame) override {
    load(frame);
    // Taken after load has drawn the section, as the state the first tick compares with.
    last_setup_key_ = setup_key(frame);
  }
  void layout(SettingsFrame& frame, const SettingsGeometry& geometry, bool current) override;
  bool on_command(SettingsFrame& frame, WORD id, WORD code, HWND control) override;
  void on_timer(SettingsFrame& frame) override;
  // Stores text that has not been saved by a focus loss yet.
  void close(SettingsFrame& frame) override { save_text_fields(frame); }

 private:
  // May be null; readers then work with the defaults and writers return without doing anything.
  Store* store(SettingsFrame& frame) { return frame.app().store().get(); }
  ClaudeSettings load_settings(SettingsFrame& frame) {
    Store* s = store(frame);
    return s ? ClaudeSettings::load_or(*s, ClaudeSettings::defaults()) : ClaudeSettings::defaults();
  }
  // Row 1 is OpenRouter, in the order create adds the rows; any other selection counts as Claude
  // Code.
  bool open_router_shown() const { return combo_selection(backend_) == 1; }
  std::string setup_key(SettingsFrame& frame);

  void load(SettingsFrame& frame);
  // load while the dialog shows: the stored backend may differ from the one on screen.
  void reload(SettingsFrame& frame) {
    load(frame);
    frame.relayout();
  }
  TextFields text_fields() const;
  void save_text_fields(SettingsFrame& frame);
  void update_provider_note();
  void refresh_openrouter_section(SettingsFrame& frame, bool clear_key);
  // Reads, applies the change and saves what changed; settings not read whole are not saved, and
  // that and a failed save are logged and shown.
  void edit_settings(SettingsFrame& frame, const std::function<void(ClaudeSettings&)>& change);

  void change_backend(SettingsFrame& frame);
  void browse(SettingsFrame& frame);
  void test_claude(SettingsFrame& frame);
  void view_instructions(SettingsFrame& frame);
  void reset_to_preset(SettingsFrame& frame);
  void check_again(SettingsFrame& frame);
  void save_key(SettingsFrame& frame);
  void remove_key(SettingsFrame& frame);
  void choose_model(SettingsFrame& frame);
  void use_typed_model(SettingsFrame& frame);
  void select_saved(SettingsFrame& frame);
  void remove_saved(SettingsFrame& frame);
  void test_connection(SettingsFrame& frame);

  HWND headline_ = nullptr, check_again_ = nullptr, backend_ = nullptr, provider_note_ = nullptr;
  HWND answer_label_ = nullptr, preset_label_ = nullptr, additions_label_ = nullptr;
  HWND cli_label_ = nullptr, model_label_ = nullptr;
  HWND cli_path_ = nullptr, browse_ = nullptr, test_ = nullptr, claude_status_ = nullptr;
  HWND preset_ = nullptr, model_ = nullptr, additions_ = nullptr, view_ = nullptr, reset_ = nullptr;
  HWND key_ = nullptr, model_id_ = nullptr, saved_ = nullptr, save_key_ = nullptr;
  HWND remove_key_ = nullptr, get_key_ = nullptr, key_status_ = nullptr, model_text_ = nullptr;
  HWND choose_ = nullptr, use_ = nullptr, remove_ = nullptr, web_search_ = nullptr;
  HWND show_cost_ = nullptr, connection_test_ = nullptr, test_status_ = nullptr;
  HWND key_label_ = nullptr, model_row_label_ = nullptr, model_id_label_ = nullptr;
  HWND saved_caption_ = nullptr, auto_note_ = nullptr, use_auto_ = nullptr;

  // The stored settings as refresh_openrouter_section last showed them, and the saved model ids
  // behind the rows of 192: a row is acted on by the id it showed, whatever another window stored
  // since.
  ClaudeSettings shown_settings_;
  std::vector<std::string> listed_models_;
  // Chooses between auto_note_ and use_auto_, which share one place on the page.
  // refresh_openrouter_section sets it and layout reads it.
  bool auto_note_shown_ = true;
  bool check_again_hidden_ = true;
  // A connection test is on its way: a refresh of the section must not offer Test again.
  bool testing_ = false;
  // Set once the tick has redrawn for the arrival of the model list; without it every later tick
  // would redraw again.
  bool names_refreshed_ = false;
  // The text fields as last filled, saved or refused: only a change from them is saved, so a
  // look at the page writes nothing and a refusal is said once.
  TextFields settled_fields_;
  std::string last_setup_key_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

// Texts that depend on settings are created empty; load and refresh_openrouter_section fill them.
std::vector<HWND> AssistantPage::create(SettingsFrame& frame) {
  headline_ = make_static(frame, "");
  win::set_control_font(headline_, frame.ui_font(1.1f, true));
  check_again_ = make_button(frame, ID_CHECK_AGAIN, "Check Again");
  answer_label_ = make_static(frame, "Answer with:");
  preset_label_ = make_static(frame, "Worldview preset:");
  additions_label_ = make_static(frame, "Your additions to the instructions:");
  backend_ = make_combo(frame, ID_BACKEND, {"Claude Code", "OpenRouter"});
  provider_note_ = make_static(frame, "", StaticKind::Wrapping);
  cli_label_ = make_static(frame, "Claude Code CLI:");
  model_label_ = make_static(frame, "Model (blank = default):");
  cli_path_ = make_edit(frame, ID_CLI_PATH, "Found automatically (or browse to claude.exe)");
  browse_ = make_button(frame, ID_BROWSE, "Browse…");
  test_ = make_button(frame, ID_TEST, "Test");
  claude_status_ = make_static(frame, "", StaticKind::Line, ID_CLAUDE_STATUS);
  preset_ = make_combo(frame, ID_PRESET);
  // Rows are added in enum order from 0 to Neutral, so a row number is also the preset's value.
  // load and text_fields cast between the two and rely on this order.
  for (int i = 0; i <= static_cast<int>(WorldviewPreset::Neutral); ++i) {
    win::combo_add_string(preset_, preset_label(static_cast<WorldviewPreset>(i)));
  }
  model_ = make_edit(frame, ID_MODEL);
  // ES_WANTRETURN lets Enter start a new line here instead of pressing the dialog's default
  // button.
  additions_ = make_edit(frame, ID_ADDITIONS, {}, ES_MULTILINE | ES_WANTRETURN);
  win::set_accessible_name(additions_, "Your additions to the instructions");
  view_ = make_button(frame, ID_VIEW_INSTRUCTIONS, "View Composed Instructions…");
  reset_ = make_button(frame, ID_RESET, "Reset to Preset");

  key_ = make_edit(frame, ID_KEY, {}, ES_PASSWORD);
  win::set_accessible_name(key_, "OpenRouter API key");
  model_id_ = make_edit(frame, ID_MODEL_ID, "e.g. openai/gpt-5.5 or anthropic/claude-sonnet-5.5");
  // LBS_NOTIFY is what makes a click send LBN_SELCHANGE to on_command, and LBS_NOINTEGRALHEIGHT
  // keeps the exact height the layout asks for. The list starts without WS_VISIBLE and appears
  // when layout shows it.
  saved_ = win::create_child_window(
      WS_EX_CLIENTEDGE, "LISTBOX", "",
      WS_CHILD | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, frame.hwnd(),
      ID_SAVED);
  win::set_accessible_name(saved_, "Your models");
  save_key_ = make_button(frame, ID_SAVE_KEY, "Save Key");
  remove_key_ = make_button(frame, ID_REMOVE_KEY, "Remove Key");
  get_key_ = make_button(frame, ID_GET_KEY, "Get a Key…");
  key_status_ = make_static(frame, "");
  model_text_ = make_static(frame, "");
  choose_ = make_button(frame, ID_CHOOSE, "Choose…");
  use_ = make_button(frame, ID_USE, "Use");
  remove_ = make_button(frame, ID_REMOVE, "Remove");
  web_search_ = make_check(frame, ID_WEB_SEARCH,
                           "Search the web (OpenRouter web plugin, extra cost per question)");
  show_cost_ = make_check(frame, ID_SHOW_COST, "Show the model and cost under each answer");
  connection_test_ = make_button(frame, ID_CONNECTION_TEST, "Test");
  test_status_ = make_static(frame, "");
  key_label_ = make_static(frame, "API key:");
  model_row_label_ = make_static(frame, "Model:");
  model_id_label_ = make_static(frame, "Model ID:");
  saved_caption_ =
      make_static(frame, "Your models (shown in the Ask panel's model menu; click one to use it):");
  auto_note_ = make_static(frame, "", StaticKind::WrappingMuted);
  use_auto_ =
      make_button(frame, ID_USE_AUTO, "Use Auto (cheaper of the newest GPT mini and Claude Haiku)");

  // auto_note_ and use_auto_ are not in this list: only one of them may show at a time, and layout
  // decides which.
  return {headline_,
          check_again_,
          backend_,
          provider_note_,
          cli_path_,
          browse_,
          test_,
          claude_status_,
          preset_,
          model_,
          additions_,
          view_,
          reset_,
          answer_label_,
          preset_label_,
          additions_label_,
          cli_label_,
          model_label_,
          key_,
          save_key_,
          remove_key_,
          get_key_,
          key_status_,
          model_text_,
          choose_,
          model_id_,
          use_,
          saved_,
          remove_,
          web_search_,
          show_cost_,
          connection_test_,
          test_status_,
          key_label_,
          model_row_label_,
          model_id_label_,
          saved_caption_};
}

// Moves only the controls of the selected provider, because assistant_layout leaves the other
// provider's boxes unset. Visibility is settled afterwards.
void AssistantPage::layout(SettingsFrame&, const SettingsGeometry& geometry, bool current) {
  const bool open_router = open_router_shown();
  AssistantBoxes b = assistant_layout(geometry, open_router, auto_note_shown_);
  place(headline_, b.headline);
  place(check_again_, b.check_again);
  place(answer_label_, b.answer_label);
  place(backend_, b.backend);
  place(provider_note_, b.provider_note);
  if (!open_router) {
    place(cli_label_, b.cli_label);
    place(cli_path_, b.cli_path);
    place(browse_, b.browse);
    place(test_, b.test);
    place(claude_status_, b.claude_status);
    place(model_label_, b.model_label);
    place(model_, b.model);
  } else {
    place(key_label_, b.key_label);
    place(key_, b.key);
    place(save_key_, b.save_key);
    place(remove_key_, b.remove_key);
    place(key_status_, b.key_status);
    place(get_key_, b.get_key);
    place(model_row_label_, b.model_row_label);
    place(model_text_, b.model_text);
    place(choose_, b.choose);
    place(auto_note_shown_ ? auto_note_ : use_auto_, auto_note_shown_ ? b.auto_note : b.use_auto);
    place(model_id_label_, b.model_id_label);
    place(model_id_, b.model_id);
    place(use_, b.use);
    place(saved_caption_, b.saved_caption);
    place(saved_, b.saved);
    place(remove_, b.remove);
    place(web_search_, b.web_search);
    place(show_cost_, b.show_cost);
    place(connection_test_, b.connection_test);
    place(test_status_, b.test_status);
  }
  place(preset_label_, b.preset_label);
  place(preset_, b.preset);
  place(reset_, b.reset);
  place(view_, b.view_instructions);
  place(additions_label_, b.additions_label);
  place(additions_, b.additions);

  // The two provider sections are switched only while this page is the current one; otherwise
  // showing them would draw over another page.
  if (current) {
    for (HWND control :
         {cli_label_, model_label_, cli_path_, browse_, test_, claude_status_, model_}) {
      show(control, !open_router);
    }
    for (HWND control :
         {key_label_, model_row_label_, model_id_label_, saved_caption_, key_, save_key_,
          remove_key_, get_key_, key_status_, model_text_, choose_, model_id_, use_, saved_,
          remove_, web_search_, show_cost_, connection_test_, test_status_}) {
      show(control, open_router);
    }
  }
  // These three depend on page state as well as on the provider, so they are set on each layout
  // and hidden when the page is not current.
  show(auto_note_, current && open_router && auto_note_shown_);
  show(use_auto_, current && open_router && !auto_note_shown_);
  show(check_again_, current && !check_again_hidden_);
}

// Condenses what the readiness text depends on outside this page into one string the tick can
// compare. Claude Code found with no stored path gives "1 absent"; missing with path C:\x gives "0
// C:\x"; a presence not known yet starts with 2.
std::string AssistantPage::setup_key(SettingsFrame& frame) {
  std::uint8_t presence = CLAUDE_CLI_PRESENCE.load();
  int written = presence == CLAUDE_PRESENCE_FOUND ? 1 : presence == CLAUDE_PRESENCE_MISSING ? 0 : 2;
  auto path = trimmed_or_none(load_settings(frame).cliPath);
  return fmt::format("{} {}", written, path ? *path : std::string("absent"));
}

// Fills the page from the stored settings and starts a probe for the CLI. Nothing is saved here,
// so the provider selected on screen can differ from the stored one until the user changes it.
void AssistantPage::load(SettingsFrame& frame) {
  ClaudeSettings settings = load_settings(frame);
  // The request is taken and cleared in one step, so a later reload does not move the focus again.
  bool focus = std::exchange(focus_openrouter_key(), false);
  combo_select(backend_,
               backend_selection_at_fill(focus, settings.provider, CLAUDE_CLI_PRESENCE.load(),
                                         ask::has_openrouter_key()));
  if (focus) {
    // After the dialog is shown; the tick does it should the queue not run first.
    mailbox_->focus_key = true;
    // The closure holds the mailbox and the window handle, not the page, which may be destroyed
    // before the queue runs. Whichever of this closure and on_timer comes first clears focus_key,
    // and the other then does nothing.
    shell::post_to_ui([mailbox = mailbox_, key = key_] {
      if (!std::exchange(mailbox->focus_key, false)) return;
      if (IsWindow(key)) (void)win::try_set_focus(key);
    });
  }
  update_provider_note();
  win::set_window_text(cli_path_, settings.cliPath);
  int preset = static_cast<int>(settings.preset);
  // A stored preset beyond Neutral has no row and is shown as row 0.
  combo_select(preset_, preset <= static_cast<int>(WorldviewPreset::Neutral) ? preset : 0);
  win::set_window_text(model_, settings.model);
  win::set_window_text(additions_, settings.userAdditions);
  // Read back from the controls rather than copied from settings, so trimming does not look like
  // an edit: a stored path with a trailing space settles without it, and no save follows.
  settled_fields_ = text_fields();
  refresh_openrouter_section(frame, true);

  win::set_window_text(claude_status_, "Looking for the Claude Code CLI…");
  auto path = trimmed_or_none(settings.cliPath);
  // Resolves the stored path off the UI thread. Storing the presence can also change setup_key,
  // which makes the next tick redraw the headline and the section.
  start_worker(
      "claude-probe",
      [mailbox = mailbox_, path] {
        auto found = resolve_claude_cli(path);
        store_claude_presence(found.has_value());
        std::optional<std::string> shown;
        if (found) shown = win::shorten_path_for_display(path_to_utf8(found->path));
        mailbox->put(&Mailbox::claude_status, claude_probe_text(shown));
      },
      [this] { win::set_window_text(claude_status_, NOT_STARTED); });
  ask::start_auto_model_check();
}

// Reads the controls in the form that is stored: path and model trimmed, additions kept as typed.
// No selection, or a row out of range, becomes preset 0.
TextFields AssistantPage::text_fields() const {
  TextFields fields;
  fields.cli_path = std::string(unicode::trim_white_space(win::get_window_text(cli_path_)));
  fields.model = std::string(unicode::trim_white_space(win::get_window_text(model_)));
  fields.additions = win::get_edit_text(additions_);
  int preset = combo_selection(preset_);
  fields.preset = static_cast<WorldviewPreset>(
      preset >= 0 && preset <= static_cast<int>(WorldviewPreset::Neutral) ? preset : 0);
  return fields;
}

// Compares three states: the controls, settled_fields_ and a fresh read of the store. Only
// differences between the first two are laid over the third. Called on focus loss, on a preset
// change, at close and before actions that use the stored values.
void AssistantPage::save_text_fields(SettingsFrame& frame) {
  Store* s = store(frame);
  if (!s) return;
  // Destroyed controls read as empty texts and preset 0, which are not what the user left.
  for (HWND control : {cli_path_, model_, additions_, preset_}) {
    if (!IsWindow(control)) return;
  }
  TextFields fields = text_fields();
  if (fields == settled_fields_) return;
  StoredSettings stored = ClaudeSettings::read(*s);
  ClaudeSettings settings = stored.settings;
  fields.store_changes_in(settings, settled_fields_);
  // Equal when another window already stored the same values; there is nothing to write and the
  // fields just count as settled.
  if (settings != stored.settings) {
    if (!stored.complete) {
      // Settled before the box is shown, because the box takes the focus and the resulting
      // EN_KILLFOCUS calls this method again; it then returns at the comparison above.
      settled_fields_ = fields;
      win::show_error(box_owner(frame), ask::SETTINGS_NOT_READ);
      return;
    }
    // A failed save leaves settled_fields_ as it was, so the next call finds the same change and
    // tries again.
    if (auto saved = settings.save(*s); !saved) {
      log_error_context("save Claude settings", saved.error());
      return;
    }
  }
  settled_fields_ = fields;
}

void AssistantPage::update_provider_note() {
  win::set_window_text(provider_note_, provider_note(combo_selection(backend_)));
}

// Redraws the headline and the OpenRouter controls from stored settings, key source and model
// names, and records what it showed. Actions pass clear_key as true to empty the key field; the
// tick passes false so that a key being typed is not lost.
void AssistantPage::refresh_openrouter_section(SettingsFrame& frame, bool clear_key) {
  ClaudeSettings settings = load_settings(frame);
  OpenRouterKeySource source = openrouter_key_source(frame.app().data_folder());
  bool key_found = source != OpenRouterKeySource::None;
  if (clear_key) win::set_window_text(key_, "");
  win::set_cue_banner(key_, key_cue_text(key_found));
  set_text_if_changed(key_status_, key_status_text(source));
  set_enabled(remove_key_, key_found);
  set_enabled(save_key_, !unicode::trim_white_space(win::get_window_text(key_)).empty());

  // One index serves the model line, the rows and the headline, so the three agree on names even
  // if the list arrives meanwhile.
  ModelNameIndex index = ask::model_name_index();
  set_text_if_changed(model_text_, openrouter_model_text(settings, index));
  set_text_if_changed(auto_note_, auto_model_note(settings.autoModel));
  bool auto_shown = is_auto_model(settings.openRouterModel);
  bool swapped = auto_shown != auto_note_shown_;
  auto_note_shown_ = auto_shown;

  // The rows and listed_models_ must be replaced together, since a row number is used as an index
  // into that vector. The reset also drops the selection, so Remove is disabled below until a row
  // is picked again.
  SendMessageW(saved_, LB_RESETCONTENT, 0, 0);
  for (const std::string& row : saved_model_rows(settings, index))
    win::list_box_add_string(saved_, row);
  listed_models_ = settings.openRouterSavedModels;
  shown_settings_ = settings;
  set_enabled(remove_, false);
  set_checked(web_search_, settings.openRouterWebSearch);
  set_checked(show_cost_, settings.showCost);
  set_enabled(connection_test_, key_found && !testing_);

  AskReadiness readiness = ask::app_ask_readiness(settings);
  check_again_hidden_ = readiness.kind == AskReadiness::Kind::Ready;
  set_text_if_changed(headline_, ask_status_text(readiness, settings, index));
  // A refresh can run while another page is in front; the visible headline tells that this one is
  // showing. Otherwise the button stays hidden and layout shows it later.
  show(check_again_, !check_again_hidden_ && IsWindowVisible(headline_));

  // The note and the button differ in height, so the rows below must move: at 96 dpi 68 pixels
  // against 32. The posted WM_SIZE carries the unchanged client size and asks for a new layout
  // after the current call has returned.
  if (swapped) {
    RECT client = win::get_client_rect(frame.hwnd());
    PostMessageW(frame.hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  }
}

// Applies the change to settings read at this moment, not to shown_settings_, so values another
// window stored meanwhile are kept. A change that alters nothing writes nothing.
void AssistantPage::edit_settings(SettingsFrame& frame,
                                  const std::function<void(ClaudeSettings&)>& change) {
  Store* s = store(frame);
  if (!s) return;
  StoredSettings stored = ClaudeSettings::read(*s);
  ClaudeSettings settings = stored.settings;
  change(settings);
  if (settings == stored.settings) return;
  (void)ask::save_changed_settings(frame.hwnd(), *s, settings, stored.complete);
}

// Sorts by notification code first and by control id second, as the same id can send several
// codes. Returns true for what it handled.
bool AssistantPage::on_command(SettingsFrame& frame, WORD id, WORD code, HWND) {
  if (code == EN_KILLFOCUS && (id == ID_CLI_PATH || id == ID_MODEL || id == ID_ADDITIONS)) {
    save_text_fields(frame);
    return true;
  }
  // Both constants have the value 1, so the saved-model list box shares this branch with the combo
  // boxes.
  if (code == CBN_SELCHANGE) {  // also LBN_SELCHANGE
    switch (id) {
      case ID_PRESET:
        // The preset is one of the TextFields, so it is saved with them.
        save_text_fields(frame);
        return true;
      case ID_BACKEND:
        change_backend(frame);
        return true;
      case ID_SAVED:
        select_saved(frame);
        return true;
      default:
        return false;
    }
  }
  if (code == EN_CHANGE && id == ID_KEY) {
    // Spaces alone do not enable Save Key.
    set_enabled(save_key_, !unicode::trim_white_space(win::get_window_text(key_)).empty());
    return true;
  }
  if (code != BN_CLICKED) return false;
  switch (id) {
    case ID_BROWSE:
      browse(frame);
      return true;
    case ID_TEST:
      test_claude(frame);
      return true;
    case ID_VIEW_INSTRUCTIONS:
      view_instructions(frame);
      return true;
    case ID_RESET:
      reset_to_preset(frame);
      return true;
    case ID_CHECK_AGAIN:
      check_again(frame);
      return true;
    case ID_SAVE_KEY:
      save_key(frame);
      return true;
    case ID_REMOVE_KEY:
      remove_key(frame);
      return true;
    case ID_GET_KEY:
      win::shell_open(OPENROUTER_KEYS_PAGE);
      return true;
    case ID_CHOOSE:
      choose_model(frame);
      return true;
    case ID_USE:
      use_typed_model(frame);
      return true;
    case ID_REMOVE:
      remove_saved(frame);
      return true;
    // No redraw here or for the cost box: the saved value makes the stored settings differ from
    // shown_settings_, and the next tick redraws.
    case ID_WEB_SEARCH: {
      bool on = is_checked(web_search_);
      edit_settings(frame, [on](ClaudeSettings& s) { s.openRouterWebSearch = on; });
      return true;
    }
    case ID_SHOW_COST: {
      bool on = is_checked(show_cost_);
      edit_settings(frame, [on](ClaudeSettings& s) { s.showCost = on; });
      return true;
    }
    case ID_CONNECTION_TEST:
      test_connection(frame);
      return true;
    case ID_USE_AUTO:
      // The automatic choice is stored as a model id of its own, which is_auto_model recognises
      // when the section is redrawn.
      edit_settings(frame, [](ClaudeSettings& s) { s.openRouterModel = std::string(AUTO_MODEL); });
      ask::start_auto_model_check();
      refresh_openrouter_section(frame, true);
      return true;
    default:
      return false;
  }
}

// The redraw comes before the relayout because it sets auto_note_shown_, which layout reads to
// choose the control and the row positions.
void AssistantPage::change_backend(SettingsFrame& frame) {
  save_text_fields(frame);
  edit_settings(frame, [&](ClaudeSettings& settings) {
    settings.provider = backend_of_selection(combo_selection(backend_));
    // Runs when OpenRouter is chosen while Claude Code is found or its presence is still unknown;
    // only a known absence leaves claudeSwitchNoteDone as it was.
    if (settings.provider == AssistantProvider::OpenRouter &&
        CLAUDE_CLI_PRESENCE.load() != CLAUDE_PRESENCE_MISSING) {
      settings.claudeSwitchNoteDone = true;
    }
  });
  update_provider_note();
  ask::start_auto_model_check();
  refresh_openrouter_section(frame, true);
  frame.relayout();
}

void AssistantPage::browse(SettingsFrame& frame) {
  auto files = win::open_file_dialog(frame.hwnd(), "Locate claude.exe",
                                     {{"Programs", "*.exe;*.cmd"}, {"All files", "*.*"}}, false);
  // An empty list means no file was picked; the path stays as it is.
  if (files.empty()) return;
  win::set_window_text(cli_path_, files.front());
  // Text set by code causes no focus loss, so it is saved explicitly. reload then reads it back
  // and starts a probe with the new path.
  save_text_fields(frame);
  reload(frame);
}

// Saves first and then reads the path back from the store, so the test runs with the path that
// questions will use. The result arrives through the same mailbox slot as the probe's.
void AssistantPage::test_claude(SettingsFrame& frame) {
  save_text_fields(frame);
  auto path = trimmed_or_none(load_settings(frame).cliPath);
  win::set_window_text(claude_status_, "Testing… (running claude --version)");
  start_worker(
      "claude-test",
      [mailbox = mailbox_, path] {
        auto found = resolve_claude_cli(path);
        std::string text =
            found ? claude_test_text(claude_cli_version(*found), path_to_utf8(found->path))
                  : claude_not_found_test_text();
        mailbox->put(&Mailbox::claude_status, std::move(text));
      },
      [this] { win::set_window_text(claude_status_, NOT_STARTED); });
}

// Saving first lets additions still being typed appear in the composed text. The selected provider
// decides both how the prompt is built and the title and file name it is shown under.
void AssistantPage::view_instructions(SettingsFrame& frame) {
  save_text_fields(frame);
  bool direct = combo_selection(backend_) == 1;
  std::string text = build_system_prompt(load_settings(frame), direct);
  if (direct) {
    win::show_text_report(frame.hwnd(), "Instructions sent with every question", text,
                          "instructions.md");
  } else {
    win::show_text_report(frame.hwnd(), "CLAUDE.md (sent with every question)", text, "CLAUDE.md");
  }
}

void AssistantPage::reset_to_preset(SettingsFrame& frame) {
  // MB_DEFBUTTON2 makes Cancel the default, so pressing Enter does not clear the text. Only the
  // additions are emptied; the chosen preset stays.
  int answer =
      win::message_box(frame.hwnd(), "Clear your additions and use the preset as it ships?",
                       win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer != IDOK) return;
  win::set_window_text(additions_, "");
  save_text_fields(frame);
  reload(frame);
}

// The button stays disabled until the tick sees recheck_done, which keeps a second check from
// starting meanwhile.
void AssistantPage::check_again(SettingsFrame& frame) {
  win::set_window_text(headline_, "Checking…");
  EnableWindow(check_again_, FALSE);
  auto path = trimmed_or_none(load_settings(frame).cliPath);
  start_worker(
      "claude-recheck",
      [mailbox = mailbox_, path] {
        (void)ask::recheck_claude_cli(path);
        // Set only after the check has returned, so the tick that sees the mark also sees its
        // outcome.
        std::lock_guard lock(mailbox->mutex);
        mailbox->recheck_done = true;
      },
      [this] {
        win::set_window_text(headline_, NOT_STARTED);
        EnableWindow(check_again_, TRUE);
      });
}

void AssistantPage::save_key(SettingsFrame& frame) {
  // On failure the typed key stays in the field to be corrected; on success the redraw clears it
  // and updates the key status.
  auto saved = save_openrouter_key(frame.app().data_folder(), win::get_window_text(key_));
  if (!saved) {
    win::show_error(frame.hwnd(), saved.error().format_message());
    return;
  }
  refresh_openrouter_section(frame, true);
  ask::start_auto_model_check();
}

void AssistantPage::remove_key(SettingsFrame& frame) {
  int answer = win::message_box(frame.hwnd(), "Remove the OpenRouter API key from this computer?",
                                win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer != IDOK) return;
  delete_openrouter_key(frame.app().data_folder());
  refresh_openrouter_section(frame, true);
}

// Does nothing when the seam has no chooser.
void AssistantPage::choose_model(SettingsFrame& frame) {
  if (!seams().choose_model) return;
  ClaudeSettings settings = load_settings(frame);
  auto chosen =
      seams().choose_model(frame.hwnd(), settings.openRouterModel, settings.openRouterSavedModels);
  if (!chosen) return;
  // The settings read before the chooser opened only supply its starting state. edit_settings
  // reads again, since another window may have stored something while it was open.
  edit_settings(frame, [&chosen](ClaudeSettings& s) { (void)use_model_id(s, *chosen); });
  refresh_openrouter_section(frame, true);
}

// Blank input is ignored and leaves the current model alone.
void AssistantPage::use_typed_model(SettingsFrame& frame) {
  std::string text(unicode::trim_white_space(win::get_window_text(model_id_)));
  if (text.empty()) return;
  edit_settings(frame, [&text](ClaudeSettings& s) { (void)use_model_id(s, text); });
  win::set_window_text(model_id_, "");
  refresh_openrouter_section(frame, true);
}

void AssistantPage::select_saved(SettingsFrame& frame) {
  LRESULT row = SendMessageW(saved_, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR) return;
  auto i = static_cast<std::size_t>(row);
  if (i >= listed_models_.size()) return;
  // A copy, because the refresh below replaces listed_models_ and a reference into it would
  // dangle.
  std::string id = listed_models_[i];
  edit_settings(frame, [&id](ClaudeSettings& s) { s.openRouterModel = id; });
  refresh_openrouter_section(frame, true);
  // The redraw rebuilt the list without a selection, so the row is looked up again by id; it may
  // have moved or be gone. LB_SETCURSEL sends no LBN_SELCHANGE, so selecting it here does not call
  // this method again.
  auto at = std::find(listed_models_.begin(), listed_models_.end(), id);
  if (at == listed_models_.end()) return;
  SendMessageW(saved_, LB_SETCURSEL, static_cast<WPARAM>(at - listed_models_.begin()), 0);
  set_enabled(remove_, true);
}

void AssistantPage::remove_saved(SettingsFrame& frame) {
  LRESULT row = SendMessageW(saved_, LB_GETCURSEL, 0, 0);
  if (row == LB_ERR || static_cast<std::size_t>(row) >= listed_models_.size()) return;
  std::string id = listed_models_[static_cast<std::size_t>(row)];
  // The position is searched in the list just read, not taken from the row. With A, B, C on screen
  // and A removed by another window, row 1 still removes B, now at index 0.
  edit_settings(frame, [&id](ClaudeSettings& s) {
    const auto& saved = s.openRouterSavedModels;
    auto at = std::find(saved.begin(), saved.end(), id);
    if (at != saved.end())
      (void)remove_saved_model(s, static_cast<std::size_t>(at - saved.begin()));
  });
  refresh_openrouter_section(frame, true);
}

// Tests the stored key and the model in effect, not text still in the key field. testing_ keeps
// the Test button disabled through redraws until the tick takes the result.
void AssistantPage::test_connection(SettingsFrame& frame) {
  ClaudeSettings settings = load_settings(frame);
  std::string key = openrouter_api_key(frame.app().data_folder()).value_or(std::string());
  std::string model = settings.effective_openrouter_model();
  win::set_window_text(test_status_,
                       fmt::format("Testing {}…", ask::model_display_name(settings, model)));
  EnableWindow(connection_test_, FALSE);
  testing_ = true;
  // Copied on the UI thread, so the worker does not read seams() while it might be replaced.
  auto client_source = seams().openrouter_client;
  start_worker(
      "openrouter-test",
      [mailbox = mailbox_, key = std::move(key), model = std::move(model), client_source] {
        // No source, or a source that yields no client, ends in a message rather than a request.
        std::optional<OpenRouterClient> client = client_source ? client_source() : std::nullopt;
        std::string text = client ? openrouter_test_text(test_openrouter_key(*client, key, model))
                                  : std::string("OpenRouter isn't available (no HTTP client).");
        mailbox->put(&Mailbox::test_status, std::move(text));
      },
      [this] {
        win::set_window_text(test_status_, NOT_STARTED);
        testing_ = false;
        EnableWindow(connection_test_, TRUE);
      });
}

// Takes finished results first, then compares the stored settings, setup_key and the model list
// with what was last shown, and redraws only when one of them changed.
void AssistantPage::on_timer(SettingsFrame& frame) {
  if (std::exchange(mailbox_->focus_key, false) && IsWindow(key_)) (void)win::try_set_focus(key_);
  if (auto text = mailbox_->take(&Mailbox::claude_status)) {
    win::set_window_text(claude_status_, text_or_empty(text));
  }
  if (auto text = mailbox_->take(&Mailbox::test_status)) {
    win::set_window_text(test_status_, text_or_empty(text));
    testing_ = false;
    EnableWindow(connection_test_, TRUE);
  }
  bool rechecked = false;
  {
    // The lock covers only the exchange, so a worker does not wait while settings are read and
    // windows updated.
    std::lock_guard lock(mailbox_->mutex);
    rechecked = std::exchange(mailbox_->recheck_done, false);
  }
  if (rechecked) {
    EnableWindow(check_again_, TRUE);
    ClaudeSettings settings = load_settings(frame);
    // Written even when the check found nothing new: setup_key is then unchanged, no redraw
    // follows, and the headline would stay at "Checking…".
    win::set_window_text(headline_, ask_status_text(ask::app_ask_readiness(settings), settings,
                                                    ask::model_name_index()));
  }
  // Another window's Settings or Ask panel may store these settings while this page is open.
  ClaudeSettings stored = load_settings(frame);
  // Also true after this page saved its own text fields or a check box, as those do not update
  // shown_settings_; the redraw below brings it up to date.
  bool changed_elsewhere = stored != shown_settings_;
  // Compared with the provider last shown, not with the combo box, so a row that load selected
  // without storing it stays until the stored provider really changes.
  if (changed_elsewhere && stored.provider && stored.provider != shown_settings_.provider) {
    combo_select(backend_, *stored.provider == AssistantProvider::OpenRouter ? 1 : 0);
    update_provider_note();
    frame.relayout();
  }
  std::string key = setup_key(frame);
  bool names_arrived = !names_refreshed_ && ask::cached_openrouter_models().has_value();
  // The text fields are not refilled here, so typing is not disturbed; store_changes_in keeps what
  // the other window stored in fields left untouched.
  if (key != last_setup_key_ || names_arrived || changed_elsewhere) {
    last_setup_key_ = key;
    names_refreshed_ = names_refreshed_ || names_arrived;
    refresh_openrouter_section(frame, false);
  }
}

}  // namespace

AssistantPageSeams default_assistant_page_seams() {
  return {.openrouter_client = [] { return openrouter_client(); },
          .choose_model =
              [](HWND owner, const std::string& current, const std::vector<std::string>& saved) {
                return ask::choose_openrouter_model(owner, current, saved);
              }};
}

// Returns the previous set, which the caller can pass back to restore it. Pages already open use
// the replacement from their next action on.
AssistantPageSeams set_assistant_page_seams(AssistantPageSeams replacement) {
  return std::exchange(seams(), std::move(replacement));
}

// Each call of the factory makes a new page with its own controls, mailbox and settled fields.
SettingsPageFactory assistant_page_factory() {
  return [] { return std::make_unique<AssistantPage>(); };
}

}  // namespace corvanel::settings
