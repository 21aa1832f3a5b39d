#include "core/case_fold.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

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

}  // namespace kelvaro
