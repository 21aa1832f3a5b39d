#include "core/char_count.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/codec.h"
#include "core/gbk_table.h"

namespace kelvaro {
namespace {

using Byte = unsigned char;

constexpr bool IsSurrogate(char16_t c) { return (c & 0xF800) == 0xD800; }
constexpr bool IsHigh(char16_t c) { return (c & 0xFC00) == 0xD800; }
constexpr bool IsLow(char16_t c) { return (c & 0xFC00) == 0xDC00; }

// What the single bytes of a byte charset tell. `starts` (bytes that are no
// UTF-8 continuation) and `long_starts` (bytes from 0xF0) are only kept for
// UTF-8.
struct ByteTally {
  std::uint64_t lfs = 0;
  std::uint64_t cr_lfs = 0;
  std::uint64_t blanks = 0;
  std::uint64_t starts = 0;
  std::uint64_t long_starts = 0;
  bool high = false;  // a byte from 0x80
};

template <bool kUtf8>
void TallyByte(Byte b, bool after_cr, ByteTally* t) {
  t->lfs += b == '\n';
  t->cr_lfs += b == '\n' && after_cr;
  t->blanks += (b == ' ') | (b == '\t');
  t->high |= b >= 0x80;
  if constexpr (kUtf8) {
    t->starts += (b & 0xC0) != 0x80;
    t->long_starts += b >= 0xF0;
  }
}

#if defined(__SSE2__)
std::uint64_t SumBytes(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

std::uint64_t SumUnits(__m128i counts) {
  const __m128i sums = _mm_madd_epi16(counts, _mm_set1_epi16(1));
  alignas(16) std::int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  return static_cast<std::uint64_t>(lanes[0]) + static_cast<std::uint64_t>(lanes[1]) +
         static_cast<std::uint64_t>(lanes[2]) + static_cast<std::uint64_t>(lanes[3]);
}
#endif

// p[0, size); `after_cr` tells whether the byte before p[0] was a CR.
template <bool kUtf8>
ByteTally TallyBytes(const Byte* p, std::size_t size, bool after_cr) {
  ByteTally t;
  if (size == 0) return t;
  TallyByte<kUtf8>(p[0], after_cr, &t);
  std::size_t i = 1;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  // As signed bytes, the continuations 0x80..0xBF are the ones below -64.
  const __m128i below_starts = _mm_set1_epi8(-65);
  const __m128i long_start = _mm_set1_epi8(static_cast<char>(0xF0));
  __m128i high = _mm_setzero_si128();
  while (size - i >= 16) {
    // Byte counters, summed before any can pass 255.
    __m128i lfs = _mm_setzero_si128(), cr_lfs = lfs, blanks = lfs, starts = lfs, longs = lfs;
    for (int round = 0; round < 255 && size - i >= 16; ++round, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      const __m128i is_lf = _mm_cmpeq_epi8(v, lf);
      lfs = _mm_sub_epi8(lfs, is_lf);
      cr_lfs = _mm_sub_epi8(cr_lfs, _mm_and_si128(is_lf, _mm_cmpeq_epi8(before, cr)));
      blanks = _mm_sub_epi8(blanks, _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)));
      high = _mm_or_si128(high, v);
      if constexpr (kUtf8) {
        starts = _mm_sub_epi8(starts, _mm_cmpgt_epi8(v, below_starts));
        longs = _mm_sub_epi8(longs, _mm_cmpeq_epi8(_mm_max_epu8(v, long_start), v));
      }
    }
    t.lfs += SumBytes(lfs);
    t.cr_lfs += SumBytes(cr_lfs);
    t.blanks += SumBytes(blanks);
    if constexpr (kUtf8) {
      t.starts += SumBytes(starts);
      t.long_starts += SumBytes(longs);
    }
  }
  t.high |= _mm_movemask_epi8(high) != 0;
#endif
  for (; i < size; ++i) TallyByte<kUtf8>(p[i], p[i - 1] == '\r', &t);
  return t;
}

// The length of the run of bytes below 0x80 at p.
std::size_t AsciiRun(const Byte* p, const Byte* end) {
  const Byte* s = p;
#if defined(__SSE2__)
  while (end - s >= 16) {
    const unsigned high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
    if (high != 0) return static_cast<std::size_t>(s - p) + __builtin_ctz(high);
    s += 16;
  }
#endif
  while (s < end && *s < 0x80) ++s;
  return static_cast<std::size_t>(s - p);
}

// Whether the sequence at p, before `end`, is well formed by the decoder's
// own test; *length is its length then.
bool WellFormedSequence(const Byte* p, const Byte* end, std::size_t* length) {
  const Byte b0 = *p;
  Byte low = 0x80, high = 0xBF;
  *length = 0;
  if (b0 < 0x80) {
    *length = 1;
    return true;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    *length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    *length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    *length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  }
  if (*length == 0 || static_cast<std::size_t>(end - p) < *length) return false;
  if (p[1] < low || p[1] > high) return false;
  for (std::size_t i = 2; i < *length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
  }
  return true;
}

#if defined(__SSE2__)
__m128i AtLeast(__m128i v, Byte bound) {
  return _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(bound))), v);
}
__m128i AtMost(__m128i v, Byte bound) {
  return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(bound))), v);
}
__m128i Is(__m128i v, Byte b) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b))); }

