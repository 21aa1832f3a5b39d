#include "core/utf8_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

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

// As the code page 936 decoder reads (core/codec.cc), each character written
// as UTF-8 at once.
Progress ConvertGbk(const Byte* begin, std::size_t size, bool last, Byte* out) {
  const GbkTable& table = Gbk();
  const Byte* p = begin;
  const Byte* const end = begin + size;
  Byte* d = out;
  while (p < end) {
    const std::size_t run = CopyAscii(p, end, d);
    p += run;
    d += run;
    while (p < end && *p >= 0x80) {
      const Byte b = *p;
      if (table.lead[b]) {
        if (end - p >= 2) {
          const unsigned trail = p[1] - GbkTable::kFirstTrail;
          if (trail < GbkTable::kTrailSpan) {
            const char16_t c =
                table.pair[(b - GbkTable::kFirstLead) * GbkTable::kTrailSpan + trail];
            if (c != 0) {
              d = PutUnit(c, d);
              p += 2;
              continue;
            }
          }
        } else if (!last) {
          return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
        }
      } else if (const char16_t c = table.single[b - 0x80]; c != 0) {
        d = PutUnit(c, d);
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
    // Eight units below 0x80 at a time, narrowed.
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if constexpr (kBigEndian) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
      const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(v, v));
      p += 16;
      d += 8;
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

void Utf8Converter::Convert(std::string_view bytes, bool last, std::string* out) {
  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  std::size_t size = bytes.size();
  const std::size_t old = out->size();
  out->resize(old + MaxOutput(size));
  Byte* d = reinterpret_cast<Byte*>(out->data()) + old;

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
      out->resize(static_cast<std::size_t>(d - reinterpret_cast<Byte*>(out->data())));
      return;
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
  out->resize(static_cast<std::size_t>(d - reinterpret_cast<Byte*>(out->data())));
}

}  // namespace kelvaro
