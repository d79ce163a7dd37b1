#include "kit/win.h"

#include <mutex>

#include "util/log.h"
#include "util/utf8.h"

namespace corvanel::win {
namespace {

std::mutex sink_mutex;
MessageBoxSink& sink_slot() {
  static MessageBoxSink sink;
  return sink;
}

}  // namespace

MessageBoxSink set_message_box_sink(MessageBoxSink sink) {
  std::lock_guard lock(sink_mutex);
  std::swap(sink_slot(), sink);
  return sink;
}

int message_box(HWND owner, std::string_view text, std::string_view caption, UINT flags) {
  MessageBoxSink sink;
  {
    std::lock_guard lock(sink_mutex);
    sink = sink_slot();
  }
  if (sink) return sink(MessageBoxRequest{owner, std::string(text), std::string(caption), flags});
  return MessageBoxW(owner, utf8::to_wide(text).c_str(), utf8::to_wide(caption).c_str(), flags);
}

void show_error(HWND owner, std::string_view text) {
  log_message("ERROR", text);
  message_box(owner, text, PRODUCT_NAME, MB_OK | MB_ICONERROR);
}

}  // namespace corvanel::win
