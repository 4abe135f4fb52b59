/*
 * Turns printer jobs into PDF pages that fit a given medium. Take feeds a job's bytes to the
 * interpreter, keeps the finished forms and answers the unscaled page size; Render then lays those
 * forms out, singly or on label sheets, moves and shrinks their ink into the printable area, and
 * drops them. The size comes from the first form or the sheet in both steps, so the two agree. The
 * functions at the end wrap a renderer in a table of calls that report lack of memory as a code.
 */
#include "render/cups_document.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "host/process/module.h"
#include "render/label_layout.h"
#include "render/private/cairo_output.h"
#include "render/private/cell_font.h"
#include "render/private/form_drawing.h"
#include "render/private/sheet_pictures.h"
#include "render/sheet_layout.h"

namespace quentaro::render {

namespace {

constexpr double kPointsPerInch = 72;

double Points(escp::Units units) { return escp::Inches(units) * kPointsPerInch; }

// The page the labels lie on, unscaled, in points: the label, or the sheet.
void NaturalPage(const DocumentOptions& options, const escp::Form& first, double& width_pt,
                 double& length_pt) {
  // A sheet fixes the size for the whole job; otherwise the first form's length stands for every
  // form.
  if (options.sheet) {
    width_pt = options.sheet->page_width_in * kPointsPerInch;
    length_pt = options.sheet->page_height_in * kPointsPerInch;
  } else {
    width_pt = kPageWidthInches * kPointsPerInch;
    length_pt = Points(first.length);
  }
}

PointBox Union(const PointBox& a, const PointBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// An all-zero box counts as empty, which is how a form without glyphs or a page without ink is
// recognised.
bool Empty(const PointBox& box) { return box.right <= box.left || box.bottom <= box.top; }

// The nearest value to 0 in [low, high].
double Nearest(double low, double high) { return std::clamp(0.0, low, std::max(low, high)); }

}  // namespace

PointBox FormInk(const escp::Form& form) {
  PointBox box{};
  // The first cell replaces the zero box: a union with it would stretch the ink to the page's top
  // left corner.
  bool any = false;
  for (const escp::Glyph& g : form.glyphs) {
    // Every strike lies inside the cell the head covers, but for the second
    // pass of emphasized and double-strike print, a little to the side.
    const PointBox cell{Points(g.x), Points(g.top), Points(g.x + g.width + escp::kEmphasizedOffset),
                        Points(g.top + g.height + escp::kDoubleStrikeOffset)};
    box = any ? Union(box, cell) : cell;
    any = true;
  }
  return box;
}

InkPlacement PlaceInk(const PointBox& ink, double length_pt, const host::CupsPage& page) {
  // The ink as it lies on the page turned as the media takes it.
  PointBox turned = ink;
  // A quarter turn clockwise takes (x, y) to (length_pt - y, x). With a length of 792, ink 10, 20,
  // 110, 70 (left, top, right, bottom) becomes 722, 10, 772, 110. Render's translate and rotate
  // must make the same turn.
  if (page.rotated) turned = {length_pt - ink.bottom, ink.left, length_pt - ink.top, ink.right};
  const double area_left = page.margins.left_pt;
  const double area_top = page.margins.top_pt;
  const double area_right = page.width_pt - page.margins.right_pt;
  const double area_bottom = page.length_pt - page.margins.bottom_pt;
  InkPlacement place;
  // Leaves a blank page at the default placement and keeps zero out of the divisions below.
  if (Empty(turned)) return place;
  const double ink_width = turned.right - turned.left;
  const double ink_length = turned.bottom - turned.top;
  // Only ever shrinks: ink 600 wide in an area 540 wide gets 0.9, while smaller ink stays at 1.
  // One factor serves both directions, so the proportions hold.
  place.scale =
      std::min({1.0, (area_right - area_left) / ink_width, (area_bottom - area_top) / ink_length});
  // Margins wider than the page make the area negative; without this the drawing would be
  // mirrored.
  place.scale = std::max(place.scale, 0.0);
  // The smallest shift that brings the ink inside: with the area starting at 18 and unscaled ink
  // at 5 it is 13, and ink already inside is not moved.
  place.x_pt =
      Nearest(area_left - place.scale * turned.left, area_right - place.scale * turned.right);
  place.y_pt =
      Nearest(area_top - place.scale * turned.top, area_bottom - place.scale * turned.bottom);
  return place;
}

CupsRenderer::CupsRenderer(const DocumentOptions& options)
    : options_(options), interpreter_(options.pins, options.max_forms) {}

// Forms pile up over calls until Render clears them. Without any form the two sizes are left
// unset; at the form limit they are set and the forms kept, though the answer is not 0.
int CupsRenderer::Take(std::span<const std::uint8_t> job, double& width_pt, double& length_pt) {
  interpreter_.Feed(job);
  for (auto& form : interpreter_.TakeForms()) forms_.push_back(std::move(form));
  if (forms_.empty()) return host::kCupsRenderNoLabel;
  NaturalPage(options_, forms_.front(), width_pt, length_pt);
  return interpreter_.form_limit_reached() ? host::kCupsRenderLimit : 0;
}

int CupsRenderer::Render(const host::CupsPage& page, std::string& pdf) {
  const CellFont* font = CellFont::Default();
  if (font == nullptr || forms_.empty()) return host::kCupsRenderFailed;
  // A missing bold face is no failure: the regular one takes its place.
  const CellFont& bold = CellFont::Bold() != nullptr ? *CellFont::Bold() : *font;
  double width_pt = 0;
  double length_pt = 0;
  NaturalPage(options_, forms_.front(), width_pt, length_pt);

  // The pages: a form each, or the job's labels on sheets as the pdf:
  // target lays them out (the ESC/P form, or the content set afresh for
  // the label), from the first place of a sheet, a sheet that went through
  // a printer not being fed again, but for the run's first job, which
  // starts where --first says. Each label with its box and the box its ink
  // may cover on the page.
  struct Piece {
    SheetPicture picture;
    LabelOrigin origin;
    PointBox ink;
  };
  std::vector<std::vector<Piece>> pages;
  std::vector<FormGroup> groups;
  if (!options_.sheet) {
    for (const escp::Form& form : forms_) {
      SheetPicture picture;
      picture.form = &form;
      pages.push_back({Piece{picture, LabelOrigin{}, FormInk(form)}});
    }
  } else {
    const SheetLayout& sheet = *options_.sheet;
    const std::size_t per_sheet = sheet.origins.size();
    // The place and page of a label are found by dividing by this count.
    if (per_sheet == 0) return host::kCupsRenderFailed;
    const std::size_t start = jobs_rendered_ == 0 ? sheet.skip : 0;
    std::size_t position = start;
    groups = GroupLabelJobs(forms_);
    for (const FormGroup& group : groups) {
      for (const SheetPicture& picture : PicturesOf(forms_, group, sheet)) {
        // Positions run on across groups. With 10 places a sheet and a start of 8, the third label
        // has position 10: first place, second page.
        const std::size_t at = position++;
        const LabelOrigin& origin = sheet.origins[at % per_sheet];
        const Placement place = PicturePlacement(sheet, origin, picture);
        PointBox own{};
        if (picture.form != nullptr) {
          own = FormInk(*picture.form);
        } else {
          // A laid-out label may print anywhere inside its margin.
          const FittedLayout& l = picture.layout;
          own = {l.margin_in * kPointsPerInch, l.margin_in * kPointsPerInch,
                 (l.box_width_in - l.margin_in) * kPointsPerInch,
                 (l.box_height_in - l.margin_in) * kPointsPerInch};
        }
        const double x = place.x_in * kPointsPerInch;
        const double y = place.y_in * kPointsPerInch;
        const double s = place.scale;
        const PointBox ink = Empty(own) ? own
                                        : PointBox{x + s * own.left, y + s * own.top,
                                                   x + s * own.right, y + s * own.bottom};
        // Taking off the start's own sheet avoids blank pages in front: a start of 13 with 10
        // places still begins on page 0.
        const std::size_t index = at / per_sheet - start / per_sheet;
        if (index >= pages.size()) pages.resize(index + 1);
        pages[index].push_back(Piece{picture, origin, ink});
      }
    }
  }

  pdf.clear();
  // cairo writes into pdf as it goes, so the string must outlive the surface and is complete only
  // once the surface is finished.
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(AppendToString, &pdf, page.width_pt, page.length_pt);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Diskette labels");
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Quentaro");
  cairo_t* cr = cairo_create(surface);
  for (const auto& pieces : pages) {
    // All labels of a page share one placement, so their distances from each other scale together;
    // each page is fitted on its own.
    PointBox ink{};
    bool any = false;
    for (const Piece& piece : pieces) {
      if (Empty(piece.ink)) continue;
      ink = any ? Union(ink, piece.ink) : piece.ink;
      any = true;
    }
    const InkPlacement place = PlaceInk(ink, length_pt, page);
    cairo_save(cr);
    // cairo applies the latest transformation first: inches become points, then are turned, scaled
    // and shifted, the order PlaceInk reckons with.
    cairo_translate(cr, place.x_pt, place.y_pt);
    cairo_scale(cr, place.scale, place.scale);
    if (page.rotated) {
      cairo_translate(cr, length_pt, 0);
      cairo_rotate(cr, M_PI / 2);
    }
    cairo_scale(cr, kPointsPerInch, kPointsPerInch);
    for (const Piece& piece : pieces) {
      if (options_.sheet) {
        DrawPicture(cr, *options_.sheet, piece.origin, piece.picture, *font, bold);
        continue;
      }
      cairo_save(cr);
      // The form paints its own paper; only over its own box.
      cairo_rectangle(cr, 0, 0, kPageWidthInches, escp::Inches(piece.picture.form->length));
      cairo_clip(cr);
      DrawForm(cr, *piece.picture.form, *font);
      cairo_restore(cr);
    }
    cairo_restore(cr);
    cairo_show_page(cr);
  }
  // Not before the drawing is done, as the pictures point into forms_. A job whose drawing failed
  // is dropped and counted too.
  forms_.clear();
  ++jobs_rendered_;
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF, so the surface's status is read after it, while the
  // context's had to be read before its destruction.
  cairo_surface_finish(surface);
  const bool finished = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return drawn && finished ? 0 : host::kCupsRenderFailed;
}

host::CupsRenderCalls CupsRenderCallsFor(const DocumentOptions& options) {
  host::CupsRenderCalls calls;
  // Owned by the table's holder, who gives it back through destroy.
  calls.renderer = new CupsRenderer(options);
  calls.take = [](void* r, std::span<const std::uint8_t> job, double& width_pt, double& length_pt) {
    try {
      return static_cast<CupsRenderer*>(r)->Take(job, width_pt, length_pt);
    } catch (const std::bad_alloc&) {
      return host::kModuleOutOfMemory;
    }
  };
  calls.render = [](void* r, const host::CupsPage& page, std::string& pdf) {
    try {
      return static_cast<CupsRenderer*>(r)->Render(page, pdf);
    } catch (const std::bad_alloc&) {
      return host::kModuleOutOfMemory;
    }
  };
  // The cast restores the real type, without which the destructor would not run.
  calls.destroy = [](void* r) { delete static_cast<CupsRenderer*>(r); };
  return calls;
}

// context must point to a DocumentOptions. When memory runs out, calls is left as it was.
int OpenLinkedCupsRenderer(const void* context, host::CupsRenderCalls& calls, std::string& error) {
  try {
    calls = CupsRenderCallsFor(*static_cast<const DocumentOptions*>(context));
    return 0;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return host::kModuleOutOfMemory;
  }
}

}  // namespace quentaro::render
