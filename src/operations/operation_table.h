// The operations of the program, one row each: everything any layer needs to
// know of an operation lives in its row. The command line's names, the
// window's option buttons and panel titles, which operations the run driver
// holds and backs up the listed files of, and what the driver calls all read
// from here; the count of operations is the count of rows.
//
// An operation's id is its OptCommand index, and its row's place: the rows
// are in id order (checked below), so kOperationTable[id] is its row.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "operations/operation.h"
#include "operations/operations.h"

namespace kelvaro {

struct OperationInfo {
  int id;                       // the OptCommand index
  std::string_view cli_name;    // kelvaro-cli's name for it: "split"
  std::u16string_view caption;  // the option button's caption and the panel's title
  // It rewrites the listed files in place: they are held against other runs
  // and each is backed up. The others write new files (pieces, a merged file,
  // a report) and back up only what those replace.
  bool rewrites_listed_files;
  OperationFunction run;
  // Runs after the completion message was closed (the count report is
  // opened there); may be null.
  AfterCompletionFunction after_completion = nullptr;
  // The caption of the Process button while the operation is selected.
  std::u16string_view process_label = u"处理";
  // A text box holding the operation's result, which the command line
  // prints before the messages; empty when there is none.
  std::string_view result_box = {};
};

inline constexpr OperationInfo kOperationTable[] = {
    {0, "split", u"文本文件拆分", false, RunSplit},
    {1, "merge", u"文本文件合并", false, RunMerge},
    {2, "delete-lines", u"删除特定行", true, RunDeleteLines},
    {3, "find", u"查找特定行", false, RunFind, nullptr, u"查找", "txtSearchResult"},
    {4, "dedupe", u"删除本文件中重复行", true, RunDedupe},
    {5, "sort", u"行排序", true, RunSort},
    {6, "decorate", u"添加行首行尾", true, RunDecorate},
    {7, "insert", u"插入内容", true, RunInsert},
    {8, "replace", u"行内容替换", true, RunReplace},
    {9, "delete-columns", u"删除指定列", true, RunDeleteColumns},
    {10, "count", u"内容统计", false, RunCount, OpenCountReport},
    {11, "common", u"筛选公共行", false, RunCommonLines},
    {12, "reverse", u"文件按行逆转（倒置）", true, RunReverse},
};

inline constexpr int kOperationCount = static_cast<int>(std::size(kOperationTable));

namespace operation_table_checks {
constexpr bool RowsAreInIdOrder() {
  for (int i = 0; i < kOperationCount; ++i) {
    const OperationInfo& row = kOperationTable[i];
    if (row.id != i || row.cli_name.empty() || row.caption.empty()) {
      return false;
    }
    for (int j = 0; j < i; ++j) {
      if (kOperationTable[j].cli_name == row.cli_name) return false;
    }
  }
  return true;
}
}  // namespace operation_table_checks
static_assert(operation_table_checks::RowsAreInIdOrder(),
              "each row's id is its place, with a name and caption of its own");

// The row of `id`; null for an id that names no operation.
inline const OperationInfo* FindOperationInfo(int id) {
  return id >= 0 && id < kOperationCount ? &kOperationTable[id] : nullptr;
}

}  // namespace kelvaro
