// Every row of the operation table reaches every layer that the command line
// brings together: its name and index pick it, its caption is the one shown,
// its option button exists, and the driver calls its own run.

#include "operations/operation_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/control_table.h"
#include "cli/map_settings.h"
#include "core/codec.h"
#include "operations/run_driver.h"

namespace kelvaro::cli {
namespace {

TEST(OperationTable, EveryRowReachesItsOwnOperation) {
  const ControlSpec* command = FindControl("OptCommand");
  ASSERT_NE(command, nullptr);
  ASSERT_EQ(command->members.size(), static_cast<std::size_t>(kOperationCount));
  ASSERT_EQ(OperationNames().size(), static_cast<std::size_t>(kOperationCount));
  const std::string help = HelpText();
  for (const OperationInfo* row_pointer : OperationRows()) {
    const OperationInfo& row = *row_pointer;
    SCOPED_TRACE(std::string(row.cli_name));
    EXPECT_EQ(FindOperation(row.cli_name), row.id);
    EXPECT_EQ(FindOperation(std::to_string(row.id)), row.id);
    const OperationName& name = OperationNames()[static_cast<std::size_t>(row.id)];
    EXPECT_EQ(name.index, row.id);
    EXPECT_EQ(name.name, row.cli_name);
    EXPECT_EQ(name.caption, TextToUtf8(row.caption));
    EXPECT_NE(help.find(std::string(row.cli_name)), std::string::npos);
    const std::string button = "OptCommand(" + std::to_string(row.id) + ")";
    EXPECT_EQ(command->members[static_cast<std::size_t>(row.id)].control, button);
    EXPECT_EQ(command->members[static_cast<std::size_t>(row.id)].code, row.id);

    MapSettings settings;
    settings.SelectOperation(row.id);
    EXPECT_TRUE(settings.Checked(button));
    EXPECT_EQ(RegisteredOperations()[static_cast<std::size_t>(row.id)].run, row.run);
    EXPECT_EQ(RegisteredOperations()[static_cast<std::size_t>(row.id)].after_completion,
              row.after_completion);
  }
}

// An index past the table names no operation: the command line refuses it
// rather than running another one.
TEST(OperationTable, AnIndexPastTheTableIsNoOperation) {
  EXPECT_EQ(FindOperation(std::to_string(kOperationCount)), -1);
  EXPECT_EQ(FindOperationInfo(kOperationCount), nullptr);
  EXPECT_EQ(FindOperationInfo(-1), nullptr);
  EXPECT_EQ(FindOperationByName("no-such-operation"), nullptr);
  CommandLine command;
  EXPECT_FALSE(ParseCommandLine({std::to_string(kOperationCount), "a.txt"}, "/", &command).ok());
}

// A table put together wrongly is named for what is wrong with it, before any
// layer reads a row.
TEST(OperationTable, AMisassembledTableIsNamed) {
  auto run = [](RunContext&) { return OperationResult::kCompleted; };
  const OperationInfo a{
      .id = 0, .cli_name = "a", .caption = u"甲", .rewrites_listed_files = false, .run = run};
  const OperationInfo b{
      .id = 1, .cli_name = "b", .caption = u"乙", .rewrites_listed_files = true, .run = run};
  OperationInfo twin_id = b;
  twin_id.id = 0;
  OperationInfo past = b;
  past.id = 2;
  OperationInfo twin_name = b;
  twin_name.cli_name = "a";
  OperationInfo twin_caption = b;
  twin_caption.caption = u"甲";
  OperationInfo no_run = b;
  no_run.run = nullptr;
  struct Case {
    const char* name;
    std::vector<const OperationInfo*> rows;
    const char* fault;  // a part of the message; empty: none
  };
  const Case cases[] = {
      {"whole", {&b, &a}, ""},
      {"two rows of one id", {&a, &twin_id}, "share id 0"},
      {"an id past the table", {&a, &past}, "has id 2; the ids are 0 to 1"},
      {"two rows of one name", {&a, &twin_name}, "share a name"},
      {"two rows of one caption", {&a, &twin_caption}, "share a name or a caption"},
      {"a row without a run", {&a, &no_run}, "lacks a command-line name, a caption or a run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fault = OperationRowsFault(c.rows);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

}  // namespace
}  // namespace kelvaro::cli
