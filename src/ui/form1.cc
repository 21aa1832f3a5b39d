#include "ui/form1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <algorithm>
#include <utility>

#include "core/file_system.h"
#include "history/backup_system.h"
#include "history/run_preview.h"
#include "operations/operation_table.h"
#include "operations/run_progress.h"
#include "ui/appearance.h"
#include "ui/clickable_label.h"
#include "ui/dialog_provider.h"
#include "ui/frm_about.h"
#include "ui/get_path.h"
#include "ui/panel_builder.h"
#include "ui/panel_description.h"
#include "ui/twips.h"
#include "ui/window_host.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

// The window's regions, in twips.
constexpr int kClientWidth = 12615;
constexpr int kClientHeight = 8250;
constexpr int kFrame1Width = 2295;
constexpr int kFrame1Height = 8175;
constexpr int kFrameTopLeft = 2385;
constexpr int kFrameTopWidth = 10215;
constexpr int kFrameTopHeight = 2295;
constexpr int kPanelTop = 2400;
constexpr int kPanelHeight = 5055;
// 7440 + 735 = 8175, the height of Frame1, so the button bar ends level with the column of
// operations.
constexpr int kFrameBottomTop = 7440;
constexpr int kFrameBottomHeight = 735;

// The button bar, left to right on one row: how far the run has got, the
// file it is on, Preview, Stop and Process, 120 twips apart.
constexpr int kBarRowTop = 240;
// Each left edge is the previous one plus its width plus 120, for example 2760 + 3030 + 120 = 5910
// for Preview. A changed width therefore moves every control to its right; the last ends at 8340 +
// 1455 = 9795, inside the frame's 10215.
constexpr int kBarRowHeight = 375;
constexpr int kProgressLeft = 120;
constexpr int kProgressWidth = 2520;
constexpr int kCurrentFileLeft = 2760;
constexpr int kCurrentFileWidth = 3030;
constexpr int kCmdPreviewLeft = 5910;
constexpr int kCmdPreviewWidth = 1095;
constexpr int kCmdStopLeft = 7125;
constexpr int kCmdStopWidth = 1095;
constexpr int kCmdDoLeft = 8340;
constexpr int kCmdDoWidth = 1455;
// The bar's range: fine enough that a large file visibly moves it.
constexpr int kProgressSteps = 1000;

// The operation buttons: from 250 twips down, 375 high, as wide as the frame
// leaves room for, one every 600 twips while the column holds them at that
// pitch (thirteen do) and closer when there are more.
constexpr int kOptionLeft = 120;
constexpr int kOptionTop = 250;
constexpr int kOptionPitch = 600;
constexpr int kOptionHeight = 375;
constexpr int kOptionRightMargin = 30;
constexpr int kOptionBottomMargin = 350;
constexpr int kOptionWidth = kFrame1Width - kOptionLeft - kOptionRightMargin;

constexpr int OptionPitch(int options) {
  // Here room is 8175 - 250 - 375 - 350 = 7200. Thirteen buttons have twelve gaps, 7200 / 12 =
  // 600; fourteen get 7200 / 13 = 553. From twenty-one on the pitch, 360, is less than a button's
  // height of 375 and they would overlap. The test for one option or none avoids a division by
  // zero.
  const int room = kFrame1Height - kOptionTop - kOptionHeight - kOptionBottomMargin;
  return options <= 1 ? kOptionPitch : std::min(kOptionPitch, room / (options - 1));
}
static_assert(OptionPitch(13) == kOptionPitch, "thirteen operations stand 600 twips apart");

// The add-files dialog: room for many names, several existing files may be
// chosen (long names, explorer look, must exist, multi-selection, no
// read-only box).
constexpr int kAddFilesNameRoom = 32767;
constexpr int kAddFilesFlags = 0x281204;

// Leading and trailing spaces only, as the add-folder command trims its
// folder.
QString TrimSpaces(const QString& text) {
  // QString::trimmed() would also take tabs and line breaks, so the ends are walked by hand. A
  // text of nothing but spaces leaves begin equal to end and gives an empty string.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] == QLatin1Char(' ')) ++begin;
  while (end > begin && text[end - 1] == QLatin1Char(' ')) --end;
  return text.mid(begin, end - begin);
}

