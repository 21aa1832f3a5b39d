#include "ui/panels.h"

#include <QGroupBox>
#include <array>
#include <string>

#include "operations/declaration_fault.h"
#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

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
  Panels panels;
  for (const PanelDescription* panel : announced) {
    const std::string name(panel->operation);
    const OperationInfo* operation = FindOperationByName(panel->operation);
    if (operation == nullptr) DeclarationFault("a panel is described for no operation: " + name);
    const PanelDescription*& place = panels.by_operation[static_cast<std::size_t>(operation->id)];
    if (place != nullptr) DeclarationFault("operation " + name + " has two panels");
    place = panel;
    if (panel->screen_position < 0 || panel->screen_position >= kOperationCount ||
        panels.in_screen_order[static_cast<std::size_t>(panel->screen_position)] != nullptr) {
      DeclarationFault("the panel of " + name + " has screen position " +
                       std::to_string(panel->screen_position) +
                       ", which is taken or past the column");
    }
    panels.in_screen_order[static_cast<std::size_t>(panel->screen_position)] = operation;
    if (panel->build == nullptr) DeclarationFault("the panel of " + name + " builds nothing");
  }
  for (const OperationInfo* operation : OperationRows()) {
    if (panels.by_operation[static_cast<std::size_t>(operation->id)] == nullptr) {
      DeclarationFault("operation " + std::string(operation->cli_name) + " has no panel");
    }
  }
  return panels;
}

const Panels& CheckedOnce() {
  static const Panels panels = CheckedPanels();
  return panels;
}

}  // namespace

const PanelDescription& PanelOf(const OperationInfo& operation) {
  return *CheckedOnce().by_operation[static_cast<std::size_t>(operation.id)];
}

std::span<const OperationInfo* const> OperationsInScreenOrder() {
  return CheckedOnce().in_screen_order;
}

QString IndexedName(const char* base, int index) {
  return QStringLiteral("%1(%2)").arg(QLatin1String(base)).arg(index);
}

QString OperationCaption(int index) {
  const std::u16string_view caption = FindOperationInfo(index)->caption;
  return QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size()));
}

QGroupBox* BuildOperationPanel(const OperationInfo& operation, QWidget* parent, PanelHost& host) {
  auto* panel = new QGroupBox(OperationCaption(operation.id), parent);
  panel->setObjectName(IndexedName("fraCommand", operation.id));
  PanelBuilder builder(panel, operation, host);
  PanelOf(operation).build(builder);
  builder.Finish();
  return panel;
}

}  // namespace kelvaro::ui
