/*
 * Turns error and signal numbers into short Chinese phrases that callers set into their own
 * messages. A number without an entry still yields a phrase holding the number itself, so a
 * message never lacks a reason. Nothing here reads errno: the caller passes the value in.
 */
#include "sys/syserror.h"

#include <cerrno>
#include <csignal>

namespace quillora::sys {

namespace {

// `access` changes the wording only for ENOENT, EISDIR, EACCES and EPERM; the other entries read
// the same for each kind of access.
std::string phrase(int error, Access access) {
    switch (error) {
    case ENOENT:
        return access == Access::Read    ? "文件不存在"
               : access == Access::Write ? "文件夹不存在"
                                         : "文件或文件夹不存在";
    case ENOTDIR:
        return "路径中有一部分不是文件夹";
    case EISDIR:
        return access == Access::Read ? "这是一个文件夹，不是文件" : "这是一个文件夹";
    case EACCES:
    case EPERM:
        return access == Access::Read    ? "没有读取权限"
               : access == Access::Write ? "没有写入权限"
                                         : "没有权限";
    case EROFS:
        return "文件系统是只读的";
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EIO:
        return "输入输出错误";
    case ENOMEM:
        return "内存不足";
    case EMFILE:
    case ENFILE:
        return "打开的文件过多";
    case ENAMETOOLONG:
        return "文件名太长";
    case ELOOP:
        return "符号链接层数过多";
    case EEXIST:
        return "文件已存在";
    case EXDEV:
        return "不能跨文件系统移动";
    case EBUSY:
        return "设备或资源忙";
    case ETXTBSY:
        return "文件正被执行";
    case EAGAIN:
        return "资源暂时不可用";
    case EINTR:
        return "操作被中断";
    case EFBIG:
        return "文件太大";
    case ENOEXEC:
        return "不是可执行的程序";
    case E2BIG:
        return "参数太长";
    case EPIPE:
        return "管道已断开";
    case ENXIO:
        return "设备不存在或未就绪";
    case ENODEV:
        return "设备不存在";
    case ESTALE:
        return "网络文件句柄已失效";
    case ETIMEDOUT:
        return "操作超时";
    case EINVAL:
        return "参数无效";
    case EBADF:
        return "文件描述符无效";
    default:
        return "系统错误 " + std::to_string(error);
    }
}

} // namespace

// For Access::Read, the four errors that phrase already words for a file are returned as they are,
// and the rest are wrapped: ENOENT gives "文件不存在", while EIO gives "读取出错（输入输出错误）". With Any or
// Write nothing is wrapped.
std::string systemReason(int error, Access access) {
    std::string reason = phrase(error, access);
    // A read of a named file that failed for another reason than the file's own.
    if (access == Access::Read && error != ENOENT && error != EISDIR && error != EACCES &&
        error != EPERM)
        return "读取出错（" + reason + "）";
    return reason;
}

// Names the signals listed here and falls back to the bare number, so 15 gives "信号 15".
std::string signalReason(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV，内存访问错误";
    case SIGBUS:
        return "SIGBUS，总线错误";
    case SIGABRT:
        return "SIGABRT，异常中止";
    case SIGFPE:
        return "SIGFPE，算术错误";
    case SIGILL:
        return "SIGILL，非法指令";
    case SIGKILL:
        return "SIGKILL，被强制结束";
    default:
        return "信号 " + std::to_string(sig);
    }
}

} // namespace quillora::sys