void AppendPaths(FileListView* list, const std::vector<std::string>& paths) {
  QStringList rows;
  rows.reserve(static_cast<qsizetype>(paths.size()));
  for (const std::string& path : paths) rows << ListedText(path);
  list->AppendRows(rows);
}

// The lowest pixel row of a frame's caption.
int TitleBottom(const QGroupBox* frame) {
  // The style computes the caption's place from this option, which initFrom fills only with
  // general widget state; the title and the parts to draw have to be added. The result is in the
  // frame's own coordinates, the same as those of its children, so it can be compared with a
  // child's y().
  QStyleOptionGroupBox option;
  option.initFrom(frame);
  option.text = frame->title();
  option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
  return frame->style()
      ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame)
      .bottom();
}

}  // namespace

Form1::Form1(DialogProvider* dialogs, SettingsStore* store, FileSystem* fs,
             const OperationTable& operations, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      dialogs_(dialogs),
      store_(store),
      fs_(fs),
      operations_(operations),
      settings_(this),
      host_(std::make_unique<WindowHost>(this, dialogs)),
      common_dialog_(dialogs, this),
      data_folder_(DefaultDataFolder()) {
  setObjectName(u"Form1"_s);
  setFont(ProgramFont());
  setWindowIcon(ProgramIcon());
  // The order matters: SetRunning touches the buttons, the list and the undo action, and
  // ConnectFileList looks up the actions of the context menu by name, so the regions and the menus
  // must exist first. The font is set before them because the captions are measured while the
  // regions are built.
  BuildRegions();
  BuildMenus();
  SetRunning(false);
  ConnectFileList();

  // The setup, in its order.
  setWindowTitle(TitleWithVersion());
  LayOutPanels();
  // Checking the button emits toggled, which leads to SelectOperation(0): the first panel appears
  // and the Process button gets its label. It comes before RestoreSettings so that this default
  // does not override a restored choice.
  Select(IndexedName("OptCommand", 0));
  RestoreSettings();
  loading_finished_ = true;

  // Fixed size, opened in the middle of the screen.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // Has to come before the centring, which uses the window's final width and height.
  adjustSize();
  if (const QScreen* screen = this->screen()) {
    // On a screen too small for it, the title bar stays on the screen.
    const QRect available = screen->availableGeometry();
    // With 800 pixels available from 0 and a window 841 wide, this gives 399 - 420 = -21, which
    // the next line raises to 0.
    const QPoint centred = available.center() - QPoint(width() / 2, height() / 2);
    move(std::max(centred.x(), available.left()), std::max(centred.y(), available.top()));
  }
}

Form1::~Form1() {
  // Its going discards the preview, which must still be there then.
  delete preview_dialog_;
  // A close that went through has already deleted this dialog and set the pointer to null, which
  // delete ignores; this serves a window destroyed without such a close.
  delete frm_path_;
}

// Replaces the default folder set by the constructor. Process, Preview, Apply and Undo read these
// members when they start, so a call takes effect from the next of them on.
void Form1::SetBackupPlace(std::string data_folder, BackupSystem* system) {
  data_folder_ = std::move(data_folder);
  backup_system_ = system;
}

template <typename T>
T* Form1::Find(const QString& name) const {
  // A missing control ends the program, so callers use the result without a null test. Object
  // names are thus part of the contract: renaming a control means changing each lookup of it too.
  T* control = findChild<T*>(name);
  if (control == nullptr) qFatal("Form1 has no control %s", qPrintable(name));
  return control;
}

void Form1::Select(const QString& option) { Find<QAbstractButton>(option)->setChecked(true); }

void Form1::BuildRegions() {
  auto* client = new QWidget(this);
  client->setFixedSize(TwipsToPixels(kClientWidth), TwipsToPixels(kClientHeight));
  setCentralWidget(client);

  frame1_ = new QGroupBox(client);
  frame1_->setObjectName(u"Frame1"_s);
  PlaceTwips(frame1_, 0, 0, kFrame1Width, kFrame1Height);
  int widest = 0;
  const int pitch = OptionPitch(kPanelCount);
  int position = 0;
  for (const OperationInfo* operation : OperationsInScreenOrder()) {
    // The operation's id names the button and indexes opt_command_ and panels_, while `position`
    // only counts places down the column. The two may differ, so the order on screen can change
    // without touching the arrays.
    const int index = operation->id;
    auto* option = new QRadioButton(OperationCaption(index), frame1_);
    option->setObjectName(IndexedName("OptCommand", index));
    PlaceTwips(option, kOptionLeft, kOptionTop + pitch * position++, kOptionWidth, kOptionHeight);
    widest = std::max(widest, option->sizeHint().width());
    opt_command_[static_cast<std::size_t>(index)] = option;
    connect(option, &QRadioButton::toggled, this, [this, index](bool selected) {
      // toggled is also emitted by the button that loses the selection; without this test its
      // panel could be shown again.
      if (selected) SelectOperation(index);
    });
  }
  // The longest caption may need more room than the indicator's spacing in
  // this style leaves at 120 twips: the column then moves left, as far as
  // the frame's border.
  const int right = TwipsToPixels(kOptionLeft + kOptionWidth);
  // At 15 twips a pixel the right edge is 2265 / 15 = 151 and the limits are 2 and 8. A widest
  // caption of 147 gives left 4; one of 130 would give 21 and is held at 8; one of 155 would give
  // -4 and is held at 2.
  const int left =
      std::clamp(right - widest, TwipsToPixels(kOptionRightMargin), TwipsToPixels(kOptionLeft));
  for (QRadioButton* option : opt_command_) {
    option->setGeometry(left, option->y(), right - left, option->height());
  }

  frame_top_ = new QGroupBox(u"待处理文件"_s, client);
  frame_top_->setObjectName(u"FrameTop"_s);
  PlaceTwips(frame_top_, kFrameTopLeft, 0, kFrameTopWidth, kFrameTopHeight);
  lst_files_ = new FileListView(frame_top_);
  lst_files_->setObjectName(u"LstFiles"_s);
  PlaceTwips(lst_files_, 60, 180, 8775, 1995);
  // The list starts below the frame's caption where the style draws it
  // taller than 180 twips; its bottom stays.
  const int below_title = TitleBottom(frame_top_) + 1;
  // bottom() is the last row inside the rectangle, hence the + 1 in the new height. A list at y 12
  // with height 133 has its bottom at 144; starting at 20 instead, it gets 144 + 1 - 20 = 125 rows
  // and still ends at 144.
  if (lst_files_->y() < below_title) {
    lst_files_->setGeometry(lst_files_->x(), below_title, lst_files_->width(),
                            lst_files_->geometry().bottom() + 1 - below_title);
  }
  const QString file_captions[] = {u"添加文件"_s, u"添加目录"_s, u"移除文件"_s, u"清空列表"_s};
  for (int i = 0; i < 4; ++i) {
    auto* button = new QPushButton(file_captions[i], frame_top_);
    button->setObjectName(IndexedName("CmdFile", i));
    button->setAutoDefault(false);
    PlaceTwips(button, 8880, 240 + 480 * i, 1215, 375);
    cmd_file_[static_cast<std::size_t>(i)] = button;
  }

  for (const OperationInfo* operation : OperationRows()) {
    QGroupBox* panel = BuildOperationPanel(*operation, client, *this);
    // Panels start hidden; SelectOperation shows the one that belongs to the checked button.
    panel->hide();
    panels_[static_cast<std::size_t>(operation->id)] = panel;
  }

  frame_bottom_ = new QGroupBox(client);
  frame_bottom_->setObjectName(u"FrameBottom"_s);
  PlaceTwips(frame_bottom_, kFrameTopLeft, kFrameBottomTop, kFrameTopWidth, kFrameBottomHeight);
  // Made in reading order, which is also the order of the focus.
  prg_progress_ = new QProgressBar(frame_bottom_);
  prg_progress_->setObjectName(u"prgProgress"_s);
  prg_progress_->setRange(0, kProgressSteps);
  PlaceTwips(prg_progress_, kProgressLeft, kBarRowTop, kProgressWidth, kBarRowHeight);
  lbl_current_file_ = new QLabel(frame_bottom_);
  lbl_current_file_->setObjectName(u"lblCurrentFile"_s);
  // A file name is never markup.
  lbl_current_file_->setTextFormat(Qt::PlainText);
  PlaceTwips(lbl_current_file_, kCurrentFileLeft, kBarRowTop, kCurrentFileWidth, kBarRowHeight);
  cmd_preview_ = new QPushButton(u"预览"_s, frame_bottom_);
  cmd_preview_->setObjectName(u"CmdPreview"_s);
  cmd_preview_->setAutoDefault(false);
  cmd_preview_->setToolTip(u"先看这次处理会改动哪些文件、怎样改动，不写入任何文件"_s);
  PlaceTwips(cmd_preview_, kCmdPreviewLeft, kBarRowTop, kCmdPreviewWidth, kBarRowHeight);
  connect(cmd_preview_, &QPushButton::clicked, this, &Form1::OnCmdPreview);
  cmd_stop_ = new QPushButton(u"停止"_s, frame_bottom_);
  cmd_stop_->setObjectName(u"CmdStop"_s);
  cmd_stop_->setAutoDefault(false);
  PlaceTwips(cmd_stop_, kCmdStopLeft, kBarRowTop, kCmdStopWidth, kBarRowHeight);
  connect(cmd_stop_, &QPushButton::clicked, this, &Form1::OnCmdStop);
  cmd_do_ = new QPushButton(u"处理"_s, frame_bottom_);
  cmd_do_->setObjectName(u"CmdDo"_s);
  cmd_do_->setAutoDefault(false);
  PlaceTwips(cmd_do_, kCmdDoLeft, kBarRowTop, kCmdDoWidth, kBarRowHeight);
  connect(cmd_do_, &QPushButton::clicked, this, &Form1::OnCmdDo);
}

void Form1::BuildMenus() {
  QMenu* file = menuBar()->addMenu(u"文件"_s);
  file->setObjectName(u"mnuFile"_s);
  mnu_undo_ = file->addAction(u"撤销上次处理"_s);
  mnu_undo_->setObjectName(u"mnuUndo"_s);
  connect(mnu_undo_, &QAction::triggered, this, &Form1::OnMnuUndo);
  mnu_keep_backup_ = file->addAction(u"处理前备份原文件"_s);
  mnu_keep_backup_->setObjectName(u"mnuKeepBackup"_s);
  mnu_keep_backup_->setCheckable(true);
  mnu_keep_backup_->setChecked(true);
  // Off, each file keeps its own line end; on, every file the program writes
  // ends its lines as Windows tools expect.
  mnu_crlf_everywhere_ = file->addAction(u"统一使用 CR LF 换行"_s);
  mnu_crlf_everywhere_->setObjectName(u"mnuCrLfEverywhere"_s);
  mnu_crlf_everywhere_->setCheckable(true);
  mnu_crlf_everywhere_->setChecked(false);
  file->addSeparator();
  QAction* exit = file->addAction(u"退出"_s);
  exit->setObjectName(u"mnuExit"_s);
  connect(exit, &QAction::triggered, this, &QWidget::close);

  QMenu* help = menuBar()->addMenu(u"帮助"_s);
  help->setObjectName(u"mnuHelp"_s);
  QAction* about = help->addAction(u"关于"_s);
  about->setObjectName(u"mnuAbout"_s);
  connect(about, &QAction::triggered, this, &Form1::OnMnuAbout);

  // The file list's context menu; it never shows in the menu bar.
  mnu_popup_ = new QMenu(this);
  mnu_popup_->setObjectName(u"mnuPopup"_s);
  mnu_popup_->addAction(u"上移"_s)->setObjectName(u"mnuUp"_s);
  mnu_popup_->addAction(u"下移"_s)->setObjectName(u"mnuDown"_s);
}

void Form1::LayOutPanels() {
  // Panel 0 serves as the pattern: it takes its left edge and width from the file frame and its
  // top and height from the constants, and the others copy its top, width and height. Their own
  // left edges stay until SelectOperation moves the chosen panel under the file list.
  QGroupBox* first = panels_[0];
  first->setGeometry(frame_top_->x(), first->y(), frame_top_->width(), first->height());
  first->setGeometry(first->x(), TwipsToPixels(kPanelTop), first->width(),
                     TwipsToPixels(kPanelHeight));
  for (QGroupBox* panel : panels_) {
    panel->setGeometry(panel->x(), first->y(), first->width(), first->height());
  }
  frame_bottom_->setGeometry(first->x(), frame_bottom_->y(), frame_top_->width(),
                             frame_bottom_->height());
}

void Form1::SelectOperation(int index) {
  for (QGroupBox* panel : panels_) panel->hide();
  QGroupBox* panel = panels_[static_cast<std::size_t>(index)];
  panel->move(frame_top_->x(), panel->y());
  panel->setTitle(opt_command_[static_cast<std::size_t>(index)]->text());
  panel->show();
  // The label is a view, which promises no final NUL, so its length is passed along. The lookup
  // result is used without a test: `index` must be the id of a known operation.
  const std::u16string_view label = FindOperationInfo(index)->process_label;
  cmd_do_->setText(QString::fromUtf16(label.data(), static_cast<qsizetype>(label.size())));
}

void Form1::SetProcessEnabled(bool enabled) { cmd_do_->setEnabled(enabled); }

void Form1::OnCmdDo() {
  // A statistics box can enable the button again while a run yields; one run
  // at a time all the same.
  if (running_) return;
  // Clears a request left over from an earlier run. This and the running state are set before the
  // batch starts, because clicks can arrive while it yields.
  stop_requested_ = false;
  SetRunning(true);
  RunOutcome outcome;
  BackupReport backup;
  if (mnu_keep_backup_->isChecked()) {
    outcome = RunBatch(FileList(), settings_, *host_, fs_, operations_,
                       BackupSettings{data_folder_, backup_system_}, &backup);
  } else {
    outcome = RunBatch(FileList(), settings_, *host_, fs_, operations_);
  }
  SetRunning(false);
  if (outcome == RunOutcome::kNotAvailable) {
    dialogs_->ShowMessage(this, u"该操作尚未提供。"_s, MessageIcon::kInformation);
  }
  if (!backup.status.ok()) {
    // Undo may then not find every original; the user should know before
    // relying on it.
    QString text = u"本次处理的备份可能不完整："_s;
    if (!backup.status.path().empty()) text += ListedText(backup.status.path()) + u"\r\n"_s;
    text += QString::fromStdString(backup.status.what());
    dialogs_->ShowMessage(this, text, MessageIcon::kInformation);
  }
  // closeEvent refused this close while the run was going and only noted it. running_ is false by
  // now, so it can go through, and it comes last so that the messages above are still shown.
  if (close_requested_) close();
}

void Form1::OnCmdPreview() {
  if (running_ || preview_dialog_ != nullptr) return;
  stop_requested_ = false;
  SetRunning(true);
  std::unique_ptr<RunPreview> preview;
  const RunOutcome outcome =
      PreviewBatch(FileList(), settings_, *host_, fs_, data_folder_, &preview, operations_);
  SetRunning(false);
  if (outcome == RunOutcome::kNotAvailable) {
    dialogs_->ShowMessage(this, u"该操作尚未提供。"_s, MessageIcon::kInformation);
  }
  if (close_requested_ ||
      (outcome != RunOutcome::kCompleted && outcome != RunOutcome::kMissingFiles)) {
    preview.reset();
    if (close_requested_) close();
    return;
  }
  preview_ = std::move(preview);
  // Window-modal, not a loop of its own: the list and the panels wait, and
  // the apply runs in the window's own loop like any run.
  preview_dialog_ = new FrmPreview(preview_.get(), fs_, this);
  preview_dialog_->setAttribute(Qt::WA_DeleteOnClose);
  preview_dialog_->setWindowModality(Qt::WindowModal);
  connect(preview_dialog_, &FrmPreview::ApplyRequested, this, &Form1::OnPreviewApply);
  connect(preview_dialog_, &QObject::destroyed, this, [this] {
    preview_dialog_ = nullptr;
    preview_.reset();
  });
  preview_dialog_->show();
}

// Applies the shown preview under the same guard as a normal run. It is called from a signal of
// the dialog, which therefore must not be destroyed in here: closing it at the end only schedules
// its deletion, and preview_ stays until that happens.
void Form1::OnPreviewApply() {
  if (running_ || preview_ == nullptr) return;
  stop_requested_ = false;
  SetRunning(true);
  BackupReport backup;
  const BackupSettings place{data_folder_, backup_system_};
  // A null place asks for no backup. Otherwise the pointer refers to a local, valid just for the
  // length of this call.
  ApplyPreview(*preview_, *host_, fs_, mnu_keep_backup_->isChecked() ? &place : nullptr, &backup);
  SetRunning(false);
  if (!backup.status.ok()) {
    QString text = u"本次处理的备份可能不完整："_s;
    if (!backup.status.path().empty()) text += ListedText(backup.status.path()) + u"\r\n"_s;
    text += QString::fromStdString(backup.status.what());
    dialogs_->ShowMessage(this, text, MessageIcon::kInformation);
  }
  // Applied or refused, the preview has done its work.
  if (preview_dialog_ != nullptr) preview_dialog_->close();
  if (close_requested_) close();
}

void Form1::OnCmdStop() {
  if (!running_) return;
  stop_requested_ = true;
  // Pressed once is enough: the run stops when the file it is on is done.
  cmd_stop_->setEnabled(false);
}

// Switches off Stop alone. running_ stays set, and the list stays locked, until the method that
// started the run calls SetRunning(false).
void Form1::ShowRunEnded() { cmd_stop_->setEnabled(false); }

bool Form1::CrLfEverywhere() const { return mnu_crlf_everywhere_->isChecked(); }

void Form1::RecoverInterruptedRuns() { RunRecovery(*host_, fs_); }

void Form1::OnMnuUndo() {
  if (running_) return;
  if (!dialogs_->AskYesNo(this, u"撤销上次处理，把文件恢复为处理前的内容？"_s)) return;
  RunUndo(data_folder_, *host_, fs_, backup_system_);
}

void Form1::SetRunning(bool running) {
  running_ = running;
  for (QPushButton* button : cmd_file_) button->setEnabled(!running);
  lst_files_->SetDropsBlocked(running);
  cmd_stop_->setEnabled(running);
  cmd_preview_->setEnabled(!running);
  mnu_undo_->setEnabled(!running);
  // One run writes every file with the same line ends.
  mnu_crlf_everywhere_->setEnabled(!running);
  // The bar and the file appear with the run's first check of its list, so
  // a run refused before it has a list (an empty one) shows none.
  prg_progress_->hide();
  prg_progress_->setValue(0);
  lbl_current_file_->hide();
  lbl_current_file_->clear();
  lbl_current_file_->setToolTip(QString());
}

void Form1::ShowProgress(const RunProgressState& progress) {
  double share = 0;
  if (progress.file_count > 0) {
    share = (static_cast<double>(progress.files_done) + std::clamp(progress.file_share, 0.0, 1.0)) /
            static_cast<double>(progress.file_count);
  }
  prg_progress_->setValue(qRound(std::clamp(share, 0.0, 1.0) * kProgressSteps));
  // A run with every file done is on none.
  const bool done = progress.file_count > 0 && progress.files_done >= progress.file_count;
  const QString file = done ? QString() : ListedText(progress.file);
  lbl_current_file_->setToolTip(file);
  if (progress.checking) {
    // The count says more than a name that changes a hundred times between
    // repaints; the name stays at hand in the tip.
    const std::u16string caption = CheckingCaption(progress);
    lbl_current_file_->setText(
        QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size())));
  } else {
    lbl_current_file_->setText(lbl_current_file_->fontMetrics().elidedText(
        file, Qt::ElideMiddle, lbl_current_file_->contentsRect().width()));
  }
  prg_progress_->show();
  lbl_current_file_->show();
}

