/*
 * Folds UTF-16 text by code point, ASCII by arithmetic and the rest through ICU, and keeps the
 * number of units unchanged. FoldCodePoint applies the same rules to a single code point, and
 * CaseForms inverts it by trying all code points. The width rule is written in both folding
 * functions and must stay the same in both, or the forms would no longer match folded text.
 */
#include "core/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace kelvaro {

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded;
  FoldCaseInto(text, &folded);
  return folded;
}

void FoldCaseInto(std::u16string_view text, std::u16string* folded) {
  folded->resize(text.size());
  char16_t* out = folded->data();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char16_t unit = text[i];
    if (unit < 0x80) {
      out[i] = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
      ++i;
      continue;
    }
    // An unpaired surrogate goes through alone and comes back unchanged.
    UChar32 c = unit;
    std::size_t width = 1;
    if (U16_IS_LEAD(unit) && i + 1 < n && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
      width = 2;
    }
    const UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    // Simple folding keeps a code point in its plane; were it ever to change
    // width, keeping the original keeps positions true.
    if (static_cast<std::size_t>(U16_LENGTH(f)) != width) {
      out[i] = text[i];
      if (width == 2) out[i + 1] = text[i + 1];
    } else if (width == 1) {
      out[i] = static_cast<char16_t>(f);
    } else {
      out[i] = U16_LEAD(f);
      out[i + 1] = U16_TRAIL(f);
    }
    i += width;
  }
}

char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  const auto f = static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
  return U16_LENGTH(f) == U16_LENGTH(c) ? f : c;
}

std::vector<std::vector<char32_t>> CaseForms(std::span<const char32_t> code_points) {
  std::vector<std::vector<char32_t>> forms(code_points.size());
  std::vector<char32_t> folds(code_points.size());
  std::transform(code_points.begin(), code_points.end(), folds.begin(), FoldCodePoint);
  // Walking upwards leaves each list sorted. For 'k' it collects U+004B, U+006B and U+212A, the
  // Kelvin sign. The walk makes over a million folds, so one call with many code points is far
  // cheaper than many calls.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800) c = 0xE000;
    const char32_t f = FoldCodePoint(c);
    for (std::size_t i = 0; i < folds.size(); ++i) {
      if (folds[i] == f) forms[i].push_back(c);
    }
  }
  return forms;
}

}  // namespace kelvaro
