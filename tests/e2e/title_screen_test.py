"""The title screen in a real terminal, then Esc: status 0, the terminal
given back, ESC @ appended to the printer file."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from tmux_session import Session  # noqa: E402


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-title"))
    os.makedirs(work, exist_ok=True)
    printer = os.path.join(work, "labels.prn")
    if os.path.exists(printer):
        os.remove(printer)
    s = Session(binary, ["-a", work, "-p", printer])
    try:
        s.wait_for("QUENTARO  VER. 1.2")
        rows = s.screen()
        assert rows[7][30:48] == "QUENTARO  VER. 1.2", rows[7]
        assert rows[8][29:50] == "FOR 4 X 1 7/16 LABELS", rows[8]
        assert rows[15][36:43] == "DRIVE A", rows[15]
        assert rows[16][36:43] == "DRIVE B", rows[16]
        assert rows[22][23:57] == "  USE ARROW KEYS OR FIRST LETTER  ", rows[22]
        assert rows[23][29:48] == "  USE ESC TO QUIT  ", rows[23]
        assert rows[2][6] == "\u2591" and rows[2][72] == "\u2591", rows[2]
        assert rows[6][24] == "\u2554", rows[6]
        assert s.show("#{alternate_on}") == "1"
        s.keys("Escape")
        status = s.wait_for_exit()
        assert status == 0, (status, s.stderr())
        assert s.show("#{alternate_on}") == "0", "the shell's screen was not given back"
        assert s.show("#{cursor_flag}") == "1", "the cursor was left hidden"
        with open(printer, "rb") as f:
            assert f.read() == b"\x1b@"
    finally:
        s.close()
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main(sys.argv[1])
