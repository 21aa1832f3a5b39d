// Case folding for comparisons that ignore case. Simple (one code point to
// one code point) folding through ICU, so full-width and other non-ASCII
// letters fold too and the folded text has the same length as the original:
// a position found in the folded text is the position in the original.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

std::u16string FoldCase(std::u16string_view text);
// The same into a buffer that keeps its capacity between calls, for loops
// over many lines.
void FoldCaseInto(std::u16string_view text, std::u16string* folded);

// The folding of one code point as FoldCaseInto folds it.
char32_t FoldCodePoint(char32_t c);

// For each of `code_points`, every code point (surrogates aside) that
// FoldCodePoint folds as it folds that one, itself among them, in increasing
// order: the characters a text may hold where a comparison ignoring case
// finds that one. Walks every code point once.
std::vector<std::vector<char32_t>> CaseForms(std::span<const char32_t> code_points);

}  // namespace kelvaro
