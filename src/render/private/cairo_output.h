// cairo's stream callback into an OutputFile, for the PDF and SVG surfaces.
// The file keeps the first failure, so a write error is reported even where
// cairo never passes it on.
#pragma once

#include <cairo.h>

#include <string>

#include "host/output/output_file.h"

namespace quentaro::render {

inline cairo_status_t WriteToOutput(void* closure, const unsigned char* data, unsigned int length) {
  auto* file = static_cast<host::OutputFile*>(closure);
  return file->Write({reinterpret_cast<const char*>(data), length}) == 0 ? CAIRO_STATUS_SUCCESS
                                                                         : CAIRO_STATUS_WRITE_ERROR;
}

inline cairo_status_t AppendToString(void* closure, const unsigned char* data,
                                     unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace quentaro::render
