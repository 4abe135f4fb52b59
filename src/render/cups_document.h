// The rendered form of a cups: job: a label job's bytes through the ESC/P
// interpreter, its labels drawn as the pdf: target draws them (a page a
// label, or on the sheet of --sheet from its first label, each the ESC/P
// form or the content laid out for the label as the sheet's layout says),
// onto the page the queue's driver offers, kept inside the area it can
// print: moved as little as it takes, and scaled down as a whole only when
// it is larger than that area, never cut. The CUPS printer asks through CupsRenderCalls; which
// media that is, and sending the PDF, are its business.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "host/printers/cups_target.h"
#include "render/document.h"

namespace quentaro::render {

// Where the drawing of a page of labels (points, from its top left) goes on
// the media: turned a quarter clockwise when page.rotated, then scaled by
// scale and moved by x_pt, y_pt.
struct InkPlacement {
  double x_pt = 0;
  double y_pt = 0;
  double scale = 1;
};

// A box in points, from the top left of a page.
struct PointBox {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

// The placement that keeps ink (the box the labels' characters cover on
// their page, length_pt long) inside page's imageable area.
InkPlacement PlaceInk(const PointBox& ink, double length_pt, const host::CupsPage& page);

// The box the characters of form cover on its page, in points.
PointBox FormInk(const escp::Form& form);

class CupsRenderer {
 public:
  explicit CupsRenderer(const DocumentOptions& options);

  // CupsRenderCalls::take and ::render.
  int Take(std::span<const std::uint8_t> job, double& width_pt, double& length_pt);
  int Render(const host::CupsPage& page, std::string& pdf);

 private:
  DocumentOptions options_;
  escp::Interpreter interpreter_;
  std::vector<escp::Form> forms_;
  // Label jobs drawn: only the first starts where --first says.
  std::size_t jobs_rendered_ = 0;
};

// The calls of a renderer made for options (held by the renderer).
host::CupsRenderCalls CupsRenderCallsFor(const DocumentOptions& options);

// CupsRendererOpener for a program that links the renderers; context is a
// DocumentOptions.
int OpenLinkedCupsRenderer(const void* context, host::CupsRenderCalls& calls, std::string& error);

}  // namespace quentaro::render
