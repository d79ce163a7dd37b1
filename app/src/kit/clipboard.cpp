/*
 * Puts text on the Windows clipboard in one or several formats. Both copy functions hold a
 * ClipboardSession while they build each format's bytes and pass them to set_clipboard_data, which
 * needs the clipboard already open and emptied.
 */
#include "kit/clipboard.h"

#include <cstring>
#include <string>

#include "kit/handles.h"
#include "util/clipboard_format.h"
#include "util/utf8.h"

namespace corvanel::win {

bool open_clipboard(HWND owner) {
  for (int attempt = 0; attempt < CLIPBOARD_OPEN_ATTEMPTS; ++attempt) {
    if (OpenClipboard(owner)) {
      EmptyClipboard();
      return true;
    }
    // The pause follows the last failed attempt too, so giving up blocks the calling thread for
    // about 200 ms (10 × 20).
    Sleep(CLIPBOARD_RETRY_MS);
  }
  return false;
}

bool set_clipboard_data(UINT format, std::string_view bytes) {
  // A failed format registration yields 0, so it ends here as an ordinary failure.
  if (format == 0) return false;
  UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (!block) return false;
  void* memory = GlobalLock(block.get());
  if (!memory) return false;
  if (!bytes.empty()) std::memcpy(memory, bytes.data(), bytes.size());
  GlobalUnlock(block.get());
  // Ownership passes only on success; after a failure the block still belongs to this function.
  if (!SetClipboardData(format, block.get())) return false;
  block.release();  // the clipboard owns it now
  return true;
}

void close_clipboard() {
  CloseClipboard();
}

UINT register_clipboard_format(std::string_view name) {
  return RegisterClipboardFormatW(utf8::to_wide(name).c_str());
}

bool copy_text_to_clipboard(HWND owner, std::string_view text) {
  ClipboardSession session(owner);
  if (!session.is_open()) return false;
  return set_clipboard_data(CF_UNICODETEXT, to_clipboard_text(text));
}

bool copy_rich_to_clipboard(HWND owner, std::string_view plain_text, std::string_view html_fragment,
                            std::string_view rtf) {
  ClipboardSession session(owner);
  if (!session.is_open()) return false;
  bool text_set = set_clipboard_data(CF_UNICODETEXT, to_clipboard_text(plain_text));
  std::string html = cf_html_document(html_fragment);
  // The block gets no terminator of its own, so it is added here: three bytes of HTML become four.
  html.push_back('\0');
  bool html_set = set_clipboard_data(register_clipboard_format("HTML Format"), html);
  std::string rtf_bytes(rtf);
  rtf_bytes.push_back('\0');
  bool rtf_set = set_clipboard_data(register_clipboard_format("Rich Text Format"), rtf_bytes);
  return text_set && html_set && rtf_set;
}

}  // namespace corvanel::win
