// Code page 936 as Windows defines it, read once per process from ICU's
// converter and kept as flat tables for the codec's inner loops.
#pragma once

#include <cstdint>

namespace kelvaro {

struct GbkTable {
  static constexpr unsigned kFirstLead = 0x81;
  static constexpr unsigned kLastLead = 0xFE;
  static constexpr unsigned kFirstTrail = 0x40;
  // Trails 0x40..0xFF, so that a trail needs one unsigned comparison.
  static constexpr unsigned kTrailSpan = 0x100 - kFirstTrail;

  // The character of the pair lead, trail at
  // [(lead - kFirstLead) * kTrailSpan + trail - kFirstTrail]; 0 where the pair
  // is not one. Only read for bytes marked in `lead`.
  char16_t pair[(kLastLead - kFirstLead + 1) * kTrailSpan];
  // The character of a byte 0x80..0xFF that stands alone (0x80 is the euro
  // sign); 0 where it is none.
  char16_t single[0x80];
  // True for a byte that begins at least one pair.
  bool lead[0x100];
  // The bytes of a BMP character at or above 0x80: 0 when code page 936 lacks
  // it, a value below 0x100 for one byte, lead << 8 | trail for a pair.
  std::uint16_t encode[0x10000];
  // False when ICU offered no converter; every table is then empty, so every
  // byte above 0x7F decodes to an escape and every such character encodes to "?".
  bool from_icu;
};

// Built at the first call, thread-safely, in a few milliseconds. Only
// mappings that ICU decodes and encodes back to the same bytes, with
// fallbacks off, are kept, so the two directions are exact inverses.
const GbkTable& Gbk();

}  // namespace kelvaro
