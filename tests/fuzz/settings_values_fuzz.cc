// The number boxes over any text.
//
// Input: a mode byte, then the box's text: with an even mode one unit per
// byte (digits and signs come easily), with an odd one UTF-16LE units.
//
// Properties: ToInt32 takes exactly what a plain reading takes (blanks
// around, one optional sign, decimal digits, the 32-bit range) and gives its
// value; every 32-bit value written in decimal, blanks around, reads back;
// ReadInt32OrRefuse gives ToInt32's answer and, only when there is none,
// shows the message and puts the focus into the box.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "fuzz_support.h"
#include "operations/host.h"
#include "operations/operation.h"
#include "operations/operation_settings.h"
#include "operations/run_progress.h"
#include "operations/settings_values.h"
#include "operations/skipped_files.h"

namespace kelvaro::fuzz {
namespace {

constexpr std::string_view kBox = "txtLines";

std::optional<std::int32_t> PlainInt32(std::u16string_view text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return std::nullopt;
    ascii += static_cast<char>(c);
  }
  // from_chars takes a minus sign but no plus sign.
  std::string_view digits = ascii;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

class OneBox : public OperationSettings {
 public:
  explicit OneBox(std::u16string text) : text_(std::move(text)) {}
  std::u16string Text(std::string_view control) const override {
    return control == kBox ? text_ : std::u16string();
  }
  void SetText(std::string_view, std::u16string_view) override {}
  void AppendText(std::string_view, std::u16string_view) override {}
  bool Checked(std::string_view) const override { return false; }
  void SetChecked(std::string_view, bool) override {}
  int SelectedIndex(std::string_view) const override { return -1; }
  bool Enabled(std::string_view) const override { return true; }
  void SetEnabled(std::string_view, bool) override {}

 private:
  std::u16string text_;
};

class RecordingHost : public Host {
 public:
  std::vector<std::u16string> messages;
  std::string focus;

  void ShowMessage(std::u16string_view text, MessageIcon) override { messages.emplace_back(text); }
  bool Confirm(std::u16string_view) override { return false; }
  void SetBusy(bool) override {}
  void ProcessEvents() override {}
  void OpenPicker(std::string_view) override {}
  void SetFocus(std::string_view control) override { focus = control; }
  void SetCaption(std::string_view, std::u16string_view) override {}
  void OpenReport(const std::string&, bool) override {}
  void ShowProgress(const RunProgressState&) override {}
  bool StopRequested() override { return false; }
};

std::u16string Widen(std::string_view bytes) {
  std::u16string text;
  for (char c : bytes) text += static_cast<char16_t>(static_cast<std::uint8_t>(c));
  return text;
}

void CheckText(const std::u16string& text) {
  const std::optional<std::int32_t> value = ToInt32(text);
  FUZZ_CHECK(value == PlainInt32(text));

  OneBox settings(text);
  RecordingHost host;
  const std::vector<std::string> files;
  RunProgress progress(host, files, FileSystem::Default());
  std::u16string completion;
  SkippedFiles skipped;
  RunContext run{files, settings, host, FileSystem::Default(), completion, progress, skipped};
  FUZZ_CHECK(ReadInt32OrRefuse(run, kBox) == value);
  if (value) {
    FUZZ_CHECK(host.messages.empty() && host.focus.empty());
  } else {
    FUZZ_CHECK(host.messages == std::vector<std::u16string>{std::u16string(kInvalidNumberMessage)});
    FUZZ_CHECK(host.focus == kBox);
  }
}

}  // namespace
}  // namespace kelvaro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro;
  using namespace kelvaro::fuzz;
  FuzzInput input(data, size);
  const std::uint8_t mode = input.Byte();
  const std::string_view payload = input.Rest();
  CheckText(mode % 2 == 0 ? Widen(payload) : UnitsOf(payload));

  // A value in decimal, with the blanks the mode's upper bits ask for.
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4 && i < payload.size(); ++i) {
    bits |= std::uint32_t{static_cast<std::uint8_t>(payload[i])} << (8 * i);
  }
  const auto value = static_cast<std::int32_t>(bits);
  const std::u16string pad = (mode & 2) != 0 ? u" \t" : u"";
  const std::u16string written = pad + Widen(std::to_string(value)) + pad;
  FUZZ_CHECK(ToInt32(written) == value);
  return 0;
}
