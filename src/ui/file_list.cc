#include "ui/file_list.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/shown_text.h"

namespace kelvaro::ui {

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kNul = QChar(u'\0');
constexpr char kSeparator = '/';

// A name of a folder as listed and as shown.
struct Entry {
  std::string name;
  QString text;
};

// The names in `folder` in the order the list shows them: letter case aside
// first, then by bytes, so the order does not depend on the file system.
bool ListSorted(FileSystem* fs, const std::string& folder, std::vector<Entry>* entries) {
  std::vector<std::string> names;
  if (!fs->ListFolder(folder, &names).ok()) return false;
  entries->clear();
  entries->reserve(names.size());
  for (std::string& name : names) {
    // Made before the name is moved from on the next line; the other way round it would read an
    // emptied string.
    QString text = ListedText(name);
    entries->push_back({std::move(name), std::move(text)});
  }
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
    // "A.txt" and "a.txt" compare equal here, so their bytes decide: 65 is below 97 and "A.txt"
    // comes first.
    const int order = a.text.compare(b.text, Qt::CaseInsensitive);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return true;
}

// Makes a folder to which a name can be appended directly: "/a" becomes "/a/", "/a/" stays as it
// is, and an empty folder becomes "/".
std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != kSeparator) folder += kSeparator;
  return folder;
}

// Expects `folder` to end with "/", since names are appended to it as they are. `ancestry` holds
// the resolved paths of the folders now being scanned, from the root of the scan down to the
// parent of this one.
void AddTree(FileSystem* fs, const std::string& folder, const ExtensionList& extensions,
             std::vector<std::string>* ancestry, std::vector<std::string>* rows) {
  // A linked folder can lead back to one of its ancestors; the scan would
  // never end.
  std::error_code error;
  const std::string identity = std::filesystem::canonical(folder, error).string();
  if (error) return;
  if (std::find(ancestry->begin(), ancestry->end(), identity) != ancestry->end()) return;

  std::vector<Entry> entries;
  if (!ListSorted(fs, folder, &entries)) return;
  std::vector<std::string> subfolders;
  for (const Entry& entry : entries) {
    std::string path = folder + entry.name;
    if (fs->FolderExists(path)) {
      subfolders.push_back(WithSeparator(std::move(path)));
    } else if (fs->FileExists(path) && extensions.Matches(entry.text)) {
      rows->push_back(std::move(path));
    }
  }
  // The folder's own files come before those of its subfolders.
  ancestry->push_back(identity);
  for (const std::string& subfolder : subfolders) {
    AddTree(fs, subfolder, extensions, ancestry, rows);
  }
  // Taken off again so that only folders above the present one count as ancestry: a folder reached
  // through two separate links is listed under both.
  ancestry->pop_back();
}

}  // namespace

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderLabels({u"文件"_s});
  header()->setStretchLastSection(true);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAcceptDrops(true);
  // An item view receives its drag and drop events through the viewport, so that has to accept
  // drops too.
  viewport()->setAcceptDrops(true);
  setDropIndicatorShown(false);
}

int FileListView::SelectedRow() const {
  const QModelIndexList selected = selectionModel()->selectedRows();
  return selected.isEmpty() ? -1 : selected.front().row();
}

QStringList FileListView::Rows() const {
  QStringList rows;
  rows.reserve(topLevelItemCount());
  for (int i = 0; i < topLevelItemCount(); ++i) rows << topLevelItem(i)->text(0);
  return rows;
}

void FileListView::AppendRows(const QStringList& rows) {
  if (rows.isEmpty()) return;
  QList<QTreeWidgetItem*> items;
  items.reserve(rows.size());
  for (const QString& row : rows) items << new QTreeWidgetItem(QStringList{row});
  setUpdatesEnabled(false);
  addTopLevelItems(items);
  setUpdatesEnabled(true);
}

bool FileListView::Accept(QDropEvent* event) const {
  // The list only records paths. A drop taken as a move would let the file
  // manager delete the files it dragged, so it is taken as a copy or a link
  // and never as a move.
  const Qt::DropActions possible = event->possibleActions();
  // A source that offers only a move ends at IgnoreAction and is refused below.
  const Qt::DropAction action = (possible & Qt::CopyAction)   ? Qt::CopyAction
                                : (possible & Qt::LinkAction) ? Qt::LinkAction
                                                              : Qt::IgnoreAction;
  if (drops_blocked_ || action == Qt::IgnoreAction || DroppedPaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return false;
  }
  // The action is set explicitly because the one proposed by the source may be a move.
  event->setDropAction(action);
  event->accept();
  return true;
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) { Accept(event); }

