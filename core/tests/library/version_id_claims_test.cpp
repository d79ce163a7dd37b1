/*
 * Checks that imports running at the same time can't take the same version id. A claim holds its
 * id for as long as the object lives, and later claims see it even though no row exists yet.
 * Derived ids step around held ones, while a given id that is held is refused. The recheck tests
 * cover the other side, a row that has appeared in the database by the time of writing.
 */
#include "library/version_id_claims.h"

#include <gtest/gtest.h>

#include "db_test_support.h"

namespace corvanel {
namespace {

TEST(VersionIdClaims, RunningImportsNeverDeriveTheSameId) {
  const StringSet installed = {"eng-kjv"};
  VersionIdClaim first = claim_derived_version_id("a/eng-kjv.epub", "", installed);
  // The installed set lacks eng-kjv-2, so -3 can only come from the first claim, which must still
  // be alive here.
  VersionIdClaim second = claim_derived_version_id("b/eng-kjv.epub", "", installed);
  EXPECT_EQ(first.id(), "eng-kjv-2");
  EXPECT_EQ(second.id(), "eng-kjv-3");
  EXPECT_TRUE(first.derived());
}

TEST(VersionIdClaims, AReleasedIdCanBeDerivedAgain) {
  { VersionIdClaim claim = claim_derived_version_id("web.epub", "", {}); }
  VersionIdClaim again = claim_derived_version_id("web.epub", "", {});
  EXPECT_EQ(again.id(), "web");
}

TEST(VersionIdClaims, AGivenIdIsRefusedWhileAnotherImportHoldsIt) {
  VersionIdClaim derived = claim_derived_version_id("eng-web.epub", "", {});
  auto catalogue = claim_given_version_id("eng-web");
  ASSERT_FALSE(catalogue);
  EXPECT_EQ(catalogue.error().format_message(),
            "Another import is already installing the version eng-web. Try again when it has "
            "finished.");

  auto given = claim_given_version_id("eng-asv");
  ASSERT_TRUE(given);
  EXPECT_FALSE(given->derived());
  // A file import beside the catalogue install steps around the given id.
  EXPECT_EQ(claim_derived_version_id("eng-asv.epub", "", {}).id(), "eng-asv-2");
}

TEST(VersionIdClaims, MovingAClaimKeepsItHeldUntilTheLastOwnerEnds) {
  VersionIdClaim moved;
  {
    VersionIdClaim claim = claim_derived_version_id("dra.epub", "", {});
    // The emptied source object ends at the brace below; its destructor must not release the id
    // that moved now holds.
    moved = std::move(claim);
  }
  EXPECT_TRUE(moved.held());
  EXPECT_EQ(claim_derived_version_id("dra.epub", "", {}).id(), "dra-2");
}

class VersionIdRecheck : public testing::StoreTest {};

TEST_F(VersionIdRecheck, FailsOnceARowWithTheIdExists) {
  store_->write([&](Connection& c) -> Status {
    EXPECT_TRUE(ensure_version_id_unused(c, "kjv"));
    return {};
  });
  exec("INSERT INTO version(id, title, abbrev, source) VALUES ('kjv', 'K', 'K', 'user')");
  store_->write([&](Connection& c) -> Status {
    auto checked = ensure_version_id_unused(c, "kjv");
    EXPECT_FALSE(checked);
    // The guard avoids asking for the error of a result that has none.
    if (!checked) EXPECT_NE(checked.error().format_message().find("kjv"), std::string::npos);
    return {};
  });
}

}  // namespace
}  // namespace corvanel
