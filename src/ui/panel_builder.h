// What a panel description builds its panel with: rows of controls read left
// to right, the reactions between them and the pickers that fill its boxes.
// Every control it makes is one its operation declares (its row's controls),
// and it takes the control's first-start value from that declaration, so a
// control is declared once; a name the operation does not declare, or a
// declared control the panel never makes, stops the program
// (operations/declaration_fault.h).
#pragma once

#include <QString>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "operations/operation_table.h"

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;
class QWidget;

namespace kelvaro::ui {

// What a panel asks of the window it stands in.
class PanelHost {
 public:
  virtual ~PanelHost() = default;
  // The pickers: each fills `box` with the user's choice.
  virtual void PickFolder(QLineEdit* box) = 0;
  virtual void PickSaveFile(const QString& title, const QString& filter, QLineEdit* box) = 0;
  virtual void PickOpenFile(QLineEdit* box) = 0;
  virtual void SetProcessEnabled(bool enabled) = 0;
  // False while the window is being set up: a selection then moves no focus.
  virtual bool LoadingFinished() const = 0;
};

// Box widths in twips: a number, a keyword, a line head; the "..." of a picker.
inline constexpr int kNumberWidth = 735;
inline constexpr int kKeyWidth = 1500;
inline constexpr int kHeadWidth = 3000;
inline constexpr int kPickerButtonWidth = 375;

enum class Filter { kNone, kDigits };

// The file types of the text pickers: "文本文件(*.txt)|*.txt|文件(*.*)|*.*".
QString TextFileFilter();

class PanelBuilder {
 public:
  PanelBuilder(QGroupBox* panel, const OperationInfo& operation, PanelHost& host);
  ~PanelBuilder();
  PanelBuilder(const PanelBuilder&) = delete;
  PanelBuilder& operator=(const PanelBuilder&) = delete;

  // Starts the next row.
  PanelBuilder& Row();
  // Ends a row: what follows stays at the left.
  void End();
  // Space between two sentences of one row.
  PanelBuilder& Gap();
  // Space below the last row, so the rows stay at the top.
  void Stretch();

  QLabel* Label(const QString& caption);
  // A declared label, showing its first-start caption.
  QLabel* Caption(const char* name);
  // The member `name` of a declared option group ("OptSplitMode(1)",
  // "OptDelLast"). A group the window does not save shows its first-start
  // member selected; the others are left unselected here, so that the
  // window's setup selecting them runs the reactions.
  QRadioButton* Option(const char* name, const QString& caption);
  // A declared check box, or box i of a declared array ("ChkCount(2)").
  QCheckBox* Check(const char* name, const QString& caption);
  // A declared text; width 0 lets it take the rest of the row.
  QLineEdit* Box(const char* name, int width_twips, Filter filter = Filter::kNone);
  // A declared drop-down list with these items.
  QComboBox* List(const char* name, std::initializer_list<const char16_t*> items);
  // A declared text typed into an editable combo box with these items.
  QComboBox* EditableList(const char* name, std::initializer_list<const char16_t*> items,
                          int width_twips, Filter filter);
  // A declared text shown in a box of many lines, of a fixed size.
  QPlainTextEdit* ResultBox(const char* name, int width_twips, int height_twips);
  // A button of the panel; buttons hold no value.
  QPushButton* Button(const char* name, const QString& caption, int width_twips = 0);
  // A widget made by the panel itself: one it names after a declared
  // control, or one of no value.
  void Place(const char* name, QWidget* widget);
  void Add(QWidget* widget, int stretch = 0);
  // A borderless frame taking the rest of the row, with rows of its own; the
  // builder it gives lasts until the next Frame().
  PanelBuilder& Frame(const char* name);

  // `controls` are enabled while the option `option` is selected, disabled
  // while another of its group is; before any member is selected they stay
  // as built.
  void EnableWith(const char* option, std::initializer_list<const char*> controls);
  // Choosing an item of `list` selects `option`.
  void SelectWhenChosen(const char* list, const char* option);
  // Process is enabled while any box of the array `array` is checked.
  void ProcessEnabledWhileAnyChecked(const char* array);
  // `button` opens a picker that fills `box`.
  void PickFolder(const char* button, const char* box);
  void PickSaveFile(const char* button, const QString& title, const QString& filter,
                    const char* box);
  void PickOpenFile(const char* button, const char* box);

  // A control this panel made, by name.
  QWidget* Control(const char* name) const;
  PanelHost& Host() { return host_; }

  // Checks that every declared control was made; the description's last step
  // is done by the window after the description ran.
  void Finish() const;

 private:
  struct Shared;
  PanelBuilder(QWidget* container, std::shared_ptr<Shared> shared, PanelHost& host);
  template <typename T>
  T* Made(T* widget, const char* name);
  // The declaration of `name`: a control of its own, or the group or array
  // it is a member of.
  const ControlSpec& Declared(std::string_view name) const;
  template <typename T>
  T* Find(const char* name) const;

  std::shared_ptr<Shared> shared_;
  PanelHost& host_;
  QWidget* container_;
  QVBoxLayout* column_;
  QHBoxLayout* row_ = nullptr;
  std::unique_ptr<PanelBuilder> frame_;
};

}  // namespace kelvaro::ui
