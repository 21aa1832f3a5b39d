#include "core/utf8_conversion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/gbk_table.h"

namespace kelvaro {
namespace {

using Byte = unsigned char;

struct Progress {
  std::size_t consumed;
  std::size_t written;
};

// What an escape or any lone surrogate becomes in UTF-8: U+FFFD.
inline Byte* PutReplacement(Byte* d) {
  d[0] = 0xEF;
  d[1] = 0xBF;
  d[2] = 0xBD;
  return d + 3;
}

// A character of the basic plane other than a surrogate.
inline Byte* PutUnit(char16_t c, Byte* d) {
  if (c < 0x80) {
    *d = static_cast<Byte>(c);
    return d + 1;
  }
  if (c < 0x800) {
    d[0] = static_cast<Byte>(0xC0 | c >> 6);
    d[1] = static_cast<Byte>(0x80 | (c & 0x3F));
    return d + 2;
  }
  d[0] = static_cast<Byte>(0xE0 | c >> 12);
  d[1] = static_cast<Byte>(0x80 | (c >> 6 & 0x3F));
  d[2] = static_cast<Byte>(0x80 | (c & 0x3F));
  return d + 3;
}

// Stores the four bytes of `bytes`, lowest first.
inline void Store4(std::uint32_t bytes, Byte* d) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(d, &bytes, 4);
  } else {
    const Byte out[4] = {static_cast<Byte>(bytes), static_cast<Byte>(bytes >> 8),
                         static_cast<Byte>(bytes >> 16), static_cast<Byte>(bytes >> 24)};
    std::memcpy(d, out, 4);
  }
}

