// The order of line sorting as one byte string per line: a line's sort key.
// Two lines compare as their keys do under a plain byte comparison (memcmp,
// then the shorter first), and that order is the one the lines table of
// sorting has always had:
//
//   - a line is cut into columns: the pieces A0 .. A20 of 127 UTF-16 units
//     each and, for a line of 2667 units or more, the rest in Text (possibly
//     empty). A line shorter than that has the pieces up to the one holding
//     its last unit (an empty line has an empty A0) and nothing after them;
//   - rows are ordered by A0, then A1, ..., then Text; a column a line does
//     not have sorts before any text;
//   - two texts are ordered by ICU's Chinese collator (pinyin for Chinese,
//     Latin letters alphabetically with case second: a < A < b), and texts it
//     finds equal by the bytes of their stored form (StoredText), so that only
//     identical texts tie.
//
// A key is, for each column the line has, in column order:
//   the collator's sort key of the column's text (it ends with its only 00);
//   the stored form of the text with each 00 byte written as 00 FF, then
//   00 00.
// Each column's part is thus ordered as its text and is never a prefix of
// another text's part, so the concatenation orders lines column by column;
// a line that has fewer columns ends where a longer one goes on, which puts
// it first. Descending order is the reverse of the keys' order.
//
// The collator's sort key is taken of the text as the collator once saw it
// in the stored form: a lone surrogate (an escaped undecodable byte) is three
// bytes there that are no UTF-8, each read as U+FFFD.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/status.h"

struct UCollator;

namespace kelvaro {

inline constexpr int kPieceColumns = 21;  // A0 .. A20; Text follows them
inline constexpr std::size_t kPieceLength = 127;
// A line longer than this fills every piece and keeps the rest in Text.
inline constexpr std::size_t kLongLine = kPieceColumns * kPieceLength - 1;  // 2666

// The stored form of a text: UTF-8, with a surrogate that has no partner
// written as its own three bytes, so that every text has one.
void AppendStoredText(std::u16string_view text, std::string* stored);

// Appends to *text the text whose stored form is `stored`: the inverse of
// AppendStoredText, lone surrogates and all. Stops at a sequence cut short.
void AppendTextOfStored(std::string_view stored, std::u16string* text);

// Makes keys. One maker serves one thread at a time; each thread makes its
// own with Create.
class SortKeyMaker {
 public:
  // Opens the Chinese collator. On failure *result is null and the status
  // tells that the collator could not be loaded.
  static Status Create(std::unique_ptr<SortKeyMaker>* result);
  ~SortKeyMaker();
  SortKeyMaker(const SortKeyMaker&) = delete;
  SortKeyMaker& operator=(const SortKeyMaker&) = delete;

  // The longest column the collator takes, in UTF-16 units.
  static constexpr std::size_t kLongestColumn = 0x7FFFFFFF;

  // Appends the key of `line` to *key. False, with *key as it was, when a
  // column is longer than kLongestColumn.
  bool AppendKey(std::u16string_view line, std::string* key);

 private:
  explicit SortKeyMaker(UCollator* collator) : collator_(collator) {}
  void AppendColumn(std::u16string_view text, std::string* key);
  void AppendCollationKey(std::u16string_view text, std::string* key);

  UCollator* collator_;
  std::u16string seen_;  // a text with its lone surrogates as the collator saw them
};

// Appends to *stored the stored form of every column of the line whose key
// is `key` (a whole key made by AppendKey), in column order: for a line
// whose stored form is its bytes in the file, the line itself.
void AppendStoredLineOfKey(std::string_view key, std::string* stored);

}  // namespace kelvaro
