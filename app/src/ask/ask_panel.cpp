/*
 * Runs the Ask pane of one main window, tying the controls that the shell made to an AskState.
 * Commands change the state, the updates it returns go to the page through show_page_updates, and
 * the refresh methods read state and settings again to bring the controls into line. Readiness
 * decides whether the composer or the setup banner is seen: refresh_setup_banner works it out,
 * then apply_visibility and layout act on the stored result. When no state can be made the panel
 * still exists, its list says so, and the methods that need a state do nothing.
 */
#include "ask/ask_panel.h"

#include <commctrl.h>
#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "ai/auto_model.h"
#include "ai/auto_model_thread.h"
#include "ai/claude_locator.h"
#include "ai/openrouter_key.h"
#include "ai/worker_thread.h"
#include "ask/ask_events.h"
#include "ask/model_chooser.h"
#include "ask/model_menu.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "kit/win.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/ui_queue.h"
#include "util/log.h"
#include "util/platform_services.h"
#include "viewer/viewer.h"

namespace corvanel::ask {

namespace {

// The fixed controls are found by id minus this number, so the shell's list must keep the order of
// the ids: 1304, the question box, is entry 3.
constexpr int FIRST_ID = 1301;
// Windows knows a subclass by its procedure and this id together, so setting and removing must use
// the same pair.
constexpr UINT_PTR QUESTION_SUBCLASS_ID = 2;

// One set for the whole process. Only the model menu is filled in at the start; the code that uses
// the other functions tests them for emptiness first.
AskPanelSeams& seams() {
  static AskPanelSeams current = [] {
    AskPanelSeams filled;
    filled.show_model_menu = show_model_menu;
    return filled;
  }();
  return current;
}

void show(HWND control, bool shown) {
  // A null control is skipped, as control() gives null for an id it does not know. SW_SHOWNA shows
  // without activating, so the focus stays where it was.
  if (control) ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
}

RECT to_rect(const PanelRect& r) {
  return RECT{r.left, r.top, r.right, r.bottom};
}

void place(HWND control, const PanelBox& box) {
  win::move_window(control, box.x, box.y, box.width, box.height);
}

std::string model_label_for(const ClaudeSettings& settings, const AskReadiness& readiness) {
  // Covers a ready state without a backend too, so the dereference below is sound.
  if (readiness.kind != AskReadiness::Kind::Ready || !readiness.backend) {
    return "Ask AI: not set up";
  }
  if (*readiness.backend == AssistantProvider::ClaudeCode) {
    if (auto model = trimmed_or_none(settings.model))
      return fmt::format("Claude Code ({})", *model);
    return "Claude Code";
  }
  return model_display_name(settings, settings.openRouterModel);
}

// Runs from a posted task, by which time the window may have closed; hence the link and not a
// reference.
void run_setup_action(const shell::WindowLink& link, SetupAction action) {
  auto window = link.lock();
  if (!window) return;
  switch (action) {
    case SetupAction::UseClaudeCode:
    case SetupAction::UseOpenRouter: {
      if (!window->app() || !window->app()->store()) return;
      StoredSettings stored = ClaudeSettings::read(*window->app()->store());
      ClaudeSettings& settings = stored.settings;
      bool open_router = action == SetupAction::UseOpenRouter;
      settings.provider =
          open_router ? AssistantProvider::OpenRouter : AssistantProvider::ClaudeCode;
      // Without this, refresh_setup_banner would at once offer a switch back to Claude Code to
      // someone who has just chosen OpenRouter. When the CLI is known to be missing the flag is
      // left alone, so the offer can still come if the CLI turns up later.
      if (open_router && CLAUDE_CLI_PRESENCE.load() != CLAUDE_PRESENCE_MISSING) {
        settings.claudeSwitchNoteDone = true;
      }
      save_changed_settings(*window, settings, stored.complete);
      shell::refresh_ask_panels();
      break;
    }
    case SetupAction::InstallClaudeCode:
      win::shell_open(CLAUDE_CODE_PAGE);
      break;
    case SetupAction::AddOpenRouterKey:
      if (const auto& open = seams().open_openrouter_settings) {
        open(*window, true);
        // The panel is looked up after the settings call has returned, and its readiness is worked
        // out again because a key may have been added.
        if (auto panel = ask_panel_of(*window)) panel->refresh_setup();
      }
      break;
    case SetupAction::None:
      break;
  }
}

void reset_check_again(HWND button) {
  // The worker's answer may come after the window has gone, and the button with it.
  if (IsWindow(button)) {
    win::set_window_text(button, "Check Again");
    EnableWindow(button, TRUE);
  }
}

}  // namespace

// Gives back the set that was in use, so a caller can restore it later.
AskPanelSeams set_ask_panel_seams(AskPanelSeams replacement) {
  return std::exchange(seams(), std::move(replacement));
}

const AskPanelSeams& ask_panel_seams() {
  return seams();
}

// ---- Building ----------------------------------------------------------------------------------

AskPanel::AskPanel(shell::WindowLink window, const shell::AskPanel& controls)
    : window_(std::move(window)),
      controls_(controls.buttons_and_fields),
      banner_title_(controls.setup_title),
      banner_hint_(controls.setup_text),
      switch_offer_label_(controls.switch_offer) {
  // The edit control now holds a bare pointer to this panel, so the destructor has to take the
  // subclass off again.
  SetWindowSubclass(control(1304), question_subclass, QUESTION_SUBCLASS_ID,
                    reinterpret_cast<DWORD_PTR>(this));
}

AskPanel::~AskPanel() {
  // The control may have been destroyed with its window before the panel is, and then there is
  // nothing to remove.
  if (IsWindow(control(1304)))
    RemoveWindowSubclass(control(1304), question_subclass, QUESTION_SUBCLASS_ID);
}

std::shared_ptr<AskPanel> AskPanel::create(shell::MainWindow& window,
                                           const shell::AskPanel& controls) {
  // Must be owned by a shared pointer from the start, because the key handler and the page
  // callbacks reach the panel through weak_from_this.
  auto panel = std::make_shared<AskPanel>(window.weak_from_this(), controls);
  if (std::shared_ptr<shell::App> the_app = window.app()) {
    auto created =
        AskState::create(the_app->store(), the_app->data_folder(), platform_http_client());
    if (created) {
      panel->ask_ = std::move(*created);
      // Set before the panel can take a question, as the answering threads report through the
      // sinks that this factory makes.
      panel->ask_->sink_factory = ui_event_sink_factory();
    } else {
      // A failure is logged and the panel is made all the same, with ask_ empty.
      log_error_context("Ask controller", created.error());
    }
  } else {
    log_error_context("Ask controller", "no application");
  }
  panel->fill_conversation_list();
  panel->refresh_setup_banner();
  panel->refresh_model_label();
  panel->refresh_controls();
  panel->set_visible(false);
  start_auto_model_check();
  return panel;
}

// The transcript's page is made when the panel is first shown: a window whose panel stays hidden
// never pays for a second page. Its "ready" renders the whole conversation.
void AskPanel::ensure_transcript() {
  if (transcript_) return;
  auto window = window_.lock();
  if (!window) return;
  // The page keeps this callback, so it holds only a weak link; a strong one would make the panel
  // and its page keep each other alive.
  std::weak_ptr<AskPanel> link = weak_from_this();
  transcript_ =
      viewer::Viewer::create(window, window->hwnd(), [link](const std::string&, json::Value body) {
        auto alive = link.lock();
        if (!alive) return;
        const json::Value* type = json::find_member(body, "type");
        alive->on_page_message(type && type->is_string() ? type->get<std::string>() : "", body);
      });
  // Layout passes over the page while there is none, so the new one gets its bounds here.
  relayout();
}

HWND AskPanel::control(int id) const {
  // Two ranges of ids are served: the fixed controls, where 1308 is entry 7, and the chips,
  // counted from FIRST_CHIP_ID. Any other id gives null.
  if (id >= FIRST_ID && id < FIRST_ID + static_cast<int>(controls_.size()))
    return controls_[static_cast<std::size_t>(id - FIRST_ID)];
  // For an id below FIRST_CHIP_ID this wraps round to a huge number, which is harmless because the
  // id is tested before the index is used.
  std::size_t chip = static_cast<std::size_t>(id - FIRST_CHIP_ID);
  return id >= FIRST_CHIP_ID && chip < chip_buttons_.size() ? chip_buttons_[chip] : nullptr;
}

ClaudeSettings AskPanel::ai_settings() const {
  auto window = window_.lock();
  if (!window || !window->app() || !window->app()->store()) return ClaudeSettings::defaults();
  return ClaudeSettings::load_or(*window->app()->store(), ClaudeSettings::defaults());
}

// ---- The shell's face --------------------------------------------------------------------------

void AskPanel::set_visible(bool shown) {
  if (shown == visible_) return;
  visible_ = shown;
  // The page has to exist before its host is told to show itself further down.
  if (shown) ensure_transcript();
  apply_visibility();
  if (transcript_) transcript_->host()->set_visible(shown);
  // Hiding needs no more. Showing reads everything again, since the settings, the reading position
  // and the readiness may have changed meanwhile.
  if (!shown) return;
  refresh_setup_banner();
  refresh_model_label();
  refresh_reading_chip();
  refresh_controls();
  start_auto_model_check();
}

void AskPanel::stop_running_ask() {
  if (ask_ && ask_->running) ask_->stop_running();
}

void AskPanel::close() {
  if (transcript_) transcript_->host()->close();
  // The answer outlives the window: the state goes on to store its end.
  if (ask_ && ask_->running) {
    // The state is moved out, so ask_ is emptied straight after; otherwise later calls would find
    // a moved-from state in it. A state with no answer running simply stays.
    keep_answer_of_closed_window(std::move(*ask_));
    ask_.reset();
  }
}

void AskPanel::refresh_setup() {
  start_auto_model_check();
  refresh_setup_banner();
  refresh_model_label();
  // False leaves the reader's place in the transcript, as nothing new has been added at its end.
  render_transcript(false);
}

void AskPanel::apply_settings() {
  if (transcript_) transcript_->setup();
  render_transcript(false);
}

void AskPanel::focus_question() {
  (void)win::try_set_focus(control(1304));
}

void AskPanel::set_selection_context(std::string label, std::string text) {
  selection_context_ = std::pair(std::move(label), std::move(text));
  // The selection is sent only as part of the reading context, so choosing one has to tick Reading
  // as well.
  if (ask_) ask_->include_reading = true;
  win::set_button_checked(control(1308), true);
  refresh_reading_chip();
}

// ---- Conversations -----------------------------------------------------------------------------

void AskPanel::new_conversation() {
  TranscriptUpdates updates;
  if (ask_) updates = ask_->new_conversation();
  selection_context_.reset();
  fill_conversation_list();
  refresh_context_chips();
  refresh_reading_chip();
  show_page_updates(updates);
  focus_question();
}

void AskPanel::start_with_context(AskContextItem item) {
  // The new conversation is started first, so that the item becomes pending in it and not in the
  // one being left.
  new_conversation();
  if (ask_) ask_->push_context_item(std::move(item));
  refresh_context_chips();
}

// Entry 0 is "New conversation" and the sessions follow, so an entry's number is always one more
// than its index in conversation_ids_. on_conversation_chosen counts on that.
void AskPanel::fill_conversation_list() {
  HWND combo = control(1301);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  conversation_ids_.clear();
  if (!ask_) {
    win::combo_add_string(combo, "Ask AI is unavailable (see logs)");
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    return;
  }
  win::combo_add_string(combo, "New conversation");
  std::optional<std::string> open = ask_->session ? std::optional(ask_->session->id) : std::nullopt;
  // Stays 0 when no conversation is open, or when the open one is not among the recent ones.
  int selected = 0;
  for (const AskSession& session : ask_->recent_sessions) {
    win::combo_add_string(combo, conversation_list_item(session.title, session.updatedAt));
    conversation_ids_.push_back(session.id);
    // The id has just been added, so the size already is the entry's number: 1 for the first
    // session, 3 for the third.
    if (open && session.id == *open) selected = static_cast<int>(conversation_ids_.size());
  }
  // Setting the selection from code sends no CBN_SELCHANGE, so refilling the list does not open a
  // conversation.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void AskPanel::on_conversation_chosen() {
  LRESULT selected = SendMessageW(control(1301), CB_GETCURSEL, 0, 0);
  // Covers both entry 0 and CB_ERR, which is -1 and means that nothing is selected.
  if (selected < 1) {
    new_conversation();
    return;
  }
  auto index = static_cast<std::size_t>(selected - 1);
  if (index < conversation_ids_.size() && ask_) {
    std::string id = conversation_ids_[index];
    auto opened = ask_->open_session(id);
    if (opened) {
      show_page_updates(*opened);
    } else if (auto window = window_.lock()) {
      win::show_error(window->hwnd(),
                      "Could not open the conversation: " + opened.error().format_message());
    }
  }
  refresh_context_chips();
}

void AskPanel::follow_deleted_conversation(const std::string& session_id) {
  if (!ask_) return;
  show_page_updates(ask_->follow_deleted_session(session_id));
  fill_conversation_list();
}

void AskPanel::delete_conversation() {
  auto window = window_.lock();
  if (!window || !ask_ || !ask_->session) return;
  // Kept before the box opens: messages run behind it, and the deletion must hit the conversation
  // the user was asked about even if another has become the open one.
  std::string id = ask_->session->id;
  int answer = win::message_box(
      window->hwnd(), "Delete this conversation and its downloaded images? Saved Studies are kept.",
      win::PRODUCT_NAME, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  if (answer != IDOK || !ask_) return;
  auto deleted = ask_->delete_session(id);
  if (deleted) {
    show_page_updates(*deleted);
    // This panel is left out because it has already shown the updates from its own deletion.
    tell_conversation_deleted(id, this);
  } else {
    // Said, not dropped: the conversation is still listed and the user should know why.
    win::show_error(window->hwnd(),
                    "Could not delete the conversation: " + deleted.error().format_message());
  }
  fill_conversation_list();
}

// ---- Commands ----------------------------------------------------------------------------------

void AskPanel::on_command(int id, int code) {
  auto window = window_.lock();
  if (!window) return;
  // The list reports with its own notification codes, so it is dealt with before everything but
  // button clicks is turned away.
  if (id == 1301) {
    if (code == CBN_SELCHANGE) on_conversation_chosen();
    return;
  }
  if (code != BN_CLICKED) return;
  // Posted tasks carry this weak link to the window and find the panel through it again, so none
  // of them depends on this panel still being there.
  shell::WindowLink link = window_;
  switch (id) {
    case 1302:
      new_conversation();
      break;
    case 1303:
      delete_conversation();
      break;
    case 1305:
      send_question();
      break;
    case 1306:
      if (ask_ && ask_->running) {
        ask_->stop_running();
        // Only says that the stop was asked for; the next refresh_controls writes the state's own
        // text over it.
        set_status("Stopping\u2026");
      }
      break;
    case 1308: {
      bool checked = SendMessageW(control(1308), BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (ask_) ask_->include_reading = checked;
      // Unticking drops the selection too, and ticking the box again does not bring it back.
      if (!checked) {
        selection_context_.reset();
        refresh_reading_chip();
      }
      break;
    }
    case 1309:
      if (const auto& pick = seams().show_context_picker) pick(*this);
      break;
    case 1310:
      if (seams().show_model_menu) {
        shell::post_to_ui([link] {
          auto alive = link.lock();
          // Tested a second time because the set of functions may have been replaced between the
          // click and this task.
          if (alive && seams().show_model_menu) seams().show_model_menu(*alive);
        });
      }
      break;
    case 1311:
    case 1312:
    case 1313: {
      // 1311 to 1313 stand for entries 0 to 2. The action is taken now, since a refresh before the
      // task runs may change what the buttons mean.
      SetupAction action = banner_actions_[static_cast<std::size_t>(id - 1311)];
      shell::post_to_ui([link, action] { run_setup_action(link, action); });
      break;
    }
    case 1314:
      check_claude_again();
      break;
    case 1315:
    case 1316:
      save_switch_choice(id == 1315);
      break;
    default:
      if (id >= FIRST_CHIP_ID && ask_) {
        auto index = static_cast<std::size_t>(id - FIRST_CHIP_ID);
        if (index < ask_->pending_context.size()) {
          // The id is copied because the item that owns it is the one being removed.
          ask_->remove_context_item(std::string(ask_->pending_context[index].id));
          // The clicked chip goes only after its click has been handled.
          shell::post_to_ui([link] {
            auto alive = link.lock();
            if (auto panel = alive ? ask_panel_of(*alive) : nullptr) panel->refresh_context_chips();
          });
        }
      }
      break;
  }
}

void AskPanel::save_switch_choice(bool switch_to_claude) {
  auto window = window_.lock();
  if (!window || !window->app() || !window->app()->store()) return;
  StoredSettings stored = ClaudeSettings::read(*window->app()->store());
  // Either answer settles the question for good, so the offer does not come back; only the first
  // button also changes the provider.
  stored.settings.claudeSwitchNoteDone = true;
  if (switch_to_claude) stored.settings.provider = AssistantProvider::ClaudeCode;
  save_changed_settings(*window, stored.settings, stored.complete);
  shell::post_to_ui([] { shell::refresh_ask_panels(); });
}

void AskPanel::check_claude_again() {
  // The worker gets the button's handle and not the panel, so a long check does not keep the panel
  // alive.
  HWND button = control(1314);
  win::set_window_text(button, "Checking\u2026");
  EnableWindow(button, FALSE);
  // Read here on the UI thread; the worker receives a copy of the path and does not touch the
  // store through the panel.
  std::optional<std::string> path = trimmed_or_none(ai_settings().cliPath);
  try {
    start_worker_thread("claude-check", [path, button] {
      (void)recheck_claude_cli(path);  // queues the log line and the panels' refresh
      // Back on the UI thread, where the button's text and state are changed.
      shell::post_to_ui_from_worker([button] { reset_check_again(button); });
    }).detach();
  } catch (const std::system_error& error) {
    // Out of a window procedure it would end the program; the user can simply press again.
    log_error_context("Ask AI check: starting thread", error.what());
    reset_check_again(button);
  }
}

// ---- Refreshes ---------------------------------------------------------------------------------

void AskPanel::refresh_setup_banner() {
  ClaudeSettings settings = ai_settings();
  AskReadiness readiness = app_ask_readiness(settings);
  ready_ = readiness.kind == AskReadiness::Kind::Ready;
  // Offered only to a ready user of OpenRouter who has not answered yet, and as long as the CLI is
  // not known to be missing. A presence that is still unknown therefore counts in favour of the
  // offer.
  switch_offer_ = ready_ && settings.provider == AssistantProvider::OpenRouter &&
                  !settings.claudeSwitchNoteDone &&
                  CLAUDE_CLI_PRESENCE.load() != CLAUDE_PRESENCE_MISSING;
  if (ask_) ask_->ai_ready = ready_;
  win::set_window_text(banner_title_, setup_banner_title(readiness));
  win::set_window_text(banner_hint_, ask_setup_hint(readiness));
  banner_actions_ = setup_banner_actions(readiness);
  for (std::size_t i = 0; i < banner_actions_.size(); ++i) {
    // The action buttons sit from entry 10, which is 1311 less 1301, so action 2 belongs to
    // control 1313.
    HWND button = controls_[1311 - FIRST_ID + i];
    win::set_window_text(button, setup_action_text(banner_actions_[i]));
    // The key is added in Settings, which this window cannot open yet.
    EnableWindow(button, banner_actions_[i] != SetupAction::AddOpenRouterKey ||
                             static_cast<bool>(seams().open_openrouter_settings));
  }
  // Comes last because it reads the readiness, the offer and the actions set above.
  apply_visibility();
}

void AskPanel::refresh_model_label() {
  ClaudeSettings settings = ai_settings();
  std::string label = model_label_for(settings, app_ask_readiness(settings));
  HWND button = control(1310);
  win::set_window_text(button, label + " \u25BE");
  if (auto window = window_.lock(); window && window->tooltip()) {
    // The old tooltip is taken off first, so that the button carries one tooltip, with the current
    // label.
    win::remove_tooltip(window->tooltip(), window->hwnd(), button);
    win::add_tooltip(
        window->tooltip(), window->hwnd(), button,
        fmt::format("Answering: {}. Change models and keys in Settings \u25B8 Assistant.", label));
  }
  // The full label is kept for layout, which may put a different text on the button to fit the
  // width.
  model_label_ = std::move(label);
  if (visible_) relayout();
}

void AskPanel::refresh_controls() {
  std::optional<std::string> running;
  if (ask_ && ask_->running) running = ask_->running->status_text;
  AskControlsState state =
      ask_controls_state(ask_.has_value(), running, ask_ && ask_->session.has_value(),
                         ask_ ? ask_->last_error : std::nullopt);
  EnableWindow(control(1305), state.send);
  EnableWindow(control(1306), state.stop);
  EnableWindow(control(1310), state.model && static_cast<bool>(seams().show_model_menu));
  EnableWindow(control(1303), state.del);
  EnableWindow(control(1309), static_cast<bool>(seams().show_context_picker));
  // Replaces whatever set_status wrote before, so a passing message such as the one after copying
  // lasts until the next refresh.
  set_status(state.status);
}

void AskPanel::refresh_context_chips() {
  auto window = window_.lock();
  if (!window) return;
  for (HWND chip : chip_buttons_) {
    // The tooltip is removed while the handle still names a window.
    if (window->tooltip()) win::remove_tooltip(window->tooltip(), window->hwnd(), chip);
    DestroyWindow(chip);
  }
  chip_buttons_.clear();
  std::vector<AskContextItem> items = ask_ ? ask_->pending_context : std::vector<AskContextItem>{};
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control(1304), WM_GETFONT, 0, 0));
  // Items beyond the limit get no chip but stay pending, and send_question sends them with the
  // rest.
  std::size_t count = std::min(items.size(), MAX_CONTEXT_CHIPS);
  for (std::size_t i = 0; i < count; ++i) {
    // Made without WS_VISIBLE and shown only after its font and style are set. The id carries the
    // index by which on_command finds the item, so removing one item calls for all the chips to be
    // made again.
    HWND chip =
        win::create_child_window(0, "BUTTON", items[i].label + "  \u2715", WS_CHILD | WS_TABSTOP,
                                 window->hwnd(), FIRST_CHIP_ID + static_cast<int>(i));
    win::set_control_font(chip, font);
    win::make_owner_drawn_button(chip, win::ButtonKind::Chip);
    show(chip, visible_ && ready_);
    if (window->tooltip()) {
      win::add_tooltip(window->tooltip(), window->hwnd(), chip, "Remove this context");
    }
    chip_buttons_.push_back(chip);
  }
  relayout();
}

std::vector<HWND> AskPanel::banner_controls_to_show() const {
  // The title, the hint and Check Again are part of every banner; an action button joins only when
  // it has an action.
  std::vector<HWND> shown = {banner_title_, banner_hint_, control(1314)};
  for (std::size_t i = 0; i < banner_actions_.size(); ++i) {
    if (banner_actions_[i] != SetupAction::None) shown.push_back(controls_[1311 - FIRST_ID + i]);
  }
  return shown;
}

void AskPanel::apply_visibility() {
  for (int id : {1301, 1302, 1303, 1310}) show(control(id), visible_);
  bool composer = visible_ && ready_;
  for (int id : {1308, 1309, 1304, 1305, 1306, 1307}) show(control(id), composer);
  for (HWND chip : chip_buttons_) show(chip, composer);
  // All banner controls are hidden first, so a button whose action has become None does not stay
  // on screen; the ones still wanted are then shown again.
  for (HWND banner :
       {banner_title_, banner_hint_, control(1311), control(1312), control(1313), control(1314)}) {
    show(banner, false);
  }
  if (visible_ && !ready_) {
    for (HWND banner : banner_controls_to_show()) show(banner, true);
  }
  bool offer = composer && switch_offer_;
  for (HWND offer_control : {switch_offer_label_, control(1315), control(1316)}) {
    show(offer_control, offer);
  }
  if (visible_) relayout();
}

void AskPanel::set_status(std::string_view text) {
  win::set_window_text(control(1307), text);
}

void AskPanel::render_transcript(bool scroll_to_end) {
  // The names and the cost setting are copied into the state before the views are made from it.
  refresh_model_names();
  if (!ask_) return;
  show_page_updates(ask_->exchange_views(scroll_to_end));
}

void AskPanel::refresh_model_names() {
  if (!ask_) return;
  ask_->show_cost = ai_settings().showCost;
  ask_->model_names = model_name_index();
}

// ---- Layout ------------------------------------------------------------------------------------

void AskPanel::relayout() {
  // Repeats the last layout with the area and split that were kept. The area is empty until the
  // first real one, and then there is nothing to place.
  if (layout_rect_.right > layout_rect_.left) (void)layout(layout_rect_, ask_split_);
}

RECT AskPanel::layout(const RECT& area, float split_ratio) {
  layout_rect_ = area;
  ask_split_ = split_ratio;
  HWND question = control(1304);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(question, WM_GETFONT, 0, 0));
  // Everything is measured in the question box's font, and a missing control counts as width 0.
  auto text_width = [&](HWND measured) {
    return measured ? win::measure_window_text_in_font(measured, font) : 0;
  };
  AskLayoutInput in;
  in.area = PanelRect{area.left, area.top, area.right, area.bottom};
  in.split = split_ratio;
  in.dpi = win::dpi_for_window(question);
  in.ready = ready_;
  in.switch_offer = switch_offer_;
  in.model_label = model_label_;
  in.measure = [&](std::string_view text) { return win::measure_text(question, font, text); };
  in.reading_chip_text = text_width(control(1308));
  for (HWND chip : chip_buttons_) in.chip_texts.push_back(text_width(chip));
  in.switch_text = text_width(control(1315));
  in.keep_text = text_width(control(1316));
  // Holds only the buttons in use, with Check Again at the end, and must keep the order of the
  // measured texts, because the resulting boxes are matched by index. With no second action the
  // list is 1311, 1313, 1314.
  std::vector<HWND> banner_buttons;
  for (std::size_t i = 0; i < banner_actions_.size(); ++i) {
    if (banner_actions_[i] != SetupAction::None)
      banner_buttons.push_back(control(1311 + static_cast<int>(i)));
  }
  banner_buttons.push_back(control(1314));
  for (HWND button : banner_buttons) in.banner_button_texts.push_back(text_width(button));

