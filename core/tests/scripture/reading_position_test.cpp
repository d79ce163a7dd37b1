/*
 * Checks that a reading position survives the trip to JSON text and back, and that reading is
 * strict. Writing has one shape, an object of four members, while reading also takes an array of
 * three or four values. Both shapes are compared with an expected position, or with none where the
 * text must be refused. The list reader is then held to the same strictness for its entries.
 */
#include "scripture/reading_position.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(ReadingPositionJson, WritesTheFourMembersInOrderWithANullVerse) {
  ReadingPosition position{"kjv", "JHN", 3, 16};
  EXPECT_EQ(position.to_json(), R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":16})");
  position.verse.reset();
  EXPECT_EQ(position.to_json(), R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":null})");
  // The quote, backslash and newline must be escaped on writing and restored on reading. The
  // chapter is -(2^53 + 1), which a double can't hold, so a number that went through floating
  // point would come back as -9007199254740992.
  ReadingPosition odd{"a\"b\\c\n", "STORY", -9007199254740993, {}};
  EXPECT_TRUE(odd.is_story());
  // By now position has lost its verse, so the round trip covers an absent verse as well as a
  // present one.
  for (const auto& p : {position, odd, ReadingPosition{"kjv", "PSA", 23, 1}}) {
    EXPECT_EQ(ReadingPosition::from_json(p.to_json()).value(), p) << p.to_json();
  }
}

TEST(ReadingPositionJson, ReadsObjectsAndArraysStrictly) {
  struct Case {
    const char* text;
    std::optional<ReadingPosition> expected;  // nullopt: unreadable
  };
  const ReadingPosition jn3{"kjv", "JHN", 3, {}};
  const ReadingPosition jn3_16{"kjv", "JHN", 3, 16};
  // A missing verse and a null verse both read as no verse, while a missing or null chapter is
  // refused. An unknown member such as "more" is skipped, yet an unknown one given twice fails the
  // whole object.
  const Case cases[] = {
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":16})", jn3_16},
      {" {\"verse\":null,\"chapter\":-2,\"bookId\":\"X\",\"versionId\":\"\",\"more\":[{}]}\n",
       ReadingPosition{"", "X", -2, {}}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3})", jn3},
      {"\t{ \"versionId\" :\r\n\"kjv\" , \"bookId\":\"JHN\",\"chapter\" : 3 }\t\r\n ", jn3},
      {R"(["kjv","JHN",3])", jn3},
      {R"([ "kjv" , "JHN" , 3 , 16 ] )", jn3_16},
      {R"(["kjv","JHN",3,null])", jn3},
      // Trailing text.
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3} {})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3}x)", {}},
      {R"(["kjv","JHN",3],)", {}},
      // Members missing, of the wrong type or given twice.
      {R"({"versionId":"kjv","bookId":"JHN"})", {}},
      {R"({"bookId":"JHN","chapter":3})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":"3"})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":true})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":null})", {}},
      {R"({"versionId":"kjv","versionId":"web","bookId":"JHN","chapter":3})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":1,"verse":2})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3,"x":1,"x":1})", {}},
      // Numbers with a fraction or beyond 64 bits.
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3.0})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3.5})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3e0})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":16.0})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":99999999999999999999})", {}},
      // Arrays of the wrong length or with the wrong values.
      {R"(["kjv","JHN"])", {}},
      {R"(["kjv","JHN",3,16,1])", {}},
      {R"(["kjv","JHN",3.0])", {}},
      {R"(["kjv","JHN",3,"16"])", {}},
      {R"([1,"JHN",3])", {}},
      {"[]", {}},
      // Not a position at all.
      {"", {}},
      {"null", {}},
      {R"("kjv")", {}},
  };
  for (const auto& c : cases) {
    auto position = ReadingPosition::from_json(c.text);
    if (c.expected) {
      ASSERT_TRUE(position) << c.text << ": " << position.error().format_message();
      EXPECT_EQ(*position, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(position) << c.text;
      // The error is asked for only when there is one, hence the guard after the check above.
      if (!position) EXPECT_TRUE(position.error().is_invalid_data()) << c.text;
    }
  }
}

TEST(ReadingPositionJson, AListFailsAsAWholeOnAnyBadEntry) {
  auto two = parse_reading_positions(
      R"( [{"versionId":"kjv","bookId":"JHN","chapter":3,"verse":null},["web","PSA",23]] )");
  ASSERT_TRUE(two);
  // Objects and arrays may be mixed in one list, and the entries keep their order.
  EXPECT_EQ(*two, (std::vector<ReadingPosition>{{"kjv", "JHN", 3, {}}, {"web", "PSA", 23, {}}}));
  EXPECT_EQ(parse_reading_positions("[]").value(), std::vector<ReadingPosition>{});
  // In the first text a good entry comes before a bad one, and the good one isn't handed back
  // alone. The fourth is a valid single position but not a list.
  for (const char* bad : {
           R"([{"versionId":"kjv","bookId":"JHN","chapter":3},{"versionId":"kjv"}])",
           R"([{"versionId":"kjv","bookId":"JHN","chapter":3.0}])",
           R"([{"versionId":"kjv","bookId":"JHN","chapter":3}] x)",
           R"({"versionId":"kjv","bookId":"JHN","chapter":3})",
           R"([{"versionId":"kjv","bookId":"JHN","chapter":3},)",
           "",
       }) {
    EXPECT_FALSE(parse_reading_positions(bad)) << bad;
  }
}

}  // namespace
}  // namespace corvanel
