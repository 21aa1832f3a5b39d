/*
 * Lets the user choose a folder and edit a list of suffixes, with the controls themselves holding
 * the state. The constructor fills them from the SettingsStore, the slots change them, Choice()
 * copies them out and the destructor writes folder and suffixes back. Each way of closing sets
 * path_cancel_ before the QDialog base ends the showing, so the flag is right by the time a caller
 * reads Choice().
 */
#include "ui/frm_path.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include "ui/appearance.h"
#include "ui/dialog_provider.h"
#include "ui/get_path.h"
#include "ui/settings_store.h"
#include "ui/twips.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

constexpr int kWidth = 4500;
constexpr int kHeight = 2745;
// Cancel and OK belong to the dialog, not the frame, and start at 2280, just below its end.
constexpr int kFrameHeight = 2220;
constexpr int kButtonWidth = 975;
constexpr int kButtonHeight = 375;

// The suffixes are joined with "?" by the add-folder command, so "?" can
// never be part of one.
const QString kQuestionMark = u"?"_s;

// Leading and trailing spaces only: a tab is part of the text.
QString TrimSpaces(const QString& text) {
  // `end` is one past the last kept character. "  *.txt " has size 8 and gives begin 2, end 7, so
  // mid(2, 5) is "*.txt"; text of spaces alone ends with begin == end and gives an empty string.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
  while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
  return text.mid(begin, end - begin);
}

QPushButton* Button(const QString& name, const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  // Push buttons in a QDialog are auto-default, so a focused one would take the Enter key; with
  // that off, Enter goes to OK, the default button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

bool IsNewExtensionEntry(const QString& entry, const QStringList& entries) {
  if (entry.contains(kQuestionMark)) return false;
  // A bare "*." has size 2 and is refused.
  if (!entry.startsWith(u"*."_s) || entry.size() <= 2) return false;
  return !entries.contains(entry, Qt::CaseInsensitive);
}

FrmPath::FrmPath(DialogProvider* dialogs, SettingsStore* store, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      store_(store) {
  setObjectName(u"FrmPath"_s);
  setFont(ProgramFont());
  setWindowTitle(u"选择目录："_s);
  setModal(true);
  setFixedSize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));

  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::NoFrame);
  PlaceTwips(frame, 0, 0, kWidth, kFrameHeight);

  PlaceTwips(new QLabel(u"添加文档的目录："_s, frame), 60, 180);
  txt_folder_ = new QLineEdit(frame);
  txt_folder_->setObjectName(u"txtFolder"_s);
  PlaceTwips(txt_folder_, 60, 420, 3615, 315);
  GrowToContent(txt_folder_);
  QPushButton* cmd_folder = Button(u"CmdFolder"_s, QString(), frame);
  cmd_folder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  cmd_folder->setToolTip(u"请选择一个文件夹"_s);
  PlaceTwips(cmd_folder, 3720, 360, 555, 495);
  // This state survives hiding but is not stored, so a newly created dialog starts unchecked.
  chk_subdir_ = new QCheckBox(u"包括该目录子目录中的文档"_s, frame);
  chk_subdir_->setObjectName(u"ChkSubdir"_s);
  PlaceTwips(chk_subdir_, 60, 780);
  PlaceTwips(new QLabel(u"包括以下文件后缀："_s, frame), 120, 1200);
  lst_ext_ = new QListWidget(frame);
  lst_ext_->setObjectName(u"LstExt"_s);
  lst_ext_->setSelectionMode(QAbstractItemView::SingleSelection);
  PlaceTwips(lst_ext_, 1800, 1200, 1455, 960);
  QPushButton* cmd_add = Button(u"CmdAdd"_s, u"添加"_s, frame);
  PlaceTwips(cmd_add, 3360, 1200, kButtonWidth, kButtonHeight);
  QPushButton* cmd_remove = Button(u"CmdRemove"_s, u"移除"_s, frame);
  PlaceTwips(cmd_remove, 3360, 1680, kButtonWidth, kButtonHeight);

  QPushButton* cmd_cancel = Button(u"CmdCancel"_s, u"取消"_s, this);
  PlaceTwips(cmd_cancel, 2160, 2280, kButtonWidth, kButtonHeight);
  QPushButton* cmd_ok = Button(u"CmdOK"_s, u"确定"_s, this);
  PlaceTwips(cmd_ok, 3420, 2280, kButtonWidth, kButtonHeight);
  cmd_ok->setDefault(true);

  connect(cmd_folder, &QPushButton::clicked, this, &FrmPath::OnCmdFolder);
  connect(cmd_add, &QPushButton::clicked, this, &FrmPath::OnCmdAdd);
  connect(cmd_remove, &QPushButton::clicked, this, &FrmPath::OnCmdRemove);
  connect(cmd_ok, &QPushButton::clicked, this, &FrmPath::OnCmdOK);
  connect(cmd_cancel, &QPushButton::clicked, this, &FrmPath::reject);

  QString folder = store_->Read(u"Path"_s, u"Path"_s, QString());
  if (!QFileInfo(folder).isDir()) folder.clear();
  txt_folder_->setText(folder);
  // The destructor ends each suffix with "|", so "*.txt|*.htm|" splits into two suffixes and an
  // empty piece, which the test below drops. Trimming serves that test only: a kept piece goes in
  // with its spaces.
  const QStringList pieces = store_->Read(u"File"_s, u"Ext"_s, u"*.txt"_s).split(QLatin1Char('|'));
  for (const QString& piece : pieces) {
    if (!TrimSpaces(piece).isEmpty()) lst_ext_->addItem(piece);
  }
}

