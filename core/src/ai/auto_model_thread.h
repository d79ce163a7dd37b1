// Renews the automatic OpenRouter model at most once a day on a short thread "auto-model", so
// neither the window nor the answer that triggered it waits.
//
// AUTO_MODEL_CHECK_RUNNING: false -> true [run_auto_model's claim] -> false [its end]. Starters
// only read it, so two may spawn; the claim lets one of them work and the other end at once.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "ai/claude_settings.h"
#include "scripture/store.h"
#include "util/http_client.h"

namespace corvanel {

extern std::atomic<bool> AUTO_MODEL_CHECK_RUNNING;
inline constexpr double AUTO_MODEL_RENEWAL_SECONDS = 86400.0;

using UnixClock = std::function<double()>;

// No decision, one 86,400 s old or more, or one dated after now.
bool auto_model_due(const std::optional<AutoModelDecision>& decision, double now_unix);
// The starter's test: automatic model, a due decision and no check running.
bool should_start_auto_model(const ClaudeSettings& settings, double now_unix);

// One pass. after_save runs when a new decision was saved (the app refreshes its ask panels).
void run_auto_model(const SharedStore& store, const std::shared_ptr<HttpClient>& http,
                    const std::function<void()>& after_save = {},
                    const UnixClock& clock = {});
// UI thread: spawns the pass when it is due; true when a thread was started.
bool start_auto_model_thread(const SharedStore& store, const std::shared_ptr<HttpClient>& http,
                             std::function<void()> after_save = {});

}  // namespace corvanel
