#include "core/failure_reason.h"

#include <cerrno>
#include <cstring>

namespace kelvaro {

// The values a file tool meets. A switch rather than a table: a value listed
// twice (two names of one number) fails the build.
std::string_view ErrnoReason(int error_number) {
  switch (error_number) {
    case EACCES:
      return "没有权限";
    case EPERM:
      return "不允许此操作";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "磁盘配额已满";
    case EFBIG:
      return "文件太大";
    case ENOENT:
      // Also a folder of the path that is missing.
      return "文件或文件夹不存在";
    case ENOTDIR:
      return "路径中的一级不是文件夹";
    case EISDIR:
      return "是文件夹";
    case EEXIST:
      return "同名的文件或文件夹已存在";
    case ENOTEMPTY:
      return "文件夹不是空的";
    case ENAMETOOLONG:
      return "文件名太长";
    case ELOOP:
      return "符号链接层数过多";
    case EROFS:
      return "只读文件系统";
    case EIO:
      return "输入/输出错误";
    case EXDEV:
      return "不在同一个文件系统上";
    case EBUSY:
      return "文件或设备正忙";
    case ETXTBSY:
      return "文件正作为程序运行";
    case EMFILE:
      return "打开的文件太多";
    case ENFILE:
      return "系统中打开的文件太多";
    case ENOMEM:
      return "内存不足";
    case EINVAL:
      return "参数无效";
    case EBADF:
      return "文件句柄无效";
    case ESTALE:
      return "文件句柄已失效";
    case ENXIO:
      return "设备或地址不存在";
    case ENODEV:
      return "没有这个设备";
    case EAGAIN:
      return "资源暂时不可用";
    case EINTR:
      return "操作被中断";
    case EOPNOTSUPP:
      return "文件系统不支持此操作";
    case ENOSYS:
      return "系统不支持此操作";
    case ENOLCK:
      return "没有可用的文件锁";
    case ETIMEDOUT:
      return "操作超时";
    case ENOTCONN:
      // A network or FUSE file system whose server went away.
      return "连接已断开";
    default:
      return {};
  }
}

std::string FailureReason(std::string_view action, int error_number) {
  std::string text(action);
  text += kFailedBecause;
  const std::string_view reason = ErrnoReason(error_number);
  if (!reason.empty()) {
    text += reason;
  } else {
    text += std::strerror(error_number);
    text += "（错误号 " + std::to_string(error_number) + "）";
  }
  return text;
}

}  // namespace kelvaro
