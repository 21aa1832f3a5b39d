#include "core/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace kelvaro {

std::u16string FoldCase(std::u16string_view text) {
  std::u16string folded(text);
  const std::size_t n = folded.size();
  for (std::size_t i = 0; i < n;) {
    char16_t unit = folded[i];
    if (unit < 0x80) {
      if (unit >= u'A' && unit <= u'Z') folded[i] = static_cast<char16_t>(unit + 32);
      ++i;
      continue;
    }
    UChar32 c = unit;
    std::size_t width = 1;
    if (U16_IS_LEAD(unit) && i + 1 < n && U16_IS_TRAIL(folded[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(unit, folded[i + 1]);
      width = 2;
    }
    UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    // Simple folding keeps a code point in its plane; were it ever to change
    // width, keeping the original keeps positions true.
    if (static_cast<std::size_t>(U16_LENGTH(f)) == width) {
      if (width == 1) {
        folded[i] = static_cast<char16_t>(f);
      } else {
        folded[i] = U16_LEAD(f);
        folded[i + 1] = U16_TRAIL(f);
      }
    }
    i += width;
  }
  return folded;
}

}  // namespace kelvaro