// Whether the 16 bytes at p break the rules of well-formed UTF-8, as far as
// the 3 bytes before them and these 16 tell: a continuation exactly where a
// lead before asks for one, no byte that starts nothing, and the second
// byte in range after E0, ED, F0 and F4.
bool Breaks(const Byte* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2));
  const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 3));
  const __m128i continuation = _mm_cmplt_epi8(v, _mm_set1_epi8(-64));
  const __m128i asked =
      _mm_or_si128(_mm_or_si128(AtLeast(v1, 0xC0), AtLeast(v2, 0xE0)), AtLeast(v3, 0xF0));
  __m128i broken = _mm_xor_si128(continuation, asked);
  broken =
      _mm_or_si128(broken, _mm_or_si128(AtLeast(v, 0xF5), _mm_or_si128(Is(v, 0xC0), Is(v, 0xC1))));
  broken = _mm_or_si128(broken, _mm_and_si128(Is(v1, 0xE0), AtMost(v, 0x9F)));
  broken = _mm_or_si128(broken, _mm_and_si128(Is(v1, 0xED), AtLeast(v, 0xA0)));
  broken = _mm_or_si128(broken, _mm_and_si128(Is(v1, 0xF0), AtMost(v, 0x8F)));
  broken = _mm_or_si128(broken, _mm_and_si128(Is(v1, 0xF4), AtLeast(v, 0x90)));
  return _mm_movemask_epi8(broken) != 0;
}
#endif

// Whether p[0, size) is well-formed UTF-8 to its last sequence.
bool WellFormedUtf8(const Byte* p, std::size_t size) {
  const Byte* const begin = p;
  const Byte* const end = p + size;
  std::size_t length = 0;
  // Sequence by sequence until 3 bytes lie behind, for the vectors' look
  // back.
  while (p < end && p - begin < 3) {
    if (!WellFormedSequence(p, end, &length)) return false;
    p += length;
  }
#if defined(__SSE2__)
  if (p < end) {
    for (; end - p >= 16; p += 16) {
      if (Breaks(p)) return false;
    }
    // The rest from the start of the last sequence the vectors saw begin:
    // its continuations may lie past them.
    for (int k = 1; k <= 3; ++k) {
      if ((p[-k] & 0xC0) != 0x80) {
        p -= k;
        break;
      }
    }
  }
#endif
  while (p < end) {
    if (!WellFormedSequence(p, end, &length)) return false;
    p += length;
  }
  return true;
}

// The pairs of code page 936 that are characters, one bit each, so that a
// pair is told by one look into 8 KB.
struct GbkPairs {
  std::uint64_t bits[0x10000 / 64] = {};

  bool Has(Byte lead, Byte trail) const {
    const unsigned key = static_cast<unsigned>(lead) << 8 | trail;
    return (bits[key / 64] >> (key % 64) & 1) != 0;
  }
};