void Form1::OnMnuAbout() {
  FrmAbout about(dialogs_, this);
  about.exec();
}

std::vector<std::string> Form1::FileList() const {
  std::vector<std::string> rows;
  // The run gets a copy of the rows in display order, duplicates included, each encoded as the
  // file system expects names.
  rows.reserve(static_cast<std::size_t>(lst_files_->topLevelItemCount()));
  for (int i = 0; i < lst_files_->topLevelItemCount(); ++i) {
    rows.push_back(QFile::encodeName(lst_files_->topLevelItem(i)->text(0)).toStdString());
  }
  return rows;
}

void Form1::ConnectFileList() {
  // The place in this array is the index of the button in cmd_file_, so it must keep the order of
  // the captions in BuildRegions: 0 adds files, 1 adds a folder, 2 removes a row, 3 clears the
  // list.
  const std::array<void (Form1::*)(), 4> commands = {&Form1::OnCmdAddFiles, &Form1::OnCmdAddFolder,
                                                     &Form1::OnCmdRemoveFile,
                                                     &Form1::OnCmdClearList};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    connect(cmd_file_[i], &QPushButton::clicked, this, commands[i]);
  }
  connect(lst_files_, &FileListView::filesDropped, this, &Form1::OnFilesDropped);
  lst_files_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lst_files_, &QWidget::customContextMenuRequested, this, &Form1::OnListContextMenu);
  connect(Find<QAction>(u"mnuUp"_s), &QAction::triggered, this, [this] { MoveSelectedRow(-1); });
  connect(Find<QAction>(u"mnuDown"_s), &QAction::triggered, this, [this] { MoveSelectedRow(1); });
}

