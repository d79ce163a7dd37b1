/*
 * Builds an off-screen window holding the reader and viewer pages, answers the messages they post
 * and turns what their scripts return into report rows. The page callbacks share one ProbeState,
 * which gathers ready flags, rows and script errors. They reach their page through a weak slot
 * that is filled once the host exists. is_finished polls that state and collect_checks reads it.
 * Collecting has to come before close, because close drops the hosts whose start error the rows
 * report.
 */
#include "selftest/probe_host.h"

#include "kit/win.h"
#include "scripture/chapter_view.h"
#include "scripture/positions.h"
#include "scripture/scripture.h"
#include "shell/ui_queue.h"
#include "web/page_bridge.h"

namespace corvanel::selftest {

namespace {

// The popup and both web views use this one size, so the two views lie on top of each other and
// each fills the window.
constexpr int PROBE_WIDTH = 800;
constexpr int PROBE_HEIGHT = 600;

LRESULT CALLBACK probe_host_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

std::string message_text(const json::Value& body) {
  auto text = body.find("message");
  return text != body.end() && text->is_string() ? text->get<std::string>() : std::string();
}

// Null when there is no slot, when the slot is not filled yet and when the host is gone; the
// callers treat all three alike and return.
std::shared_ptr<web::WebViewHost> host_in(const HostSlot& slot) {
  return slot ? slot->lock() : nullptr;
}

// t0 has to come from probe_now as well: with a replaced clock, a time read directly from
// steady_clock would give a meaningless difference.
double elapsed_ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(probe_now() - t0).count();
}

// The pages that never posted "ready"; empty when both did.
std::string pages_not_started(const ProbeState& state) {
  if (!state.reader_ready && !state.viewer_ready) return "reader and viewer pages did not start";
  if (!state.reader_ready) return "reader page did not start";
  if (!state.viewer_ready) return "viewer page did not start";
  return {};
}

}  // namespace

std::optional<json::Value> pick_probe_chapter(Store& store) {
  auto versions = list_versions(store);
  if (!versions) return std::nullopt;
  for (const VersionRecord& version : *versions) {
    if (version.kind == VERSION_KIND_COMPANION) continue;
    auto first = first_location(store, version.id);
    // Two separate tests: the outer one catches a lookup that failed, the inner one a version that
    // has no first location.
    if (!first || !*first) return std::nullopt;
    auto view = build_chapter_view(store, nullptr, **first, std::nullopt, false);
    if (!view || !view->payload()) return std::nullopt;
    return *view->payload();
  }
  // Reached when the list is empty or holds nothing but companions; ProbeHost::create then falls
  // back to the sample chapter.
  return std::nullopt;
}

void on_reader_probe_message(const json::Value& body, const std::shared_ptr<ProbeState>& state,
                             const HostSlot& slot, const std::string& payload_json) {
  if (web::body_has_type(body, "ready")) {
    auto host = host_in(slot);
    if (!host) return;
    state->reader_ready = true;
    // Flushed before the probe script is evaluated, so whatever was pending goes ahead of it.
    host->flush_pending_scripts();
    // Taken after the flush, so the time in the reader's row runs from sending the script to
    // receiving its result and leaves out the page's loading.
    auto t0 = probe_now();
    // A result may still come back after the probe closed; it then lands in the orphaned state.
    host->eval_with_result(
        reader_probe_script(payload_json),
        [state, t0](web::ScriptResult result) { on_reader_probe_result(result, *state, t0); });
  } else if (web::body_has_type(body, "jsError")) {
    // Recorded without looking up the host, so an error posted before the slot is filled is kept
    // too.
    state->js_errors.push_back("reader: " + message_text(body));
  }
}

void on_reader_probe_result(const ProbeScriptResult& result, ProbeState& state,
                            std::chrono::steady_clock::time_point t0) {
  state.reader_check = reader_probe_check(result, elapsed_ms(t0));
  // Set whatever the result says, so a failing script ends the wait at once instead of running to
  // the time limit.
  state.reader_done = true;
}

// The viewer needs two round trips: "ready" sends the document to render, "rendered" sends the
// counting script. Only the count's result sets viewer_done.
void on_viewer_probe_message(const json::Value& body, const std::shared_ptr<ProbeState>& state,
                             const HostSlot& slot) {
  auto host = host_in(slot);
  if (!host) return;
  if (web::body_has_type(body, "ready")) {
    state->viewer_ready = true;
    host->flush_pending_scripts();
    host->eval(viewer_probe_render_script());
  } else if (web::body_has_type(body, "rendered")) {
    // Counting waits for the page's own "rendered" message; a count sent straight after the render
    // script could read a page that is still drawing.
    host->eval_with_result(
        std::string(VIEWER_PROBE_COUNT_SCRIPT),
        [state](web::ScriptResult result) { on_viewer_probe_result(result, *state); });
  } else if (web::body_has_type(body, "jsError")) {
    state->js_errors.push_back("viewer: " + message_text(body));
  }
}

void on_viewer_probe_result(const ProbeScriptResult& result, ProbeState& state) {
  state.viewer_check = viewer_probe_check(result);
  state.viewer_done = true;
}

