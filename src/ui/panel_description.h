// The window's panel of one operation, in a file of its own under
// src/ui/panels/, announced there with KELVARO_PANEL(name):
//
//   void BuildReverse(PanelBuilder& panel) { ... }
//   KELVARO_PANEL(reverse) = {.operation = "reverse", .screen_position = 12,
//                             .build = BuildReverse};
//
// The build lists every announced panel (ui/panel_list.inc). The window
// finds an operation's panel through the operation's row, shows the
// operations' option buttons in the panels' screen positions and knows
// nothing else of any one panel.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "operations/operation_table.h"

namespace kelvaro::ui {

class PanelBuilder;

struct PanelDescription {
  // The command-line name of the operation it is the panel of.
  std::string_view operation;
  // Its option button's place in the column, from the top, 0 first.
  int screen_position;
  // Makes its controls in reading order, their reactions and its pickers.
  void (*build)(PanelBuilder& panel);
};

#define KELVARO_PANEL(name)                      \
  extern const PanelDescription kPanelOf_##name; \
  constinit const PanelDescription kPanelOf_##name

// The panel of `operation`. The first call checks the panels (one for each
// operation, none for an operation that does not exist, screen positions 0
// to count - 1 each once) and ends the program with a message naming the
// fault when they are not.
const PanelDescription& PanelOf(const OperationInfo& operation);

// What is wrong with `panels` as the panels of `operations` (a checked
// table, by id): a panel for no operation, two for one, an operation without
// one, screen positions not 0 to count - 1 each once, nothing to build; empty
// when nothing is.
std::string PanelsFault(std::span<const PanelDescription* const> panels,
                        std::span<const OperationInfo* const> operations);

// The operations from the top of the option column to its bottom.
std::span<const OperationInfo* const> OperationsInScreenOrder();

}  // namespace kelvaro::ui
