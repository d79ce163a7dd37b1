// The windows' side of the library's changes: the UI task that the library listener queues for
// every job or version change.
//
// UI thread only; each queued event is handled by itself, in queue order.
#pragma once

#include <functional>

#include "library/library.h"

namespace corvanel::shell {

// Every open main window follows a changed version: its reader (cache, versions, what it
// shows), then its sidebar and chrome, and then the follower below. Dropped while there is no App.
void on_library_changed(const LibraryEvent& event);

// Run after the windows followed a changed version: an open Settings dialog sets it so that its
// version lists follow too. Returns the follower set before.
using VersionChangeFollower = std::function<void()>;
VersionChangeFollower set_version_change_follower(VersionChangeFollower follower);

}  // namespace corvanel::shell