  AskLayout out = compute_ask_layout(in);
  // Only the button gets the fitted text. model_label_ keeps the full one, so a wider panel can
  // show it again.
  win::set_window_text(control(1310), out.model_text);
  place(control(1301), out.combo);
  place(control(1302), out.new_button);
  place(control(1303), out.delete_button);
  place(control(1310), out.model_button);
  if (transcript_) transcript_->host()->set_bounds(to_rect(out.transcript));
  transcript_top_ = out.transcript_top;
  area_bottom_ = out.area_bottom;
  // Only the half in use is placed. The other is hidden and keeps its old position until readiness
  // changes and apply_visibility lays the panel out again.
  if (ready_) {
    if (out.switch_offer) {
      place(switch_offer_label_, *out.switch_offer);
      place(control(1316), *out.keep_button);
      place(control(1315), *out.switch_button);
    }
    place(control(1308), out.reading_chip);
    for (std::size_t i = 0; i < chip_buttons_.size() && i < out.chips.size(); ++i) {
      place(chip_buttons_[i], out.chips[i]);
    }
    place(control(1309), out.context_button);
    win::place_framed_edit(question, out.question.x, out.question.y, out.question.width,
                           out.question.height);
    place(control(1305), out.send);
    place(control(1306), out.stop);
    place(control(1307), out.status);
  } else {
    place(banner_title_, out.banner_title);
    place(banner_hint_, out.banner_hint);
    for (std::size_t i = 0; i < banner_buttons.size() && i < out.banner_buttons.size(); ++i) {
      place(banner_buttons[i], out.banner_buttons[i]);
    }
  }
  return to_rect(out.splitter);
}

