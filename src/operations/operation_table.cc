/*
 * Gathers the rows announced in the operations' own files into one array indexed by id, which the
 * lookups by id and by name then read. The list is expanded twice, to declare each row and to take
 * its address, so its order need not follow the ids. The rows are checked before they are placed.
 */
#include "operations/operation_table.h"

#include <array>
#include <string>
#include <vector>

#include "operations/declaration_fault.h"

namespace kelvaro {

#define KELVARO_LISTED(name) extern const OperationInfo kOperationRow_##name;
#include "operations/operation_list.inc"
#undef KELVARO_LISTED

namespace {

using Rows = std::array<const OperationInfo*, kOperationCount>;

Rows CheckedRows() {
  const Rows announced = {
#define KELVARO_LISTED(name) &kOperationRow_##name,
#include "operations/operation_list.inc"
#undef KELVARO_LISTED
  };
  const std::string fault = OperationRowsFault(announced);
  if (!fault.empty()) DeclarationFault(fault);
  Rows by_id{};
  // The check above has proved the ids to be 0 to count - 1, each once, so the index stays in
  // range and no slot stays null.
  for (const OperationInfo* row : announced) by_id[static_cast<std::size_t>(row->id)] = row;
  return by_id;
}

std::string Named(const OperationInfo& row) { return "\"" + std::string(row.cli_name) + "\""; }

}  // namespace

std::string OperationRowsFault(std::span<const OperationInfo* const> rows) {
  const int count = static_cast<int>(rows.size());
  // One slot per row: with 3 rows, only the ids 0, 1 and 2 in some order pass, so a gap needs no
  // test of its own.
  std::vector<const OperationInfo*> by_id(rows.size(), nullptr);
  for (const OperationInfo* row : rows) {
    if (row->id < 0 || row->id >= count) {
      return "operation " + Named(*row) + " has id " + std::to_string(row->id) +
             "; the ids are 0 to " + std::to_string(count - 1);
    }
    const OperationInfo*& place = by_id[static_cast<std::size_t>(row->id)];
    if (place != nullptr) {
      return "operations " + Named(*place) + " and " + Named(*row) + " share id " +
             std::to_string(row->id);
    }
    if (row->cli_name.empty() || row->caption.empty() || row->run == nullptr) {
      return "operation " + std::to_string(row->id) +
             " lacks a command-line name, a caption or a run";
    }
    for (const OperationInfo* other : by_id) {
      if (other != nullptr &&
          (other->cli_name == row->cli_name || other->caption == row->caption)) {
        return "operations " + Named(*other) + " and " + Named(*row) + " share a name or a caption";
      }
    }
    // Filled only after the comparison above, or the row would meet itself there and be reported
    // as a duplicate.
    place = row;
  }
  return {};
}

std::span<const OperationInfo* const> OperationRows() {
  static const Rows rows = CheckedRows();
  return rows;
}

const OperationInfo* FindOperationInfo(int id) {
  return id >= 0 && id < kOperationCount ? OperationRows()[static_cast<std::size_t>(id)] : nullptr;
}

const OperationInfo* FindOperationByName(std::string_view cli_name) {
  for (const OperationInfo* row : OperationRows()) {
    if (row->cli_name == cli_name) return row;
  }
  return nullptr;
}

}  // namespace kelvaro
