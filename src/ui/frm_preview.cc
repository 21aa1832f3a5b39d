/*
 * Lists the files a run would touch and shows the marked changes of the current one. The
 * constructor fills the list in the order of files_, and a row's index picks its entry there, so
 * the two must stay in step. Each change of the current row opens that file's old and new lines,
 * streams their diff through a sink that builds one text, and puts the text in the box, where a
 * highlighter colours it by how each line begins. The apply button only emits a signal and leaves
 * the work to whoever is connected.
 */
#include "ui/frm_preview.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QSyntaxHighlighter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "core/line_diff.h"
#include "ui/file_list.h"

using namespace Qt::StringLiterals;

namespace kelvaro::ui {
namespace {

// Common lines shown before and after a change; also the most that recent_ holds between calls.
constexpr std::size_t kContextLines = 3;

// The order matters: "\n" goes first, so that the "\r" of a "\r\n" end is then last and goes too.
// Bytes that are not valid UTF-8 come out as replacement characters.
QString LineText(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

// The changes of a file as the dialog shows them: each region opens with
// where it lies, then its lines marked " ", "-" and "+", an added line whose
// only change is its end saying so, since the dialog shows no line ends.
// Takes no more than kShownLines lines.
class ShownChanges final : public DiffSink {
 public:
  // The sources being diffed, for their files' line ends.
  ShownChanges(const LineSource& old_lines, const LineSource& new_lines)
      : old_lines_(old_lines), new_lines_(new_lines) {}

  // A common line either trails the last change and is shown at once, or waits in recent_ as
  // possible lead-in to the next one.
  void Common(std::string_view line) override {
    ++old_line_;
    ++new_line_;
    if (in_region_ && trailing_ < kContextLines) {
      Put(u' ', line);
      ++trailing_;
      return;
    }
    in_region_ = false;
    // Kept as a copy, so it does not depend on the caller's buffer once this call returns.
    recent_.emplace_back(line);
    if (recent_.size() > kContextLines) recent_.erase(recent_.begin());
  }
  void Change(std::span<const std::string> removed, std::span<const std::string> added) override {
    if (!in_region_) {
      if (!text_.isEmpty()) text_ += u'\n';
      text_ += u"@@ 原文第 %1 行，新内容第 %2 行 @@\n"_s.arg(old_line_ - recent_.size() + 1)
                   .arg(new_line_ - recent_.size() + 1);
      ++lines_;
    }
    // Empty when the region was already open, since Common fills recent_ only outside a region.
    for (const std::string& line : recent_) Put(u' ', line);
    recent_.clear();
    for (const std::string& line : removed) Put(u'-', line);
    for (std::size_t i = 0; i < added.size(); ++i) {
      // Pairs added line i with removed line i. With two removed and three added, the third has no
      // partner and gets no note.
      const std::string note = i < removed.size() ? LineEndNote(removed[i], old_lines_.file_end(),
                                                                added[i], new_lines_.file_end())
                                                  : std::string();
      Put(u'+', added[i], note);
    }
    // Advanced only now, because the head above needs the counts from before this change.
    old_line_ += removed.size();
    new_line_ += added.size();
    in_region_ = true;
    trailing_ = 0;
  }
  bool Enough() const override { return lines_ >= FrmPreview::kShownLines; }

  const QString& text() const { return text_; }

 private:
  // Tests the limit for each line, as one Change may bring more lines than are left. The mark
  // comes before the file's own text, so a line that itself starts with "-" or "@@" is not
  // coloured by mistake.
  void Put(char16_t mark, std::string_view line, std::string_view note = {}) {
    if (Enough()) return;
    text_ += mark;
    text_ += LineText(line);
    text_ += QString::fromUtf8(note.data(), static_cast<qsizetype>(note.size()));
    text_ += u'\n';
    ++lines_;
  }

  const LineSource& old_lines_;
  const LineSource& new_lines_;
  QString text_;
  // The latest common lines not yet shown, oldest first.
  std::vector<std::string> recent_;
  // Common lines shown since the last change.
  std::size_t trailing_ = 0;
  bool in_region_ = false;
  std::uint64_t old_line_ = 0;  // lines of each side passed so far
  std::uint64_t new_line_ = 0;
  // Heads count as lines; the blank line between regions does not.
  int lines_ = 0;
};

// Removed lines red, added ones green, the heads of regions blue.
class ChangeColours final : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  void highlightBlock(const QString& text) override {
    if (text.startsWith(u'-')) {
      setFormat(0, static_cast<int>(text.size()), QColor(0xB0, 0x00, 0x00));
    } else if (text.startsWith(u'+')) {
      setFormat(0, static_cast<int>(text.size()), QColor(0x00, 0x80, 0x00));
    } else if (text.startsWith(u"@@"_s)) {
      setFormat(0, static_cast<int>(text.size()), QColor(0x00, 0x40, 0xC0));
    }
  }
};

// The order is that of the header labels. The numeric columns kRemoved to kBytesAfter must stay
// together, as one loop aligns them all.
enum Column {
  kFile,
  kChange,
  kRemoved,
  kAdded,
  kChanged,
  kBytesBefore,
  kBytesAfter,
  kEncoding,
  kColumnCount
};

}  // namespace

QString ChangeCaption(PreviewedFile::Change change) {
  switch (change) {
    case PreviewedFile::Change::kRewritten:
      return u"改写"_s;
    case PreviewedFile::Change::kCreated:
      return u"新建"_s;
    case PreviewedFile::Change::kRemoved:
      return u"删除"_s;
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

QString EncodingCaption(TextEncodingKind kind) {
  switch (kind) {
    case TextEncodingKind::Ansi:
      return u"GBK（ANSI）"_s;
    case TextEncodingKind::Utf8:
      return u"UTF-8"_s;
    case TextEncodingKind::Utf8Bom:
      return u"UTF-8（带签名）"_s;
    case TextEncodingKind::Utf16Le:
      return u"UTF-16LE"_s;
    case TextEncodingKind::Utf16Be:
      return u"UTF-16BE"_s;
    case TextEncodingKind::None:
      break;
  }
  return u"非文本"_s;
}

FrmPreview::FrmPreview(RunPreview* preview, FileSystem* fs, QWidget* owner)
    : QDialog(owner), fs_(fs), files_(preview->Files()) {
  setObjectName(u"FrmPreview"_s);
  setWindowTitle(u"预览"_s);

  lbl_summary_ = new QLabel(this);
  lbl_summary_->setObjectName(u"lblPreviewSummary"_s);
  lbl_summary_->setTextFormat(Qt::PlainText);
  lbl_summary_->setWordWrap(true);

  lst_files_ = new QTreeWidget(this);
  lst_files_->setObjectName(u"lstPreviewFiles"_s);
  lst_files_->setRootIsDecorated(false);
  lst_files_->setUniformRowHeights(true);
  lst_files_->setColumnCount(kColumnCount);
  lst_files_->setHeaderLabels({u"文件"_s, u"改动"_s, u"删除行"_s, u"新增行"_s, u"修改行"_s,
                               u"处理前字节"_s, u"处理后字节"_s, u"编码"_s});
  int rewritten = 0, created = 0, removed = 0;
  for (const PreviewedFile& file : files_) {
    auto* item = new QTreeWidgetItem(lst_files_);
    item->setText(kFile, ListedText(file.path));
    item->setToolTip(kFile, ListedText(file.path));
    item->setText(kChange, ChangeCaption(file.change));
    ChangeCounts counts;
    // When counting fails the row stays, with "?" in its three line counts; the byte sizes come
    // from the entry itself and are still shown.
    const bool counted = CountPreviewedChanges(fs_, file, &counts).ok();
    const auto number = [counted](std::uint64_t n) {
      return counted ? QString::number(n) : u"?"_s;
    };
    item->setText(kRemoved, number(counts.removed));
    item->setText(kAdded, number(counts.added));
    item->setText(kChanged, number(counts.changed));
    item->setText(kBytesBefore, QString::number(file.size_before));
    item->setText(kBytesAfter, QString::number(file.size_after));
    item->setText(kEncoding, EncodingCaption(file.kind));
    for (int column = kRemoved; column <= kBytesAfter; ++column) {
      item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (file.change == PreviewedFile::Change::kRewritten) ++rewritten;
    if (file.change == PreviewedFile::Change::kCreated) ++created;
    if (file.change == PreviewedFile::Change::kRemoved) ++removed;
  }
  lbl_summary_->setText(
      files_.empty()
          ? u"这次处理不会改动任何文件。"_s
          : u"这次处理将改写 %1 个文件，新建 %2 个，删除 %3 个。现在还没有写入任何文件。"_s
                .arg(rewritten)
                .arg(created)
                .arg(removed));
  // Fitted to what they hold, with room between one heading and the next.
  const int gap = lst_files_->fontMetrics().horizontalAdvance(u"  "_s);
  // Runs after the rows are filled, since the widths come from their contents. kFile is left out
  // because it takes whatever width remains.
  for (int column = kChange; column < kColumnCount; ++column) {
    lst_files_->resizeColumnToContents(column);
    lst_files_->setColumnWidth(column, lst_files_->columnWidth(column) + gap);
  }
  // A tree's header stretches its last column by default, which would compete with kFile for the
  // spare width.
  lst_files_->header()->setStretchLastSection(false);
  lst_files_->header()->setSectionResizeMode(kFile, QHeaderView::Stretch);

  txt_changes_ = new QPlainTextEdit(this);
  txt_changes_->setObjectName(u"txtPreviewChanges"_s);
  txt_changes_->setReadOnly(true);
  txt_changes_->setLineWrapMode(QPlainTextEdit::NoWrap);
  txt_changes_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The document becomes its parent and deletes it, so no pointer is kept.
  new ChangeColours(txt_changes_->document());

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(lst_files_);
  splitter->addWidget(txt_changes_);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);

  cmd_apply_ = new QPushButton(u"按预览处理"_s, this);
  cmd_apply_->setObjectName(u"CmdPreviewApply"_s);
  cmd_apply_->setToolTip(u"把预览中的改动写入文件，和一次处理一样可以撤销"_s);
  // Push buttons in a dialog are auto-default, so without this Enter pressed in the list could
  // start the run.
  cmd_apply_->setAutoDefault(false);
  cmd_apply_->setEnabled(!files_.empty());
  connect(cmd_apply_, &QPushButton::clicked, this, &FrmPreview::ApplyRequested);
  cmd_close_ = new QPushButton(u"关闭"_s, this);
  cmd_close_->setObjectName(u"CmdPreviewClose"_s);
  cmd_close_->setToolTip(u"放弃这次预览，不改动任何文件"_s);
  cmd_close_->setAutoDefault(false);
  connect(cmd_close_, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmd_apply_);
  buttons->addWidget(cmd_close_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl_summary_);
  layout->addWidget(splitter, 1);
  layout->addLayout(buttons);
  resize(860, 600);

  // Connected before the first row is selected below, so that this selection already fills the
  // box. With no current item the index is -1, which ShowChanges takes as nothing to show.
  connect(lst_files_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* item) { ShowChanges(lst_files_->indexOfTopLevelItem(item)); });
  if (!files_.empty()) lst_files_->setCurrentItem(lst_files_->topLevelItem(0));
}

// Clears the box first, so a row out of range leaves it empty instead of showing the previous
// file's changes.
void FrmPreview::ShowChanges(int row) {
  txt_changes_->clear();
  if (row < 0 || static_cast<std::size_t>(row) >= files_.size()) return;
  const PreviewedFile& file = files_[static_cast<std::size_t>(row)];
  std::unique_ptr<LineSource> old_lines, new_lines;
  Status s = OpenPreviewedLines(fs_, file, /*readable=*/true, &old_lines, &new_lines);
  if (!s.ok()) {
    txt_changes_->setPlainText(
        u"无法比较：%1 %2"_s.arg(ListedText(s.path()), QString::fromStdString(s.what())));
    return;
  }
  // Holds references to both sources, which therefore have to outlive it.
  ShownChanges shown(*old_lines, *new_lines);
  s = DiffLines(*old_lines, *new_lines, shown);
  QString text = shown.text();
  // An error is tested first: what was gathered before it stays, with the message below. Only then
  // does a full sink get the note on the limit, and an empty text the note that nothing changed.
  if (!s.ok()) {
    text += u"\n无法比较：%1 %2"_s.arg(ListedText(s.path()), QString::fromStdString(s.what()));
  } else if (shown.Enough()) {
    text += u"\n……改动太多，只显示前 %1 行。"_s.arg(kShownLines);
  } else if (text.isEmpty()) {
    text = u"内容没有变化。"_s;
  }
  txt_changes_->setPlainText(text);
}

}  // namespace kelvaro::ui