void Form1::OnCmdAddFiles() {
  if (running_) return;
  common_dialog_.SetTitle(u"新增"_s);
  common_dialog_.SetMaxFileSize(kAddFilesNameRoom);
  // common_dialog_ is shared with the other pickers and keeps its name between uses; without this
  // a cancelled dialog could add the files of an earlier choice.
  common_dialog_.SetFileName(QString());
  common_dialog_.SetFlags(kAddFilesFlags);
  common_dialog_.SetFilter(u"文本文件(*.txt;*.csv)|*.txt;*.csv|所有文件(*.*)|*.*"_s);
  if (!common_dialog_.ShowOpen()) {
    dialogs_->ShowMessage(this,
                          u"您选择的文件名数超过了Windows系统的最大限制，请分批次加入文件！"_s,
                          MessageIcon::kInformation);
    return;
  }
  // The NUL stays in the dialog's name for the next picker that opens it.
  common_dialog_.SetFileName(common_dialog_.FileName() + QChar(u'\0'));
  // ChosenFileRows ignores a last piece that no NUL follows, hence the one appended above: without
  // it the last chosen name, or a single chosen file, would be missing.
  lst_files_->AppendRows(ChosenFileRows(common_dialog_.FileName()));
}

void Form1::OnCmdAddFolder() {
  if (running_) return;
  const FrmPathChoice choice = ShowFrmPath();
  if (choice.path_cancel || choice.extensions.isEmpty() || TrimSpaces(choice.folder).isEmpty()) {
    return;
  }
  QString extensions;
  for (const QString& entry : choice.extensions) extensions += entry + u'?';
  // The scan runs in this call and blocks the window until it is done. Override cursors stack up,
  // so each one set needs its restore; both branches below reach it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  if (choice.include_subfolders) {
    AddListFile(lst_files_, choice.folder, extensions);
  } else {
    AppendPaths(lst_files_, FolderRows(fs_, QFile::encodeName(choice.folder).toStdString(),
                                       ExtensionList(extensions)));
  }
  QApplication::restoreOverrideCursor();
}

