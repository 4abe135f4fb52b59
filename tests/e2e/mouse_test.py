"""The mouse in a real terminal: reporting is switched on while the program
runs and off again after it; moving the pointer two rows down and a left
click choose "DRIVE B"; a right click is Esc; while the terminal is too
small the mouse does nothing."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import summary  # noqa: E402
from tmux_session import Session  # noqa: E402


def mouse(session, button, row, col, release=False):
    """Types the report a terminal sends for a button code at a 0-based cell,
    in the encoding the program asked the terminal for."""
    if session.show("#{mouse_sgr_flag}") == "1":
        report = f"\x1b[<{button};{col + 1};{row + 1}{'m' if release else 'M'}"
    else:
        report = "\x1b[M" + chr(32 + (3 if release else button)) + chr(33 + col) + chr(33 + row)
    session.keys("-l", report)
    time.sleep(0.2)


def click(session, button, row, col):
    mouse(session, button, row, col)
    mouse(session, button, row, col, release=True)


def status_now(session):
    if os.path.exists(session.status_file):
        with open(session.status_file) as f:
            return f.read().strip() or None
    return None


def drive_menu_by_mouse(binary, args, env):
    s = Session(binary, args, program_env=env)
    try:
        s.wait_for("DRIVE A")
        if s.show("#{mouse_any_flag}") != "1" or s.show("#{mouse_all_flag}") != "1":
            return "mouse reporting is not on"
        # Motion without a button, two rows below where the pointer started.
        for row in (10, 11, 12):
            mouse(s, 35, row, 40)
        click(s, 0, 12, 40)
        s.wait_for(" FILES ON DRIVE B ")
        click(s, 2, 12, 40)  # Esc in the file-type bar: back to the title
        s.wait_for("DRIVE A")
        click(s, 2, 12, 40)  # Esc in the drive menu: the end
        status = s.wait_for_exit()
        if status != 0 or s.show("#{mouse_any_flag}") != "0":
            return f"the end by the right button: status {status}, mouse still reporting"
        return None
    except AssertionError as e:
        return str(e)
    finally:
        s.close()


def no_mouse_while_too_small(binary, args, env):
    s = Session(binary, args, columns=60, rows=20, program_env=env)
    try:
        s.wait_for("Please enlarge")
        click(s, 2, 5, 5)
        mouse(s, 35, 15, 5)
        time.sleep(0.5)
        if status_now(s) is not None:
            return "the mouse acted while the terminal was too small"
        s._tmux("resize-window", "-x", "80", "-y", "25")
        s.wait_for("DRIVE A")
        click(s, 2, 5, 5)
        status = s.wait_for_exit()
        return None if status == 0 else f"the right button after enlarging: status {status}"
    except AssertionError as e:
        return str(e)
    finally:
        s.close()


def main(binary):
    base = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-mouse"))
    empty = os.path.join(base, "empty")
    full = os.path.join(base, "full")
    os.makedirs(empty, exist_ok=True)
    os.makedirs(full, exist_ok=True)
    with open(os.path.join(full, "README.TXT"), "w") as f:
        f.write("x")
    args = ["-a", empty, "-b", full, "-p", os.path.join(base, "labels.prn")]
    failed = 0
    runs = 0
    # tmux-256color names the X10 reports; xterm-256color switches on the
    # SGR form through XM.
    for term in ("tmux-256color", "xterm-256color"):
        for test in (drive_menu_by_mouse, no_mouse_while_too_small):
            runs += 1
            why = test(binary, args, {"TERM": term})
            if why:
                failed += 1
                print("FAILED", term, test.__name__ + ":", why)
    return summary(runs, failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
