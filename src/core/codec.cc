/*
 * Converts between bytes in four charsets and UTF-16 text so that bytes that do not decode survive
 * the round trip: such a byte becomes a surrogate unit counted from the charset's escape base, and
 * the encoder turns that unit back into the byte. The chunk decoders report how much they consumed
 * and wrote, and unless the chunk is the last they stop before a sequence that its end cuts off.
 * Decoder holds that tail and joins it to the next call's bytes. The encoders keep no state, so a
 * surrogate pair must reach them in one piece.
 */
#include "core/codec.h"

#include <algorithm>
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

// Every chunk decoder writes at most one unit per byte it consumes, and every
// encoder at most MaxEncodedSize of the units it consumes; the vector stores
// below write past the end of a run but stay inside those bounds because they
// only run while a full vector of input remains.
using Progress = ChunkProgress;

// Output grows by one block at a time, so the zero fill of each resize lands
// in cache right before the decoder overwrites it.
constexpr std::size_t kBlockBytes = 64 * 1024;
// Counted in units of input, so a block is 64 KiB of UTF-16 text.
constexpr std::size_t kBlockUnits = 32 * 1024;

// D800..DFFF share their top five bits, 11011. The sixth bit tells a high surrogate (D800..DBFF)
// from a low one (DC00..DFFF).
constexpr bool IsSurrogate(char16_t c) { return (c & 0xF800) == 0xD800; }
constexpr bool IsHigh(char16_t c) { return (c & 0xFC00) == 0xD800; }
constexpr bool IsLow(char16_t c) { return (c & 0xFC00) == 0xDC00; }

// The length of the run of bytes below 0x80 at `p`, widened into `out`.
inline std::size_t WidenAscii(const Byte* p, const Byte* end, char16_t* out) {
  const Byte* s = p;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (end - s >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    // All 16 units are stored before the test. Those past the run are junk that the caller
    // overwrites, because it advances only by the returned length.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(v, zero));
    unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    // The mask has a bit for each byte of 0x80 or more, so its lowest set bit is the run's length:
    // 'a', 'b', E4 sets bit 2 and two units count.
    if (high != 0) return static_cast<std::size_t>(s - p) + __builtin_ctz(high);
    s += 16;
    out += 16;
  }
#endif
  while (s < end && *s < 0x80) *out++ = *s++;
  return static_cast<std::size_t>(s - p);
}

// The length of the run of units below 0x80 at `s`, narrowed into `out`.
inline std::size_t NarrowAscii(const char16_t* s, const char16_t* end, Byte* out) {
  const char16_t* q = s;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // The units are tested, not the packed bytes, because packing saturates: U+9000 is negative as a
  // signed 16-bit value and packs to 0, which would pass for ASCII.
  const __m128i non_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (end - q >= 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    __m128i ascii_a = _mm_cmpeq_epi16(_mm_and_si128(a, non_ascii), zero);
    __m128i ascii_b = _mm_cmpeq_epi16(_mm_and_si128(b, non_ascii), zero);
    unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii_a, ascii_b)));
    // The mask has a set bit per ASCII unit, so the first clear bit, found by inverting, ends the
    // run.
    if (ascii != 0xFFFF) return static_cast<std::size_t>(q - s) + __builtin_ctz(~ascii);
    q += 16;
    out += 16;
  }
#endif
  while (q < end && *q < 0x80) *out++ = static_cast<Byte>(*q++);
  return static_cast<std::size_t>(q - s);
}

// --- UTF-8 ---

