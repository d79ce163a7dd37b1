// Helpers for driving dialogs and the clipboard in kit tests: tasks posted before a modal loop
// starts (they run inside it), a clipboard held open by another thread, recorded message boxes,
// shell calls and console output, and a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kit/console.h"
#include "kit/dialog.h"
#include "kit/handles.h"
#include "kit/win.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanel::win::test {

// Runs queued work from this thread's message loop, whichever loop that is.
class TaskPoster {
 public:
  static void post(std::function<void()> task) {
    auto& self = instance();
    self.tasks_.push_back(std::move(task));
    PostMessageW(self.window_.get(), WM_APP + 7, 0, 0);
  }
  // A dialog still open this long after the last task was posted failed to close: the quit
  // message ends its loop so the test fails instead of hanging.
  static void arm_watchdog(UINT ms) { SetTimer(instance().window_.get(), 1, ms, nullptr); }
  static void disarm_watchdog() { KillTimer(instance().window_.get(), 1); }
  // Runs the tasks still queued once a loop has ended, so none runs later, in another test,
  // after what it refers to is gone.
  static void run_pending() {
    MSG message{};
    while (PeekMessageW(&message, instance().window_.get(), WM_APP + 7, WM_APP + 7, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
  }

 private:
  TaskPoster() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = module_handle();
    wc.lpszClassName = L"CorvanelKitTaskPoster";
    RegisterClassExW(&wc);
    window_.reset(CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  module_handle(), nullptr));
  }
  static TaskPoster& instance() {
    static TaskPoster poster;
    return poster;
  }
  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP + 7) {
      auto& tasks = instance().tasks_;
      if (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
      }
      return 0;
    }
    if (message == WM_TIMER && wparam == 1) {
      KillTimer(window, 1);
      if (FindWindowExW(nullptr, nullptr, DIALOG_CLASS, nullptr)) {
        ADD_FAILURE() << "a dialog did not close";
        PostQuitMessage(0);
      }
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  std::deque<std::function<void()>> tasks_;
  UniqueWindow window_;
};

// A watchdog armed by one test must not fire in a later test's dialog.
class WatchdogDisarmer : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { TaskPoster::disarm_watchdog(); }
};
inline const bool WATCHDOG_DISARMER_INSTALLED = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogDisarmer);
  return true;
}();

// Queues the task and arms the watchdog for the dialog it drives.
inline void post_task(std::function<void()> task) {
  TaskPoster::arm_watchdog(10000);
  TaskPoster::post(std::move(task));
}

// The open dialog of this thread (the most recent CorvanelDialog).
inline HWND find_dialog() {
  return FindWindowExW(nullptr, nullptr, DIALOG_CLASS, nullptr);
}

// The control with this id among all of a window's descendants (GetDlgItem sees children only).
inline HWND find_descendant(HWND window, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A combo box's rows, top to bottom.
inline std::vector<std::string> combo_rows(HWND combo) {
  std::vector<std::string> rows;
  LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    rows.push_back(utf8::from_wide(text));
  }
  return rows;
}

// Another thread keeps the clipboard open, as a busy program would.
class ClipboardHolder {
 public:
  ClipboardHolder() {
    opened_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    release_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    thread_ = std::thread([this] {
      held_ = OpenClipboard(nullptr) != FALSE;
      SetEvent(opened_.get());
      WaitForSingleObject(release_.get(), 10000);
      if (held_) CloseClipboard();
    });
    WaitForSingleObject(opened_.get(), 10000);
  }
  ~ClipboardHolder() {
    SetEvent(release_.get());
    thread_.join();
  }
  bool held() const { return held_; }

 private:
  static void close_event(HANDLE event) { CloseHandle(event); }
  UniqueHandle<HANDLE, close_event> opened_, release_;
  std::thread thread_;
  bool held_ = false;
};

// Message boxes recorded and answered with the given answers in turn, then with IDOK.
class RecordedBoxes {
 public:
  explicit RecordedBoxes(std::deque<int> answers = {})
      : answers_(std::move(answers)),
        previous_(set_message_box_sink([this](const MessageBoxRequest& request) {
          boxes.push_back(request);
          // Only a box owned by a window still on screen can keep it open.
          owner_shown.push_back(IsWindowVisible(request.owner) != FALSE);
          if (answers_.empty()) return IDOK;
          int answer = answers_.front();
          answers_.pop_front();
          return answer;
        })) {}
  ~RecordedBoxes() { set_message_box_sink(previous_); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const MessageBoxRequest& box : boxes) out.push_back(box.text);
    return out;
  }
  std::vector<MessageBoxRequest> boxes;
  std::vector<bool> owner_shown;

 private:
  std::deque<int> answers_;
  MessageBoxSink previous_;
};

// Shell calls recorded; the save dialog answers with save_path (cancelled when empty).
class RecordedShell {
 public:
  RecordedShell() {
    ShellCalls calls;
    calls.shell_execute = [this](const std::wstring& target) {
      opened.push_back(utf8::from_wide(target));
    };
    calls.get_save_file_name = [this](OPENFILENAMEW& request) {
      suggested_name = utf8::from_wide(request.lpstrFile);
      suggested_extension = request.lpstrDefExt ? utf8::from_wide(request.lpstrDefExt) : "";
      if (save_path.empty()) return false;
      std::wstring path = utf8::to_wide(save_path);
      wcsncpy_s(request.lpstrFile, request.nMaxFile, path.c_str(), _TRUNCATE);
      return true;
    };
    previous_ = set_shell_calls(calls);
  }
  ~RecordedShell() { set_shell_calls(previous_); }
  std::vector<std::string> opened;
  std::string save_path;
  std::string suggested_name;
  std::string suggested_extension;

 private:
  ShellCalls previous_;
};

// A console of this code page (0: the streams are files or pipes) that the program may switch:
// what it printed to each stream, and the page in force while it printed.
class RecordedConsole {
 public:
  explicit RecordedConsole(UINT console_page)
      : page(console_page),
        previous_(set_console_seams(ConsoleSeams{
            .code_page = [this](StandardStream) { return page; },
            .set_code_page =
                [this](UINT next) {
                  set_to.push_back(next);
                  page = next;
                },
            .write =
                [this](StandardStream stream, std::string_view bytes) {
                  (stream == StandardStream::Error ? error : output) += bytes;
                  pages_while_printing.push_back(page);
                },
        })) {}
  RecordedConsole(const RecordedConsole&) = delete;
  RecordedConsole& operator=(const RecordedConsole&) = delete;
  ~RecordedConsole() { set_console_seams(std::move(previous_)); }

  UINT page;
  std::vector<UINT> set_to;
  std::vector<UINT> pages_while_printing;
  std::string output, error;

 private:
  ConsoleSeams previous_;
};

class TempFolder {
 public:
  TempFolder() : path_(std::filesystem::temp_directory_path() / ("corvanel-kit-" + new_uuid_v4())) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvanel::win::test
