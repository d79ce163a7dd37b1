// Main windows showing the Ask AI panel over the fake WebView2 runtime, for the Ask panel's
// window tests: the reader page and the transcript page made ready as their pages would.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "ask/ask_events.h"
#include "reader/reader_window_fixture.h"
#include "shell/main_window.h"

namespace corvanel::ask::testing {

class AskWindowTest : public reader::testing::ReaderWindowTest {
 protected:
  void TearDown() override {
    ReaderWindowTest::TearDown();
    // Answers of the windows just closed end here, in this test's library, not in a later one.
    (void)settle_ask_answers(std::chrono::milliseconds(0));
  }
  void exec(const std::string& sql) {
    auto done = store().write([&](Connection& c) { return c.run(sql); });
    ASSERT_TRUE(done) << done.error().format_message();
  }

  // A main window whose reader page, and when asked its transcript page, reported "ready".
  shell::MainWindow& open_window(bool transcript_ready = true) {
    windows.push_back(shell::MainWindow::create(fixture.app));
    EXPECT_TRUE(windows.back());
    if (windows.size() == 1) runtime.complete_environment();
    for (std::size_t i = 0; i < runtime.controls.size(); ++i) {
      if (!runtime.controls[i]->completion) continue;
      if (!runtime.controls[i]->message) runtime.complete_controller(i);
    }
    shell::MainWindow& window = *windows.back();
    runtime.send_message(page_of(window, false), R"({"handler":"reader","body":{"type":"ready"}})");
    // The transcript's page comes with the panel's first showing.
    window.show_inspector(shell::InspectorMode::Ask);
    for (std::size_t i = 0; i < runtime.controls.size(); ++i) {
      if (!runtime.controls[i]->message) runtime.complete_controller(i);
    }
    if (transcript_ready) ready(window);
    return window;
  }

  // The page control of a window's reader (inside its surface) or of its transcript (a child of
  // the window itself).
  std::size_t page_of(shell::MainWindow& window, bool transcript) {
    HWND parent = transcript ? window.hwnd() : window.panes().reader->surface;
    for (std::size_t i = 0; i < runtime.controls.size(); ++i) {
      if (runtime.controls[i]->parent == parent) return i;
    }
    ADD_FAILURE() << "no page";
    return 0;
  }
  void ready(shell::MainWindow& window) {
    runtime.send_message(page_of(window, true), R"({"handler":"viewer","body":{"type":"ready"}})");
  }
};

}  // namespace corvanel::ask::testing