Progress DecodeUtf8(const Byte* begin, std::size_t size, bool last, char16_t* out) {
  constexpr char16_t kEscape = EscapeBase(Charset::Utf8);
  const Byte* p = begin;
  const Byte* const end = begin + size;
  char16_t* d = out;
  while (p < end) {
    std::size_t run = WidenAscii(p, end, d);
    p += run;
    d += run;
    // Stays here through a run of non-ASCII characters instead of trying a vector load between
    // them.
    while (p < end && *p >= 0x80) {
      const Byte b0 = *p;
      // Two- and three-byte characters first, the bulk of non-ASCII text.
      if (end - p >= 3 && (p[1] & 0xC0) == 0x80) {
        // C0 and C1 are left out because they could only spell characters below 0x80 in two bytes.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
          *d++ = static_cast<char16_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F));
          p += 2;
          continue;
        }
        if ((b0 & 0xF0) == 0xE0 && (p[2] & 0xC0) == 0x80) {
          // E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D.
          const char16_t c =
              static_cast<char16_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
          // A value refused here falls through to the full check below, which refuses it too and
          // escapes the lead.
          if (c >= 0x800 && !IsSurrogate(c)) {
            *d++ = c;
            p += 3;
            continue;
          }
        }
      }
      // Length and the range of the second byte: this is where overlongs,
      // surrogates and code points past U+10FFFF are refused.
      std::size_t length = 0;
      Byte low = 0x80, high = 0xBF;
      // Length stays 0 for bytes that cannot lead: 80..C1 and F5..FF.
      if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
      } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        // E0 9F BF would be U+07FF, which fits in two bytes, and ED A0 80 would be U+D800, a
        // surrogate.
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
      } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first character that needs four bytes; F4 8F BF BF is
        // U+10FFFF, the last there is.
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
      }
      // Only the bytes at hand are checked, so a tail waits for more input only while it can still
      // become a character: E4 B8 at the end waits, E4 41 is escaped at once.
      const std::size_t present = std::min<std::size_t>(length, end - p);
      bool valid = length != 0;
      if (valid && present >= 2) valid = p[1] >= low && p[1] <= high;
      for (std::size_t i = 2; valid && i < present; ++i) valid = (p[i] & 0xC0) == 0x80;
      if (valid && present < length) {
        // Consumed ends before the lead, so the caller must present the whole sequence again with
        // the bytes that follow.
        if (!last) return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
        valid = false;
      }
      if (!valid) {
        // Only the lead is escaped; what follows is read afresh, so every
        // byte of a broken sequence becomes its own escape.
        *d++ = static_cast<char16_t>(kEscape + b0);
        ++p;
        continue;
      }
      if (length == 2) {
        *d++ = static_cast<char16_t>((b0 & 0x1F) << 6 | (p[1] & 0x3F));
      } else if (length == 3) {
        *d++ = static_cast<char16_t>((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      } else {
        // F0 9F 98 80 gives 0x1F600. Less 0x10000 that is 0xF600, whose upper bits make D83D and
        // whose low ten bits, 0x200, make DE00. Four bytes give two units, within the bound of one
        // unit per byte.
        const std::uint32_t code =
            (b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
        *d++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        *d++ = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
      }
      p += length;
    }
  }
  return {size, static_cast<std::size_t>(d - out)};
}

std::size_t EncodeUtf8(const char16_t* s, std::size_t size, Byte* out) {
  constexpr char16_t kEscape = EscapeBase(Charset::Utf8);
  const char16_t* const end = s + size;
  Byte* d = out;
  while (s < end) {
    std::size_t run = NarrowAscii(s, end, d);
    s += run;
    d += run;
    while (s < end && *s >= 0x80) {
      const char16_t c = *s++;
      // Units below 0x80 never get here, so two bytes is the shortest form left. A single unit
      // gives at most three bytes, and a pair gives four for two.
      if (c < 0x800) {
        *d++ = static_cast<Byte>(0xC0 | c >> 6);
        *d++ = static_cast<Byte>(0x80 | (c & 0x3F));
      } else if (!IsSurrogate(c)) {
        *d++ = static_cast<Byte>(0xE0 | c >> 12);
        *d++ = static_cast<Byte>(0x80 | (c >> 6 & 0x3F));
        *d++ = static_cast<Byte>(0x80 | (c & 0x3F));
      } else if (IsHigh(c) && s < end && IsLow(*s)) {
        // The pair is tried before the escape, so a unit is taken as an escaped byte only when it
        // does not start a pair. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        const std::uint32_t code = 0x10000 + ((c - 0xD800u) << 10) + (*s++ - 0xDC00u);
        *d++ = static_cast<Byte>(0xF0 | code >> 18);
        *d++ = static_cast<Byte>(0x80 | (code >> 12 & 0x3F));
        *d++ = static_cast<Byte>(0x80 | (code >> 6 & 0x3F));
        *d++ = static_cast<Byte>(0x80 | (code & 0x3F));
      } else if (c >= kEscape + 0x80 && c <= kEscape + 0xFF) {
        *d++ = static_cast<Byte>(c & 0xFF);
      } else {
        *d++ = 0xEF;  // U+FFFD
        *d++ = 0xBF;
        *d++ = 0xBD;
      }
    }
  }
  return static_cast<std::size_t>(d - out);
}

// --- Code page 936 ---

