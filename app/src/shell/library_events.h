// The windows' side of the library's changes: the UI task that the library listener queues for
// every job or version change.
//
// UI thread only; each queued event is handled by itself, in queue order.
#pragma once

#include "library/library.h"

namespace corvanel::shell {

// Every open main window follows a changed version: its reader (cache, versions, what it
// shows), then its sidebar and chrome. Dropped while there is no App.
void on_library_changed(const LibraryEvent& event);

}  // namespace corvanel::shell
