// The dedupe panel: only the caption the run writes its progress in.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "ui/panel_builder.h"
#include "ui/panel_description.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

void BuildDedupe(PanelBuilder& panel) {
  panel.Row().Caption("lblDistinct");
  panel.End();
  panel.Stretch();
}

}  // namespace

KELVARO_PANEL(dedupe) = {.operation = "dedupe", .screen_position = 4, .build = BuildDedupe};

}  // namespace kelvaro::ui
