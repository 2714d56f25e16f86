#pragma once

// How the isolated helper processes (`quillora-jetread`, `quillora-extract`)
// are started and how they tie their lives to the program that started them.

#include "jet/handles.h"

#include <string_view>

namespace quillora::jet {

// Parent side: the start-up of a helper — standard input from `in`, standard
// output to `out`, standard error to /dev/null, no signal blocked and every
// signal at its default (whatever the caller's threads have set). Returns 0 or
// an error number.
int prepareHelperSpawn(SpawnActions& actions, SpawnAttr& attr, int in, int out);

// Helper side: the helper is killed when its parent ends (PR_SET_PDEATHSIG).
// False when the parent that started it, whose process number it passed in the
// environment variable `parentVariable`, had already ended before that; true when
// the variable is absent (started by hand).
bool followParent(const char* parentVariable);

// Writes all of `bytes` to `fd`, going on after signals; false on an error.
bool writeAll(int fd, std::string_view bytes);

} // namespace quillora::jet
