/*
 * Holds one pair of folders behind a mutex, so that setting and reading them from different
 * threads cannot overlap.
 */
#include "shell/served_folders.h"

#include <mutex>

namespace corvanel::shell {

namespace {

std::mutex served_mutex;
std::optional<ServedFolders> SERVED_FOLDERS;

}  // namespace

bool set_served_folders(ServedFolders folders) {
  std::lock_guard lock(served_mutex);
  if (SERVED_FOLDERS) return false;
  SERVED_FOLDERS = std::move(folders);
  return true;
}

std::optional<ServedFolders> served_folders() {
  std::lock_guard lock(served_mutex);
  // The copy is made under the lock and belongs to the caller.
  return SERVED_FOLDERS;
}

void reset_served_folders_for_tests() {
  std::lock_guard lock(served_mutex);
  SERVED_FOLDERS.reset();
}

}  // namespace corvanel::shell