std::unique_ptr<ProbeHost> ProbeHost::create(HWND owner, std::optional<json::Value> payload) {
  // A second run finds the class registered and goes on.
  (void)win::register_window_class("CorvanelProbeHost", probe_host_window_proc, false, nullptr);
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  std::unique_ptr<ProbeHost> probe(new ProbeHost());
  // Off screen, never in the taskbar, never activated; a failure leaves the pages without a
  // parent, which their start then reports.
  probe->window_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, PROBE_WINDOW_CLASS,
                                   L"probe", WS_POPUP, -2000, -2000, PROBE_WIDTH, PROBE_HEIGHT,
                                   owner, nullptr, win::module_handle(), nullptr);
  // The window is made visible without taking the focus away from the owner.
  if (probe->window_) ShowWindow(probe->window_, SW_SHOWNOACTIVATE);
  probe->state_ = std::make_shared<ProbeState>();
  // The clock starts before either web view is created, so their start-up counts towards
  // PROBE_TIME_LIMIT.
  probe->state_->started = probe_now();
  std::string payload_json = shell::to_json_text(payload ? *payload : sample_probe_chapter());
  const RECT bounds{0, 0, PROBE_WIDTH, PROBE_HEIGHT};

  // The callback needs the host, but the host is only returned once the callback has been handed
  // over. The callback therefore captures an empty slot that is filled below. The pointer in it is
  // weak so that a callback does not keep its own host alive.
  auto reader_slot = std::make_shared<std::weak_ptr<web::WebViewHost>>();
  probe->reader_ = web::WebViewHost::create(
      probe->window_, "reader.html",
      [state = probe->state_, reader_slot, payload_json](const std::string&, json::Value body) {
        on_reader_probe_message(body, state, reader_slot, payload_json);
      });
  probe->reader_->set_bounds(bounds);
  *reader_slot = probe->reader_;

  auto viewer_slot = std::make_shared<std::weak_ptr<web::WebViewHost>>();
  probe->viewer_ = web::WebViewHost::create(
      probe->window_, "viewer.html",
      [state = probe->state_, viewer_slot](const std::string&, json::Value body) {
        on_viewer_probe_message(body, state, viewer_slot);
      });
  probe->viewer_->set_bounds(bounds);
  *viewer_slot = probe->viewer_;
  return probe;
}

ProbeHost::~ProbeHost() {
  close();
}

// The limit is exclusive: at exactly 30 s the probe goes on, and the first poll after that ends
// it. A viewer that fails to start does not end the wait by itself, but collect_checks reports its
// error.
bool ProbeHost::is_finished() const {
  if (probe_now() - state_->started > PROBE_TIME_LIMIT) return true;
  if (state_->reader_done && state_->viewer_done) return true;
  return reader_ && reader_->last_error().has_value();
}

std::vector<SelfTestCheck> ProbeHost::collect_checks() const {
  auto group = std::string(WEB_VIEW_GROUP);
  // The reader is looked at first, so when both pages failed to start, its error is the one shown.
  for (const auto& host : {reader_, viewer_}) {
    if (host && host->last_error()) {
      return {SelfTestCheck::make(group, std::string(CONTROL_STARTS_CHECK), CheckStatus::Fail,
                                  *host->last_error())};
    }
  }
  std::vector<SelfTestCheck> checks;
  std::string not_started = pages_not_started(*state_);
  checks.push_back(not_started.empty()
                       ? SelfTestCheck::make(group, std::string(CONTROL_STARTS_CHECK),
                                             CheckStatus::Pass, "reader and viewer pages loaded")
                       : SelfTestCheck::make(group, std::string(CONTROL_STARTS_CHECK),
                                             CheckStatus::Fail, std::move(not_started)));
  // A row is missing when its script never answered. For example, a viewer that posted "ready" but
  // never "rendered" passes the start row and fails its own as "timed out".
  checks.push_back(state_->reader_check.value_or(
      SelfTestCheck::make(group, std::string(READER_PROBE_CHECK), CheckStatus::Fail, "timed out")));
  checks.push_back(state_->viewer_check.value_or(
      SelfTestCheck::make(group, std::string(VIEWER_PROBE_CHECK), CheckStatus::Fail, "timed out")));
  // Two errors become "reader: a; viewer: b"; with none the detail stays empty and the row passes.
  std::string errors;
  for (const auto& error : state_->js_errors) {
    if (!errors.empty()) errors += "; ";
    errors += error;
  }
  checks.push_back(SelfTestCheck::make(
      group, std::string(NO_SCRIPT_ERRORS_CHECK),
      state_->js_errors.empty() ? CheckStatus::Pass : CheckStatus::Fail, errors));
  return checks;
}

// The web views live inside the window, so they go first. Resetting each pointer and the handle
// makes a second call, such as the destructor's, do nothing.
void ProbeHost::close() {
  if (reader_) reader_->close();
  if (viewer_) viewer_->close();
  reader_.reset();
  viewer_.reset();
  if (window_) (void)win::destroy_window(window_);
  window_ = nullptr;
}

}  // namespace corvanel::selftest
