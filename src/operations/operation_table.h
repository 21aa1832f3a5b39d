// The operations of the program, one row each: everything any layer needs to
// know of an operation lives in its row, and each row lives in its
// operation's own file, announced there with KELVARO_OPERATION(name):
//
//   KELVARO_OPERATION(reverse) = {.id = 12, .cli_name = "reverse", ...};
//
// The build lists every announced row (operations/operation_list.inc), so the
// count of operations is the count of rows, and a file that announces one is
// all it takes to add one. The command line's names, the window's option
// buttons, panels and panel titles, which operations the run driver holds
// and backs up the listed files of, the controls each operation reads, and
// what the driver calls all read from here.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "operations/operation.h"
#include "operations/panel_controls.h"

namespace kelvaro {

struct OperationInfo {
  int id;                       // the OptCommand index: 0 to kOperationCount - 1, each once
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
  // The controls of its panel (operations/control_declarations.h), in the
  // panel's reading order.
  std::span<const ControlSpec> controls = {};
};

#define KELVARO_LISTED(name) +1
inline constexpr int kOperationCount = 0
#include "operations/operation_list.inc"
    ;
#undef KELVARO_LISTED

// Announces an operation's row: the definition of a constant-initialised
// OperationInfo follows. Written at the start of a line of the operation's
// file, in namespace kelvaro, where the build looks for it.
#define KELVARO_OPERATION(name)                    \
  extern const OperationInfo kOperationRow_##name; \
  constinit const OperationInfo kOperationRow_##name

// Every row, by id. The first call checks the rows (ids 0 to count - 1 each
// once, names and captions present and distinct, a run for each) and ends
// the program with a message naming the fault when they are not: it is a
// fault of the build, which every test then reports.
std::span<const OperationInfo* const> OperationRows();

// What is wrong with `rows` as a table: ids not 0 to size - 1 each once, a
// name, caption or run missing, two rows of one name or caption; empty when
// nothing is.
std::string OperationRowsFault(std::span<const OperationInfo* const> rows);

// The row of `id`; null for an id that names no operation.
const OperationInfo* FindOperationInfo(int id);

// The row named `cli_name`; null when none is.
const OperationInfo* FindOperationByName(std::string_view cli_name);

}  // namespace kelvaro
