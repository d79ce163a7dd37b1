/*
 * Checks the table that maps each book id to its normalized names. With no arguments
 * book_name_groups builds it from the canon alone; a version's own names and chapter ranges are
 * added on top. Keys are compared in the form normalize_book_name gives, so that function is used
 * to build the expected values too.
 */
#include "canon/book_name_groups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "canon/book_name.h"

namespace corvanel {
namespace {

// The pointer leads into the given groups and is valid only while they live; an id without a group
// gives null.
const BookNameGroup* group_of(const BookNameGroups& groups, std::string_view id) {
  for (const auto& g : groups.groups) {
    if (g.book_id == id) return &g;
  }
  return nullptr;
}

// A null group simply holds nothing. The key must already be normalized, as the comparison is
// exact.
bool holds(const BookNameGroup* group, std::string_view key) {
  return group && std::find(group->names.begin(), group->names.end(), key) != group->names.end();
}

TEST(BookNameGroups, WithoutAVersionEveryCanonBookHasOneSortedGroupOfItsKeys) {
  BookNameGroups groups = book_name_groups({}, {});
  const Canon& canon = global_canon();
  // The result points at the shared canon and does not carry its own copy.
  EXPECT_EQ(groups.canon, &canon);
  EXPECT_TRUE(groups.native_names.empty());
  EXPECT_TRUE(groups.chapter_ranges.empty());
  ASSERT_EQ(groups.groups.size(), canon.books.size());
  EXPECT_TRUE(std::is_sorted(groups.groups.begin(), groups.groups.end(),
                             [](const auto& a, const auto& b) { return a.book_id < b.book_id; }));
  for (const Book& book : canon.books) {
    const BookNameGroup* group = group_of(groups, book.id);
    ASSERT_TRUE(group) << book.id;
    for (const std::string& name : {book.id, book.osis, book.name, book.shortName}) {
      EXPECT_TRUE(holds(group, normalize_book_name(name))) << book.id << " " << name;
    }
  }
  // An ambiguous key is in the group of every book it may name.
  ASSERT_FALSE(canon.ambiguous_keys.empty());
  for (const std::string& key : canon.ambiguous_keys) {
    const auto* books = canon.alias_books(key);
    // alias_books returns a pointer, so it is tested before its size is read.
    ASSERT_TRUE(books && books->size() > 1) << key;
    for (const std::string& id : *books) EXPECT_TRUE(holds(group_of(groups, id), key)) << key;
  }
  // The same groups, in the same order, every time.
  BookNameGroups again = book_name_groups({}, {});
  for (std::size_t i = 0; i < groups.groups.size(); ++i) {
    EXPECT_EQ(again.groups[i].book_id, groups.groups[i].book_id);
  }
}

TEST(BookNameGroups, AVersionsNamesComeLastAndUnknownIdsGetTheirOwnGroup) {
  StringMap<std::string> names{{"JHN", "John"}, {"GEN", "Kejadian"}, {"ZZZ", "Zed Book"}};
  BookNameGroups plain = book_name_groups({}, {});
  BookNameGroups groups = book_name_groups(names, {{"JHN", ChapterRange{1, 21}}});
  // John's own key once more, at the end of its group.
  const BookNameGroup* john = group_of(groups, "JHN");
  ASSERT_TRUE(john);
  // Names are not made unique: the version's "John" is added although the canon's key is already
  // there. That is why the count below is 2, and why the last entry is the version's name.
  EXPECT_EQ(john->names.size(), group_of(plain, "JHN")->names.size() + 1);
  EXPECT_EQ(john->names.back(), normalize_book_name("John"));
  EXPECT_EQ(std::count(john->names.begin(), john->names.end(), normalize_book_name("John")), 2);
  EXPECT_EQ(group_of(groups, "GEN")->names.back(), normalize_book_name("Kejadian"));
  const BookNameGroup* unknown = group_of(groups, "ZZZ");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->names, std::vector<std::string>{normalize_book_name("Zed Book")});
  EXPECT_EQ(groups.groups.back().book_id, "ZZZ");
  // All three names are kept, the one for the unknown id included.
  EXPECT_EQ(groups.native_names.size(), 3u);
  EXPECT_EQ(groups.chapter_ranges.at("JHN"), (ChapterRange{1, 21}));
}

}  // namespace
}  // namespace corvanel
