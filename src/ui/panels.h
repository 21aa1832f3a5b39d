// The thirteen operation panels fraCommand(0..12): every control with its
// name, caption, list items and the value it shows at a first start, in the
// panel's reading order. The reactions between the controls are the main
// window's; a panel only holds its widgets.
#pragma once

#include <QString>
#include <array>

#include "operations/operation_table.h"

class QGroupBox;
class QWidget;

namespace kelvaro::ui {

// One panel for each row of the operation table.
inline constexpr int kPanelCount = kOperationCount;

// The name of element `index` of an indexed control: "OptCommand(3)".
QString IndexedName(const char* base, int index);

// The caption of OptCommand(i), which is also the title of fraCommand(i).
QString OperationCaption(int index);

// The OptCommand indices from top to bottom: operation 8 stands between 5
// and 6.
inline constexpr std::array<int, kPanelCount> kOperationScreenOrder = {0, 1, 2, 3,  4,  5, 8,
                                                                       6, 7, 9, 10, 11, 12};
// Each operation once: a row added to the table and not here fails the build.
static_assert([] {
  std::array<bool, kPanelCount> seen{};
  for (int index : kOperationScreenOrder) {
    if (index < 0 || index >= kPanelCount || seen[static_cast<std::size_t>(index)]) return false;
    seen[static_cast<std::size_t>(index)] = true;
  }
  return true;
}());

// The template of the naming rule's example label, for a four-digit number.
QString MaskLengthTemplate();
// The example for an N-digit number: N - 1 zeros and a 1 in the template.
QString MaskLengthExample(int digits);

// Builds fraCommand(index) in `parent`, its option groups exclusive, its
// number boxes filtered. Option buttons that a first start selects through
// the window's setup are left unselected here, so that selecting them runs
// the reactions.
QGroupBox* BuildOperationPanel(int index, QWidget* parent);

}  // namespace kelvaro::ui
