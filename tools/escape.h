#pragma once

// One-line escaping for the tools' output and messages; its home is the
// word-list format, whose `list` output reads back through the same escapes.
#include "list/listfile.h"

namespace quillora::tools {

using list::lineEscaped;

} // namespace quillora::tools
