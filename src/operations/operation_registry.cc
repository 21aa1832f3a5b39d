// What the run driver calls for each operation, from its row of the table.

#include "operations/operation_table.h"
#include "operations/run_driver.h"

namespace kelvaro {

const OperationTable& RegisteredOperations() {
  static const OperationTable operations = [] {
    OperationTable table{};
    for (const OperationInfo* row : OperationRows()) {
      table[static_cast<std::size_t>(row->id)] = {row->run, row->after_completion};
    }
    return table;
  }();
  return operations;
}

}  // namespace kelvaro
