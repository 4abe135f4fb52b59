// The PC's key codes, as the keyboard BIOS (INT 16h) hands them over: a key
// with a character gives that character code (scan 0 once read), a key
// without one gives ascii 0 and its extended key code. This is the one list of
// key codes for the whole program; the terminal's key decoder produces them
// and the menus and the field editor compare against them.
#pragma once

#include <array>
#include <cstdint>

namespace quentaro::platform::key {

// Character codes (ascii).
inline constexpr std::uint8_t kBackspace = 8;
inline constexpr std::uint8_t kTab = 9;
inline constexpr std::uint8_t kEnter = 13;
inline constexpr std::uint8_t kEsc = 27;

// Extended key codes (ascii 0).
inline constexpr std::uint8_t kF1 = 59;
inline constexpr std::uint8_t kF2 = 60;
inline constexpr std::uint8_t kF3 = 61;
inline constexpr std::uint8_t kF4 = 62;
inline constexpr std::uint8_t kF5 = 63;
inline constexpr std::uint8_t kF6 = 64;
inline constexpr std::uint8_t kF7 = 65;
inline constexpr std::uint8_t kF8 = 66;
inline constexpr std::uint8_t kF9 = 67;
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kCtrlEnd = 117;
// Alt+1 .. Alt+9, Alt+0, Alt+-, Alt+= follow each other from 120 on.
inline constexpr std::uint8_t kAlt1 = 120;
inline constexpr std::uint8_t kAlt0 = 129;
inline constexpr std::uint8_t kAltMinus = 130;
inline constexpr std::uint8_t kAltEquals = 131;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;

// The extended code of Alt with a letter is the letter key's scan code.
// clang-format off
inline constexpr std::array<std::uint8_t, 26> kAltLetter = {
    30,  // A
    48,  // B
    46,  // C
    32,  // D
    18,  // E
    33,  // F
    34,  // G
    35,  // H
    23,  // I
    36,  // J
    37,  // K
    38,  // L
    50,  // M
    49,  // N
    24,  // O
    25,  // P
    16,  // Q
    19,  // R
    31,  // S
    20,  // T
    22,  // U
    47,  // V
    17,  // W
    45,  // X
    21,  // Y
    44,  // Z
};
// clang-format on

// A keystroke as INT 16h function 00h returns it in AX: scan << 8 | ascii.
constexpr std::uint16_t Plain(std::uint8_t ascii) { return ascii; }
constexpr std::uint16_t Extended(std::uint8_t scan) {
  return static_cast<std::uint16_t>(scan << 8);
}

// AX 0000h, what the BIOS leaves for Ctrl+Break: ascii 0 and extended code 0
// match nothing, so the menus pass over it and the field editor refuses it.
// The decoder gives it for every key a PC keyboard has no code for.
inline constexpr std::uint16_t kUnnamed = 0x0000;

}  // namespace quentaro::platform::key
