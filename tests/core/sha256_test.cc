/*
 * Checks the SHA-256 hash first against known digests and then against itself. Bytes go in through
 * Update and the digest comes out of Finish, while Of does both in one call and serves as the
 * reference for the piecewise tests. The later tests cover what happens to the running state after
 * Finish and after a move, and the conversion of digests to hex and back.
 */
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace kelvaro {
namespace {

struct Vector {
  std::string input;
  const char* digest;
};

// The FIPS 180-2 examples, the empty message, and lengths around the block
// and padding boundaries (55 bytes still fit the length in the block, 56 do
// not).
std::vector<Vector> Vectors() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
}

TEST(Sha256Test, KnownDigestsInOneUpdateAndInPieces) {
  for (const Vector& vector : Vectors()) {
    EXPECT_EQ(DigestToHex(Sha256::Of(vector.input)), vector.digest) << vector.input.size();
    // Sizes 63, 64 and 65 fall just below, on and just above the 64-byte block, and 1 and 3 leave
    // it partly filled between calls. The empty message skips the inner loop, so it also tests
    // Finish without an Update.
    for (std::size_t piece : {1, 3, 63, 64, 65, 4096}) {
      Sha256 hash;
      for (std::size_t at = 0; at < vector.input.size(); at += piece) {
        hash.Update(std::string_view(vector.input).substr(at, piece));
      }
      EXPECT_EQ(DigestToHex(hash.Finish()), vector.digest)
          << vector.input.size() << " in pieces of " << piece;
      EXPECT_EQ(hash.size(), vector.input.size());
    }
  }
}

// Random bytes of lengths from none to a few kilobytes, each cut in two near
// its middle: the two pieces give the digest of the whole.
TEST(Sha256Test, TwoPiecesGiveTheDigestOfTheWhole) {
  std::mt19937 random(7);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  // The step grows with the length, giving 0, 1, 2, 3, 5, 7, 10, 14 and so on: short inputs are
  // covered closely and long ones sparsely.
  for (std::size_t length = 0; length < bytes.size(); length += 1 + length / 3) {
    const std::string_view input = std::string_view(bytes).substr(0, length);
    Sha256 hash;
    const std::size_t cut = length / 2 + 1;
    hash.Update(input.substr(0, cut));
    // For length 0 the cut is 1, past the end, and substr would throw without the min. Length 10
    // is cut into 6 and 4 bytes.
    hash.Update(input.substr(std::min(cut, input.size())));
    EXPECT_EQ(hash.Finish(), Sha256::Of(input)) << length;
  }
}

TEST(Sha256Test, FinishLeavesTheHashOpenForMoreBytes) {
  Sha256 hash;
  hash.Update("ab");
  EXPECT_EQ(hash.Finish(), Sha256::Of("ab"));
  hash.Update("c");
  EXPECT_EQ(DigestToHex(hash.Finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, AMovedHashGoesOnWithTheBytesFedSoFar) {
  Sha256 hash;
  hash.Update("a");
  Sha256 moved(std::move(hash));
  moved.Update("b");
  Sha256 assigned;
  // These bytes must be dropped by the assignment, which is why the size below is 3 and the digest
  // is that of "abc".
  assigned.Update("something else");
  assigned = std::move(moved);
  assigned.Update("c");
  // What is left behind takes no bytes and gives no digest, and does not crash.
  hash.Update("d");
  EXPECT_FALSE(hash.ok());
  EXPECT_FALSE(moved.ok());
  EXPECT_TRUE(assigned.ok());
  EXPECT_EQ(assigned.size(), 3u);
  EXPECT_EQ(DigestToHex(assigned.Finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, HexRoundTripAndRejects) {
  const Sha256::Digest digest = Sha256::Of("abc");
  Sha256::Digest back{};
  ASSERT_TRUE(DigestFromHex(DigestToHex(digest), &back));
  EXPECT_EQ(back, digest);
  std::string upper = DigestToHex(digest);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(DigestFromHex(upper, &back));
  EXPECT_EQ(back, digest);
  // One digit short is refused, and so is the right length of 64 with a letter that is not hex.
  EXPECT_FALSE(DigestFromHex(upper.substr(1), &back));
  EXPECT_FALSE(DigestFromHex(std::string(63, '0') + "g", &back));
}

}  // namespace
}  // namespace kelvaro
