/*
 * Checks the Base64 encoder and decoder against fixed pairs in both directions, then a round trip
 * over all 256 byte values, then a list of texts the decoder has to refuse.
 */
#include "util/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanel {
namespace {

TEST(Base64Test, PublishedVectorsEncodeAndDecode) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\x00", 3), "+/8A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    auto decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Base64Test, EveryByteValueRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  std::string text = base64_encode(bytes);
  // 256 bytes make 85 groups of three with one byte over, so 86 groups of four characters: 344.
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(base64_decode(text), bytes);
}

// The bad texts include ones a lenient decoder would take: Zh== carries the same byte as Zg== and
// differs only in the spare low bits, which have to be zero.
TEST(Base64Test, DecodeRejectsAnythingButTheCanonicalForm) {
  for (const char* bad : {"Zg", "Zg=", "Zm9vY", "Zg=a", "Z===", "====", "Zm9v\n",
                          "Zm9v Zg==", "Zm9-", "Zm_v", "Zh==", "Zm9=", "Zm=v"}) {
    auto decoded = base64_decode(bad);
    ASSERT_FALSE(decoded) << bad;
    EXPECT_TRUE(decoded.error().format_message().starts_with("Invalid data: invalid Base64"));
  }
}

}  // namespace
}  // namespace corvanel