Progress DecodeGbk(const Byte* begin, std::size_t size, bool last, char16_t* out) {
  constexpr char16_t kEscape = EscapeBase(Charset::Gb2312);
  const GbkTable& table = Gbk();
  const Byte* p = begin;
  const Byte* const end = begin + size;
  char16_t* d = out;
  while (p < end) {
    // Only here, between characters, is a byte below 0x80 surely ASCII: a
    // trail may be 0x40..0x7E.
    std::size_t run = WidenAscii(p, end, d);
    p += run;
    d += run;
    while (p < end && *p >= 0x80) {
      const Byte b = *p;
      if (table.lead[b]) {
        if (end - p >= 2) {
          // A byte below kFirstTrail wraps to a huge unsigned value, so the one comparison below
          // checks both ends of the range.
          const unsigned trail = p[1] - GbkTable::kFirstTrail;
          if (trail < GbkTable::kTrailSpan) {
            const char16_t c =
                table.pair[(b - GbkTable::kFirstLead) * GbkTable::kTrailSpan + trail];
            // A zero entry means the pair has no character; the lead is then escaped.
            if (c != 0) {
              *d++ = c;
              p += 2;
              continue;
            }
          }
        } else if (!last) {
          // A lead at the chunk's end waits for its trail; in the last chunk it falls through and
          // is escaped.
          return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
        }
      } else if (const char16_t c = table.single[b - 0x80]; c != 0) {
        *d++ = c;
        ++p;
        continue;
      }
      // A broken pair escapes its lead only; the next byte starts afresh.
      *d++ = static_cast<char16_t>(kEscape + b);
      ++p;
    }
  }
  return {size, static_cast<std::size_t>(d - out)};
}

std::size_t EncodeGbk(const char16_t* s, std::size_t size, Byte* out) {
  constexpr char16_t kEscape = EscapeBase(Charset::Gb2312);
  const GbkTable& table = Gbk();
  const char16_t* const end = s + size;
  Byte* d = out;
  while (s < end) {
    std::size_t run = NarrowAscii(s, end, d);
    s += run;
    d += run;
    while (s < end && *s >= 0x80) {
      const char16_t c = *s++;
      // The table holds no surrogates, so escapes and pairs fall through.
      if (const std::uint16_t bytes = table.encode[c]; bytes != 0) {
        // Entries below 0x100 are single bytes; larger ones carry the lead in the upper byte.
        if (bytes >= 0x100) *d++ = static_cast<Byte>(bytes >> 8);
        *d++ = static_cast<Byte>(bytes & 0xFF);
      } else if (c >= kEscape + 0x80 && c <= kEscape + 0xFF) {
        *d++ = static_cast<Byte>(c & 0xFF);
      } else {
        // One "?" per code point: a pair is one character.
        if (IsHigh(c) && s < end && IsLow(*s)) ++s;
        *d++ = '?';
      }
    }
  }
  return static_cast<std::size_t>(d - out);
}

// --- UTF-16 ---