// PutUnit for text where the lengths mix at random: the three forms are all
// made and one is chosen, four bytes stored and its length kept. The caller
// has room for three bytes per input byte, which covers the fourth.
inline Byte* PutUnitWithoutBranches(char16_t c, Byte* d) {
  const std::uint32_t u = c;
  const std::uint32_t one = u;
  const std::uint32_t two = (0xC0 | u >> 6) | (0x80 | (u & 0x3F)) << 8;
  const std::uint32_t three =
      (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
  // Masks, not a conditional, which the compiler would make a branch again.
  const std::uint32_t wide = 0u - static_cast<std::uint32_t>(u >= 0x80);
  const std::uint32_t wider = 0u - static_cast<std::uint32_t>(u >= 0x800);
  const std::uint32_t bytes = (one & ~wide) | (two & wide & ~wider) | (three & wider);
  Store4(bytes, d);
  return d + 1 + (u >= 0x80) + (u >= 0x800);
}

// The length of the run of bytes below 0x80 at `p`, copied to `out`.
inline std::size_t CopyAscii(const Byte* p, const Byte* end, Byte* out) {
  const Byte* s = p;
#if defined(__SSE2__)
  while (end - s >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (high != 0) return static_cast<std::size_t>(s - p) + __builtin_ctz(high);
    s += 16;
    out += 16;
  }
#endif
  while (s < end && *s < 0x80) *out++ = *s++;
  return static_cast<std::size_t>(s - p);
}

// The UTF-8 of every code page 936 pair and single byte, built once from the
// decoder's tables: the bytes in the low three bytes of an entry (first byte
// lowest), their count in the top byte, 0 where the decoder escapes.
struct Utf8OfGbk {
  // Indexed by (first - 0x80) * kTrailSpan + second - kFirstTrail for any
  // first byte from 0x80: a byte that leads no pair has only zero entries,
  // so one look-up settles the usual pair.
  static constexpr unsigned kFirstByte = 0x80;
  std::uint32_t pair[(0x100 - kFirstByte) * GbkTable::kTrailSpan];
  std::uint32_t single[0x80];
};

std::uint32_t Packed(char16_t c) {
  if (c == 0) return 0;
  Byte bytes[3] = {};
  const std::size_t n = static_cast<std::size_t>(PutUnit(c, bytes) - bytes);
  return static_cast<std::uint32_t>(n) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
         static_cast<std::uint32_t>(bytes[1]) << 8 | bytes[0];
}

const Utf8OfGbk& GbkToUtf8() {
  static const Utf8OfGbk* const table = [] {
    auto* t = new Utf8OfGbk;
    const GbkTable& gbk = Gbk();
    for (unsigned first = Utf8OfGbk::kFirstByte; first < 0x100; ++first) {
      for (unsigned trail = 0; trail < GbkTable::kTrailSpan; ++trail) {
        const bool lead = first >= GbkTable::kFirstLead && first <= GbkTable::kLastLead;
        t->pair[(first - Utf8OfGbk::kFirstByte) * GbkTable::kTrailSpan + trail] =
            lead && gbk.lead[first]
                ? Packed(gbk.pair[(first - GbkTable::kFirstLead) * GbkTable::kTrailSpan + trail])
                : 0;
      }
    }
    for (std::size_t i = 0; i < std::size(t->single); ++i) t->single[i] = Packed(gbk.single[i]);
    return t;
  }();
  return *table;
}

// Writes a packed entry: four bytes stored, its count kept. The caller's room
// for three bytes per input byte covers the fourth.
inline Byte* PutPacked(std::uint32_t entry, Byte* d) {
  Store4(entry, d);
  return d + (entry >> 24);
}

// As the code page 936 decoder reads (core/codec.cc), each character written
// as UTF-8 at once.
Progress ConvertGbk(const Byte* begin, std::size_t size, bool last, Byte* out) {
  const GbkTable& table = Gbk();
  const Utf8OfGbk& utf8 = GbkToUtf8();
  const Byte* p = begin;
  const Byte* const end = begin + size;
  Byte* d = out;
  while (p < end) {
    const std::size_t run = CopyAscii(p, end, d);
    p += run;
    d += run;
    while (p < end) {
      const Byte b = *p;
      if (b < 0x80) {
        // A lone ASCII byte among characters (punctuation, a digit) is taken
        // here; a run of them goes back to the vector copy.
        if (end - p < 2 || p[1] < 0x80) break;
        *d++ = b;
        ++p;
        continue;
      }
      // The usual pair first: one look-up, no lead test.
      if (end - p >= 2) {
        const unsigned trail = p[1] - GbkTable::kFirstTrail;
        if (trail < GbkTable::kTrailSpan) {
          const std::uint32_t entry =
              utf8.pair[(b - Utf8OfGbk::kFirstByte) * GbkTable::kTrailSpan + trail];
          if (entry != 0) {
            d = PutPacked(entry, d);
            p += 2;
            continue;
          }
        }
      }
      if (table.lead[b]) {
        if (end - p < 2 && !last) {
          return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
        }
      } else if (const std::uint32_t entry = utf8.single[b - 0x80]; entry != 0) {
        d = PutPacked(entry, d);
        ++p;
        continue;
      }
      d = PutReplacement(d);
      ++p;
    }
  }
  return {size, static_cast<std::size_t>(d - out)};
}

template <bool kBigEndian>
inline char16_t LoadUnit(const Byte* p) {
  return static_cast<char16_t>(kBigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

// As the UTF-16 decoders read: a pair is one character of four bytes, a lone
// surrogate two escapes, an odd last byte one.
template <bool kBigEndian>
Progress ConvertUtf16(const Byte* begin, std::size_t size, bool last, Byte* out) {
  const Byte* p = begin;
  const Byte* const end = begin + size;
  Byte* d = out;
  while (end - p >= 2) {
#if defined(__SSE2__)
    // Eight units at a time: narrowed when all are ASCII, else each written
    // without a branch on its length as long as none is a surrogate.
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if constexpr (kBigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
        p += 16;
        d += 8;
        continue;
      }
      const __m128i surrogate =
          _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                          _mm_set1_epi16(static_cast<short>(0xD800)));
      if (_mm_movemask_epi8(surrogate) != 0) break;
      for (int i = 0; i < 8; ++i) d = PutUnitWithoutBranches(LoadUnit<kBigEndian>(p + 2 * i), d);
      p += 16;
    }
    if (end - p < 2) break;
#endif
    const char16_t c = LoadUnit<kBigEndian>(p);
    if ((c & 0xF800) != 0xD800) {
      d = PutUnitWithoutBranches(c, d);
      p += 2;
      continue;
    }
    if (c <= 0xDBFF) {
      if (end - p >= 4) {
        const char16_t next = LoadUnit<kBigEndian>(p + 2);
        if ((next & 0xFC00) == 0xDC00) {
          const std::uint32_t code = 0x10000 + ((c - 0xD800u) << 10) + (next - 0xDC00u);
          d[0] = static_cast<Byte>(0xF0 | code >> 18);
          d[1] = static_cast<Byte>(0x80 | (code >> 12 & 0x3F));
          d[2] = static_cast<Byte>(0x80 | (code >> 6 & 0x3F));
          d[3] = static_cast<Byte>(0x80 | (code & 0x3F));
          d += 4;
          p += 4;
          continue;
        }
      } else if (!last) {
        return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
      }
    }
    d = PutReplacement(PutReplacement(d));
    p += 2;
  }
  if (p < end) {
    if (!last) return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
    d = PutReplacement(d);
    ++p;
  }
  return {size, static_cast<std::size_t>(d - out)};
}

Progress ConvertChunk(Charset from, const Byte* p, std::size_t size, bool last, Byte* out) {
  switch (from) {
    case Charset::Gb2312:
      return ConvertGbk(p, size, last, out);
    case Charset::Unicode:
      return ConvertUtf16<false>(p, size, last, out);
    case Charset::UnicodeBigEndian:
      return ConvertUtf16<true>(p, size, last, out);
    case Charset::Utf8:
      break;
  }
  std::memcpy(out, p, size);
  return {size, size};
}

// A held sequence is at most 3 bytes, and 3 more bytes always settle it.
constexpr std::size_t kSettleBytes = 3;

}  // namespace

