/*
 * Checks whether the automatic model choice is due, downloads the model list on a detached thread
 * and saves the new choice. The starter makes a cheap test first, and the pass repeats it on its
 * own thread before claiming the running flag. Settings are read twice, before the download to
 * decide and after it to edit, so the slow request doesn't sit between reading and saving.
 */
#include "ai/auto_model_thread.h"

#include <fmt/format.h>

#include <system_error>

#include "ai/auto_model.h"
#include "ai/openrouter_models.h"
#include "ai/worker_thread.h"
#include "util/log.h"
#include "util/timestamp.h"

namespace corvanel {

std::atomic<bool> AUTO_MODEL_CHECK_RUNNING{false};

bool auto_model_due(const std::optional<AutoModelDecision>& decision, double now_unix) {
  if (!decision) return true;
  double decided = decision->decidedAt + DECISION_EPOCH_OFFSET;
  // A decision made at 1,000,000 is due from 1,086,400 on. One dated in the future, as after the
  // clock was set back, would have a negative age and block renewal until the clock caught up.
  return now_unix - decided >= AUTO_MODEL_RENEWAL_SECONDS || decided > now_unix;
}

bool should_start_auto_model(const ClaudeSettings& settings, double now_unix) {
  return is_auto_model(settings.openRouterModel) && auto_model_due(settings.autoModel, now_unix) &&
         !AUTO_MODEL_CHECK_RUNNING.load();
}

void run_auto_model(const SharedStore& store, const std::shared_ptr<HttpClient>& http,
                    const std::function<void()>& after_save, const UnixClock& clock) {
  OpenRouterClient client(http);
  double now = clock ? clock() : now_unix_seconds();
  auto settings = ClaudeSettings::load(*store);
  if (!is_auto_model(settings.openRouterModel) || !auto_model_due(settings.autoModel, now)) return;
  if (AUTO_MODEL_CHECK_RUNNING.exchange(true)) return;
  // Declared only after the claim succeeded: the returns above must not clear a flag another pass
  // holds, while each exit below has to clear it.
  struct Release {
    ~Release() { AUTO_MODEL_CHECK_RUNNING.store(false); }
  } release;

  auto models = fetch_openrouter_models(client);
  if (!models) {
    log_error(fmt::format("Auto model: couldn't load /models ({}); keeping {}",
                          models.error().format_message(), auto_model_id(settings.autoModel)));
    return;
  }
  // Loaded again so that changes saved while the list was downloading survive.
  auto fresh = ClaudeSettings::read(*store);
  if (!choose_auto_model(fresh.settings, *models, now)) return;
  if (!fresh.complete) {
    // Saving would replace what the user stored with defaults for the part that was unreadable.
    log_message("WARN",
                "Auto model: the stored assistant settings could not be read; the new choice is "
                "not saved");
    return;
  }
  if (auto saved = fresh.settings.save(*store); !saved) {
    log_error_context("Auto model: saving", saved.error());
    return;
  }
  if (after_save) after_save();
}

bool start_auto_model_thread(const SharedStore& store, const std::shared_ptr<HttpClient>& http,
                             std::function<void()> after_save) {
  auto settings = ClaudeSettings::load(*store);
  if (!should_start_auto_model(settings, now_unix_seconds())) return false;
  try {
    // The lambda holds its own copies of what it needs because the thread outlives this call.
    // after_save therefore runs on the worker thread, not on the caller's.
    start_worker_thread("auto-model", [store, http, after_save = std::move(after_save)] {
      run_auto_model(store, http, after_save);
    }).detach();
  } catch (const std::system_error& e) {
    log_error_context("Auto model: starting thread", std::string_view(e.what()));
    return false;
  }
  return true;
}

}  // namespace corvanel
