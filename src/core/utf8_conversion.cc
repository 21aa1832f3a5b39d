#include "core/utf8_conversion.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/gbk_table.h"
#include "core/held_sequence.h"

namespace kelvaro {
namespace {

using Byte = unsigned char;

// Every chunk converter writes at most 3 bytes per input byte it consumes; a
// store may run past what it means to write, by at most one byte for a
// character and by a whole vector only while the input still holds that
// vector's worth of bytes, which Utf8Converter::MaxOutput allows for.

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

// --- Code page 936 ---

// The UTF-8 of the character that starts with the bytes b0, b1 (b1 only
// counts when b0 leads pairs), for every b0 | b1 << 8: the bytes in the low
// three bytes of an entry (first byte lowest), and in the top byte kValid,
// the count of UTF-8 bytes and kPair when the character takes both bytes.
// 0 where the decoder escapes b0, and for every b0 from 0x81 to 0xFE that
// leads no pair, which the vector path below would take for a lead.
struct Utf8OfGbk {
  static constexpr std::uint32_t kValid = 0x80000000;
  static constexpr std::uint32_t kPair = 0x04000000;
  static constexpr unsigned kLengthShift = 24;
  static constexpr std::uint32_t kLengthMask = 3;

  static unsigned Length(std::uint32_t entry) { return entry >> kLengthShift & kLengthMask; }

  std::uint32_t entry[0x10000];
};

std::uint32_t Packed(char16_t c) {
  Byte bytes[3] = {};
  const std::size_t n = static_cast<std::size_t>(PutUnit(c, bytes) - bytes);
  return Utf8OfGbk::kValid | static_cast<std::uint32_t>(n) << Utf8OfGbk::kLengthShift |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[1]) << 8 |
         bytes[0];
}

const Utf8OfGbk& GbkToUtf8() {
  static const Utf8OfGbk* const table = [] {
    auto* t = new Utf8OfGbk{};
    const GbkTable& gbk = Gbk();
    for (unsigned b0 = 0; b0 < 0x100; ++b0) {
      for (unsigned b1 = 0; b1 < 0x100; ++b1) {
        std::uint32_t& entry = t->entry[b0 | b1 << 8];
        if (b0 < 0x80) {
          entry = Packed(static_cast<char16_t>(b0));
        } else if (gbk.lead[b0]) {
          const unsigned trail = b1 - GbkTable::kFirstTrail;
          const char16_t c =
              trail < GbkTable::kTrailSpan
                  ? gbk.pair[(b0 - GbkTable::kFirstLead) * GbkTable::kTrailSpan + trail]
                  : 0;
          if (c != 0) entry = Packed(c) | Utf8OfGbk::kPair;
        } else if (b0 == 0x80 || b0 == 0xFF) {
          if (const char16_t c = gbk.single[b0 - 0x80]; c != 0) entry = Packed(c);
        }
      }
    }
    return t;
  }();
  return *table;
}

// One character as the code page 936 decoder reads it (core/codec.cc),
// written as UTF-8. False, with nothing done, for a lead that ends the input
// when more is to come.
inline bool PutGbkCharacter(const Utf8OfGbk& utf8, const Byte*& p, const Byte* end, bool last,
                            Byte*& d) {
  if (end - p >= 2) {
    const std::uint32_t entry = utf8.entry[p[0] | p[1] << 8];
    if (entry != 0) {
      Store4(entry, d);
      d += Utf8OfGbk::Length(entry);
      p += entry & Utf8OfGbk::kPair ? 2 : 1;
      return true;
    }
  }
  const Byte b = *p;
  const GbkTable& table = Gbk();
  if (b < 0x80) {
    *d++ = b;
  } else if (table.lead[b]) {
    if (end - p < 2 && !last) return false;
    d = PutReplacement(d);
  } else if (const char16_t c = table.single[b - 0x80]; c != 0) {
    d = PutUnit(c, d);
  } else {
    d = PutReplacement(d);
  }
  ++p;
  return true;
}

#if defined(__SSE2__)
// Bit i set where byte i of the 64 at `p` is at least 0x80.
inline std::uint64_t HighBytes(const Byte* p) {
  std::uint64_t high = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    high |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << 16 * i;
  }
  return high;
}

// Bit i set where byte i of the 64 at `p` is 0x81..0xFE, a byte that takes
// the next as its trail.
inline std::uint64_t Leads(const Byte* p) {
  const __m128i above_0x80 = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i below_0xff = _mm_set1_epi8(static_cast<char>(0xFF));
  std::uint64_t leads = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // Signed, 0x81..0xFE is -127..-2.
    const __m128i lead =
        _mm_and_si128(_mm_cmpgt_epi8(v, above_0x80), _mm_cmplt_epi8(v, below_0xff));
    leads |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lead))) << 16 * i;
  }
  return leads;
}