Utf8Converter::Utf8Converter(Charset from) : from_(from) {}

std::size_t Utf8Converter::ConvertTo(std::string_view bytes, bool last, char* out) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  std::size_t size = bytes.size();
  Byte* const start = reinterpret_cast<Byte*>(out);
  Byte* d = start;

  if (pending_size_ > 0) {
    // Settle the held sequence on a copy that adds just enough of the new
    // bytes, then go on in `bytes` from where that stopped.
    Byte joined[sizeof pending_ + kSettleBytes];
    const std::size_t held = pending_size_;
    const std::size_t taken = std::min(size, kSettleBytes);
    std::memcpy(joined, pending_, held);
    if (taken > 0) std::memcpy(joined + held, p, taken);
    const Progress r = ConvertChunk(from_, joined, held + taken, last && taken == size, d);
    d += r.written;
    if (r.consumed < held) {
      pending_size_ = held + taken - r.consumed;
      std::memmove(pending_, joined + r.consumed, pending_size_);
      return static_cast<std::size_t>(d - start);
    }
    pending_size_ = 0;
    p += r.consumed - held;
    size -= r.consumed - held;
  }
  if (size > 0) {
    const Progress r = ConvertChunk(from_, p, size, last, d);
    d += r.written;
    if (r.consumed < size) {
      pending_size_ = size - r.consumed;
      std::memcpy(pending_, p + r.consumed, pending_size_);
    }
  }
  return static_cast<std::size_t>(d - start);
}

void Utf8Converter::Convert(std::string_view bytes, bool last, std::string* out) {
  const std::size_t old = out->size();
  out->resize(old + MaxOutput(bytes.size()));
  out->resize(old + ConvertTo(bytes, last, out->data() + old));
}

}  // namespace kelvaro
