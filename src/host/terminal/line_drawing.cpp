#include "host/terminal/private/line_drawing.h"

#include <array>

namespace quentaro::host {

namespace {

struct Entry {
  std::uint8_t code;
  char letter;
  char plain;
};

// Double lines and their mixtures take the single line of the same shape,
// the only one the set has; the half blocks the full block; the plain
// characters are those terminals without the set have always been drawn
// with.
// clang-format off
constexpr Entry kLineDrawing[] = {
    {0xB3, 'x', '|'},  // │ vertical line
    {0xBA, 'x', '|'},  // ║ double vertical line
    {0xC4, 'q', '-'},  // ─ horizontal line
    {0xCD, 'q', '-'},  // ═ double horizontal line
    {0xDA, 'l', '+'},  // ┌ top left corner
    {0xC9, 'l', '+'},  // ╔ double top left corner
    {0xD5, 'l', '+'},  // ╒ top left corner, double across
    {0xD6, 'l', '+'},  // ╓ top left corner, double down
    {0xBF, 'k', '+'},  // ┐ top right corner
    {0xBB, 'k', '+'},  // ╗ double top right corner
    {0xB8, 'k', '+'},  // ╕ top right corner, double across
    {0xB7, 'k', '+'},  // ╖ top right corner, double down
    {0xC0, 'm', '+'},  // └ bottom left corner
    {0xC8, 'm', '+'},  // ╚ double bottom left corner
    {0xD4, 'm', '+'},  // ╘ bottom left corner, double across
    {0xD3, 'm', '+'},  // ╙ bottom left corner, double up
    {0xD9, 'j', '+'},  // ┘ bottom right corner
    {0xBC, 'j', '+'},  // ╝ double bottom right corner
    {0xBE, 'j', '+'},  // ╛ bottom right corner, double across
    {0xBD, 'j', '+'},  // ╜ bottom right corner, double up
    {0xC2, 'w', '+'},  // ┬ tee pointing down
    {0xCB, 'w', '+'},  // ╦ double tee pointing down
    {0xD1, 'w', '+'},  // ╤ tee pointing down, double across
    {0xD2, 'w', '+'},  // ╥ tee pointing down, double down
    {0xC1, 'v', '+'},  // ┴ tee pointing up
    {0xCA, 'v', '+'},  // ╩ double tee pointing up
    {0xCF, 'v', '+'},  // ╧ tee pointing up, double across
    {0xD0, 'v', '+'},  // ╨ tee pointing up, double up
    {0xC3, 't', '+'},  // ├ tee pointing right
    {0xCC, 't', '+'},  // ╠ double tee pointing right
    {0xC6, 't', '+'},  // ╞ tee pointing right, double right
    {0xC7, 't', '+'},  // ╟ tee pointing right, double vertical
    {0xB4, 'u', '+'},  // ┤ tee pointing left
    {0xB9, 'u', '+'},  // ╣ double tee pointing left
    {0xB5, 'u', '+'},  // ╡ tee pointing left, double left
    {0xB6, 'u', '+'},  // ╢ tee pointing left, double vertical
    {0xC5, 'n', '+'},  // ┼ crossing lines
    {0xCE, 'n', '+'},  // ╬ double crossing lines
    {0xD7, 'n', '+'},  // ╫ crossing lines, double vertical
    {0xD8, 'n', '+'},  // ╪ crossing lines, double across
    {0xB0, 'h', '#'},  // ░ light shade: the board of squares
    {0xB1, 'a', ':'},  // ▒ medium shade: the checker board
    {0xB2, 'a', ':'},  // ▓ dark shade
    {0xDB, '0', '#'},  // █ full block: the solid block
    {0xDC, '0', '#'},  // ▄ lower half block
    {0xDD, '0', '#'},  // ▌ left half block
    {0xDE, '0', '#'},  // ▐ right half block
    {0xDF, '0', '#'},  // ▀ upper half block
    {0x10, '+', '>'},  // ► pointing right: the arrow right
    {0x11, ',', '<'},  // ◄ pointing left: the arrow left
    {0x18, '-', '^'},  // ↑ arrow up
    {0x1E, '-', '^'},  // ▲ pointing up
    {0x19, '.', 'v'},  // ↓ arrow down
    {0x1F, '.', 'v'},  // ▼ pointing down
};
// clang-format on

constexpr std::array<std::optional<LineDrawing>, 256> kByCode = [] {
  std::array<std::optional<LineDrawing>, 256> by_code{};
  for (const Entry& e : kLineDrawing) by_code[e.code] = LineDrawing{e.letter, e.plain};
  return by_code;
}();

}  // namespace

std::optional<LineDrawing> LineDrawingFor(std::uint8_t code) { return kByCode[code]; }

}  // namespace quentaro::host
