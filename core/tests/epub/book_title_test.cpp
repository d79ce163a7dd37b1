#include "epub/book_title.h"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(DocumentBookTitle, DropsThePackageTitleAndTheFirstChaptersNumber) {
  struct Case {
    const char* document_title;
    std::optional<std::int64_t> first_chapter;
    std::optional<std::string> expected;  // nothing: the canon's name
  };
  const Case cases[] = {
      {"My Bible John 1", 1, "John"},  // eBible: the document starts with chapter 1
      {"My Bible John", 1, "John"},
      {"My Bible 1", 1, std::nullopt},                        // only a number
      {"My Bible Esther (Greek) 10", 10, "Esther (Greek)"},   // chapters 10–16
      {"My Bible Esther (Greek) 1", 10, "Esther (Greek) 1"},  // not its first chapter
      {"My Bible Psalm 151", 1, "Psalm 151"},                 // a name that ends in a number
      {"My Bible 1 John 1", 1, "1 John"},
      {"My Bible 1 John", 1, "1 John"},
      {"My Bible John\t 1 ", 1, "John"},
      {"My Bible John 01", 1, "John"},
      {"My Bible John 1", std::nullopt, "John 1"},  // a book without chapters keeps it
      {"My Bible John1", 1, "John1"},               // not blank-separated
      {"My Bible 10", 10, std::nullopt},
      {"My Bible 7", 10, std::nullopt},
      {"My Bible", 1, std::nullopt},
      {"  My Bible Genesis\t", 1, "Genesis"},
      {"Genesis 1", 1, "Genesis"},  // another package title
      {"", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document_book_title(c.document_title, "My Bible", c.first_chapter), c.expected)
        << c.document_title;
  }
  EXPECT_EQ(document_book_title("John 1", "", 1), "John");
}

}  // namespace
}  // namespace corvanel