void Form1::AddListFile(FileListView* lst, const QString& str_path, const QString& str_ext2) {
  AppendPaths(
      lst, FolderTreeRows(fs_, QFile::encodeName(str_path).toStdString(), ExtensionList(str_ext2)));
}

void Form1::OnCmdRemoveFile() {
  if (running_) return;
  const int row = lst_files_->SelectedRow();
  // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
  if (row >= 0) delete lst_files_->takeTopLevelItem(row);
}

void Form1::OnCmdClearList() {
  if (running_ || lst_files_->topLevelItemCount() == 0) return;
  if (dialogs_->AskYesNo(this, u"确定要清空处理列表吗？"_s)) lst_files_->clear();
}

void Form1::OnFilesDropped(const QStringList& paths) {
  if (running_) return;
  lst_files_->AppendRows(paths);
}

void Form1::OnListContextMenu(const QPoint& position) {
  const bool movable = !running_ && lst_files_->SelectedRow() >= 0;
  Find<QAction>(u"mnuUp"_s)->setEnabled(movable);
  Find<QAction>(u"mnuDown"_s)->setEnabled(movable);
  // The position arrives in the viewport's coordinates, not those of the list with its header.
  // popup() returns at once, so the state may change while the menu is open; MoveSelectedRow tests
  // it again.
  mnu_popup_->popup(lst_files_->viewport()->mapToGlobal(position));
}

