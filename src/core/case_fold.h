// Case folding for comparisons that ignore case. Simple (one code point to
// one code point) folding through ICU, so full-width and other non-ASCII
// letters fold too and the folded text has the same length as the original:
// a position found in the folded text is the position in the original.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

std::u16string FoldCase(std::u16string_view text);
// The same into a buffer that keeps its capacity between calls, for loops
// over many lines.
void FoldCaseInto(std::u16string_view text, std::u16string* folded);

}  // namespace kelvaro
