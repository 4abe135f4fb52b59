// The page a rendered CUPS job goes on: the media the queue's driver offers
// (its sizes and their imageable areas, and the custom sizes it allows) and
// the choice among them for a page of labels, within a millimetre, either
// way round. Plain numbers only: asking the queue is the CUPS printer's
// business, drawing on the page the renderer's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quentaro::host {

// What the driver cannot print on at each edge of a sheet, in points.
struct MediaMargins {
  double left_pt = 0;
  double bottom_pt = 0;
  double right_pt = 0;
  double top_pt = 0;
};

// One page size of the driver, as the sheet is fed: width across the feed.
struct MediaSize {
  std::string name;  // the PWG media name the job asks for
  double width_pt = 0;
  double length_pt = 0;
  MediaMargins margins;
};

// The custom sizes a driver allows, in points.
struct MediaRange {
  double min_width_pt = 0;
  double max_width_pt = 0;
  double min_length_pt = 0;
  double max_length_pt = 0;
};

struct QueueMedia {
  std::vector<MediaSize> sizes;
  std::vector<MediaRange> custom;
  MediaMargins custom_margins;
};

// The page a rendered job is drawn on. rotated: the labels' page is turned
// a quarter turn, its width along the media's length.
struct CupsPage {
  double width_pt = 0;
  double length_pt = 0;
  MediaMargins margins;
  bool rotated = false;
};

struct MediaChoice {
  std::optional<CupsPage> page;
  std::string media;    // the driver's name for it; empty for a custom size
  bool custom = false;  // a custom size of page's width and length
  std::string error;    // why there is none: the sizes the queue has
};

// How far a page size may be from the labels' page and still be taken.
inline constexpr double kMediaTolerancePt = 72.0 / 25.4;

// The media for a page of width x length points: the driver's size nearest
// to it within kMediaTolerancePt (as it is, else turned), else a custom size
// of it where the driver allows one (likewise), else none, with the sizes
// the queue has in error.
MediaChoice ChooseMedia(const QueueMedia& media, double width_pt, double length_pt);

// "101.6 x 38.1 mm": a size as the messages give it.
std::string MillimetreSize(double width_pt, double length_pt);

}  // namespace quentaro::host
