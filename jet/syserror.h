#pragma once

#include <string>

namespace quillora::jet {

// The reason an operating-system call failed, as a short Chinese phrase for a
// message (no English system text reaches the reviewer), e.g. "没有权限".
std::string systemReason(int error);

} // namespace quillora::jet
