// Draws one form of the interpreter on a cairo surface: white paper, each
// character from the cell font scaled to its cell, printed the way the
// printer would (twice for double-strike and emphasized, slanted for
// italics, a dot line under underlined cells), every strike inside the cell
// the head covers. Text is drawn as text, so a PDF can be searched and
// copied, the extra strikes as text that stands for nothing.
#pragma once

#include <cairo.h>

#include "escp/interpreter.h"
#include "render/private/cell_font.h"

namespace quentaro::render {

// The user space of cr must be in inches, its origin the top left of the
// form, and the left-most print position at the left edge.
void DrawForm(cairo_t* cr, const escp::Form& form, const CellFont& font);

}  // namespace quentaro::render
