// WidgetSettings: OperationSettings on the real widgets of a window. A
// control is the widget whose objectName is its name ("txtLines",
// "OptCommand(3)", "ChkCount(0)"), looked up among the window's descendants.
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>

#include "operations/operation_settings.h"

class QWidget;

namespace kelvaro::ui {

class WidgetSettings : public OperationSettings {
 public:
  explicit WidgetSettings(QWidget* root) : root_(root) {}

  // The control named `name`; null when the window has none. For the
  // window's own look-ups; the methods below abort on a name with no control.
  QWidget* Control(std::string_view name) const;

  // Text and SetText act on line edits, combo boxes (the edit text of the
  // editable one), the multi-line box (whose line breaks read as CR LF),
  // labels and the captions of buttons; Checked and SetChecked on check boxes
  // and option buttons; SelectedIndex on combo boxes. A control of another
  // kind reads as empty, unchecked or -1, and writes to it are dropped; a name
  // that no control has aborts with the name (UnknownControl). Enabled is the
  // control's own state, apart from that of the frame it sits in.
  std::u16string Text(std::string_view control) const override;
  void SetText(std::string_view control, std::u16string_view text) override;
  // The multi-line box takes the text at its end, its earlier text left in
  // place; any other control is set to its text and this one.
  void AppendText(std::string_view control, std::u16string_view text) override;
  bool Checked(std::string_view control) const override;
  void SetChecked(std::string_view control, bool checked) override;
  int SelectedIndex(std::string_view control) const override;
  bool Enabled(std::string_view control) const override;
  void SetEnabled(std::string_view control, bool enabled) override;

 private:
  // The control named `name`; aborts when the window has none.
  QWidget* Require(std::string_view name) const;

  QWidget* root_;
  // Operations read controls per file; the tree is searched once per name.
  mutable QHash<QString, QPointer<QWidget>> found_;
};

}  // namespace kelvaro::ui
