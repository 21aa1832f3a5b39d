/*
 * Update cuts the fed bytes into 64-byte blocks, holding an unfinished one in pending_, and passes
 * whole blocks to Compress together with the eight-word state. Compress runs them through the
 * portable rounds or through the x86 instructions. Both take and leave the state in the same
 * a-to-h order, so an object could switch between them at a block boundary. Finish pads and
 * compresses on copies, which is why it can be const. The hex helpers convert a finished digest to
 * text and back.
 */
#include "history/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kelvaro {
namespace {

// The portable rounds index this by round number, while the x86 path loads four neighbours at once
// from 4 * group, so the order and the contiguous layout both matter.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
// The callers here pass 2 to 25.
inline std::uint32_t RotateRight(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Builds the word from single bytes, so the host's byte order and the alignment of p don't matter:
// 01 02 03 04 gives 0x01020304. Each byte is widened first, since a shift by 24 in a signed int
// could reach the sign bit.
inline std::uint32_t LoadBigEndian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void CompressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  std::uint32_t w[64];
  for (; blocks > 0; --blocks, data += 64) {
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(data + 4 * i);
    // Each further word mixes four earlier ones, so the loop must run upwards: w[16] comes from
    // w[0], w[1], w[9] and w[14]. Sums wrap modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 =
          RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 =
          RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
      const std::uint32_t choice = (e & f) ^ (~e & g);
      const std::uint32_t t1 =
          h + s1 + choice + kRoundConstants[static_cast<std::size_t>(i)] + w[i];
      const std::uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t t2 = s0 + majority;
      // The words move down one place, starting from h so that each is read before it is
      // overwritten. In particular e must take d + t1 before d receives c.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // Adding to the state from before the block, rather than replacing it, chains the blocks: the
    // next one starts from this sum.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__x86_64__)

// The SHA extensions keep the eight words as the pairs ABEF and CDGH and do
// two rounds per instruction; the message schedule is four registers of four
// words, renewed in a ring.
__attribute__((target("sha,sse4.1"))) void CompressWithShaExtensions(std::uint32_t* state,
                                                                     const std::uint8_t* data,
                                                                     std::size_t blocks) {
  // Shuffle mask that reverses the bytes within each 32-bit lane, the vector form of LoadBigEndian
  // for four words.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // Register names here list the lanes from highest to lowest: loading a, b, c, d from memory puts
  // a in the lowest lane, hence dcba. The shuffles then regroup the two halves into the pairs that
  // the round instruction expects.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i message[4];
#pragma GCC unroll 16
    // Sixteen groups of four rounds. Groups 0 to 3 load the block itself; later groups find their
    // words already computed in the ring by earlier groups.
    for (int group = 0; group < 16; ++group) {
      __m128i& words = message[group % 4];
      if (group < 4) {
        words = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byte_swap);
      }
      __m128i sum = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * group])));
      // Does two rounds with the low two words of sum. The result is the new ABEF, while the old
      // abef now serves as CDGH, so the roles swap; the second call below swaps them back, and the
      // names are right again after four rounds.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, sum);
      // Completes the words of the next group, whose register already holds the msg1 part from two
      // groups ago. The alignr picks the words seven places back: in group 3 it takes w[9] to
      // w[12] for w[16] to w[19]. Group 14 completes w[60] to w[63], the last ones needed.
      if (group >= 3 && group <= 14) {
        __m128i& next = message[(group + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(words, message[(group + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, words);
      }
      sum = _mm_shuffle_epi32(sum, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, sum);
      // Starts the register of the group before on its next use, sixteen words later. This must
      // follow the step above, which still reads that register's old words through alignr.
      if (group >= 1 && group <= 12) {
        __m128i& previous = message[(group + 3) % 4];
        previous = _mm_sha256msg1_epu32(previous, words);
      }
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  // Undoes the regrouping done at the start, so that the state is stored as a to h again.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// SSSE3 is needed for the byte shuffle and alignr, SSE4.1 for the blend, and SHA for the rounds. A
// processor lacking one of them would fault on the instruction, so all three must be reported; a
// CPUID leaf that is not available counts as no.
bool HasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & (1u << 9)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  const bool sha = (b & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

#endif

using CompressFunction = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

CompressFunction ChooseCompress() {
#if defined(__x86_64__)
  if (HasShaExtensions()) return CompressWithShaExtensions;
#endif
  return CompressPortable;
}

void Compress(bool portable, std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  // The processor is asked once, on the first call; initialisation of a local static is
  // thread-safe.
  static const CompressFunction best = ChooseCompress();
  (portable ? CompressPortable : best)(state, data, blocks);
}

}  // namespace

Sha256::Sha256() : state_(kInitialState) {}

Sha256 Sha256::Portable() {
  Sha256 hash;
  hash.portable_ = true;
  return hash;
}

// With 60 bytes pending, 200 new ones go as follows: 4 fill the pending block, 192 are compressed
// as three blocks straight from the caller's memory, and 4 become the new pending bytes.
void Sha256::Update(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t n = bytes.size();
  size_ += n;
  if (pending_size_ > 0) {
    const std::size_t take = std::min(n, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    n -= take;
    // Still short of a block, so all input is used up. A full buffer is compressed at once, which
    // keeps pending_size_ below 64 between calls; Finish relies on that.
    if (pending_size_ < pending_.size()) return;
    Compress(portable_, state_.data(), pending_.data(), 1);
    pending_size_ = 0;
  }
  if (n >= 64) {
    Compress(portable_, state_.data(), data, n / 64);
    data += n / 64 * 64;
    n %= 64;
  }
  if (n > 0) {
    std::memcpy(pending_.data(), data, n);
    pending_size_ = n;
  }
}

Sha256::Digest Sha256::Finish() const {
  std::array<std::uint32_t, 8> state = state_;
  // The padding: a one bit, zeros, and the length in bits, to a whole number
  // of blocks.
  std::array<std::uint8_t, 128> tail{};
  std::memcpy(tail.data(), pending_.data(), pending_size_);
  tail[pending_size_] = 0x80;
  // The marker byte and the 8-byte length need 9 bytes after the pending ones: 55 pending still
  // fit one block, 56 take two.
  const std::size_t tail_size = pending_size_ + 9 <= 64 ? 64 : 128;
  const std::uint64_t bits = size_ * 8;
  // The length goes in big-endian, lowest byte last: after 3 bytes fed, bits is 24 and the final
  // byte is 0x18.
  for (int i = 0; i < 8; ++i) {
    tail[tail_size - 1 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  Compress(portable_, state.data(), tail.data(), tail_size / 64);
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  return digest;
}

Sha256::Digest Sha256::Of(std::string_view bytes) {
  Sha256 hash;
  hash.Update(bytes);
  return hash.Finish();
}

std::string DigestToHex(const Sha256::Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

// Digits are checked pair by pair while decoding, so on a bad digit the bytes before it are
// already in *digest; use it only when this returns true.
bool DigestFromHex(std::string_view hex, Sha256::Digest* digest) {
  if (hex.size() != 64) return false;
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < 32; ++i) {
    const int high = value(hex[2 * i]);
    const int low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    (*digest)[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return true;
}

}  // namespace kelvaro
