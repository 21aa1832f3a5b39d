// The operations of this build, by their OptCommand index.

#include "operations/operations.h"
#include "operations/run_driver.h"

namespace kelvaro {

const std::array<OperationEntry, kOperationCount>& RegisteredOperations() {
  static const std::array<OperationEntry, kOperationCount> operations = [] {
    std::array<OperationEntry, kOperationCount> table{};
    // Each line comes in with its operation.
    table[0] = {RunSplit};
    table[1] = {RunMerge};
    table[2] = {RunDeleteLines};
    table[3] = {RunFind};
    table[4] = {RunDedupe};
    table[5] = {RunSort};
    table[6] = {RunDecorate};
    table[7] = {RunInsert};
    table[8] = {RunReplace};
    table[9] = {RunDeleteColumns};
    table[10] = {RunCount, OpenCountReport};
    table[11] = {RunCommonLines};
    table[12] = {RunReverse};
    return table;
  }();
  return operations;
}

}  // namespace kelvaro
