// The label name of a diskette for a label job without a screen: where it
// comes from (the text given, the volume label, the file name) and the rules
// of the label-name field that every typed name passes: printable characters
// only, small letters as capitals, leading blanks dropped, 15 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quentaro::bulk {

inline constexpr std::size_t kLabelNameLength = 15;

struct LabelName {
  std::string field;     // exactly kLabelNameLength characters, blank-padded
  bool cut = false;      // characters after the 15th were left out
  bool dropped = false;  // characters outside 32 to 126 were left out
};

// text as the field editor would return it had it been typed: only codes
// 32 (blank) to 126 ("~") are taken, letters a to z become capitals, the
// leading blanks go, and the rest is cut or padded to 15 characters.
LabelName MakeLabelName(std::string_view text);

// The volume label of drive A: as DOS finds it (find first for "A:*.*" with
// the volume attribute alone), all 11 characters without the blanks that pad
// it; nothing when the diskette has none.
std::optional<std::string> VolumeLabel(platform::Platform& platform);

// The last part of a path without its extension: "/img/GAMES.IMG" gives
// "GAMES", "/mnt/floppy/" gives "floppy", "/dev/fd0" gives "fd0".
std::string FileNameStem(std::string_view path);

}  // namespace quentaro::bulk
