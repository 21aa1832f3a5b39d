// Names in the file list that stand for other names: a "?" stands where the
// list could not show a character of the real name.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class FileSystem;

// The name of the first entry of the folder of `path` that its last component
// matches, read as a pattern ("?" one character, "*" any run of characters;
// wildcards count in the last component only). Empty when nothing matches.
std::string ResolveListedName(FileSystem* fs, const std::string& path);

// True when `name` matches the wildcard `pattern`. A character is one UTF-8
// sequence; a byte that is not valid UTF-8 is one character of its own.
bool MatchesListedName(std::string_view pattern, std::string_view name);

// The UTF-16LE code units of `bytes` up to the first zero unit (or the end).
std::u16string Utf16BytesToString(std::string_view bytes);

}  // namespace kelvaro