inline void Copy64(const Byte* p, Byte* d) {
  for (int i = 0; i < 4; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));
  }
}
#endif

// The trails among 64 bytes that start at a character, given their leads
// (bit i for byte i): in a run of leads the first takes the next byte, the
// byte after that starts afresh, and so on, so the trails are the bytes an
// odd distance behind the start of a run.
inline std::uint64_t Trails(std::uint64_t leads) {
  constexpr std::uint64_t kEven = 0x5555555555555555;
  const std::uint64_t follows_lead = leads << 1;
  const std::uint64_t odd_starts = leads & ~kEven & ~follows_lead;
  // Adding a run's start bit clears a run that starts at an odd place; a run
  // that starts at an even place stays.
  const std::uint64_t even_runs = odd_starts + leads;
  return (kEven ^ even_runs << 1) & follows_lead;
}

// As the code page 936 decoder reads (core/codec.cc), each character written
// as UTF-8 at once. While 64 bytes remain, 32 characters at a time: where
// they start is found from the leads among the 64 bytes, with no branch on a
// byte's kind, and each is converted in one look-up; a pair that is not one
// leaves those 32 to the reading one character at a time.
ChunkProgress ConvertGbk(const Byte* begin, std::size_t size, bool last, Byte* out) {
  const Utf8OfGbk& utf8 = GbkToUtf8();
  const Byte* p = begin;
  const Byte* const end = begin + size;
  Byte* d = out;
#if defined(__SSE2__)
  // 32 characters read at most 64 bytes: 31 of them cover at most 62.
  while (end - p >= 64) {
    const std::uint64_t high = HighBytes(p);
    const unsigned ascii = high == 0 ? 64 : static_cast<unsigned>(std::countr_zero(high));
    if (ascii >= 16) {
      Copy64(p, d);
      p += ascii;
      d += ascii;
      continue;
    }
    std::uint64_t starts = ~Trails(Leads(p));
    Byte* const start = d;
    std::uint32_t valid = Utf8OfGbk::kValid;
    // 64 bytes hold at least 32 characters; always taking 32, and leaving
    // the rest to the next round, keeps the loop's count the same.
    for (int i = 0; i < 32; ++i) {
      // Never 0 here, which spares countr_zero's test for it.
      const Byte* c = p + __builtin_ctzll(starts);
      starts &= starts - 1;
      const std::uint32_t entry = utf8.entry[c[0] | c[1] << 8];
      valid &= entry;
      Store4(entry, d);
      d += Utf8OfGbk::Length(entry);
    }
    if (valid != 0) {
      // The next character's start; when none is left, the 32 were pairs
      // that end with the 64 bytes.
      p += std::countr_zero(starts);
      continue;
    }
    d = start;
    for (int i = 0; i < 32; ++i) PutGbkCharacter(utf8, p, end, last, d);
  }
#endif
  while (p < end) {
    if (!PutGbkCharacter(utf8, p, end, last, d)) break;
  }
  return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
}

// --- UTF-16 ---

template <bool kBigEndian>
inline char16_t LoadUnit(const Byte* p) {
  return static_cast<char16_t>(kBigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

#if defined(__SSE2__)
// The UTF-8 of eight units of the basic plane, none a surrogate: the first,
// second and third byte each unit would have as three bytes, and the first
// and second as two.
struct Utf8OfUnits {
  __m128i ascii;  // all ones in a unit below 0x80
  __m128i small;  // all ones in a unit below 0x800
  __m128i lead3, middle3, last;

  // `below_0x80` is all ones in a unit below 0x80.
  Utf8OfUnits(__m128i v, __m128i below_0x80) : ascii(below_0x80) {
    const __m128i six_bits = _mm_set1_epi16(0x3F);
    const __m128i continuation = _mm_set1_epi16(0x80);
    small = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                            _mm_setzero_si128());
    lead3 = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
    middle3 = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), six_bits), continuation);
    last = _mm_or_si128(_mm_and_si128(v, six_bits), continuation);
  }
};

