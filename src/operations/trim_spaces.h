// The trimming the panels' emptiness checks apply to a box's text: spaces at
// both ends, nothing else (a tab counts as text).
#pragma once

#include <string_view>

namespace kelvaro {

inline std::u16string_view TrimSpaces(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

}  // namespace kelvaro