void FileListView::dragMoveEvent(QDragMoveEvent* event) { Accept(event); }

void FileListView::dropEvent(QDropEvent* event) {
  // Asked again at the drop itself, since drops may have been blocked after the drag entered.
  if (Accept(event)) emit filesDropped(DroppedPaths(event->mimeData()));
}

QStringList DroppedPaths(const QMimeData* data) {
  QStringList paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    if (url.host().isEmpty()) {
      // The address holds the name's bytes, percent-encoded; a name that is
      // not UTF-8 keeps what a run needs to find it.
      const QByteArray bytes =
          QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
      paths << ListedText(bytes.toStdString());
    } else {
      paths << url.toLocalFile();
    }
  }
  return paths;
}

// For "/d", "a.txt" and "b.txt", each followed by a NUL, the pieces are those three and the rows
// "/d/a.txt" and "/d/b.txt". Text after the last NUL is dropped, so the caller has to end the
// result with one.
QStringList ChosenFileRows(const QString& result) {
  // The pieces between the NULs; an empty first piece ends the cut.
  QStringList pieces;
  qsizetype position = 0;
  while (position < result.size()) {
    const qsizetype nul = result.indexOf(kNul, position);
    if (nul < 0 || nul == 0) break;
    pieces << result.mid(position, nul - position);
    position = nul + 1;
  }
  if (pieces.size() <= 1) return pieces;
  const QString folder = pieces.front();
  const QString prefix = folder.endsWith(QLatin1Char(kSeparator)) ? folder : folder + kSeparator;
  QStringList rows;
  rows.reserve(pieces.size() - 1);
  for (qsizetype i = 1; i < pieces.size(); ++i) rows << prefix + pieces[i];
  return rows;
}

ExtensionList::ExtensionList(const QString& joined)
    : entries_(joined.split(QLatin1Char('?'), Qt::SkipEmptyParts)) {}

bool ExtensionList::Matches(const QString& name) const {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString extension = dot < 0 ? name : name.mid(dot);
  // The test runs from the entry to the name: the entry must end with the extension. A file named
  // "txt", without a dot, therefore matches "*.txt" as well.
  return std::any_of(entries_.begin(), entries_.end(), [&](const QString& entry) {
    return entry.endsWith(extension, Qt::CaseInsensitive);
  });
}

std::vector<std::string> FolderRows(FileSystem* fs, const std::string& folder,
                                    const ExtensionList& extensions) {
  const std::string prefix = WithSeparator(folder);
  std::vector<std::string> rows;
  std::vector<Entry> entries;
  if (!ListSorted(fs, prefix, &entries)) return rows;
  for (const Entry& entry : entries) {
    std::string path = prefix + entry.name;
    if (!fs->FolderExists(path) && extensions.Matches(entry.text)) rows.push_back(std::move(path));
  }
  return rows;
}

std::vector<std::string> FolderTreeRows(FileSystem* fs, const std::string& folder,
                                        const ExtensionList& extensions) {
  std::vector<std::string> rows;
  std::vector<std::string> ancestry;
  AddTree(fs, WithSeparator(folder), extensions, &ancestry, &rows);
  return rows;
}

QString ListedText(const std::string& path) {
  QString text;
  text.reserve(static_cast<qsizetype>(path.size()));
  std::size_t valid_from = 0;
  std::size_t at = 0;
  auto flush = [&](std::size_t end) {
    if (end > valid_from) {
      text += QString::fromUtf8(path.data() + valid_from, static_cast<qsizetype>(end - valid_from));
    }
  };
  while (at < path.size()) {
    const std::size_t length = Utf8SequenceLength(path, at);
    // Every control character is in the first plane: its first unit tells.
    if (length > 0 &&
        !IsControlCharacter(
            QString::fromUtf8(path.data() + at, static_cast<qsizetype>(length)).at(0).unicode())) {
      at += length;
      continue;
    }
    flush(at);
    text += QLatin1Char('?');
    at += length > 0 ? length : 1;
    valid_from = at;
  }
  flush(at);
  return text;
}

}  // namespace kelvaro::ui
