// Helpers of the shell's tests: a temporary folder, an App over a fresh library, and the
// message pump a test uses instead of the program's loop.
#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "library/library.h"
#include "scripture/store.h"
#include "shell/app.h"
#include "test_support.h"

namespace corvanel::shell::testing {

using ::corvanel::testing::TempDir;

// An App over a new library in a temporary data folder, with Windows' theme fixed to light.
struct AppFixture {
  TempDir dir;
  std::shared_ptr<App> app;

  AppFixture() {
    DataFolder folder{dir.path()};
    auto store = Store::open(folder);
    if (!store) throw std::runtime_error(store.error().format_message());
    auto library = Library::create(folder, *store, nullptr);
    app = std::make_shared<App>(folder, *store, library, ReaderSettings::defaults());
    app->system_dark = [] { return false; };
  }
};

// Dispatches what is waiting on this thread; a quit message is taken out and reported.
inline bool pump_messages() {
  bool quit = false;
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return quit;
}

}  // namespace corvanel::shell::testing
