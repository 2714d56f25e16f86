#pragma once

namespace quillora::ui {

// The design names Windows fonts (宋体, 幼圆, MS Sans Serif). Maps each to
// installed fonts of the same kind, so the window keeps its look: a Song/Ming
// serif for 宋体, a plain CJK sans for 幼圆, a Helvetica-like sans for MS Sans Serif.
void installFontSubstitutes();

} // namespace quillora::ui
