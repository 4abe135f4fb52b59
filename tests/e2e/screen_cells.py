"""The pane as cells: characters and attributes parsed from `capture-pane -p
-e`, written out in a stable text form for golden files.

The terminal's default colours read as "-", apart from every colour number
(black is 0): on a terminal with colours the program draws every cell in
the PC's colours, since the user's default background may be light; the
monochrome scheme draws in the default colours alone. The foreground of a
blank cell cannot be seen unless the cell is in reverse video, so it is
left out, as are bold and blink there. Cells that tmux does not print at
the end of a line were erased, and capture-pane does not say with which
background (a terminal with bce erases with the one in effect): they read
as "e"."""

import re

COLUMNS = 80
ROWS = 25
# The terminal's own default colour, foreground or background.
DEFAULT = "-"
# The background of an erased cell that capture-pane leaves out.
ERASED = "e"

_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
_CHARSET = re.compile(r"\x1b[()]([0-9A-Za-z])")
# The line-drawing set, as tmux writes cells drawn in it.
_DEC_GRAPHICS = dict(zip("+,-.0`afghijklmnopqrstuvwxyz{|}~",
                         "\u2192\u2190\u2191\u2193\u25ae"
                         "\u25c6\u2592\u00b0\u00b1\u2592\u2603\u2518\u2510\u250c\u2514\u253c"
                         "\u23ba\u23bb\u2500\u23bc\u23bd\u251c\u2524\u2534\u252c\u2502\u2264"
                         "\u2265\u03c0\u2260\u00a3\u00b7"))


class Cell:
    __slots__ = ("ch", "fg", "bg", "flags")

    def __init__(self, ch, fg, bg, flags):
        self.ch, self.fg, self.bg, self.flags = ch, fg, bg, flags

    def key(self):
        flags = "".join(sorted(self.flags))
        if self.ch == " " and "r" not in self.flags:
            return f"*/{self.bg}" + "".join(f for f in flags if f not in "bk")
        return f"{self.fg}/{self.bg}{flags}"


class _State:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg, self.bg, self.flags = DEFAULT, DEFAULT, set()

    def apply(self, params):
        codes = [int(p) if p else 0 for p in re.split(r"[;:]", params)] if params else [0]
        i = 0
        while i < len(codes):
            c = codes[i]
            if c == 0:
                self.reset()
            elif c in (38, 48) and i + 1 < len(codes):
                if codes[i + 1] == 5 and i + 2 < len(codes):
                    value, i = codes[i + 2], i + 2
                else:
                    value, i = "rgb" + ",".join(map(str, codes[i + 2:i + 5])), i + 4
                if c == 38:
                    self.fg = value
                else:
                    self.bg = value
            elif 30 <= c <= 37:
                self.fg = c - 30
            elif 90 <= c <= 97:
                self.fg = c - 90 + 8
            elif c == 39:
                self.fg = DEFAULT
            elif 40 <= c <= 47:
                self.bg = c - 40
            elif 100 <= c <= 107:
                self.bg = c - 100 + 8
            elif c == 49:
                self.bg = DEFAULT
            else:
                flag = {1: "b", 2: "d", 4: "u", 5: "k", 7: "r", 8: "h", 9: "s"}.get(c)
                off = {22: "bd", 24: "u", 25: "k", 27: "r", 28: "h", 29: "s"}.get(c)
                if flag:
                    self.flags.add(flag)
                elif off:
                    self.flags -= set(off)
            i += 1


def parse(capture):
    """25 rows of 80 cells from the text of `capture-pane -p -e -N`."""
    state = _State()
    graphics = False
    rows = []
    for line in capture.split("\n")[:ROWS]:
        cells = []
        pos = 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                state.apply(m.group(1))
                pos = m.end()
                continue
            m = _CHARSET.match(line, pos)
            if m:
                graphics = m.group(1) == "0"
                pos = m.end()
                continue
            if line[pos] in "\x0e\x0f":  # tmux marks cells of the line-drawing set so
                graphics = line[pos] == "\x0e"
                pos += 1
                continue
            if line[pos] == "\x1b":  # any other sequence: skip its introducer
                pos += 1
                continue
            ch = _DEC_GRAPHICS.get(line[pos], line[pos]) if graphics else line[pos]
            cells.append(Cell(ch, state.fg, state.bg, set(state.flags)))
            pos += 1
        while len(cells) < COLUMNS:
            cells.append(Cell(" ", DEFAULT, ERASED, set()))
        rows.append(cells[:COLUMNS])
    while len(rows) < ROWS:
        rows.append([Cell(" ", DEFAULT, ERASED, set()) for _ in range(COLUMNS)])
    return rows


def render(rows, cursor):
    """The text of one screen: the characters between bars, then each row's
    attributes as runs of COUNT x FG/BG+FLAGS, then the cursor."""
    out = []
    for cells in rows:
        out.append("|" + "".join(c.ch for c in cells) + "|")
    for r, cells in enumerate(rows):
        runs = []
        for c in cells:
            k = c.key()
            if runs and runs[-1][1] == k:
                runs[-1][0] += 1
            else:
                runs.append([1, k])
        out.append(f"{r:2d}: " + " ".join(f"{n}x{k}" for n, k in runs))
    out.append("cursor: " + cursor)
    return "\n".join(out) + "\n"
