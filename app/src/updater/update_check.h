// The update check flow's window side: checks on a worker thread, their outcome and a finished
// download applied to the updater's state (decided in upkeep/update_flow), and what that asks
// for carried out: the update log, the stored settings, the banners, a message box, the download.
//
// Threads: start_update_check runs on the UI thread and starts one unnamed worker, which reads
// only the copies it was given and hands its outcome back through the UI task queue. The state's
// status is Checking before the worker starts, so at most one check or download runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "upkeep/update_download.h"
#include "upkeep/update_feed.h"
#include "upkeep/update_flow.h"

namespace corvanel::updater {

// The Help menu and the automatic check (interactive false). A second check while one runs or a
// download does says so when asked for; a ready update is answered without checking.
void start_update_check(bool interactive);

// The worker's body: resolves and reads the feed, looks for an offered version already staged in
// the updates folder, then queues the outcome.
void run_update_check(std::optional<std::string> skipped, UpdateStatus previous,
                      const std::filesystem::path& updates, bool interactive);
// On the UI thread; dropped when the App has gone.
void apply_update_check_result(UpdateCheckOutcome outcome, UpdateStatus previous,
                               std::optional<ReadyUpdate> staged, bool interactive);

// Does what a flow call asked for, on the UI thread.
void carry_out(UpdateFlowEffects effects, bool interactive);

// The information box titled "Software Update", owned by the active window, else the App's.
void show_update_message(const std::string& text);

// Registers the check flow and the banner with the shell: the update flow's hooks, Help ▸ Check
// for Updates… and the banner's buttons 1700 to 1704.
void install_update_flow();

}  // namespace corvanel::updater
