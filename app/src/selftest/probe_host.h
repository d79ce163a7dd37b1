// The web-view probe: a hidden window hosting the real reader and viewer pages the way the main
// window does. The reader gets a chapter, the viewer a Markdown document using every rendering
// feature, and counting scripts read back what they drew into the "Web view" rows.
//
// UI thread only. The pages move only through WebView2 events, so the caller keeps the thread's
// messages flowing between polls of is_finished.
// Created [create] -> each page posts "ready" -> the reader answers its script at once; the viewer
// renders, posts "rendered", then answers -> both done, 30 s passed, or the reader failed to
// start [is_finished] -> collected [collect_checks] -> closed [close]. A page that posts "ready"
// again runs its script again and its new row replaces the old one.
#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scripture/store.h"
#include "selftest/selftest_report.h"
#include "selftest/selftest_seams.h"
#include "selftest/web_probe.h"
#include "util/json.h"
#include "web/webview_host.h"

namespace corvanel::selftest {

inline constexpr std::chrono::seconds PROBE_TIME_LIMIT{30};
inline constexpr wchar_t PROBE_WINDOW_CLASS[] = L"CorvanelProbeHost";

// What the pages' callbacks report into; each callback has it to itself for its own length.
struct ProbeState {
  std::vector<std::string> js_errors;  // "reader: …" / "viewer: …" in arrival order
  std::optional<SelfTestCheck> reader_check;
  std::optional<SelfTestCheck> viewer_check;
  std::chrono::steady_clock::time_point started;
  bool reader_ready = false;  // the page posted "ready"
  bool viewer_ready = false;
  bool reader_done = false;
  bool viewer_done = false;
};

// The chapter of the first installed version that is not a companion, at its first location;
// nothing when there is none or any step fails (the next version is not tried).
std::optional<json::Value> pick_probe_chapter(Store& store);

// The host a page callback reaches its own page through; empty until the host exists.
using HostSlot = std::shared_ptr<std::weak_ptr<web::WebViewHost>>;

void on_reader_probe_message(const json::Value& body, const std::shared_ptr<ProbeState>& state,
                             const HostSlot& slot, const std::string& payload_json);
void on_reader_probe_result(const ProbeScriptResult& result, ProbeState& state,
                            std::chrono::steady_clock::time_point t0);
void on_viewer_probe_message(const json::Value& body, const std::shared_ptr<ProbeState>& state,
                             const HostSlot& slot);
void on_viewer_probe_result(const ProbeScriptResult& result, ProbeState& state);

class ProbeHost {
 public:
  // owner: the Self-Test dialog, or none on the command line. Without a payload the reader
  // renders the sample chapter.
  static std::unique_ptr<ProbeHost> create(HWND owner, std::optional<json::Value> payload);
  ProbeHost(const ProbeHost&) = delete;
  ProbeHost& operator=(const ProbeHost&) = delete;
  ~ProbeHost();

  bool is_finished() const;
  // One row "WebView2 control starts" when a page failed to start, else four rows; the first
  // passes only when both pages posted "ready".
  std::vector<SelfTestCheck> collect_checks() const;
  // Both web views, then the window. Safe to call more than once.
  void close();

  HWND window() const { return window_; }
  const ProbeState& state() const { return *state_; }
  const std::shared_ptr<web::WebViewHost>& reader() const { return reader_; }
  const std::shared_ptr<web::WebViewHost>& viewer() const { return viewer_; }

 private:
  ProbeHost() = default;
  HWND window_ = nullptr;
  std::shared_ptr<ProbeState> state_;
  std::shared_ptr<web::WebViewHost> reader_;
  std::shared_ptr<web::WebViewHost> viewer_;
};

}  // namespace corvanel::selftest
