/*
 * Matches a page of labels, in points, against what a queue offers, and gives either a page to
 * draw on or a message saying why there is none. ChooseMedia tries the listed sizes first and the
 * custom ranges second, each upright and then turned, and leaves at the first round that finds
 * something. Only the listed sizes get the tolerance; a custom page takes the labels' exact
 * measures. Nothing is kept between calls.
 */
#include "host/printers/cups_media.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quentaro::host {

namespace {

constexpr double kPointsPerMillimetre = 72.0 / 25.4;
// The sizes a message names before it says how many more there are.
constexpr std::size_t kSizesNamed = 12;

std::string Millimetres(double points) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", points / kPointsPerMillimetre);
  std::string out = text;
  // A whole number loses its decimal: 283.46 points print as 100.0 and come out as 100, while 288
  // points stay 101.6.
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

// How far size is from width x length, or nothing when it is further than
// the tolerance at either edge.
std::optional<double> Distance(double size_width, double size_length, double width, double length) {
  const double dw = std::fabs(size_width - width);
  const double dl = std::fabs(size_length - length);
  // The edges are tested apart, so a good length cannot make up for a bad width. For labels of 288
  // x 108 points a sheet of 290 x 107 passes with a distance of 3; one of 291 x 108 is 3 off in
  // width alone, over the 2.83 allowed, and is refused.
  if (dw > kMediaTolerancePt || dl > kMediaTolerancePt) return std::nullopt;
  return dw + dl;
}

bool InRange(const MediaRange& range, double width, double length) {
  return width >= range.min_width_pt && width <= range.max_width_pt &&
         length >= range.min_length_pt && length <= range.max_length_pt;
}

}  // namespace

std::string MillimetreSize(double width_pt, double length_pt) {
  return Millimetres(width_pt) + " x " + Millimetres(length_pt) + " mm";
}

MediaChoice ChooseMedia(const QueueMedia& media, double width_pt, double length_pt) {
  MediaChoice choice;
  // The size as it is comes first: a label printer's own stock is made for
  // the labels' way round; a turned one only when none is.
  for (const bool rotated : {false, true}) {
    const double w = rotated ? length_pt : width_pt;
    const double l = rotated ? width_pt : length_pt;
    const MediaSize* best = nullptr;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const MediaSize& size : media.sizes) {
      const auto distance = Distance(size.width_pt, size.length_pt, w, l);
      // Strictly nearer, so of sizes equally far the one listed first stays.
      if (distance && *distance < best_distance) {
        best = &size;
        best_distance = *distance;
      }
    }
    if (best != nullptr) {
      choice.page = CupsPage{best->width_pt, best->length_pt, best->margins, rotated};
      choice.media = best->name;
      return choice;
    }
  }
  for (const bool rotated : {false, true}) {
    const double w = rotated ? length_pt : width_pt;
    const double l = rotated ? width_pt : length_pt;
    for (const MediaRange& range : media.custom) {
      if (!InRange(range, w, l)) continue;
      choice.page = CupsPage{w, l, media.custom_margins, rotated};
      choice.custom = true;
      return choice;
    }
  }
  choice.error = "it has no page size of " + MillimetreSize(width_pt, length_pt) +
                 " (within 1 mm, either way round) and ";
  choice.error += media.custom.empty() ? "takes no custom size" : "no custom size that large";
  if (media.sizes.empty()) {
    choice.error += ", nor any page size";
    return choice;
  }
  choice.error += "; its sizes are ";
  std::vector<std::string> named;
  for (const MediaSize& size : media.sizes) {
    const std::string text = MillimetreSize(size.width_pt, size.length_pt);
    bool seen = false;
    // Sizes are compared as they print: two that come out as the same text are named once and
    // counted once.
    for (const std::string& n : named) seen = seen || n == text;
    if (!seen) named.push_back(text);
  }
  for (std::size_t i = 0; i < named.size() && i < kSizesNamed; ++i) {
    if (i > 0) choice.error += ", ";
    choice.error += named[i];
  }
  if (named.size() > kSizesNamed) {
    choice.error += " and " + std::to_string(named.size() - kSizesNamed) + " more";
  }
  return choice;
}

}  // namespace quentaro::host
