// The reason line of a failure, in the words the window and the command line
// show it: "写入失败：磁盘空间不足". One form for every failure: the action
// that failed, "失败：", and why. The action is a Chinese verb the caller
// names ("打开", "读取", "写入", "创建文件夹"...); the reason comes from the
// errno value, so the same cause reads the same whichever call met it.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// Between the action and the reason.
inline constexpr std::string_view kFailedBecause = "失败：";

// The reason `error_number` stands for, in a few Chinese words ("磁盘空间不足"
// for ENOSPC); empty for a value this program has no words for.
std::string_view ErrnoReason(int error_number);

// `action` + "失败：" + the reason of `error_number`. A value without Chinese
// words is told in the system's own text with its number, so that it can
// still be looked up: "写入失败：<strerror text>（错误号 123）".
std::string FailureReason(std::string_view action, int error_number);

}  // namespace kelvaro
