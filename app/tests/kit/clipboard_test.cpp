#include "kit/clipboard.h"

#include <gtest/gtest.h>

#include <string>

#include "kit/test_window.h"
#include "kit_test_support.h"
#include "util/clipboard_format.h"

namespace corvanel::win {
namespace {

using test::ClipboardHolder;
using test::TestWindow;

// The bytes of one clipboard format, or nothing when it is absent.
std::optional<std::string> clipboard_bytes(UINT format) {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> bytes;
  if (HANDLE data = GetClipboardData(format)) {
    if (const void* memory = GlobalLock(data)) {
      bytes.emplace(static_cast<const char*>(memory), GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return bytes;
}

std::wstring clipboard_unicode_text() {
  auto bytes = clipboard_bytes(CF_UNICODETEXT);
  if (!bytes) return L"<none>";
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes->data()));
}

TEST(Clipboard, PlainTextReadsBackAsCrlfUtf16) {
  TestWindow owner;
  ASSERT_TRUE(copy_text_to_clipboard(owner.get(), "Gen\xC3\xA8se 1\n\xF0\x9D\x94\x8A\r\nend\rx"));
  EXPECT_EQ(clipboard_unicode_text(), L"Gen\u00e8se 1\r\n\U0001D50A\r\nend\rx");
}

TEST(Clipboard, RichCopyPutsTextHtmlAndRtfTogether) {
  TestWindow owner;
  const std::string fragment = "<p>In the beginning \xE2\x80\x94 <b>God</b></p>";
  const std::string rtf = "{\\rtf1\\ansi In the beginning\\par}";
  ASSERT_TRUE(copy_rich_to_clipboard(owner.get(), "In the beginning\nGod", fragment, rtf));
  EXPECT_EQ(clipboard_unicode_text(), L"In the beginning\r\nGod");
  auto html = clipboard_bytes(RegisterClipboardFormatW(L"HTML Format"));
  ASSERT_TRUE(html);
  // The block may be rounded up; the document and its NUL come first.
  std::string document = cf_html_document(fragment);
  EXPECT_EQ(html->substr(0, document.size() + 1), document + '\0');
  auto rich = clipboard_bytes(RegisterClipboardFormatW(L"Rich Text Format"));
  ASSERT_TRUE(rich);
  EXPECT_EQ(rich->substr(0, rtf.size() + 1), rtf + '\0');
}

TEST(Clipboard, BusyClipboardIsReportedAsAFailure) {
  TestWindow owner;
  ASSERT_TRUE(copy_text_to_clipboard(owner.get(), "before"));
  {
    ClipboardHolder holder;
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(copy_text_to_clipboard(owner.get(), "lost"));
    EXPECT_FALSE(copy_rich_to_clipboard(owner.get(), "lost", "<p>lost</p>", "{\\rtf1 lost}"));
  }
  EXPECT_EQ(clipboard_unicode_text(), L"before");
}

TEST(Clipboard, DataThatCannotBeSetIsAFailure) {
  TestWindow owner;
  ClipboardSession session(owner.get());
  ASSERT_TRUE(session.is_open());
  EXPECT_FALSE(set_clipboard_data(0, "x"));  // an unregistered format
}

}  // namespace
}  // namespace corvanel::win
