// Reading number boxes. The boxes take digits only when typed, but may be
// empty, and kelvaro-cli passes any text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro {

struct RunContext;

// The text as a 32-bit signed integer: optional blanks around, an optional
// sign, decimal digits. Empty text, any other character, or a value beyond the
// 32-bit range give nothing.
std::optional<std::int32_t> ToInt32(std::u16string_view text);

// Reads the number box `control`. When its text is no 32-bit number, shows
// kInvalidNumberMessage, puts the focus into the box and gives nothing; the
// operation then returns kRefused before any file is touched.
std::optional<std::int32_t> ReadInt32OrRefuse(RunContext& run, std::string_view control);

inline constexpr std::u16string_view kInvalidNumberMessage =
    u"请输入有效的数字（0 到 2147483647）！";

}  // namespace kelvaro
