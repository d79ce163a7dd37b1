#include "shell/startup_threads.h"

#include "scripture/setting_store.h"
#include "shell/ui_queue.h"
#include "util/json.h"
#include "util/log.h"
#include "util/thread_guard.h"
#include "util/unicode.h"

namespace corvanel::shell {

std::optional<std::string> configured_claude_cli_path(Store& store) {
  auto stored = load_setting(store, "claude.settings");
  if (!stored || !*stored) return std::nullopt;
  try {
    json::Value value = json::Value::parse(**stored);
    if (!value.is_object()) return std::nullopt;
    auto found = value.find("cliPath");
    if (found == value.end() || !found->is_string()) return std::nullopt;
    std::string path = std::string(unicode::trim_white_space(found->get<std::string>()));
    if (path.empty()) return std::nullopt;
    return path;
  } catch (...) {
    return std::nullopt;
  }
}

void claude_cli_probe_thread(std::optional<std::string> cli_path) {
  try {
    start_guarded_thread("", [cli_path = std::move(cli_path)] {
      // The locator itself comes with the assistant engine; until then the panels only refresh.
      (void)cli_path;
      post_ask_status_refresh();
    }).detach();
  } catch (const std::system_error&) {
    // A thread that cannot be started is an internal failure; start-up goes on without it.
    report_internal_failure(describe_failure(std::current_exception(),
                                             std::source_location::current()));
  }
}

}  // namespace corvanel::shell
