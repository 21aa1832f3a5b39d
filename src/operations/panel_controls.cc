#include "operations/panel_controls.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "operations/declaration_fault.h"

#include "operations/operation_table.h"

namespace kelvaro {
namespace {

using K = ControlKind;
using S = StoredAs;

// "OptCommand(0)".."OptCommand(N-1)", one for each row of the operation
// table, spelled at compile time.
struct OptCommandNames {
  char text[kOperationCount][16] = {};
};
constexpr OptCommandNames SpellOptCommandNames() {
  OptCommandNames names;
  for (int i = 0; i < kOperationCount; ++i) {
    constexpr std::string_view kBase = "OptCommand(";
    int at = 0;
    for (char c : kBase) names.text[i][at++] = c;
    if (i >= 10) names.text[i][at++] = static_cast<char>('0' + i / 10);
    names.text[i][at++] = static_cast<char>('0' + i % 10);
    names.text[i][at++] = ')';
  }
  return names;
}
static_assert(kOperationCount <= 100, "two digits spell every OptCommand index");
constexpr OptCommandNames kOptCommandNames = SpellOptCommandNames();
constexpr std::array<OptionMember, kOperationCount> ListOptCommand() {
  std::array<OptionMember, kOperationCount> members{};
  for (int i = 0; i < kOperationCount; ++i) members[i] = {i, kOptCommandNames.text[i]};
  return members;
}
constexpr std::array<OptionMember, kOperationCount> kOptCommand = ListOptCommand();
// The window's own: the operation selector and the Process button.
constexpr ControlSpec kWindowControls[] = {
    {.name = "OptCommand",
     .kind = K::kOptionGroup,
     .panel = -1,
     .initial = 0,
     .members = kOptCommand,
     .settable = false,
     .saved = {.kind = S::kOperation, .section = "Command", .key = "Command", .missing = "0"}},
    {.name = "CmdDo", .kind = K::kButton, .panel = -1, .settable = false},
};

// A coded group falls back to its member coded 0; the two-button and OptInsert
// forms are only for groups of that shape.
bool SavedFormFitsItsControl(const ControlSpec& info) {
  const SavedKey& key = info.saved;
  if (key.kind != S::kNotSaved && (key.section.empty() || key.key.empty())) return false;
  switch (key.kind) {
    case S::kNotSaved:
      return true;
    case S::kOperation:
      return info.name == "OptCommand";
    case S::kOptInsert:
      return info.name == "OptInsert" && info.members.size() == 3;
    case S::kText:
      return info.kind == K::kText;
    case S::kList:
      return info.kind == K::kList;
    case S::kCheck:
      return info.kind == K::kCheckBox;
    case S::kCodedOption:
      return info.kind == K::kOptionGroup && !info.members.empty() && info.members[0].code == 0;
    case S::kNonZeroOption:
      return info.kind == K::kOptionGroup && info.members.size() == 2;
    case S::kSpecialChars:
      return info.kind == K::kCheckBoxArray && info.count <= 10;
  }
  return false;
}

struct Declarations {
  std::vector<ControlSpec> controls;
  std::vector<const ControlSpec*> restore;
};

// The window's controls, then each operation's in id order, each knowing
// its panel; checked once.
Declarations Declare() {
  Declarations declared;
  for (const ControlSpec& info : kWindowControls) declared.controls.push_back(info);
  for (const OperationInfo* row : OperationRows()) {
    for (ControlSpec info : row->controls) {
      info.panel = row->id;
      declared.controls.push_back(info);
    }
  }
  for (std::size_t i = 0; i < declared.controls.size(); ++i) {
    const ControlSpec& info = declared.controls[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (declared.controls[j].name == info.name) {
        DeclarationFault("control " + std::string(info.name) + " is declared twice");
      }
    }
    if (!SavedFormFitsItsControl(info)) {
      DeclarationFault("control " + std::string(info.name) +
                       " is saved in a form it does not have");
    }
  }
  // The selected operation first, since it shows its panel; then the values;
  // then the option groups, so that a list restored before them (which
  // selects its own option) does not decide which option stays selected.
  for (const ControlSpec& info : declared.controls) {
    if (info.saved.kind == S::kOperation) declared.restore.push_back(&info);
  }
  for (const ControlSpec& info : declared.controls) {
    if (info.saved.kind != S::kNotSaved && info.saved.kind != S::kOperation &&
        info.kind != K::kOptionGroup) {
      declared.restore.push_back(&info);
    }
  }
  for (const ControlSpec& info : declared.controls) {
    if (info.saved.kind != S::kNotSaved && info.saved.kind != S::kOperation &&
        info.kind == K::kOptionGroup) {
      declared.restore.push_back(&info);
    }
  }
  return declared;
}

const Declarations& Declared() {
  static const Declarations* declared = new Declarations(Declare());
  return *declared;
}

}  // namespace

std::span<const ControlSpec> PanelControls() { return Declared().controls; }

const ControlSpec* FindPanelControl(std::string_view name) {
  for (const ControlSpec& info : Declared().controls) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

const OptionMember* FindOptionMember(const ControlSpec& group, int code) {
  for (const OptionMember& member : group.members) {
    if (member.code == code) return &member;
  }
  return nullptr;
}

std::span<const ControlSpec* const> SavedControlsInRestoreOrder() { return Declared().restore; }

}  // namespace kelvaro
