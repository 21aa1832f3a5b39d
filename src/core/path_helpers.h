// Cutting a path into folder, base name and extension, on the text of the
// path alone ("/" is the separator). Positions count bytes; "/" and "." are
// single bytes in UTF-8, so the cuts never split a character.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

inline constexpr char kPathSeparator = '/';

// Up to and including the last "/"; empty when there is none.
std::string FolderPart(std::string_view path);
// From the last "." to the end, the dot included; the whole path when it holds
// no dot (so a report path without extension is not taken for HTML).
std::string ExtensionPart(std::string_view path);
// The characters after the last "/" and before the last "."; the whole last
// component when the last dot is not in it.
std::string BaseNamePart(std::string_view path);

// The folder for work files, with a final "/": the first existing folder
// named by the environment variables "tmp", "temp" and "TMPDIR", else "/tmp",
// else the folder of the program.
std::string GetTempFolder();

// The folder that holds the running program, with a final "/".
std::string ProgramFolder();

}  // namespace kelvaro
