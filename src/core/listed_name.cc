#include "core/listed_name.h"

#include <cstdint>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/path_helpers.h"

namespace kelvaro {

namespace {

// One character of a name: a well-formed UTF-8 sequence, or a byte that
// does not start one.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const std::size_t length = Utf8SequenceLength(text, at);
  return length == 0 ? 1 : length;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("?*") != std::string_view::npos;
}

}  // namespace

bool MatchesListedName(std::string_view pattern, std::string_view name) {
  // Greedy matching with one remembered star: on a mismatch the last star
  // takes one more character of the name. Each star restart moves the name
  // forward, so the work is bounded by pattern length times name length.
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos;  // position of the last "*" seen
  std::size_t star_name = 0;                  // where the name stood after it
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t name_length = CharacterLength(name, n);
      if (pattern[p] == '?') {
        ++p;
        n += name_length;
        continue;
      }
      const std::size_t pattern_length = CharacterLength(pattern, p);
      if (pattern_length == name_length &&
          pattern.substr(p, pattern_length) == name.substr(n, name_length)) {
        p += pattern_length;
        n += name_length;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    p = star + 1;
    star_name += CharacterLength(name, star_name);
    n = star_name;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string ResolveListedName(FileSystem* fs, const std::string& path) {
  const std::size_t slash = path.rfind(kPathSeparator);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string_view pattern =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  if (HasWildcard(folder)) return {};

  std::vector<std::string> names;
  if (!fs->ListFolder(folder.empty() ? "." : folder, &names).ok()) return {};
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    if (MatchesListedName(pattern, name)) return name;
  }
  return {};
}

std::u16string Utf16BytesToString(std::string_view bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                            static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

}  // namespace kelvaro