// Eight units of U+0800..U+FFFF, none a surrogate: their 24 bytes in four
// stores of eight, each of two units' six bytes; the last store runs two
// bytes past.
inline Byte* PutThreeByteUnits(const Utf8OfUnits& u, Byte* d) {
  const __m128i first_two = _mm_or_si128(u.lead3, _mm_slli_epi16(u.middle3, 8));
  // Each unit's three bytes and a zero, then the zeros squeezed out of each
  // half: 6 bytes at the bottom of every 8.
  const __m128i keep_low = _mm_set1_epi64x(0x0000000000FFFFFF);
  const __m128i keep_high = _mm_set1_epi64x(0x0000FFFFFF000000);
  const auto squeeze = [&](__m128i four) {
    return _mm_or_si128(_mm_and_si128(four, keep_low),
                        _mm_and_si128(_mm_srli_epi64(four, 8), keep_high));
  };
  const __m128i low = squeeze(_mm_unpacklo_epi16(first_two, u.last));
  const __m128i high = squeeze(_mm_unpackhi_epi16(first_two, u.last));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 6), _mm_srli_si128(low, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), high);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 18), _mm_srli_si128(high, 8));
  return d + 24;
}

// Eight units of the basic plane of mixed lengths, none a surrogate: each
// unit's bytes made without a branch, then stored four at a time, each store
// after the one before by that unit's length.
inline Byte* PutMixedUnits(__m128i v, const Utf8OfUnits& u, Byte* d) {
  const __m128i lead2 = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
  const __m128i first =
      _mm_or_si128(_mm_and_si128(u.ascii, v),
                   _mm_or_si128(_mm_and_si128(_mm_andnot_si128(u.ascii, u.small), lead2),
                                _mm_andnot_si128(u.small, u.lead3)));
  const __m128i second =
      _mm_or_si128(_mm_and_si128(u.small, u.last), _mm_andnot_si128(u.small, u.middle3));
  const __m128i first_two = _mm_or_si128(first, _mm_slli_epi16(second, 8));
  // 3 less one for each of the two tests a unit passes.
  const __m128i lengths = _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(u.ascii, u.small));
  alignas(16) std::uint32_t bytes[8];
  alignas(16) std::uint16_t length[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_unpacklo_epi16(first_two, u.last));
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 4), _mm_unpackhi_epi16(first_two, u.last));
  _mm_store_si128(reinterpret_cast<__m128i*>(length), lengths);
  for (int i = 0; i < 8; ++i) {
    Store4(bytes[i], d);
    d += length[i];
  }
  return d;
}
#endif

// As the UTF-16 decoders read: a pair is one character of four bytes, a lone
// surrogate two escapes, an odd last byte one.
template <bool kBigEndian>
ChunkProgress ConvertUtf16(const Byte* begin, std::size_t size, bool last, Byte* out) {
  const Byte* p = begin;
  const Byte* const end = begin + size;
  Byte* d = out;
  while (end - p >= 2) {
#if defined(__SSE2__)
    // Eight units at a time while none is a surrogate: narrowed when all are
    // ASCII, in vector stores when all take three bytes, else unit by unit
    // with no branch on a unit's length.
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if constexpr (kBigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      const __m128i ascii = _mm_cmpeq_epi16(
          _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
      if (_mm_movemask_epi8(ascii) == 0xFFFF) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
        p += 16;
        d += 8;
        continue;
      }
      const __m128i surrogate =
          _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                          _mm_set1_epi16(static_cast<short>(0xD800)));
      if (_mm_movemask_epi8(surrogate) != 0) break;
      const Utf8OfUnits u(v, ascii);
      if (_mm_movemask_epi8(u.small) == 0) {
        d = PutThreeByteUnits(u, d);
      } else {
        d = PutMixedUnits(v, u, d);
      }
      p += 16;
    }
    if (end - p < 2) break;
#endif
    const char16_t c = LoadUnit<kBigEndian>(p);
    if ((c & 0xF800) != 0xD800) {
      d = PutUnit(c, d);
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

ChunkProgress ConvertChunk(Charset from, const Byte* p, std::size_t size, bool last, Byte* out) {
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

}  // namespace

Utf8Converter::Utf8Converter(Charset from) : from_(from) {}

std::size_t Utf8Converter::ConvertTo(std::string_view bytes, bool last, char* out) {
  Byte* const start = reinterpret_cast<Byte*>(out);
  Byte* d = start;
  d += held_.Settle(&bytes, last, d, [this](const Byte* p, std::size_t size, bool end, Byte* o) {
    return ConvertChunk(from_, p, size, end, o);
  });
  if (!bytes.empty()) {
    const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
    const ChunkProgress r = ConvertChunk(from_, p, bytes.size(), last, d);
    d += r.written;
    if (r.consumed < bytes.size()) held_.Hold(p + r.consumed, bytes.size() - r.consumed);
  }
  return static_cast<std::size_t>(d - start);
}

void Utf8Converter::Convert(std::string_view bytes, bool last, std::string* out) {
  const std::size_t old = out->size();
  out->resize(old + MaxOutput(bytes.size()));
  out->resize(old + ConvertTo(bytes, last, out->data() + old));
}

}  // namespace kelvaro