template <bool kBigEndian>
inline char16_t LoadUnit(const Byte* p) {
  return static_cast<char16_t>(kBigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

template <bool kBigEndian>
inline void StoreUnit(char16_t c, Byte* p) {
  // Stored byte by byte because an escape writes a single byte and can leave the output at an odd
  // address.
  p[kBigEndian ? 0 : 1] = static_cast<Byte>(c >> 8);
  p[kBigEndian ? 1 : 0] = static_cast<Byte>(c & 0xFF);
}

#if defined(__SSE2__)
// Units of the file in host order (little-endian) and back.
template <bool kBigEndian>
inline __m128i ToHost(__m128i v) {
  // The swap is its own inverse, so the decoder and the encoder share it.
  if constexpr (kBigEndian) return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return v;
}

// Bit 2i set when unit i of `v` is a surrogate.
inline unsigned SurrogateMask(__m128i v) {
  const __m128i is = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                     _mm_set1_epi16(static_cast<short>(0xD800)));
  return static_cast<unsigned>(_mm_movemask_epi8(is));
}
#endif

template <bool kBigEndian>
Progress DecodeUtf16(const Byte* begin, std::size_t size, bool last, char16_t* out) {
  constexpr char16_t kEscape =
      EscapeBase(kBigEndian ? Charset::UnicodeBigEndian : Charset::Unicode);
  const Byte* p = begin;
  const Byte* const end = begin + size;
  char16_t* d = out;
  while (end - p >= 2) {
#if defined(__SSE2__)
    while (end - p >= 16) {
      const __m128i v = ToHost<kBigEndian>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      // Stored before the test; units from the first surrogate on are overwritten later, since d
      // advances only past the ones before it.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      const unsigned surrogates = SurrogateMask(v);
      if (surrogates != 0) {
        // There are two mask bits per unit: a surrogate in unit 3 sets bits 6 and 7, the count is
        // 6, and three units, or six bytes, are kept. The scalar code below then takes the
        // surrogate itself.
        const unsigned units = __builtin_ctz(surrogates) / 2;
        p += 2 * units;
        d += units;
        break;
      }
      p += 16;
      d += 8;
    }
    // The vector loop may have used up the input, and loading a unit would then read past its end.
    if (end - p < 2) break;
#endif
    const char16_t c = LoadUnit<kBigEndian>(p);
    if (!IsSurrogate(c)) {
      *d++ = c;
      p += 2;
      continue;
    }
    if (IsHigh(c)) {
      // Four bytes are needed to see the partner. With two or three left, the high surrogate waits
      // for the next chunk, or is escaped as two bytes when this is the last.
      if (end - p >= 4) {
        const char16_t next = LoadUnit<kBigEndian>(p + 2);
        if (IsLow(next)) {
          *d++ = c;
          *d++ = next;
          p += 4;
          continue;
        }
      } else if (!last) {
        return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
      }
    }
    // A lone surrogate from the file would pass for an escape; keep its bytes.
    *d++ = static_cast<char16_t>(kEscape + p[0]);
    *d++ = static_cast<char16_t>(kEscape + p[1]);
    p += 2;
  }
  // An odd byte is left over: half a unit that the next chunk may complete.
  if (p < end) {
    if (!last) return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(d - out)};
    *d++ = static_cast<char16_t>(kEscape + *p++);
  }
  return {size, static_cast<std::size_t>(d - out)};
}

template <bool kBigEndian>
std::size_t EncodeUtf16(const char16_t* s, std::size_t size, Byte* out) {
  // Here an escape can carry any of the 256 byte values, as either byte of a lone surrogate or an
  // odd last byte may be below 0x80. The UTF-8 and code page 936 encoders accept escapes only from
  // 0x80 up.
  constexpr char16_t kEscape =
      EscapeBase(kBigEndian ? Charset::UnicodeBigEndian : Charset::Unicode);
  const char16_t* const end = s + size;
  Byte* d = out;
  while (s < end) {
#if defined(__SSE2__)
    while (end - s >= 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), ToHost<kBigEndian>(v));
      const unsigned surrogates = SurrogateMask(v);
      if (surrogates != 0) {
        const unsigned units = __builtin_ctz(surrogates) / 2;
        s += units;
        d += 2 * units;
        break;
      }
      s += 8;
      d += 16;
    }
    // Needed after the vector loop has taken the last eight units, since the line below reads one
    // without a check.
    if (s == end) break;
#endif
    const char16_t c = *s++;
    if (!IsSurrogate(c)) {
      StoreUnit<kBigEndian>(c, d);
      d += 2;
    } else if (IsHigh(c) && s < end && IsLow(*s)) {
      StoreUnit<kBigEndian>(c, d);
      StoreUnit<kBigEndian>(*s++, d + 2);
      d += 4;
    } else if ((c & 0xFF00) == kEscape) {
      *d++ = static_cast<Byte>(c & 0xFF);
    } else {
      // A surrogate that is neither half of a pair nor an escape of this charset, such as one left
      // by decoding in another charset, becomes U+FFFD.
      StoreUnit<kBigEndian>(0xFFFD, d);
      d += 2;
    }
  }
  return static_cast<std::size_t>(d - out);
}

Progress DecodeChunk(Charset charset, const Byte* p, std::size_t size, bool last, char16_t* out) {
  switch (charset) {
    case Charset::Utf8:
      return DecodeUtf8(p, size, last, out);
    case Charset::Gb2312:
      return DecodeGbk(p, size, last, out);
    case Charset::Unicode:
      return DecodeUtf16<false>(p, size, last, out);
    case Charset::UnicodeBigEndian:
      return DecodeUtf16<true>(p, size, last, out);
  }
  return {0, 0};
}

// Grows geometrically, so that a caller feeding many small pieces into one
// string stays linear.
template <typename String>
void ReserveFor(String* s, std::size_t extra) {
  const std::size_t need = s->size() + extra;
  // Doubling matters because reserve with the exact need could reallocate on each small append.
  if (need > s->capacity()) s->reserve(std::max(need, 2 * s->capacity()));
}

}  // namespace

