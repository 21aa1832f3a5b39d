/*
 * Turns the listed panel descriptions into two lookup tables, by operation id and by screen
 * position, and builds an operation's group box from its description. The first PanelOf or
 * OperationsInScreenOrder call checks the descriptions and fills both tables; later calls read the
 * same ones. BuildOperationPanel goes through PanelOf, so the check has passed before a
 * description's build runs.
 */
#include "ui/panels.h"

#include <QGroupBox>
#include <array>
#include <string>
#include <vector>

#include "operations/declaration_fault.h"
#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

// The list is included twice, with KELVARO_LISTED defined differently: here it declares each
// panel, in CheckedPanels it takes the panel's address. The declarations stand outside the unnamed
// namespace so that they name the objects the panel sources define.
#define KELVARO_LISTED(name) extern const PanelDescription kPanelOf_##name;
#include "ui/panel_list.inc"
#undef KELVARO_LISTED

namespace {

struct Panels {
  std::array<const PanelDescription*, kOperationCount> by_operation{};
  std::array<const OperationInfo*, kOperationCount> in_screen_order{};
};

Panels CheckedPanels() {
  const PanelDescription* const announced[] = {
#define KELVARO_LISTED(name) &kPanelOf_##name,
#include "ui/panel_list.inc"
#undef KELVARO_LISTED
  };
  const std::string fault = PanelsFault(announced, OperationRows());
  if (!fault.empty()) DeclarationFault(fault);
  Panels panels;
  // The check above is what lets these lookups go untested: each name has a row and each position
  // is below the count. Split, at position 0, puts its row in in_screen_order[0].
  for (const PanelDescription* panel : announced) {
    const OperationInfo* operation = FindOperationByName(panel->operation);
    panels.by_operation[static_cast<std::size_t>(operation->id)] = panel;
    panels.in_screen_order[static_cast<std::size_t>(panel->screen_position)] = operation;
  }
  return panels;
}

const Panels& CheckedOnce() {
  static const Panels panels = CheckedPanels();
  return panels;
}

}  // namespace

std::string PanelsFault(std::span<const PanelDescription* const> panels,
                        std::span<const OperationInfo* const> operations) {
  const auto count = static_cast<int>(operations.size());
  std::vector<const PanelDescription*> by_operation(operations.size(), nullptr);
  std::vector<bool> position_taken(operations.size(), false);
  for (const PanelDescription* panel : panels) {
    const std::string name(panel->operation);
    const OperationInfo* operation = nullptr;
    for (const OperationInfo* row : operations) {
      if (row->cli_name == panel->operation) operation = row;
    }
    if (operation == nullptr) return "a panel is described for no operation: " + name;
    const PanelDescription*& place = by_operation[static_cast<std::size_t>(operation->id)];
    if (place != nullptr) return "operation " + name + " has two panels";
    place = panel;
    // The range is tested first, since a negative position cast to size_t would index far past the
    // vector. Gaps need no test of their own: three operations with one panel each and no position
    // repeated must fill 0, 1 and 2.
    if (panel->screen_position < 0 || panel->screen_position >= count ||
        position_taken[static_cast<std::size_t>(panel->screen_position)]) {
      return "the panel of " + name + " has screen position " +
             std::to_string(panel->screen_position) + ", which is taken or past the column";
    }
    position_taken[static_cast<std::size_t>(panel->screen_position)] = true;
    if (panel->build == nullptr) return "the panel of " + name + " builds nothing";
  }
  for (const OperationInfo* operation : operations) {
    if (by_operation[static_cast<std::size_t>(operation->id)] == nullptr) {
      return "operation " + std::string(operation->cli_name) + " has no panel";
    }
  }
  return {};
}

const PanelDescription& PanelOf(const OperationInfo& operation) {
  return *CheckedOnce().by_operation[static_cast<std::size_t>(operation.id)];
}

std::span<const OperationInfo* const> OperationsInScreenOrder() {
  return CheckedOnce().in_screen_order;
}

QString IndexedName(const char* base, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index);
}

// `index` must be an operation's id: the row is dereferenced as found.
QString OperationCaption(int index) {
  const std::u16string_view caption = FindOperationInfo(index)->caption;
  return QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size()));
}

// `parent` owns the box; the builder lives only for this call, and Finish has to follow the
// description's build.
QGroupBox* BuildOperationPanel(const OperationInfo& operation, QWidget* parent, PanelHost& host) {
  auto* panel = new QGroupBox(OperationCaption(operation.id), parent);
  panel->setObjectName(IndexedName("fraCommand", operation.id));
  PanelBuilder builder(panel, operation, host);
  PanelOf(operation).build(builder);
  builder.Finish();
  return panel;
}

}  // namespace kelvaro::ui
