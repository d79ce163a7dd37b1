/*
 * Checks the two forms text takes on the clipboard: an HTML document whose header gives byte
 * offsets into that same document, and plain text as UTF-16 with CRLF breaks and a closing NUL.
 * Each test takes the produced bytes apart with a small helper, one reading a header number and
 * one joining byte pairs into units, and compares the result with fixed values.
 */
#include "util/clipboard_format.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanel {
namespace {

// The ten-digit number after "Name:" in the header.
std::size_t header_offset(const std::string& document, const std::string& name) {
  std::size_t at = document.find("\r\n" + name + ":");
  EXPECT_NE(at, std::string::npos) << name;
  // The match starts at the CR, so size + 3 steps over CR, LF, the name and the colon. Ten digits
  // later, at size + 13, the line has to end, which pins the fixed width.
  std::string digits = document.substr(at + name.size() + 3, 10);
  EXPECT_EQ(document.substr(at + name.size() + 13, 2), "\r\n") << name;
  return std::stoul(digits);
}

TEST(ClipboardHtml, OffsetsPointAtTheFragmentInUtf8Bytes) {
  struct Case {
    const char* label;
    std::string fragment;
    // 172 bytes come before the fragment, so 1,000 bytes end at 1172. The non-ASCII fragment has
    // 23 bytes: 13 ASCII ones and three sequences of 2, 3 and 4, the blanks included.
    std::size_t end_fragment;
  };
  const Case cases[] = {
      {"1,000 ASCII bytes", std::string(1000, 'x'), 1172},
      {"empty", "", 172},
      // 2-, 3- and 4-byte sequences: offsets count bytes, never characters or UTF-16 units.
      {"non-ASCII", "<p>Gen\xC3\xA8se \xE5\x89\xB5 \xF0\x9D\x94\x8A</p>", 172 + 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string doc = cf_html_document(c.fragment);
    EXPECT_TRUE(doc.starts_with("Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:"));
    EXPECT_EQ(header_offset(doc, "StartHTML"), 105u);
    EXPECT_EQ(header_offset(doc, "StartFragment"), 172u);
    EXPECT_EQ(header_offset(doc, "EndFragment"), c.end_fragment);
    // The closing comment takes 18 bytes and the two end tags 14, hence 32.
    EXPECT_EQ(header_offset(doc, "EndHTML"), c.end_fragment + 32);
    EXPECT_EQ(doc.size(), c.end_fragment + 32);
    EXPECT_EQ(doc.substr(105, 6), "<html>");
    EXPECT_EQ(doc.substr(172, c.fragment.size()), c.fragment);
    EXPECT_EQ(doc.substr(c.end_fragment), "<!--EndFragment--></body></html>");
  }
}

std::u16string units_of(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The low byte comes first. Without the casts to unsigned char, a byte of 0x80 or more could
    // sign-extend and spoil the other half.
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return units;
}

TEST(ClipboardText, LineBreaksBecomeCrlfAndATerminatingNulFollows) {
  struct Case {
    std::string text;
    std::u16string units;  // without the terminator
  };
  const Case cases[] = {
      {"", u""},
      {"a\nb", u"a\r\nb"},
      {"a\r\nb\nc", u"a\r\nb\r\nc"},  // mixed endings: no doubled CR
      {"lone\rcr", u"lone\rcr"},      // a lone CR is kept as it is
      {"\r\r\n", u"\r\r\n"},
      {"\n\n", u"\r\n\r\n"},
      {"\xF0\x9D\x94\x8A", u"\U0001D50A"},  // outside the BMP: a surrogate pair
  };
  for (const auto& c : cases) {
    std::u16string got = units_of(to_clipboard_text(c.text));
    ASSERT_FALSE(got.empty()) << c.text;
    EXPECT_EQ(got.back(), u'\0') << c.text;
    got.pop_back();
    EXPECT_EQ(got, c.units) << c.text;
  }
  EXPECT_EQ(to_clipboard_text(""), std::string(2, '\0'));
}

}  // namespace
}  // namespace corvanel
