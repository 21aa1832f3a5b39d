/*
 * Turns a line into a key of bytes that can be compared as they stand, and gets the line back out
 * of that key. AppendKey cuts the line into pieces, and AppendColumn adds for each the Chinese
 * collation key, ending in 00, then the piece's stored form, ending in 00 00. An earlier piece
 * therefore decides before a later one, and pieces that collate alike are ordered by their stored
 * bytes. AppendStoredLineOfKey relies on this layout, so the two sides must change together.
 */
#include "operations/sort_keys.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kelvaro {

namespace {

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
bool IsLead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool HasLoneSurrogate(std::u16string_view text) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsSurrogate(text[i])) continue;
    // A pair is stepped over whole, or its trail would be taken for a lone one on the next turn.
    if (IsLead(text[i]) && i + 1 < n && IsTrail(text[i + 1])) {
      ++i;
    } else {
      return true;
    }
  }
  return false;
}

// Texts at least this long get their collation key through a buffer of its
// own rather than in place.
constexpr std::size_t kLongText = std::size_t{1} << 16;

// Appends `stored` with each 00 byte as 00 FF, then 00 00.
void AppendTieBytes(std::string_view stored, std::string* key) {
  // 61 00 62 becomes 61 00 FF 62 00 00. The end mark 00 00 is lower than an escaped 00 FF, so a
  // text sorts before a longer one that begins with it.
  for (;;) {
    const void* zero = std::memchr(stored.data(), 0, stored.size());
    if (zero == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(zero) - stored.data());
    key->append(stored.data(), at);
    key->append("\0\xFF", 2);
    stored.remove_prefix(at + 1);
  }
  key->append(stored);
  key->append("\0\0", 2);
}

}  // namespace

