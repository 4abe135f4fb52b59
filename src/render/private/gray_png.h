// A PNG encoder for printed pages: a cairo RGB24 image of black ink on white
// paper written as an 8-bit grey PNG that says its resolution. Grey instead
// of colour and one fixed row filter make it several times faster than
// cairo's own PNG writer, and the file about half the size.
#pragma once

#include <cairo.h>

#include <optional>
#include <string>

namespace quentaro::render {

// The PNG bytes of image (an RGB24 image surface, flushed); nothing when
// the image is of another format or libpng fails.
std::optional<std::string> EncodeGrayPng(cairo_surface_t* image, int dpi);

}  // namespace quentaro::render