void Form1::MoveSelectedRow(int step) {
  if (running_) return;
  const int row = lst_files_->SelectedRow();
  const int neighbour = row + step;
  // The row needs a test of its own: with nothing selected, row is -1 and a step of 1 gives
  // neighbour 0, which looks valid. At either end of the list nothing happens.
  if (row < 0 || neighbour < 0 || neighbour >= lst_files_->topLevelItemCount()) return;
  QTreeWidgetItem* here = lst_files_->topLevelItem(row);
  QTreeWidgetItem* there = lst_files_->topLevelItem(neighbour);
  // Only the texts change places. The items stay where they are, and so does the selection, on its
  // old row number.
  const QString text = here->text(0);
  here->setText(0, there->text(0));
  there->setText(0, text);
}

void Form1::OpenPicker(std::string_view button) {
  // The panels connect their pickers to their buttons' clicks.
  const QString name = QString::fromLatin1(button.data(), static_cast<qsizetype>(button.size()));
  // Looked up with findChild and not with Find: a name that no button has is ignored here, where
  // Find would end the program. A disabled button ignores click() too.
  if (auto* picker = findChild<QPushButton*>(name)) picker->click();
}

void Form1::PickFolder(QLineEdit* box) {
  GetPath picker(dialogs_);
  picker.SetCaption(u"请选择一个文件夹"_s);
  picker.SetFlags(0);
  picker.SetHwnd(this);
  picker.GetFolder();
  box->setText(picker.Folder());
}