// UTF-8, except that a lone surrogate is kept as three bytes of its own, D800 as ED A0 80, so no
// unit is lost on the way back.
void AppendStoredText(std::u16string_view text, std::string* stored) {
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t unit = text[i];
    if (unit < 0x80) {
      stored->push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
      stored->push_back(static_cast<char>(0xC0 | (unit >> 6)));
      stored->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else if (IsLead(text[i]) && i + 1 < n && IsTrail(text[i + 1])) {
      // D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex, stored as F0 9F 98 80.
      const char32_t c = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
      stored->push_back(static_cast<char>(0xF0 | (c >> 18)));
      stored->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      stored->push_back(static_cast<char>(0xE0 | (unit >> 12)));
      stored->push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      stored->push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
  }
}

// Takes bytes as AppendStoredText makes them: the lead alone gives the length, and continuation
// bytes are not checked. A sequence cut short at the end is dropped.
void AppendTextOfStored(std::string_view stored, std::u16string* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(stored.data());
  const auto* end = p + stored.size();
  while (p < end) {
    const unsigned char lead = *p;
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (static_cast<std::size_t>(end - p) < length) return;
    char32_t c = 0;
    switch (length) {
      case 1:
        c = lead;
        break;
      case 2:
        c = (char32_t{lead} & 0x1F) << 6 | (p[1] & 0x3Fu);
        break;
      case 3:
        c = (char32_t{lead} & 0x0F) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        break;
      default:
        c = (char32_t{lead} & 0x07) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 |
            (p[3] & 0x3Fu);
        break;
    }
    p += length;
    if (c < 0x10000) {
      text->push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      text->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      text->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
}

Status SortKeyMaker::Create(std::unique_ptr<SortKeyMaker>* result) {
  result->reset();
  UErrorCode error = U_ZERO_ERROR;
  UCollator* collator = ucol_open("zh", &error);
  if (U_FAILURE(error)) {
    ucol_close(collator);
    return Status::IOError(
        std::string("排序失败：无法载入中文排序规则（") + u_errorName(error) + "）", "");
  }
  result->reset(new SortKeyMaker(collator));
  return Status::OK();
}

SortKeyMaker::~SortKeyMaker() { ucol_close(collator_); }

// False leaves *key as it was, since the length is tested before anything is added. The unsigned
// subtraction needs kLongLine to be at least kPieceColumns * kPieceLength. Cuts go by units and
// may split a surrogate pair; each half is then stored as three bytes, and AppendTextOfStored puts
// the two units side by side again.
bool SortKeyMaker::AppendKey(std::u16string_view line, std::string* key) {
  const std::size_t n = line.size();
  if (n > kLongLine && n - kPieceColumns * kPieceLength > kLongestColumn) return false;
  if (n > kLongLine) {
    for (int k = 0; k < kPieceColumns; ++k) {
      AppendColumn(line.substr(static_cast<std::size_t>(k) * kPieceLength, kPieceLength), key);
    }
    AppendColumn(line.substr(kPieceColumns * kPieceLength), key);
    return true;
  }
  // n - 1 keeps a line of exactly kPieceLength units in one piece, with no empty second one; an
  // empty line still gets one column.
  const std::size_t last = n == 0 ? 0 : (n - 1) / kPieceLength;
  for (std::size_t k = 0; k <= last; ++k) {
    AppendColumn(line.substr(k * kPieceLength, kPieceLength), key);
  }
  return true;
}

void SortKeyMaker::AppendColumn(std::u16string_view text, std::string* key) {
  if (HasLoneSurrogate(text)) {
    seen_.clear();
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (!IsSurrogate(text[i])) {
        seen_.push_back(text[i]);
      } else if (IsLead(text[i]) && i + 1 < n && IsTrail(text[i + 1])) {
        seen_.push_back(text[i]);
        seen_.push_back(text[++i]);
      } else {
        // For collation only: the stored form below is made from the text itself, so a lone
        // surrogate and three real U+FFFD get different keys.
        seen_.append(3, u'\uFFFD');
      }
    }
    AppendCollationKey(seen_, key);
  } else {
    AppendCollationKey(text, key);
  }
  // The stored form goes straight into the key where it needs no escape.
  const std::size_t start = key->size();
  AppendStoredText(text, key);
  if (std::memchr(key->data() + start, 0, key->size() - start) == nullptr) {
    key->append("\0\0", 2);
  } else {
    // A copy, because AppendTieBytes grows the very string it would otherwise be reading from.
    const std::string stored = key->substr(start);
    key->resize(start);
    AppendTieBytes(stored, key);
  }
}

void SortKeyMaker::AppendCollationKey(std::u16string_view text, std::string* key) {
  const std::size_t start = key->size();
  const auto* units = reinterpret_cast<const UChar*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  if (text.size() < kLongText) {
    // Most texts fit the first guess; a longer key is made again in full.
    std::size_t room = text.size() * 4 + 16;
    for (;;) {
      key->resize(start + room);
      const int32_t made =
          ucol_getSortKey(collator_, units, length, reinterpret_cast<uint8_t*>(key->data() + start),
                          static_cast<int32_t>(room));
      // ucol_getSortKey returns the full length, closing 00 included, even when the room was too
      // small: ten units get 56 bytes, and an answer of 70 leads to a second call with 70.
      if (static_cast<std::size_t>(made) <= room) {
        key->resize(start + static_cast<std::size_t>(made));
        return;
      }
      room = static_cast<std::size_t>(made);
    }
  }
  // A long text: the whole key at once, through a buffer of which only what
  // the key fills is ever touched, and with room kept for what follows it.
  constexpr std::size_t kMostRoom = 0x7FFFFFFF;
  std::size_t room = std::min(text.size() * 3 + 16, kMostRoom);
  for (;;) {
    // Plain new leaves the bytes unset; make_unique would clear, and so touch, all of them.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[room]);
    const int32_t made =
        ucol_getSortKey(collator_, units, length, buffer.get(), static_cast<int32_t>(room));
    if (made > 0 && static_cast<std::size_t>(made) <= room) {
      // A unit takes at most three stored bytes; the last two are for the 00 00.
      key->reserve(start + static_cast<std::size_t>(made) + text.size() * 3 + 2);
      key->append(reinterpret_cast<const char*>(buffer.get()), static_cast<std::size_t>(made));
      return;
    }
    // A larger buffer is no help when no length came back or the room is already the most an
    // int32_t can state.
    if (made <= 0 || room == kMostRoom) break;
    room = static_cast<std::size_t>(made);
  }
  // A key longer than one call can give comes in parts. The collator reads
  // the text from its start for every part, so the parts are large.
  constexpr std::size_t kPart = std::size_t{1} << 30;
  UCharIterator iterator;
  uiter_setString(&iterator, units, length);
  uint32_t state[2] = {0, 0};
  std::unique_ptr<uint8_t[]> part(new uint8_t[kPart]);
  for (;;) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t made = ucol_nextSortKeyPart(collator_, &iterator, state, part.get(),
                                              static_cast<int32_t>(kPart), &error);
    const std::size_t got = U_SUCCESS(error) ? static_cast<std::size_t>(made) : 0;
    key->append(reinterpret_cast<const char*>(part.get()), got);
    if (got < kPart) break;
  }
  // The parts stop short of the terminating 00 that a whole key has.
  if (key->size() == start || key->back() != '\0') key->push_back('\0');
}

// Needs whole keys from AppendKey: both searches count on finding a 00, and the byte after the
// second is read without a length test. Each outer turn takes one column.
void AppendStoredLineOfKey(std::string_view key, std::string* stored) {
  while (!key.empty()) {
    // Past the collation key and its 00.
    const void* end = std::memchr(key.data(), 0, key.size());
    key.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(end) - key.data()) + 1);
    for (;;) {
      const void* zero = std::memchr(key.data(), 0, key.size());
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(zero) - key.data());
      stored->append(key.data(), at);
      // 00 FF stands for a 00 of the text and 00 00 ends the column: 61 00 FF 62 00 00 gives back
      // 61 00 62.
      const bool escaped = static_cast<unsigned char>(key[at + 1]) == 0xFF;
      key.remove_prefix(at + 2);
      if (!escaped) break;
      stored->push_back('\0');
    }
  }
}

}  // namespace kelvaro
