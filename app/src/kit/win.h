// Thin wrappers over the Win32 calls the program makes: UTF-8 in, UTF-16 only at the call.
// Message boxes pass through one replaceable sink so that tests never wait on a modal box.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace corvanel::win {

inline constexpr std::string_view PRODUCT_NAME = "Corvanel";

// What a message box would have shown; the sink answers with the button id.
struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT flags = 0;
};
using MessageBoxSink = std::function<int(const MessageBoxRequest&)>;

// Replaces the sink (an empty one restores MessageBoxW); returns the previous sink.
MessageBoxSink set_message_box_sink(MessageBoxSink sink);

// MessageBoxW, or the sink when one is set. Returns the button id.
int message_box(HWND owner, std::string_view text, std::string_view caption, UINT flags);

// Logs the text at ERROR, then a box with the caption "Corvanel" and the error icon.
void show_error(HWND owner, std::string_view text);

}  // namespace corvanel::win
