#pragma once

#include <string>

namespace quillora::sys {

// The reason an operating-system call failed, as a short Chinese phrase for a
// message (no English system text reaches the reviewer), e.g. "没有权限".
std::string systemReason(int error);

// The signal that ended a process, as a short phrase for a message, e.g.
// "SIGSEGV，内存访问错误".
std::string signalReason(int sig);

} // namespace quillora::sys
