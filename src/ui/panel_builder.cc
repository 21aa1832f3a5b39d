/*
 * Turns an operation's control declarations into widgets, laid out row by row, and connects them
 * to each other and to the host. Each named control is registered in a state shared by the outer
 * builder and its nested frames, so names are unique across the whole panel and can be looked up
 * from any frame. A row has to be started before anything is put in it, and controls have to exist
 * before a reaction or picker names them. Finish then compares the registry with the declarations.
 */
#include "ui/panel_builder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <limits>
#include <vector>

#include "operations/declaration_fault.h"
#include "ui/digit_filter.h"
#include "ui/twips.h"

namespace kelvaro::ui {

namespace {

// Passes the length explicitly, so the view needs no terminating zero.
QString FromUtf16(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives "ChkCount(2)" for box 2 of "ChkCount". Declared, Check and Finish all compare against this
// spelling, so it must stay the same for all of them.
std::string BoxName(std::string_view array, int box) {
  return std::string(array) + "(" + std::to_string(box) + ")";
}

// A text box keeps whatever it is given: the settings store sets the only
// limit on a value.
constexpr int kNoLengthLimit = std::numeric_limits<int>::max();

}  // namespace

QString TextFileFilter() { return QString::fromUtf16(u"文本文件(*.txt)|*.txt|文件(*.*)|*.*"); }

// One instance serves the outer builder and its frames. It holds the operation by reference, so
// that must outlive the builders, and the widget pointers do not own: Qt parents do.
struct PanelBuilder::Shared {
  const OperationInfo& operation;
  std::map<std::string, QWidget*, std::less<>> made;
  std::map<std::string, QButtonGroup*, std::less<>> groups;
  QGroupBox* panel;
};

PanelBuilder::PanelBuilder(QGroupBox* panel, const OperationInfo& operation, PanelHost& host)
    : shared_(std::make_shared<Shared>(Shared{operation, {}, {}, panel})),
      host_(host),
      container_(panel) {
  column_ = new QVBoxLayout(container_);
  column_->setSpacing(TwipsToPixels(120));
}

// Used for frames. The margins are zero so that the rows inside line up with those around the
// frame.
PanelBuilder::PanelBuilder(QWidget* container, std::shared_ptr<Shared> shared, PanelHost& host)
    : shared_(std::move(shared)), host_(host), container_(container) {
  column_ = new QVBoxLayout(container_);
  column_->setSpacing(TwipsToPixels(120));
  column_->setContentsMargins(0, 0, 0, 0);
}

// The widgets and their connections remain after the builder is gone: the lambdas capture the
// controls and the host, never the builder. The host must therefore outlive the panel's
// connections.
PanelBuilder::~PanelBuilder() = default;

// Accepts a control's own name, a member of an option group or a box of an array; the last two
// give the declaration of the whole group or array. An unknown name ends in DeclarationFault, so
// callers need no check.
const ControlSpec& PanelBuilder::Declared(std::string_view name) const {
  for (const ControlSpec& info : shared_->operation.controls) {
    if (info.name == name) return info;
    for (const OptionMember& member : info.members) {
      if (member.control == name) return info;
    }
    if (info.kind == ControlKind::kCheckBoxArray) {
      for (int box = 0; box < info.count; ++box) {
        if (BoxName(info.name, box) == name) return info;
      }
    }
  }
  DeclarationFault("the panel of \"" + std::string(shared_->operation.cli_name) +
                   "\" makes control " + std::string(name) +
                   ", which its operation does not declare");
}

template <typename T>
T* PanelBuilder::Made(T* widget, const char* name) {
  // The emplace fails if the name is taken, which catches a control made twice, even in two
  // different frames.
  if (!shared_->made.emplace(name, widget).second) {
    DeclarationFault("the panel of \"" + std::string(shared_->operation.cli_name) +
                     "\" makes control " + name + " twice");
  }
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

template <typename T>
T* PanelBuilder::Find(const char* name) const {
  auto found = shared_->made.find(std::string_view(name));
  // A missing name and a widget of another type both give null and end in the same fault. Base
  // types work too, so EnableWith can ask for any QWidget.
  T* control = found == shared_->made.end() ? nullptr : qobject_cast<T*>(found->second);
  if (control == nullptr) {
    DeclarationFault("the panel of \"" + std::string(shared_->operation.cli_name) +
                     "\" has no control " + name + " of that kind");
  }
  return control;
}

QWidget* PanelBuilder::Control(const char* name) const { return Find<QWidget>(name); }

// row_ is null until the first call, and the methods that add to a row use it unchecked. This
// holds for each new frame as well, since it starts with no row.
PanelBuilder& PanelBuilder::Row() {
  row_ = new QHBoxLayout;
  row_->setSpacing(TwipsToPixels(30));
  column_->addLayout(row_);
  return *this;
}

// The stretch takes up the leftover width, which would otherwise be spread among the controls.
void PanelBuilder::End() { row_->addStretch(1); }

PanelBuilder& PanelBuilder::Gap() {
  row_->addSpacing(TwipsToPixels(360));
  return *this;
}

void PanelBuilder::Stretch() { column_->addStretch(1); }

// Not registered, so neither Control nor Finish knows of it.
QLabel* PanelBuilder::Label(const QString& caption) {
  auto* label = new QLabel(caption, container_);
  row_->addWidget(label);
  return label;
}

QLabel* PanelBuilder::Caption(const char* name) {
  const ControlSpec& info = Declared(name);
  auto* label = Made(new QLabel(FromUtf16(info.initial_text), container_), name);
  row_->addWidget(label);
  return label;
}

QRadioButton* PanelBuilder::Option(const char* name, const QString& caption) {
  const ControlSpec& group = Declared(name);
  auto* option = Made(new QRadioButton(caption, container_), name);
  // The group is found by its declared name, not by the parent widget. Qt's own exclusivity covers
  // only buttons with the same parent, so without this, members in different frames could be
  // selected together. The first member finds a null entry and creates the group.
  QButtonGroup*& buttons = shared_->groups[std::string(group.name)];
  if (buttons == nullptr) buttons = new QButtonGroup(shared_->panel);
  buttons->addButton(option);
  if (group.saved.kind == StoredAs::kNotSaved) {
    const OptionMember* first = FindOptionMember(group, group.initial);
    if (first != nullptr && first->control == name) option->setChecked(true);
  }
  row_->addWidget(option);
  return option;
}

QCheckBox* PanelBuilder::Check(const char* name, const QString& caption) {
  const ControlSpec& info = Declared(name);
  auto* check = Made(new QCheckBox(caption, container_), name);
  if (info.kind == ControlKind::kCheckBox) {
    check->setChecked(info.initial != 0);
  } else {
    for (int box = 0; box < info.count; ++box) {
      // For an array, initial is a bit mask with bit i for box i: a value of 5 is binary 101 and
      // checks boxes 0 and 2.
      if (BoxName(info.name, box) == name) check->setChecked((info.initial >> box & 1) != 0);
    }
  }
  row_->addWidget(check);
  return check;
}

QLineEdit* PanelBuilder::Box(const char* name, int width_twips, Filter filter) {
  const ControlSpec& info = Declared(name);
  auto* box = Made(new QLineEdit(FromUtf16(info.initial_text), container_), name);
  box->setMaxLength(kNoLengthLimit);
  if (width_twips > 0) {
    box->setFixedWidth(TwipsToPixels(width_twips));
    row_->addWidget(box);
  } else {
    // The stretch factor lets the box take the width that controls without one leave over.
    row_->addWidget(box, 1);
  }
  if (filter == Filter::kDigits) AcceptTypedDigitsOnly(box);
  return box;
}

QComboBox* PanelBuilder::List(const char* name, std::initializer_list<const char16_t*> items) {
  const ControlSpec& info = Declared(name);
  // The declared initial value is an index into these items, so a differing count would let the
  // declaration and the list disagree about what an index means.
  if (static_cast<int>(items.size()) != info.count) {
    DeclarationFault(std::string("list ") + name + " shows another number of items than declared");
  }
  auto* list = Made(new QComboBox(container_), name);
  for (const char16_t* item : items) list->addItem(QString::fromUtf16(item));
  list->setCurrentIndex(info.initial);
  row_->addWidget(list);
  return list;
}

QComboBox* PanelBuilder::EditableList(const char* name,
                                      std::initializer_list<const char16_t*> items, int width_twips,
                                      Filter filter) {
  const ControlSpec& info = Declared(name);
  auto* list = Made(new QComboBox(container_), name);
  for (const char16_t* item : items) list->addItem(QString::fromUtf16(item));
  // Comes before the completer and length calls, as the combo box has no line edit until it is
  // editable.
  list->setEditable(true);
  // Enter leaves the typed text in the box without adding it to the items.
  list->setInsertPolicy(QComboBox::NoInsert);
  list->setCompleter(nullptr);
  // Adding the first item made it current. Deselecting also empties the edit field, so the
  // declared text is set afterwards.
  list->setCurrentIndex(-1);
  list->setEditText(FromUtf16(info.initial_text));
  list->lineEdit()->setMaxLength(kNoLengthLimit);
  list->setFixedWidth(TwipsToPixels(width_twips));
  if (filter == Filter::kDigits) AcceptTypedDigitsOnly(list);
  row_->addWidget(list);
  return list;
}

QPlainTextEdit* PanelBuilder::ResultBox(const char* name, int width_twips, int height_twips) {
  const ControlSpec& info = Declared(name);
  auto* box = Made(new QPlainTextEdit(FromUtf16(info.initial_text), container_), name);
  box->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Bars that are always there keep the visible text area the same size whatever the content.
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  box->setFixedSize(TwipsToPixels(width_twips), TwipsToPixels(height_twips));
  row_->addWidget(box);
  return box;
}

// Skips Declared, so a button may have a name the operation does not list; a name used twice still
// stops in Made.
QPushButton* PanelBuilder::Button(const char* name, const QString& caption, int width_twips) {
  auto* button = Made(new QPushButton(caption, container_), name);
  button->setAutoDefault(false);
  if (width_twips > 0) button->setFixedWidth(TwipsToPixels(width_twips));
  row_->addWidget(button);
  return button;
}

void PanelBuilder::Place(const char* name, QWidget* widget) {
  // Called only for its check; the result is not needed. No first-start value is applied to the
  // widget here.
  Declared(name);
  row_->addWidget(Made(widget, name));
}

void PanelBuilder::Add(QWidget* widget, int stretch) { row_->addWidget(widget, stretch); }

PanelBuilder& PanelBuilder::Frame(const char* name) {
  auto* frame = new QFrame(container_);
  frame->setObjectName(QString::fromLatin1(name));
  frame->setFrameShape(QFrame::NoFrame);
  row_->addWidget(frame, 1);
  // Replaces the builder of the previous frame, whose widgets and registered names stay. The
  // frame's own name is not registered, so Control cannot find it.
  frame_.reset(new PanelBuilder(frame, shared_, host_));
  return *frame_;
}

// Looks up each member of the group as well as the listed controls, so all of them must be made
// before this call.
void PanelBuilder::EnableWith(const char* option, std::initializer_list<const char*> controls) {
  std::vector<QWidget*> widgets;
  for (const char* control : controls) widgets.push_back(Find<QWidget>(control));
  QAbstractButton* own = Find<QAbstractButton>(option);
  const ControlSpec& group = Declared(option);
  // A check box is a QAbstractButton too and passes the lookup above, so the declared kind has to
  // be tested separately.
  if (group.kind != ControlKind::kOptionGroup) {
    DeclarationFault(std::string("the panel of \"") + std::string(shared_->operation.cli_name) +
                     "\" enables by " + option + ", which is no option button");
  }
  // Whichever member of the group is selected, the rule looks again; before
  // any is, the controls stay as they are.
  for (const OptionMember& member : group.members) {
    // Only the member becoming selected acts, and by then the group has already unchecked the
    // previous one. If A is the option and B gets selected, B's signal finds A unchecked and
    // disables the controls.
    QObject::connect(Find<QAbstractButton>(std::string(member.control).c_str()),
                     &QAbstractButton::toggled, shared_->panel, [own, widgets](bool selected) {
                       if (!selected) return;
                       for (QWidget* widget : widgets) widget->setEnabled(own->isChecked());
                     });
  }
}

void PanelBuilder::SelectWhenChosen(const char* list, const char* option) {
  auto* combo = Find<QComboBox>(list);
  QAbstractButton* button = Find<QAbstractButton>(option);
  auto select = [button] { button->setChecked(true); };
  // Both signals are needed: currentIndexChanged also covers changes made by code, while activated
  // covers the user picking the item that is already current. When both fire, the second
  // setChecked changes nothing.
  QObject::connect(combo, &QComboBox::currentIndexChanged, button, select);
  QObject::connect(combo, &QComboBox::activated, button, select);
}

// Acts on toggles only; the state of the boxes at the time of this call is not passed to the host.
void PanelBuilder::ProcessEnabledWhileAnyChecked(const char* array) {
  const ControlSpec& info = Declared(array);
  std::vector<QCheckBox*> boxes;
  for (int box = 0; box < info.count; ++box) {
    boxes.push_back(Find<QCheckBox>(BoxName(info.name, box).c_str()));
  }
  // A plain pointer to the host, so that the lambda does not depend on this builder, which may be
  // gone when a box is toggled.
  PanelHost* host = &host_;
  for (QCheckBox* box : boxes) {
    QObject::connect(box, &QCheckBox::toggled, shared_->panel, [host, boxes] {
      bool any = false;
      // Looks at all the boxes each time: with boxes 0 and 2 checked, clearing 0 keeps processing
      // enabled and clearing 2 as well disables it.
      for (QCheckBox* each : boxes) any = any || each->isChecked();
      host->SetProcessEnabled(any);
    });
  }
}

void PanelBuilder::PickFolder(const char* button, const char* box) {
  QLineEdit* target = Find<QLineEdit>(box);
  PanelHost* host = &host_;
  // The target box is the context object, so the connection ends with the box and the lambda
  // cannot run with a dangling pointer.
  QObject::connect(Find<QPushButton>(button), &QPushButton::clicked, target,
                   [host, target] { host->PickFolder(target); });
}

void PanelBuilder::PickSaveFile(const char* button, const QString& title, const QString& filter,
                                const char* box) {
  QLineEdit* target = Find<QLineEdit>(box);
  PanelHost* host = &host_;
  QObject::connect(Find<QPushButton>(button), &QPushButton::clicked, target,
                   [host, target, title, filter] { host->PickSaveFile(title, filter, target); });
}

void PanelBuilder::PickOpenFile(const char* button, const char* box) {
  QLineEdit* target = Find<QLineEdit>(box);
  PanelHost* host = &host_;
  QObject::connect(Find<QPushButton>(button), &QPushButton::clicked, target,
                   [host, target] { host->PickOpenFile(target); });
}

// The counterpart of Declared: that one stops on a control made but not declared, this one on a
// control declared but not made.
void PanelBuilder::Finish() const {
  auto require = [this](const std::string& name) {
    if (shared_->made.find(std::string_view(name)) == shared_->made.end()) {
      DeclarationFault("the panel of \"" + std::string(shared_->operation.cli_name) +
                       "\" never makes control " + name + ", which its operation declares");
    }
  };
  for (const ControlSpec& info : shared_->operation.controls) {
    switch (info.kind) {
      case ControlKind::kOptionGroup:
        // A group or array has no widget of its own, so each member or box is required instead.
        for (const OptionMember& member : info.members) require(std::string(member.control));
        break;
      case ControlKind::kCheckBoxArray:
        for (int box = 0; box < info.count; ++box) require(BoxName(info.name, box));
        break;
      // Buttons hold no value, so a panel may leave a declared one out.
      case ControlKind::kButton:
        break;
      default:
        require(std::string(info.name));
        break;
    }
  }
}

}  // namespace kelvaro::ui