// Runs after a cancel too, so edits are stored however the dialog was closed. The child controls
// can still be read here because the QWidget base deletes them only after this body; `store_` must
// still be alive.
FrmPath::~FrmPath() {
  QString joined;
  for (int i = 0; i < lst_ext_->count(); ++i) joined += lst_ext_->item(i)->text() + u'|';
  store_->Write(u"Path"_s, u"Path"_s, txt_folder_->text());
  store_->Write(u"File"_s, u"Ext"_s, joined);
  store_->Flush();
}

// Reads the controls as they stand, cancelled or not, so callers must look at path_cancel first.
FrmPathChoice FrmPath::Choice() const {
  FrmPathChoice choice;
  choice.path_cancel = path_cancel_;
  choice.folder = txt_folder_->text();
  choice.include_subfolders = chk_subdir_->isChecked();
  for (int i = 0; i < lst_ext_->count(); ++i) choice.extensions << lst_ext_->item(i)->text();
  return choice;
}

void FrmPath::reject() {
  path_cancel_ = true;
  QDialog::reject();
}

// Cancel sets path_cancel_ as well; closed_by_close_box_ is what tells the two apart. It is never
// reset, since the owner is to destroy the dialog afterwards.
void FrmPath::closeEvent(QCloseEvent* event) {
  closed_by_close_box_ = true;
  path_cancel_ = true;
  QDialog::closeEvent(event);
}

void FrmPath::OnCmdFolder() {
  GetPath picker(dialogs_);
  picker.SetCaption(u"请选择一个文件夹"_s);
  picker.SetFlags(0);
  picker.SetHwnd(this);
  picker.GetFolder();
  txt_folder_->setText(picker.Folder());
}

// Only a "?" gets a message. Other refused answers, such as "txt" or "*.TXT" beside "*.txt",
// change nothing and say nothing.
void FrmPath::OnCmdAdd() {
  const QString answer = dialogs_->AskText(this, u"请输入文件反缀：\r\n\t如“*.htm”"_s, u"*."_s);
  if (answer.contains(kQuestionMark)) {
    dialogs_->ShowMessage(this, u"文件名不能包括“?”！"_s, MessageIcon::kInformation);
    return;
  }
  QStringList entries;
  for (int i = 0; i < lst_ext_->count(); ++i) entries << lst_ext_->item(i)->text();
  if (IsNewExtensionEntry(answer, entries)) lst_ext_->addItem(answer);
}

void FrmPath::OnCmdRemove() {
  const QList<QListWidgetItem*> selected = lst_ext_->selectedItems();
  if (selected.isEmpty()) {
    dialogs_->ShowMessage(this, u"请选择要移除的文件后缀类型。"_s, MessageIcon::kInformation);
    return;
  }
  // Deleting the item also takes it out of the list.
  delete selected.front();
  // Nothing is selected after a removal: the next Remove asks again.
  lst_ext_->clearSelection();
  lst_ext_->setCurrentRow(-1);
}

void FrmPath::OnCmdOK() {
  // The flag starts true and may still be true from an earlier cancelled showing, so OK has to
  // clear it.
  path_cancel_ = false;
  QDialog::accept();
}

}  // namespace kelvaro::ui
