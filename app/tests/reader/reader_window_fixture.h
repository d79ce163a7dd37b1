// Main windows with their reader pages played by the fake runtime, window timers on a test clock
// and the library's events reaching the windows through the UI queue, as in the program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/bible_fixture.h"
#include "kit/fake_timers.h"
#include "kit/win.h"
#include "reader/reader_view.h"
#include "scripture/setting_store.h"
#include "shell/app.h"
#include "shell/entry.h"
#include "shell/main_window.h"
#include "shell/shell_test_support.h"
#include "shell/ui_queue.h"
#include "util/json.h"
#include "web/fake_webview_runtime.h"
#include "web/webview_host.h"

namespace corvanel::reader::testing {

// What a main window over the fake runtime needs of the program, set while it lives and put back
// after: the UI thread, the App, the web view environment with the fake's seams, the page and
// reader factories and, when a box sink is given, the message-box sink.
class ReaderSeams {
 public:
  ReaderSeams(const std::shared_ptr<shell::App>& app, web::testing::FakeRuntime& runtime,
              std::function<void(const win::MessageBoxRequest&)> on_box = {}) {
    shell::set_ui_thread();
    shell::set_app(app);
    web::reset_webview_environment();
    previous_seams_ = web::set_web_host_seams(runtime.seams());
    previous_pages_ = shell::set_page_view_factory(web::page_view_factory());
    previous_readers_ = shell::set_reader_pane_factory(reader_pane_factory());
    if (on_box) {
      boxes_set_ = true;
      previous_boxes_ = win::set_message_box_sink(
          [on_box = std::move(on_box)](const win::MessageBoxRequest& request) {
            on_box(request);
            return IDOK;
          });
    }
  }
  ReaderSeams(const ReaderSeams&) = delete;
  ReaderSeams& operator=(const ReaderSeams&) = delete;
  // Windows are gone and their messages pumped before this runs.
  ~ReaderSeams() {
    shell::set_ui_task_target(nullptr);
    if (boxes_set_) win::set_message_box_sink(std::move(previous_boxes_));
    shell::set_reader_pane_factory(std::move(previous_readers_));
    shell::set_page_view_factory(std::move(previous_pages_));
    web::set_web_host_seams(std::move(previous_seams_));
    web::reset_webview_environment();
    shell::set_app(nullptr);
  }

 private:
  web::WebHostSeams previous_seams_;
  shell::PageViewFactory previous_pages_;
  shell::ReaderPaneFactory previous_readers_;
  win::MessageBoxSink previous_boxes_;
  bool boxes_set_ = false;
};

class ReaderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seams_.emplace(fixture.app, runtime,
                   [this](const win::MessageBoxRequest& request) { boxes.push_back(request.text); });
    fixture.app->library()->set_listener(&shell::app_library_listener);
  }
  void TearDown() override {
    for (auto& window : windows) {
      if (window && IsWindow(window->hwnd())) DestroyWindow(window->hwnd());
    }
    windows.clear();
    shell::testing::pump_messages();
    fixture.app->library()->set_listener(nullptr);
    seams_.reset();
  }

  Store& store() { return *fixture.app->store(); }

  void install(const std::string& id, const std::string& flavour = "") {
    VersionRecord record = corvanel::testing::test_version(id, id + " Bible");
    record.abbrev = id;
    corvanel::testing::install_bible(store(), record, corvanel::testing::two_book_bible(flavour));
  }

  // A new main window whose page has reported "ready"; its page is control `index`.
  shell::MainWindow& open_ready_window() {
    std::size_t index = windows.size();
    windows.push_back(shell::MainWindow::create(fixture.app));
    EXPECT_TRUE(windows.back());
    if (index == 0) runtime.complete_environment();
    runtime.complete_controller(index);
    send(index, R"({"type":"ready"})");
    runtime.controls.at(index)->scripts.clear();
    return *windows.back();
  }

  ReaderView& reader(std::size_t index = 0) {
    return dynamic_cast<ReaderView&>(*windows.at(index)->panes().reader);
  }
  void send(std::size_t index, const std::string& body) {
    runtime.send_message(index, R"({"handler":"reader","body":)" + body + "}");
  }
  // The JSON arguments of the page's renderChapter calls, oldest first.
  std::vector<json::Value> renders(std::size_t index = 0) {
    const std::string prefix = "window.reader.renderChapter(";
    std::vector<json::Value> found;
    for (const std::string& script : runtime.controls.at(index)->scripts) {
      if (!script.starts_with(prefix) || !script.ends_with(")")) continue;
      found.push_back(json::parse_strict(std::string_view(script).substr(
                                             prefix.size(), script.size() - prefix.size() - 1))
                          .value());
    }
    return found;
  }
  std::optional<std::string> setting(std::string_view key) {
    return load_setting(store(), key).value();
  }

  win::testing::FakeTimers timers;
  shell::testing::AppFixture fixture;
  web::testing::FakeRuntime runtime;
  std::vector<std::shared_ptr<shell::MainWindow>> windows;
  std::vector<std::string> boxes;

 private:
  std::optional<ReaderSeams> seams_;
};

}  // namespace corvanel::reader::testing
