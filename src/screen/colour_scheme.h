// The fifteen colours of the program, chosen once at start-up for a
// monochrome or a colour display. Some are attribute bytes (bits 0-3
// foreground, 4-6 background, 7 blink), some colour numbers for the console.
#pragma once

namespace quentaro::screen {

struct ColourScheme {
  int ScreenFore;        // colour number; also used as attribute 0x0F
  int ScreenBack;        // colour number
  int BackdropFore;      // colour number, on background 0
  int PanelAttr;         // attribute
  int BarAttr;           // attribute
  int FrameAttr;         // attribute
  int MenuAttr;          // attribute
  int MenuLetterAttr;    // attribute
  int OptionLetterAttr;  // attribute
  int WarningAttr;       // attribute
  int ListBarAttr;       // attribute
  int ListTextAttr;      // attribute
  int FieldFore;         // colour number
  int FieldBack;         // colour number (15 acts as 7)
  int FieldTrailBack;    // colour number (9 acts as 1)
};

// clang-format off
inline constexpr ColourScheme kMonochromeScheme{
    15, 0, 15, 0x70, 0x0F, 0x0F, 0x70, 0x70, 0x07, 0x0F, 0x0F, 0x07, 0, 7, 0};
inline constexpr ColourScheme kColourScheme{
    15, 1, 9, 0x4E, 0x1F, 0x0B, 0x1E, 0x1F, 0x1C, 0xCF, 0x4E, 0x0F, 0, 15, 9};
// clang-format on

}  // namespace quentaro::screen
