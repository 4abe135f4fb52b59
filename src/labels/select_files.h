// The selection screen behind "SELECT": every file of the drive not yet on
// the print list in a scrolling list, marked and unmarked with Enter; Esc
// appends the marked files to the print list in sorted order.
#pragma once

#include <cstdint>
#include <string>

#include "input/key_reader.h"
#include "labels/file_table.h"
#include "platform/platform.h"
#include "screen/colour_scheme.h"
#include "screen/window_stack.h"

namespace quentaro::labels {

struct SelectionModes {
  std::int16_t& MergeMode;
  std::int16_t& CollectMode;
};

// Scans search_pattern (the drive and "*.*") sorted. Both modes become 0
// when the drive gives no file or nothing is marked.
void SelectFiles(platform::Platform& platform, screen::Screen& screen, input::KeyReader& keys,
                 const screen::ColourScheme& colours, const std::string& search_pattern,
                 FileTable& files, SelectionModes modes);

}  // namespace quentaro::labels
