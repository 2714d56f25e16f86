#pragma once

// One-line escaping for the tools' output and messages; its home is the
// word-list format, whose `list` output reads back through the same escapes.
#include "check/listformat.h"

namespace quillora::tools {

using check::lineEscaped;

} // namespace quillora::tools
