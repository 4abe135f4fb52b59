// The labels of label jobs as they go on a sheet's labels, for every target
// that draws sheets (the pdf: document, a cups: queue's page): each one an
// ESC/P form scaled into its label's box, or a page of the job's content
// laid out for the label. Which sheet and which box a label takes is the
// caller's business.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <span>
#include <vector>

#include "escp/interpreter.h"
#include "render/label_layout.h"
#include "render/sheet_layout.h"

namespace quentaro::render {

class CellFont;

struct SheetPicture {
  const escp::Form* form = nullptr;       // the ESC/P form, drawn as the printer prints it
  const LabelContent* content = nullptr;  // else page `page` (from 1) of this content
  FittedLayout layout;                    // laid out so
  std::size_t page = 0;
};

// The labels of one label job on the sheet, copies included, in order; they
// point into forms and group.
std::vector<SheetPicture> PicturesOf(std::span<const escp::Form> forms, const FormGroup& group,
                                     const SheetLayout& sheet);

// Where picture's own frame lies when it goes in the label box at origin
// (inches from the sheet's top left): the form's top left and its scale, or
// the top left of the label's laid-out area (the box of layout), unscaled.
Placement PicturePlacement(const SheetLayout& sheet, const LabelOrigin& origin,
                           const SheetPicture& picture);

// Draws picture in the label box at origin, the user space in inches from
// the sheet's top left.
void DrawPicture(cairo_t* cr, const SheetLayout& sheet, const LabelOrigin& origin,
                 const SheetPicture& picture, const CellFont& font, const CellFont& bold);

}  // namespace quentaro::render
