/*
 * Turns the text of a number box into a 32-bit integer, checking each character itself, and on
 * refusal tells the user through the host.
 */
#include "operations/settings_values.h"

#include "operations/host.h"
#include "operations/operation.h"
#include "operations/operation_settings.h"

namespace kelvaro {

std::optional<std::int32_t> ToInt32(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // Tested at each digit, so the product stays far inside 64 bits. 2147483648 passes here
    // because the sign is applied later: with a minus it becomes the lowest value, without one the
    // range test below refuses it.
    if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ReadInt32OrRefuse(RunContext& run, std::string_view control) {
  std::optional<std::int32_t> value = ToInt32(run.settings.Text(control));
  if (!value) {
    run.host.ShowMessage(kInvalidNumberMessage, MessageIcon::kInformation);
    run.host.SetFocus(control);
  }
  return value;
}

}  // namespace kelvaro