void Form1::PickSaveFile(const QString& title, const QString& filter, QLineEdit* box) {
  common_dialog_.SetTitle(title);
  common_dialog_.SetFilter(filter);
  // Clears a name that another picker left in the shared dialog.
  common_dialog_.SetFileName(QString());
  common_dialog_.SetMaxFileSize(2000);
  common_dialog_.ShowSave();
  box->setText(UpToFirstNul(common_dialog_.FileName()));
}

void Form1::PickOpenFile(QLineEdit* box) {
  common_dialog_.SetTitle(u"选择"_s);
  common_dialog_.SetFilter(TextFileFilter());
  common_dialog_.SetFlags(CommonDialog::kFileMustExist);
  common_dialog_.ShowOpen();
  // The shared name may still hold a NUL from OnCmdAddFiles, which a text box should not receive.
  box->setText(UpToFirstNul(common_dialog_.FileName()));
}

FrmPathChoice Form1::ShowFrmPath() {
  // Built on first use and kept afterwards, so the dialog can hold its entries from one call to
  // the next.
  if (frm_path_ == nullptr) frm_path_ = new FrmPath(dialogs_, store_, this);
  frm_path_->exec();
  const FrmPathChoice choice = frm_path_->Choice();
  // The choice has been copied above because the dialog may go here. With the pointer cleared, the
  // next call builds a new one.
  if (frm_path_->ClosedByCloseBox()) {
    delete frm_path_;
    frm_path_ = nullptr;
  }
  return choice;
}

void Form1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run is still on the call stack beneath this event, so the window cannot go yet. The
    // method that started the run sees the flag when the run returns and closes again.
    close_requested_ = true;
    stop_requested_ = true;
    event->ignore();
    return;
  }
  SaveSettings();
  // The add-folder dialog stores its values when it goes.
  delete frm_path_;
  // Keeps the destructor from deleting the dialog a second time.
  frm_path_ = nullptr;
  event->accept();
}

}  // namespace kelvaro::ui
