// The label sheet template reader over any text of a templates file: it
// must not crash, and every template it keeps must describe a real sheet:
// a page and a label of some size and between one and 10,000 labels, all
// at finite places, each to be found again by its name.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render/label_templates.h"

namespace {

void Fail(const char* fault) {
  std::fprintf(stderr, "template fuzz: %s\n", fault);
  std::abort();
}

bool Positive(double value) { return std::isfinite(value) && value > 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quentaro::render::TemplateCatalogue;
  const quentaro::render::PaperSizes papers = {{"A4", {210 / 25.4, 297 / 25.4}},
                                               {"US-Letter", {8.5, 11}}};
  TemplateCatalogue catalogue;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quentaro::render::ReadTemplateText(text, "fuzz.template", papers, catalogue);
  for (const auto& sheet : catalogue.templates) {
    if (!Positive(sheet.page_width_in) || !Positive(sheet.page_height_in))
      Fail("a page of no size");
    if (!Positive(sheet.shape.width_in) || !Positive(sheet.shape.height_in)) {
      Fail("a label of no size");
    }
    if (sheet.origins.empty() || sheet.origins.size() > 10000) Fail("no labels or too many");
    for (const auto& origin : sheet.origins) {
      if (!std::isfinite(origin.x_in) || !std::isfinite(origin.y_in)) Fail("a label nowhere");
    }
    std::string why_not;
    if (quentaro::render::FindTemplate(catalogue, sheet.Name(), why_not) == nullptr) {
      Fail("a template its own name does not find");
    }
  }
  return 0;
}
