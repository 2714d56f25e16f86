#pragma once

// How the isolated helper processes (`quillora-jetread`, `quillora-extract`)
// are started and how they tie their lives to the program that started them.

#include "sys/handles.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace quillora::sys {

// The folder holding the running executable, with a trailing '/': where the
// helpers, the word database and the settings file are.
std::string executableDirectory();

// Parent side: the start-up of a helper — standard input from `in`, standard
// output to `out`, standard error to /dev/null, no signal blocked and every
// signal at its default (whatever the caller's threads have set). Returns 0 or
// an error number.
int prepareHelperSpawn(SpawnActions& actions, SpawnAttr& attr, int in, int out);

// Starts the helper at `path` with the arguments `args` (the first is its
// name) and the environment `env`; posix_spawn's result, the process number in
// `pid`.
int spawnHelper(pid_t& pid, const std::string& path, SpawnActions& actions, SpawnAttr& attr,
                std::vector<std::string> args, std::vector<std::string> env);

// What a helper is given of our environment: the locale, the time zone, the
// search path, home and temporary folder, the allocator's tunables and the
// sanitizers' options, and the variables whose names begin with one of `kept`
// (e.g. "TESSDATA_PREFIX=", "QT_"); nothing else, so that no setting meant for
// us (the database password above all) reaches a process that parses outside
// files.
std::vector<std::string> helperEnvironment(std::initializer_list<std::string_view> kept);

// Why a helper (`what`: its name in a message, e.g. "读取程序") could not be
// started with error number `error`: missing, or there but not runnable.
std::string helperStartFailure(const std::string& helper, std::string_view what, int error);

// Helper side: its exit codes besides 0 (reply written).
namespace helperExit {
inline constexpr int replyUnwritten = 1;
inline constexpr int badArguments = 2;
inline constexpr int parentGone = 3;
} // namespace helperExit

// Helper side: the reply channel, taken over from standard output, which then
// goes to /dev/null: the libraries print there now and then, and the channel is
// for the reply alone. An empty owner when that failed.
UniqueFd takeReplyChannel();

// Helper side: the helper is killed when its parent ends (PR_SET_PDEATHSIG).
// False when the parent that started it, whose process number it passed in the
// environment variable `parentVariable`, had already ended before that; true when
// the variable is absent (started by hand). The kernel counts the thread that
// started the helper as its parent: for a helper that serves one job of that
// thread.
bool followParent(const char* parentVariable);
// Helper side: the same tie to the parent process as a whole, for a helper kept
// for many jobs that come from whichever thread: a thread of the helper waits on
// the parent's pidfd and ends the helper (exit code parentGone) when the parent
// has ended. Falls back to followParent where the kernel has no pidfds.
bool followParentProcess(const char* parentVariable);

// Helper side: a runaway allocation on a hostile file becomes bad_alloc instead
// of pushing the machine into swap. AddressSanitizer reserves terabytes of
// address space, so sanitizer builds go without this limit.
void limitAddressSpace(rlim_t bytes);
// Helper side: the processor-time backstop for the parent's clock (SIGXCPU):
// `seconds` from now on, on top of the time the helper has used so far (a
// helper kept for many jobs sets it before each one).
void limitProcessorTime(rlim_t seconds);

} // namespace quillora::sys
