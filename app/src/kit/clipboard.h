// Copying to the Windows clipboard: plain text, the rich copy of an answer (text, HTML and RTF
// together) and the building blocks the image copy uses. The program never reads the clipboard.
// UI thread only; every copy opens and closes the clipboard within one call.
#pragma once

#include <windows.h>

#include <string_view>

namespace corvanel::win {

// What every caller shows when a copy did not reach the clipboard.
inline constexpr std::string_view CLIPBOARD_BUSY = "The clipboard is busy";

inline constexpr int CLIPBOARD_OPEN_ATTEMPTS = 10;
inline constexpr DWORD CLIPBOARD_RETRY_MS = 20;

// OpenClipboard with up to ten attempts 20 ms apart (another program may hold it for a moment),
// then EmptyClipboard. False when it stayed busy.
bool open_clipboard(HWND owner);
// A moveable block of exactly these bytes handed to SetClipboardData; false when allocating,
// locking or setting fails, or for format 0.
bool set_clipboard_data(UINT format, std::string_view bytes);
void close_clipboard();
// RegisterClipboardFormatW; 0 on failure.
UINT register_clipboard_format(std::string_view name);

// Opens on construction, closes on destruction, so no path leaves the clipboard open.
class ClipboardSession {
 public:
  explicit ClipboardSession(HWND owner) : open_(open_clipboard(owner)) {}
  ClipboardSession(const ClipboardSession&) = delete;
  ClipboardSession& operator=(const ClipboardSession&) = delete;
  ~ClipboardSession() {
    if (open_) close_clipboard();
  }
  bool is_open() const { return open_; }

 private:
  bool open_;
};

// True only when the text is on the clipboard.
bool copy_text_to_clipboard(HWND owner, std::string_view text);
// Plain text, "HTML Format" around the fragment and "Rich Text Format", all in one opening.
// Each format is tried even when another failed; true only when all three are set.
bool copy_rich_to_clipboard(HWND owner, std::string_view plain_text, std::string_view html_fragment,
                            std::string_view rtf);

}  // namespace corvanel::win