const GbkPairs& GbkPairsOf(const GbkTable& table) {
  static const GbkPairs pairs = [&table] {
    GbkPairs made;
    for (unsigned lead = GbkTable::kFirstLead; lead <= GbkTable::kLastLead; ++lead) {
      if (!table.lead[lead]) continue;
      for (unsigned trail = GbkTable::kFirstTrail; trail <= 0xFF; ++trail) {
        const unsigned at =
            (lead - GbkTable::kFirstLead) * GbkTable::kTrailSpan + (trail - GbkTable::kFirstTrail);
        if (table.pair[at] == 0) continue;
        const unsigned key = lead << 8 | trail;
        made.bits[key / 64] |= std::uint64_t{1} << (key % 64);
      }
    }
    return made;
  }();
  return pairs;
}

template <bool kBigEndian>
char16_t LoadUnit(const Byte* p) {
  return static_cast<char16_t>(kBigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

}  // namespace

CharCounter::CharCounter(Charset charset) : charset_(charset) {}

std::size_t CharCounter::Add(std::string_view bytes, bool last) {
  const auto* p = reinterpret_cast<const Byte*>(bytes.data());
  switch (charset_) {
    case Charset::Utf8:
      return AddUtf8(p, bytes.size(), last);
    case Charset::Gb2312:
      return AddGbk(p, bytes.size(), last);
    case Charset::Unicode:
      return AddUtf16<false>(p, bytes.size(), last);
    case Charset::UnicodeBigEndian:
      return AddUtf16<true>(p, bytes.size(), last);
  }
  return 0;
}

std::size_t CharCounter::AddUtf8(const Byte* p, std::size_t size, bool last) {
  // A sequence cut by the end waits for the rest. No sequence runs across a
  // byte from 0xC0, so stopping before one never splits what the decoder
  // would have taken together.
  std::size_t counted = size;
  if (!last) {
    for (std::size_t k = 1; k <= std::min(size, kMostLeft); ++k) {
      const Byte b = p[size - k];
      if (b < 0x80) break;
      if (b < 0xC0) continue;
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      if (length > k) counted = size - k;
      break;
    }
  }
  const ByteTally t = TallyBytes<true>(p, counted, after_cr_);
  tally_.lfs += t.lfs;
  tally_.cr_lfs += t.cr_lfs;
  tally_.blanks += t.blanks;
  if (!t.high || WellFormedUtf8(p, counted)) {
    tally_.units += t.starts + t.long_starts;
  } else {
    decoded_.clear();
    Decoder decoder(Charset::Utf8);
    decoder.Decode(std::string_view(reinterpret_cast<const char*>(p), counted), /*last=*/true,
                   &decoded_);
    tally_.units += decoded_.size();
  }
  if (counted > 0) {
    after_cr_ = p[counted - 1] == '\r';
    tally_.open_line = p[counted - 1] != '\n';
  }
  return counted;
}

std::size_t CharCounter::AddGbk(const Byte* p, std::size_t size, bool last) {
  const GbkTable& table = Gbk();
  const GbkPairs& pairs_of = GbkPairsOf(table);
  std::uint64_t pairs = 0;
  std::size_t i = 0;
  while (i < size) {
    if (p[i] < 0x80) {
      i += AsciiRun(p + i, p + size);
      continue;
    }
    // As the decoder reads: a lead whose pair is no character stands alone
    // and the byte after it starts afresh.
    if (i + 1 < size) {
      if (pairs_of.Has(p[i], p[i + 1])) {
        ++pairs;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (table.lead[p[i]] && !last) break;
    ++i;
  }
  const std::size_t counted = i;
  // A trail is never below 0x40, so CR, LF, space and TAB are never one.
  const ByteTally t = TallyBytes<false>(p, counted, after_cr_);
  tally_.lfs += t.lfs;
  tally_.cr_lfs += t.cr_lfs;
  tally_.blanks += t.blanks;
  tally_.units += counted - pairs;
  if (counted > 0) {
    after_cr_ = p[counted - 1] == '\r';
    tally_.open_line = p[counted - 1] != '\n';
  }
  return counted;
}

template <bool kBigEndian>
std::size_t CharCounter::AddUtf16(const Byte* p, std::size_t size, bool last) {
  std::size_t units = size / 2;
  if (last) {
    tally_.odd_byte = size % 2 != 0;
  } else if (units > 0 && IsHigh(LoadUnit<kBigEndian>(p + 2 * (units - 1)))) {
    // It may pair with the next unit.
    --units;
  }
  std::uint64_t lfs = 0, cr_lfs = 0, blanks = 0;
  bool surrogates = false;
  std::size_t i = 0;
  if (units > 0) {
    const char16_t c = LoadUnit<kBigEndian>(p);
    lfs += c == u'\n';
    cr_lfs += c == u'\n' && after_cr_;
    blanks += (c == u' ') | (c == u'\t');
    surrogates |= IsSurrogate(c);
    i = 1;
  }
#if defined(__SSE2__)
  // The units as loaded on a little-endian host.
  auto unit = [](char16_t c) {
    return _mm_set1_epi16(static_cast<short>(kBigEndian ? (c << 8 | c >> 8) & 0xFFFF : c));
  };
  const __m128i lf = unit(u'\n');
  const __m128i cr = unit(u'\r');
  const __m128i space = unit(u' ');
  const __m128i tab = unit(u'\t');
  const __m128i surrogate_bits = unit(0xF800);
  const __m128i surrogate = unit(0xD800);
  __m128i any_surrogate = _mm_setzero_si128();
  while (units - i >= 8) {
    // Unit counters, summed before any can pass 32,767.
    __m128i lf_n = _mm_setzero_si128(), cr_lf_n = lf_n, blank_n = lf_n;
    for (int round = 0; round < 4096 && units - i >= 8; ++round, i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i - 2));
      const __m128i is_lf = _mm_cmpeq_epi16(v, lf);
      lf_n = _mm_sub_epi16(lf_n, is_lf);
      cr_lf_n = _mm_sub_epi16(cr_lf_n, _mm_and_si128(is_lf, _mm_cmpeq_epi16(before, cr)));
      blank_n =
          _mm_sub_epi16(blank_n, _mm_or_si128(_mm_cmpeq_epi16(v, space), _mm_cmpeq_epi16(v, tab)));
      any_surrogate =
          _mm_or_si128(any_surrogate, _mm_cmpeq_epi16(_mm_and_si128(v, surrogate_bits), surrogate));
    }
    lfs += SumUnits(lf_n);
    cr_lfs += SumUnits(cr_lf_n);
    blanks += SumUnits(blank_n);
  }
  surrogates |= _mm_movemask_epi8(any_surrogate) != 0;
#endif
  for (; i < units; ++i) {
    const char16_t c = LoadUnit<kBigEndian>(p + 2 * i);
    lfs += c == u'\n';
    cr_lfs += c == u'\n' && LoadUnit<kBigEndian>(p + 2 * i - 2) == u'\r';
    blanks += (c == u' ') | (c == u'\t');
    surrogates |= IsSurrogate(c);
  }
  // A lone surrogate decodes to the escapes of its two bytes.
  std::uint64_t lone = 0;
  for (std::size_t k = 0; surrogates && k < units;) {
    const char16_t c = LoadUnit<kBigEndian>(p + 2 * k);
    if (IsHigh(c) && k + 1 < units && IsLow(LoadUnit<kBigEndian>(p + 2 * k + 2))) {
      k += 2;
      continue;
    }
    lone += IsSurrogate(c);
    ++k;
  }
  tally_.lfs += lfs;
  tally_.cr_lfs += cr_lfs;
  tally_.blanks += blanks;
  tally_.units += units + lone;
  if (units > 0) {
    const char16_t final_unit = LoadUnit<kBigEndian>(p + 2 * (units - 1));
    after_cr_ = final_unit == u'\r';
    tally_.open_line = final_unit != u'\n';
  }
  return last ? size : 2 * units;
}

}  // namespace kelvaro
