#pragma once

// Files: opening one for reading without waiting on a pipe or device, reading
// and writing whole contents, and replacing a file atomically.

#include "sys/error.h"
#include "sys/handles.h"

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace quillora::sys {

// A file opened by openRegularFile: `fd` is set for a regular file; otherwise
// `error` is the errno of a failed open or fstat (0 when the file was opened
// but is no regular file, then `st` tells what it is).
struct OpenedFile {
    UniqueFd fd;
    int error = 0;
    struct stat st {};
};

// Opens `path` for reading. The open does not wait: with O_NONBLOCK a named pipe
// without a writer opens at once (and is then refused), and O_NOCTTY keeps a
// terminal from becoming ours. Anything but a regular file is refused; the
// descriptor of a regular file is returned blocking again.
OpenedFile openRegularFile(const std::string& path);

// What kind of file `mode` is, in a message: "文件夹", "命名管道", "字符设备", ...
std::string fileKind(mode_t mode);

// Reads from `fd` until its end or until `limit` bytes, appending to `out`,
// going on after signals. Returns 0, or the errno of a failed read.
int readAll(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max());

// Writes all of `bytes` to `fd`, going on after signals; false (errno set) on an
// error.
bool writeAll(int fd, std::string_view bytes);

// A file that could not be written: the message is the reason, a phrase to put
// after the writer's own words, e.g. "无法在文件夹“/x/”中创建临时文件（没有写入权限）".
class FileError : public UserError {
public:
    using UserError::UserError;
};

// The file that writing to `path` replaces: when `path` is a symbolic link (or
// a chain of them) the file it finally names, so that the link stays a link;
// otherwise `path`. Throws FileError for a loop of links, an unreadable link and
// a link to nothing (writing through it would create a file wherever it
// happens to point).
std::string finalTarget(const std::string& path);

struct ReplaceOptions {
    // The mode of a new file, less the umask (the kernel applies it when the
    // temporary file is created). A replaced file keeps its mode and, where the
    // caller may give it back, its owner.
    mode_t newMode = 0666;
};

// Replaces the file `path` names (through links, see finalTarget) with the
// concatenation of `pieces`: written to a temporary file beside it, synced and
// renamed over it, so that readers see the old or the new content and never
// part of either. Refused, leaving everything as it was (FileError):
//  - a target that exists and is not a regular file (a folder, a device, a pipe,
//    a link to one of them): replacing it would change what it is;
//  - a target that exists and is read-only: no write permission for its owner
//    (the mode bits are checked, not access(): root passes every access check,
//    yet a file its owner marked read-only is not to be overwritten silently).
// On any failure the old file is untouched and no temporary file is left. A
// temporary file for the same target left by a writer that was killed (no live
// writer holds its lock) is removed first.
void replaceFile(const std::string& path, std::span<const std::string_view> pieces,
                 const ReplaceOptions& options = {});
inline void replaceFile(const std::string& path, std::string_view content,
                        const ReplaceOptions& options = {}) {
    replaceFile(path, std::span<const std::string_view>(&content, 1), options);
}

} // namespace quillora::sys