Decoder::Decoder(Charset charset) : charset_(charset) {}

void Decoder::Decode(std::string_view bytes, bool last, std::u16string* out) {
  char16_t units[HeldSequence::kJoinedBytes];
  // The tail held from the previous call is dealt with first. `bytes` is passed by pointer, and
  // its start and size are read only afterwards, because Settle may move them.
  const std::size_t settled = held_.Settle(
      &bytes, last, units, [this](const Byte* p, std::size_t size, bool end, char16_t* o) {
        return DecodeChunk(charset_, p, size, end, o);
      });
  out->append(units, settled);

  const Byte* p = reinterpret_cast<const Byte*>(bytes.data());
  std::size_t size = bytes.size();
  // One unit per byte is the upper bound, so the resizes below do not reallocate.
  ReserveFor(out, size);
  while (size > 0) {
    const std::size_t take = std::min(size, kBlockBytes);
    const bool final_block = take == size;
    const std::size_t old = out->size();
    out->resize(old + take);
    // Only the final block may count as last. A sequence cut by an inner block's end is left
    // unconsumed, and the next block starts at its lead.
    const Progress r = DecodeChunk(charset_, p, take, last && final_block, out->data() + old);
    out->resize(old + r.written);
    p += r.consumed;
    size -= r.consumed;
    // Bytes remain here only when `last` is false, and at most three: an unfinished UTF-8
    // sequence, a lone code page 936 lead, or a high surrogate with one byte of its partner.
    if (final_block && size > 0) {
      held_.Hold(p, size);
      break;
    }
  }
}

// `out` must have room for MaxEncodedSize(text.size()) bytes: the encoders do not check for space,
// and their vector stores write beyond the run they keep.
std::size_t EncodeTextTo(Charset charset, std::u16string_view text, char* out) {
  Byte* d = reinterpret_cast<Byte*>(out);
  switch (charset) {
    case Charset::Utf8:
      return EncodeUtf8(text.data(), text.size(), d);
    case Charset::Gb2312:
      return EncodeGbk(text.data(), text.size(), d);
    case Charset::Unicode:
      return EncodeUtf16<false>(text.data(), text.size(), d);
    case Charset::UnicodeBigEndian:
      return EncodeUtf16<true>(text.data(), text.size(), d);
  }
  return 0;
}

void EncodeText(Charset charset, std::u16string_view text, std::string* out) {
  // A first estimate: two bytes per unit for UTF-16, and one for the others, which fits ASCII.
  // Other text makes the string grow in the loop.
  ReserveFor(out, charset == Charset::Unicode || charset == Charset::UnicodeBigEndian
                      ? 2 * text.size()
                      : text.size());
  while (!text.empty()) {
    std::size_t take = std::min(text.size(), kBlockUnits);
    // Keep a pair within one block; blocks are encoded independently.
    if (take < text.size() && IsHigh(text[take - 1])) --take;
    const std::size_t old = out->size();
    // Room for the worst case, cut back below to what was written.
    out->resize(old + MaxEncodedSize(take));
    const std::size_t written = EncodeTextTo(charset, text.substr(0, take), out->data() + old);
    out->resize(old + written);
    text.remove_prefix(take);
  }
}

std::u16string DecodeBytes(Charset charset, std::string_view bytes) {
  std::u16string text;
  Decoder decoder(charset);
  // With `last` set, a sequence cut off at the end comes out as escapes and nothing stays held.
  decoder.Decode(bytes, /*last=*/true, &text);
  return text;
}

std::string EncodeToBytes(Charset charset, std::u16string_view text) {
  std::string bytes;
  EncodeText(charset, text, &bytes);
  return bytes;
}

std::string TextToUtf8(std::u16string_view text) { return EncodeToBytes(Charset::Utf8, text); }

// True for proper pairs as well as for escapes and lone halves.
bool HasSurrogate(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; });
}

std::u16string Utf8ToText(std::string_view utf8) { return DecodeBytes(Charset::Utf8, utf8); }

// Accepts the same sequences as DecodeUtf8 and returns 0 where that would escape the lead, a
// sequence cut off by the end of `text` included. `at` must be below text.size(), as the lead is
// read unchecked.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  // The length is compared first, so the second byte is read only when it exists.
  if (text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace kelvaro
