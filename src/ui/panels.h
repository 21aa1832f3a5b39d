// The operation panels fraCommand(0..N-1), one for each row of the operation
// table, built from their descriptions (ui/panel_description.h).
#pragma once

#include <QString>

#include "operations/operation_table.h"

class QGroupBox;
class QWidget;

namespace kelvaro::ui {

class PanelHost;

inline constexpr int kPanelCount = kOperationCount;

// The name of element `index` of an indexed control: "OptCommand(3)".
QString IndexedName(const char* base, int index);

// The caption of OptCommand(i), which is also the title of fraCommand(i).
QString OperationCaption(int index);

// Builds fraCommand(operation.id) in `parent` from the operation's panel
// description: its controls at their first-start values, its option groups
// exclusive, its number boxes filtered, its reactions and pickers connected.
QGroupBox* BuildOperationPanel(const OperationInfo& operation, QWidget* parent, PanelHost& host);

}  // namespace kelvaro::ui
