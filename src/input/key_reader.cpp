/*
 * Takes keystrokes from the platform and passes them on as strings whose length tells the kind:
 * empty for none, one for a character, two for an extended code. InKey does the taking; WaitKey
 * and ReadKey repeat their checks, sleeping in WaitForInput between them. ReadKey also turns mouse
 * buttons and distance from a fixed centre cell into key codes.
 */
#include "input/key_reader.h"

#include "input/timing.h"

namespace quentaro::input {

namespace {
constexpr int kCentreRow = 10;
constexpr int kCentreCol = 40;
constexpr int kCellPx = 8;
}  // namespace

bool KeyReader::KeyWaiting() { return platform_.KeystrokeWaiting(); }

std::string KeyReader::InKey() {
  if (!platform_.KeystrokeWaiting()) return {};
  const platform::Registers k = platform_.TakeKeystroke();
  const auto ascii = static_cast<char>(k.ax & 0xFF);
  const auto scan = static_cast<char>(k.ax >> 8);
  if (ascii == 0) return std::string{'\0', scan};
  return std::string(1, ascii);
}

std::string KeyReader::WaitKey() {
  for (;;) {
    std::string k = InKey();
    if (!k.empty()) return k;
    platform_.WaitForInput();
  }
}

KeyPress KeyReader::ReadKey() {
  KeyPress key;
  bool event = false;
  const bool mouse = mouse_present_ != 0;
  // Starting each call from pixel (320, 80) keeps an earlier movement from counting again.
  if (mouse) platform_.MouseMoveTo(kCentreCol * kCellPx, kCentreRow * kCellPx);
  for (;;) {
    if (mouse) {
      const platform::MouseReport m = platform_.MouseRead();
      // Both buttons together give 3, which matches neither test below.
      const int buttons = m.buttons & 3;
      const int row = m.y_px / kCellPx;
      const int col = m.x_px / kCellPx;
      if (buttons == 1) {
        key.ascii = key::kEnter;
        event = true;
      } else if (buttons == 2) {
        key.ascii = key::kEsc;
        event = true;
      }
      // Vertical before horizontal, down before up, right before left.
      if (row - kCentreRow > 1) {
        key.scan = key::kDown;
        event = true;
      } else if (kCentreRow - row > 1) {
        key.scan = key::kUp;
        event = true;
      } else if (col - kCentreCol > mouse_step_) {
        key.scan = key::kRight;
        event = true;
      } else if (kCentreCol - col > mouse_step_) {
        key.scan = key::kLeft;
        event = true;
      }
    }
    // A mouse event wins; a waiting keystroke stays buffered for a later call.
    if (event || KeyWaiting()) break;
    platform_.WaitForInput();
  }
  if (!event) {
    const std::string k = InKey();
    if (k.size() == 2) {
      key.scan = static_cast<std::uint8_t>(k[1]);
      key.ascii = 0;
    } else if (k.size() == 1) {
      // scan stays 0, so a character is never taken for a cursor key.
      key.ascii = static_cast<std::uint8_t>(k[0]);
    }
  } else if (key.ascii == key::kEsc || key.ascii == key::kEnter) {
    PauseTicks(platform_, kButtonPauseTicks);
  }
  return key;
}

}  // namespace quentaro::input
