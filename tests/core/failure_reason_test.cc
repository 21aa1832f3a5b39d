// The reason line of a failure: errno values told in Chinese, and the
// kernel's failures reaching the user in those words.
#include "core/failure_reason.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/file_system.h"
#include "core/status.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace kelvaro {
namespace {

using testing::TempDir;

TEST(FailureReason, ErrnoValuesAreToldInChinese) {
  struct Case {
    const char* action;
    int error_number;
    const char* what;
    Status::Code code;
  };
  const Case cases[] = {
      {"写入", ENOSPC, "写入失败：磁盘空间不足", Status::Code::kIOError},
      {"写入", EDQUOT, "写入失败：磁盘配额已满", Status::Code::kIOError},
      {"写入", EFBIG, "写入失败：文件太大", Status::Code::kIOError},
      {"打开", EACCES, "打开失败：没有权限", Status::Code::kIOError},
      {"删除", EPERM, "删除失败：不允许此操作", Status::Code::kIOError},
      {"打开", EROFS, "打开失败：只读文件系统", Status::Code::kIOError},
      {"读取", EIO, "读取失败：输入/输出错误", Status::Code::kIOError},
      {"打开", EISDIR, "打开失败：是文件夹", Status::Code::kIOError},
      {"打开", ENAMETOOLONG, "打开失败：文件名太长", Status::Code::kIOError},
      {"打开", EMFILE, "打开失败：打开的文件太多", Status::Code::kIOError},
      {"打开", ENFILE, "打开失败：系统中打开的文件太多", Status::Code::kIOError},
      // A missing file is one the caller may go without: not found.
      {"打开", ENOENT, "打开失败：文件或文件夹不存在", Status::Code::kNotFound},
      {"打开", ENOTDIR, "打开失败：路径中的一级不是文件夹", Status::Code::kNotFound},
  };
  for (const Case& c : cases) {
    const Status s = Status::FromErrno(c.action, "/f", c.error_number);
    EXPECT_EQ(s.what(), c.what) << std::strerror(c.error_number);
    EXPECT_EQ(s.code(), c.code) << c.what;
    EXPECT_EQ(s.path(), "/f") << c.what;
  }
}

// A copied line would tell a full disk and a full quota, or the process's
// and the system's file limit, as the same thing.
TEST(FailureReason, EveryKnownValueHasReasonOfItsOwn) {
  std::map<std::string_view, int> seen;
  for (int error_number = 1; error_number < 256; ++error_number) {
    const std::string_view reason = ErrnoReason(error_number);
    if (reason.empty()) continue;
    const auto [at, added] = seen.emplace(reason, error_number);
    EXPECT_TRUE(added) << reason << ": errno " << at->second << " and " << error_number;
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string_view::npos) << reason;
  }
  EXPECT_GE(seen.size(), 20u);
}

TEST(FailureReason, AValueWithoutWordsKeepsTheSystemTextAndItsNumber) {
  constexpr int kUnlisted = EHWPOISON;
  ASSERT_TRUE(ErrnoReason(kUnlisted).empty());
  EXPECT_EQ(FailureReason("写入", kUnlisted), std::string("写入失败：") + std::strerror(kUnlisted) +
                                                  "（错误号 " + std::to_string(kUnlisted) + "）");
}

// The kernel's own failures, met through the file system every operation
// uses, as the window and the command line then show them.
TEST(FailureReason, TheKernelsFailuresReadInChinese) {
  TempDir dir;
  const std::string file = dir.WriteFile("a.txt", "a");
  ASSERT_EQ(::mkdir((dir.path() + "sub").c_str(), 0777), 0);
  FileSystem* fs = FileSystem::Default();
  std::unique_ptr<SequentialFile> reading;
  std::unique_ptr<WritableFile> writing;
  std::uint64_t size = 0;
  struct Case {
    const char* name;
    std::function<Status()> call;
    const char* what;
  };
  const Case cases[] = {
      {"a folder opened as a file",
       [&] { return fs->NewSequentialFile(dir.path() + "sub", &reading); }, "打开失败：是文件夹"},
      {"a missing file", [&] { return fs->NewSequentialFile(dir.path() + "none.txt", &reading); },
       "打开失败：文件或文件夹不存在"},
      {"a file taken for a folder",
       [&] { return fs->NewSequentialFile(file + "/b.txt", &reading); },
       "打开失败：路径中的一级不是文件夹"},
      {"a name longer than a folder holds",
       [&] {
         return fs->NewWritableFile(dir.path() + std::string(300, 'x'), OpenForWrite::kTruncate,
                                    &writing);
       },
       "打开失败：文件名太长"},
      {"the size of a folder", [&] { return fs->GetFileSize(dir.path() + "sub", &size); },
       "读取文件信息失败：不是普通文件"},
      {"a move onto a file", [&] { return fs->MoveFile(dir.path() + "sub", file); },
       "移动失败：目标已存在"},
  };
  for (const Case& c : cases) {
    const Status s = c.call();
    EXPECT_EQ(s.what(), c.what) << c.name;
  }
}

TEST(FailureReason, AFileWithoutPermissionIsToldSo) {
  TempDir dir;
  testing::OpenToEveryone(dir.path());
  const std::string path = dir.WriteFile("locked.txt", "abc");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // Root opens whatever the permissions say, so the open runs unprivileged.
  const int result = testing::RunUnprivileged([&] {
    std::unique_ptr<SequentialFile> file;
    return FileSystem::Default()->NewSequentialFile(path, &file).what() == "打开失败：没有权限" ? 0
                                                                                                : 1;
  });
  if (result == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace kelvaro
