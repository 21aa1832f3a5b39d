// The run functions of the thirteen first operations, for their tests and
// benchmarks. The program reaches every operation through its row of the
// table (operations/operation_table.h), so an operation added since needs no
// line here: its test runs it through FindOperationByName().
#pragma once

#include <cstddef>

#include "operations/operation.h"

namespace kelvaro {

OperationResult RunSplit(RunContext& run);          // 0
OperationResult RunMerge(RunContext& run);          // 1
OperationResult RunDeleteLines(RunContext& run);    // 2
OperationResult RunFind(RunContext& run);           // 3
OperationResult RunDedupe(RunContext& run);         // 4
OperationResult RunSort(RunContext& run);           // 5
OperationResult RunDecorate(RunContext& run);       // 6
OperationResult RunInsert(RunContext& run);         // 7
OperationResult RunReplace(RunContext& run);        // 8
OperationResult RunDeleteColumns(RunContext& run);  // 9
OperationResult RunCount(RunContext& run);          // 10
void OpenCountReport(RunContext& run);              // after 10's completion message
OperationResult RunCommonLines(RunContext& run);    // 11
OperationResult RunReverse(RunContext& run);        // 12

// Test hook: find hands its results to the box in chunks of about this many
// bytes, so that a small result comes in several; 0 puts back the default.
void SetFindResultChunkForTesting(std::size_t bytes);

}  // namespace kelvaro
