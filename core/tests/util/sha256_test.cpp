/*
 * Compares the SHA-256 code with fixed digests, first in one call through sha256_hex, then through
 * Sha256 fed in pieces by update and closed by finish. The way a message is cut must not affect
 * the result, and a finished object must be ready for another message.
 */
#include "util/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace corvanel {
namespace {

const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kTwoBlocksDigest =
    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
const std::string kMillionADigest =
    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

TEST(Sha256Test, PublishedVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 448 bits: the length no longer fits the first block's padding.
      {kTwoBlocks, kTwoBlocksDigest.c_str()},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), kMillionADigest.c_str()},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size();
}

TEST(Sha256Test, AnySplitOfTheInputGivesTheSameDigest) {
  // Both ends are included, so the cuts at 0 and 56 also pass an empty piece to update.
  for (std::size_t cut = 0; cut <= kTwoBlocks.size(); ++cut) {
    Sha256 hash;
    hash.update(std::string_view(kTwoBlocks).substr(0, cut));
    hash.update(std::string_view(kTwoBlocks).substr(cut));
    EXPECT_EQ(to_hex(hash.finish()), kTwoBlocksDigest) << cut;
  }
  const std::string million(1000000, 'a');
  // The sizes sit around the 64-byte block, where buffering between calls matters; 1048576 exceeds
  // the message, so it goes in as one update. substr shortens the last piece.
  for (std::size_t chunk : {1u, 63u, 64u, 65u, 1000u, 1048576u}) {
    Sha256 hash;
    for (std::size_t at = 0; at < million.size(); at += chunk) {
      hash.update(std::string_view(million).substr(at, chunk));
    }
    EXPECT_EQ(to_hex(hash.finish()), kMillionADigest) << chunk;
  }
}

TEST(Sha256Test, FinishStartsANewMessage) {
  Sha256 hash;
  hash.update("xyz");
  // The digest is dropped; the call matters because it resets the state, without which the next
  // digest would cover xyzabc.
  hash.finish();
  hash.update("abc");
  EXPECT_EQ(hash.finish(), sha256("abc"));
}

}  // namespace
}  // namespace corvanel
