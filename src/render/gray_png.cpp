#include "render/private/gray_png.h"

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quentaro::render {

namespace {

// Rows without a filter, deflated at level 3: for text on white the
// smallest files come from filters and level 6, but at three times the
// time, for a fifth fewer bytes.
constexpr int kCompressionLevel = 3;

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

void NoFlush(png_structp) {}

// libpng reports a failure by longjmp back to the setjmp below: everything
// that lives across it is made before, and nothing is changed after it that
// the failure branch reads.
bool Encode(const unsigned char* pixels, int stride, int width, int height, int dpi,
            std::string* out, unsigned char* row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const auto per_metre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, kCompressionLevel);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const unsigned char* line = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      // An RGB24 pixel is a native 32-bit word 0x00RRGGBB; ink and paper are
      // grey, so green stands for all three.
      std::uint32_t pixel;
      std::memcpy(&pixel, line + 4 * x, sizeof pixel);
      row[x] = static_cast<unsigned char>((pixel >> 8) & 0xFF);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::string> EncodeGrayPng(cairo_surface_t* image, int dpi) {
  if (cairo_image_surface_get_format(image) != CAIRO_FORMAT_RGB24) return std::nullopt;
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const unsigned char* pixels = cairo_image_surface_get_data(image);
  if (pixels == nullptr || width <= 0 || height <= 0) return std::nullopt;
  std::vector<unsigned char> row(static_cast<std::size_t>(width));
  std::string out;
  if (!Encode(pixels, cairo_image_surface_get_stride(image), width, height, dpi, &out,
              row.data())) {
    return std::nullopt;
  }
  return out;
}

}  // namespace quentaro::render
