// Text that comes from outside the program (a file's name, a line of a
// file, a reason the system gives) as a message may show it. A name can hold
// any byte but "/" and NUL: shown raw, an ESC starts a terminal's control
// sequence, a line break forges a line of the message, a bidirectional
// override reorders what follows. Every such character is shown as an escape
// a person can read and type back: "\n", "\r", "\t", "\x1b"; a character
// past ASCII as "\u0085" or "\u202e"; a byte that is not part of well-formed
// UTF-8 as "\xHH"; and the backslash itself as "\\", so that no escape is
// ever taken for a name's own characters.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// True for a character shown escaped: a C0 or C1 control, DEL, a line or
// paragraph separator, or a mark that embeds, overrides or isolates a
// direction.
bool IsControlCharacter(char32_t code);

// `bytes`, UTF-8 where well-formed, with every control character escaped.
// For a name or a text put into a message.
std::u16string ShownText(std::string_view bytes);

// A whole message as a host shows it: ShownText of the message's UTF-8,
// except that its own line breaks (LF, and CR LF) and backslashes stay. A
// name composed in with ShownText comes through as it was; one composed in
// raw has its controls escaped here, all but a line break.
std::u16string ShownMessage(std::u16string_view message);

}  // namespace kelvaro
