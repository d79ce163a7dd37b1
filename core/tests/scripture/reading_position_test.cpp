#include "scripture/reading_position.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(ReadingPositionJson, WritesMembersInOrderAndLeavesOutAMissingVerse) {
  ReadingPosition position{"kjv", "JHN", 3, 16};
  EXPECT_EQ(position.to_json(), R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":16})");
  position.verse.reset();
  EXPECT_EQ(position.to_json(), R"({"versionId":"kjv","bookId":"JHN","chapter":3})");
  ReadingPosition story{"tales", "STORY", 0, {}};
  EXPECT_TRUE(story.is_story());
  EXPECT_EQ(parse_reading_position(story.to_json()).value(), story);
}

TEST(ReadingPositionJson, ReadsStrictly) {
  struct Case {
    const char* text;
    std::optional<ReadingPosition> expected;  // nullopt: unreadable
  };
  const Case cases[] = {
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":16})",
       ReadingPosition{"kjv", "JHN", 3, 16}},
      {" {\"verse\":null,\"chapter\":-2,\"bookId\":\"X\",\"versionId\":\"\",\"more\":[]}\n",
       ReadingPosition{"", "X", -2, {}}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3} {})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3}x)", {}},
      {R"({"versionId":"kjv","bookId":"JHN"})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3.5})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":"3"})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":3,"verse":true})", {}},
      {R"({"versionId":"kjv","versionId":"web","bookId":"JHN","chapter":3})", {}},
      {R"({"versionId":"kjv","bookId":"JHN","chapter":99999999999999999999})", {}},
      {R"(["kjv","JHN",3])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto position = parse_reading_position(c.text);
    if (c.expected) {
      ASSERT_TRUE(position) << c.text << ": " << position.error().format_message();
      EXPECT_EQ(*position, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(position) << c.text;
      if (!position) EXPECT_TRUE(position.error().is_invalid_data()) << c.text;
    }
  }
}

}  // namespace
}  // namespace corvanel
