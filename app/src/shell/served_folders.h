// SERVED_FOLDERS: the two folders whose files the web views' page server hands out under
// "asset/" and "session/". The entry sets them once at start-up; the web host reads them for
// every request, so there is no second copy to fall out of step.
//
// Set once [set_served_folders]; a second setting is ignored. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace corvanel::shell {

struct ServedFolders {
  std::filesystem::path assets;    // the data folder's "assets"
  std::filesystem::path sessions;  // "claude-workspace/sessions" in the data folder
};

// False (and nothing changes) when they were set before.
bool set_served_folders(ServedFolders folders);
// Nothing until the entry has set them.
std::optional<ServedFolders> served_folders();
// Tests that run the program's start more than once per process.
void reset_served_folders_for_tests();

}  // namespace corvanel::shell
