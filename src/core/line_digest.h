// LineDigest: 128 bits that stand for a line's text in the sets of distinct
// lines (core/distinct_lines.h), so that the text itself need not be kept.
//
// The digest is SipHash-2-4 with a 128-bit output, over the line's UTF-16
// code units (little-endian), under a key drawn at random once per process.
// Two different lines are taken for one only when their digests collide.
// SipHash is a pseudorandom function of its key: to someone who does not
// know the key, every pair of different texts collides with probability
// about 2^-128, whatever the texts, so no file can be made to collide on
// purpose, and among the 2^40 lines of even a huge run the chance of any
// collision stays below 2^-49. The table and partition hashes are taken
// from the same digest.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvaro {

struct LineDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  friend bool operator==(const LineDigest&, const LineDigest&) = default;
};

LineDigest DigestLine(std::u16string_view units);

}  // namespace kelvaro