// ---- Wiring ------------------------------------------------------------------------------------

std::shared_ptr<AskPanel> ask_panel_of(const shell::MainWindow& window) {
  // Gives null when the pane has no behaviour yet or one of another type, so callers have to test
  // it.
  return std::dynamic_pointer_cast<AskPanel>(window.panes().ask.behaviour);
}

shell::PanelFactory ask_panel_factory(shell::PanelFactory below) {
  return [below = std::move(below)](shell::MainWindow& window, shell::MainPanes& panes) {
    // The earlier factory runs first and may fill the panes; the Ask behaviour is set afterwards
    // and so is the one that stays.
    if (below) below(window, panes);
    panes.ask.behaviour = AskPanel::create(window, panes.ask);
  };
}

namespace {

constexpr int ASK_COMMANDS[] = {shell::cmd::ASK_AI, shell::cmd::NEW_ASK_CONVERSATION,
                                shell::cmd::ANSWERS_FOCUS, shell::cmd::ASK_ABOUT_SELECTION};

void run_ask_command(shell::MainWindow& window, int id) {
  switch (id) {
    case shell::cmd::ASK_AI:
      window.toggle_inspector(shell::InspectorMode::Ask);
      break;
    case shell::cmd::NEW_ASK_CONVERSATION:
      // Shown before the conversation is started, because new_conversation ends by moving the
      // focus to the question box. ASK_AI toggles the inspector, while this command opens it and
      // never closes it.
      window.show_inspector(shell::InspectorMode::Ask);
      if (auto panel = ask_panel_of(window)) panel->new_conversation();
      break;
    case shell::cmd::ANSWERS_FOCUS:
      window.toggle_answers_focus();
      break;
    case shell::cmd::ASK_ABOUT_SELECTION:
      if (auto reader = window.panes().reader) reader->ask_about_selection();
      break;
    default:
      break;
  }
}

}  // namespace

void register_ask_commands() {
  for (int id : ASK_COMMANDS) (void)shell::set_command_handler(id, id, run_ask_command);
  (void)shell::set_ask_answer_settler(
      [](std::chrono::milliseconds limit) { (void)settle_ask_answers(limit); });
}

void unregister_ask_commands() {
  // Goes through the same list as the registration, so an id added there is both set and emptied.
  for (int id : ASK_COMMANDS) (void)shell::set_command_handler(id, id, {});
  (void)shell::set_ask_answer_settler({});
}

}  // namespace corvanel::ask
