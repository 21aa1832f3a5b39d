// CONTROL=VALUE pairs of kelvaro-cli, any of them, one after another.
//
// Input: pairs, each a selector byte and its text up to a zero byte. A
// selector below 0xC0 names a control of the table (selector % its size) and
// the text is the value; from 0xC0 on the text is the whole pair, cut at its
// first "=" as the command line cuts it.
//
// Properties: a refused pair changes nothing and says why; an accepted one
// changes only the controls it names, and they read back as the value says:
// a text as its UTF-8 bytes (any bytes), a check box, a list index, one
// option of a group, the boxes of an array. Each option group keeps exactly
// one member selected.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/control_table.h"
#include "cli/map_settings.h"
#include "core/codec.h"
#include "fuzz_support.h"

namespace kelvaro::cli {
namespace {

// What a reader of the settings sees of one control: its text, whether it is
// checked, its index, or whether it is enabled, as its kind has.
using Reading = std::variant<std::u16string, bool, int>;

// Everything a reader of the settings can see, entry by entry of the table.
std::vector<std::vector<Reading>> Snapshot(const MapSettings& settings) {
  std::vector<std::vector<Reading>> readings;
  for (const ControlSpec& info : ControlTable()) {
    std::vector<Reading>& entry = readings.emplace_back();
    for (const std::string& name : ControlNamesOf(info)) {
      switch (info.kind) {
        case ControlKind::kText:
        case ControlKind::kLabel:
          entry.emplace_back(settings.Text(name));
          break;
        case ControlKind::kCheckBox:
        case ControlKind::kOptionGroup:
        case ControlKind::kCheckBoxArray:
          entry.emplace_back(settings.Checked(name));
          break;
        case ControlKind::kList:
          entry.emplace_back(settings.SelectedIndex(name));
          break;
        case ControlKind::kButton:
          entry.emplace_back(settings.Enabled(name));
          break;
      }
    }
  }
  return readings;
}

bool Digits(std::string_view value) {
  return !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits only, as a number; past 2^30 it only has to stay too large for any
// index or code.
unsigned long long Number(std::string_view digits) {
  unsigned long long number = 0;
  for (char c : digits) {
    number = number * 10 + static_cast<unsigned>(c - '0');
    if (number > 1u << 30) return number;
  }
  return number;
}

void CheckAccepted(const MapSettings& settings, const ControlSpec& info, std::string_view value) {
  switch (info.kind) {
    case ControlKind::kText:
      FUZZ_CHECK(TextToUtf8(settings.Text(info.name)) == value);
      break;
    case ControlKind::kCheckBox:
      FUZZ_CHECK(value == "0" || value == "1");
      FUZZ_CHECK(settings.Checked(info.name) == (value == "1"));
      break;
    case ControlKind::kList:
      FUZZ_CHECK(Digits(value) && Number(value) < static_cast<unsigned>(info.count));
      FUZZ_CHECK(settings.SelectedIndex(info.name) == static_cast<int>(Number(value)));
      break;
    case ControlKind::kOptionGroup:
      FUZZ_CHECK(Digits(value));
      for (const OptionMember& member : info.members) {
        FUZZ_CHECK(settings.Checked(member.control) ==
                   (static_cast<unsigned long long>(member.code) == Number(value)));
      }
      break;
    case ControlKind::kCheckBoxArray:
      for (char c : value) FUZZ_CHECK(c >= '0' && c < '0' + info.count);
      for (int box = 0; box < info.count; ++box) {
        FUZZ_CHECK(settings.Checked(BoxName(info.name, box)) ==
                   (value.find(static_cast<char>('0' + box)) != std::string_view::npos));
      }
      break;
    case ControlKind::kLabel:
    case ControlKind::kButton:
      FUZZ_CHECK(false);  // takes no value
      break;
  }
}

void CheckGroups(const MapSettings& settings) {
  for (const ControlSpec& info : ControlTable()) {
    if (info.kind != ControlKind::kOptionGroup) continue;
    int selected = 0;
    for (const OptionMember& member : info.members) selected += settings.Checked(member.control);
    FUZZ_CHECK(selected == 1);
  }
}

void CheckPair(MapSettings& settings, std::string_view control, std::string_view value) {
  const ControlSpec* info = FindControl(control);
  std::vector<std::vector<Reading>> before = Snapshot(settings);
  const Status assigned = settings.Assign(control, value);
  std::vector<std::vector<Reading>> after = Snapshot(settings);
  if (!assigned.ok()) {
    FUZZ_CHECK(assigned.code() == Status::Code::kInvalidArgument);
    FUZZ_CHECK(!assigned.what().empty());
    FUZZ_CHECK(after == before);
    return;
  }
  FUZZ_CHECK(info != nullptr && info->settable);
  const auto index = static_cast<std::size_t>(info - ControlTable().data());
  before[index].clear();
  after[index].clear();
  FUZZ_CHECK(after == before);
  CheckAccepted(settings, *info, value);
}

}  // namespace
}  // namespace kelvaro::cli

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaro::cli;
  kelvaro::fuzz::FuzzInput input(data, size);
  const auto table = ControlTable();
  MapSettings settings;
  // A few pairs show every interplay; more would only slow the search.
  for (int pairs = 0; pairs < 16 && !input.empty(); ++pairs) {
    const std::uint8_t selector = input.Byte();
    const std::string_view text = input.Until('\0');
    if (selector < 0xC0) {
      CheckPair(settings, table[selector % table.size()].name, text);
    } else {
      const std::size_t equals = text.find('=');
      CheckPair(settings, text.substr(0, equals),
                equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1));
    }
    CheckGroups(settings);
  }
  return 0;
}
