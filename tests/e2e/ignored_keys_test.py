"""Keys a terminal sends as escape sequences that name no key of the screen
(Alt+letters, F11, F12, modifier combinations, the keypad's digits and
operators: their characters, which begin no item) leave the drive menu and
the file-type bar as they were; only Esc leaves them."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from tmux_session import Session  # noqa: E402

FILES = ["AUTOEXEC.BAT", "COMMAND.COM", "README.TXT"]
KEYS = ["M-d", "M-a", "M-1", "F11", "F12", "S-Up", "C-Right", "M-Left", "S-F3", "KP5"]


def stays(s, screen_text, what):
    time.sleep(0.3)
    rows = s.screen()
    assert not os.path.exists(s.status_file), f"{what} ended the program"
    assert any(screen_text in r for r in rows), f"{what} left the screen:\n" + "\n".join(rows)


def test_keys_the_menus_ignore(binary, work):
    image = make_image(os.path.join(work, "ignored.img"), FILES)
    failures = []
    for term in ["tmux-256color", "xterm-256color", "screen", "linux"]:
        s = Session(binary, ["-a", image, "-p", os.path.join(work, "labels.prn")],
                    program_env={"TERM": term, "LC_ALL": "C.UTF-8"})
        try:
            s.wait_for("USE ESC TO QUIT")
            for key in KEYS + ["KP*", "KP-"]:
                s.keys(key)
                stays(s, "USE ESC TO QUIT", f"TERM={term}: {key} at the drive menu")
            s.keys("Enter")
            s.wait_for("FILES ON DRIVE A")
            for key in KEYS:
                s.keys(key)
                stays(s, "FILES ON DRIVE A", f"TERM={term}: {key} at the file-type bar")
            s.keys("Escape")
            s.wait_for("USE ESC TO QUIT")
            s.keys("Escape")
            assert s.wait_for_exit() == 0, s.stderr()
        except AssertionError as e:
            failures.append(f"TERM={term}: {e}")
        finally:
            s.close()
    assert not failures, "\n".join(failures)


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-ignored-keys"))
    os.makedirs(work, exist_ok=True)
    return run_tests(globals(), binary, work, detail=3000)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
