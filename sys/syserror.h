#pragma once

#include <string>

namespace quillora::sys {

// What the failed call was doing, where the reason reads better for knowing it.
enum class Access {
    Any,
    Read, // reading a named file: "文件不存在", "没有读取权限", else "读取出错（…）"
    Write, // writing a file: "没有写入权限", "文件夹不存在"
};

// The reason an operating-system call failed, as a short Chinese phrase for a
// message (no English system text reaches the reviewer), e.g. "没有权限". The
// one table of such phrases; a folder is always 文件夹.
std::string systemReason(int error, Access access = Access::Any);

// The signal that ended a process, as a short phrase for a message, e.g.
// "SIGSEGV，内存访问错误".
std::string signalReason(int sig);

} // namespace quillora::sys
