"""The terminal's own keys typed in tmux: Ctrl-C and Ctrl-\\ end the program
on every screen with 128 + the signal and the terminal given back; Ctrl-Z
in a shell with job control gives the terminal back, and `fg` brings the
same screen back; Ctrl-L repaints the screen as it was. Keys that arrive as
escape sequences are one key each: keypad Enter is Enter, Alt+D is not Esc,
Ctrl+End empties the label-name field."""

import os
import shutil
import stat
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
import screen_cells  # noqa: E402
from tmux_session import Session  # noqa: E402

FILES = ["AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "EDIT.EXE", "GAMES.ZIP", "README.TXT"]
ENV = {"TERM": "tmux-256color", "LC_ALL": "C.UTF-8", "NO_COLOR": ""}


def screen(s):
    return screen_cells.render(screen_cells.parse(s.screen_with_colours()),
                               s.show("#{cursor_flag} #{cursor_y} #{cursor_x}"))


def steady_screen(s, timeout=5.0):
    """The screen once it has stayed the same for a moment."""
    deadline = time.time() + timeout
    last, since = None, time.time()
    while time.time() < deadline:
        now = screen(s)
        if now != last:
            last, since = now, time.time()
        elif time.time() - since >= 0.3:
            return now
        time.sleep(0.05)
    return last


def wait_until(predicate, timeout=5.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def given_back(s):
    return s.show("#{alternate_on}") == "0" and s.show("#{cursor_flag}") == "1"


def to_drive_menu(s):
    s.wait_for("USE ESC TO QUIT")


def to_file_type_bar(s):
    to_drive_menu(s)
    s.keys("Enter")
    s.wait_for("FILES ON DRIVE A")


def to_label_name(s):
    to_file_type_bar(s)
    s.keys("-l", "b")
    s.wait_for("FILES TO PRINT")
    s.keys("-l", "p")
    s.wait_for("DISK LABEL :")
    s.keys("-l", "ab")
    s.wait_for("DISK LABEL : AB")


def to_printer_prompt(s):
    to_label_name(s)
    s.keys("Enter")
    s.wait_for("TYPE  ( C )  TO CONTINUE")


def to_error_window(s):
    to_label_name(s)
    s.keys("Enter")
    s.wait_for("ERROR # 27  AT ADDRESS #")


def to_enlarge_request(s):
    s.wait_for("Please enlarge the terminal.")


def test_interrupt_and_quit_keys(binary, work):
    image = make_image(os.path.join(work, "keys.img"), FILES)
    # A printer file in a folder that does not exist: the printer is not
    # ready, so printing stops at the prompt.
    missing = os.path.join(work, "no-such-folder", "labels.prn")
    # A full device of our own, in a folder of our own: out of paper.
    folder = tempfile.mkdtemp(prefix="quentaro-full-")
    full = os.path.join(folder, "full")
    os.mknod(full, stat.S_IFCHR | 0o666, os.makedev(1, 7))
    small = (60, 20)
    cases = [
        ("C-c", "the drive menu", to_drive_menu, 130, missing, None),
        ("C-c", "the file-type bar", to_file_type_bar, 130, missing, None),
        ("C-c", "the label-name field", to_label_name, 130, missing, None),
        ("C-c", "the printer prompt", to_printer_prompt, 130, missing, None),
        ("C-c", "the error window", to_error_window, 130, full, None),
        ("C-c", "the request to enlarge", to_enlarge_request, 130, missing, small),
        ("C-\\", "the drive menu", to_drive_menu, 131, missing, None),
        ("C-\\", "the printer prompt", to_printer_prompt, 131, missing, None),
    ]
    failures = []
    for key, where, reach, expected, printer, size in cases:
        columns, rows = size or (80, 25)
        s = Session(binary, ["-a", image, "-p", printer], columns=columns, rows=rows,
                    program_env=ENV)
        try:
            reach(s)
            s.keys(key)
            status = s.wait_for_exit()
            if status != expected or not given_back(s):
                failures.append(f"{key} at {where}: status {status}, alternate screen "
                                f"{s.show('#{alternate_on}')}, cursor {s.show('#{cursor_flag}')}")
        except AssertionError as e:
            failures.append(f"{key} at {where}: {e}")
        finally:
            s.close()
    shutil.rmtree(folder, ignore_errors=True)
    assert not failures, "\n".join(failures)


def test_suspend_and_resume(binary, work):
    """Also: the terminal's modes (stty -g) are exactly the shell's while the
    program is suspended and after it ended."""
    image = make_image(os.path.join(work, "suspend.img"), FILES)
    printer = os.path.join(work, "suspend.prn")
    modes = {name: os.path.join(work, f"modes-{name}") for name in ("before", "stopped", "after")}
    for path in modes.values():
        if os.path.exists(path):
            os.remove(path)
    shell = shutil.which("bash")
    s = Session(shell, ["--norc", "--noprofile", "-i"], program_env=ENV)

    def shell_command(text):
        s.keys("-l", text)
        s.keys("Enter")

    def modes_saved(name):
        shell_command(f"stty -g > {modes[name]}")
        return wait_until(lambda: os.path.exists(modes[name]) and os.path.getsize(modes[name]) > 0)

    try:
        shell_command("exec 2>/dev/null")
        assert modes_saved("before"), "stty did not run"
        shell_command(f"{binary} -a {image} -p {printer}")
        to_file_type_bar(s)
        s.keys("Right")
        before = steady_screen(s)
        s.keys("C-z")
        assert wait_until(lambda: given_back(s)), "Ctrl-Z did not give the terminal back"
        assert modes_saved("stopped"), "stty did not run while the program was stopped"
        shell_command("fg")
        assert wait_until(lambda: screen(s) == before), (
            "fg did not bring the same screen back:\n" + screen(s))
        s.keys("Escape")
        to_drive_menu(s)
        s.keys("Escape")
        assert wait_until(lambda: given_back(s)), "the program did not end"
        shell_command("echo status $?")
        s.wait_for("status 0")
        assert modes_saved("after"), "stty did not run after the program"
        read = {name: open(path).read().strip() for name, path in modes.items()}
        assert read["stopped"] == read["before"] and read["after"] == read["before"], read
    finally:
        s.close()


def test_repaint_key(binary, work):
    image = make_image(os.path.join(work, "repaint.img"), FILES)
    s = Session(binary, ["-a", image, "-p", os.path.join(work, "repaint.prn")], program_env=ENV)
    try:
        to_file_type_bar(s)
        before = steady_screen(s)
        # Spoil the pane behind the program's back, then ask for a repaint.
        s._tmux("send-keys", "-R")
        s.keys("C-l")
        assert wait_until(lambda: screen(s) == before), "Ctrl-L:\n" + screen(s)
        s.keys("Escape")
        to_drive_menu(s)
        s.keys("Escape")
        assert s.wait_for_exit() == 0
    finally:
        s.close()


def test_keys_sent_as_sequences(binary, work):
    image = make_image(os.path.join(work, "sequences.img"), FILES)
    printer = os.path.join(work, "sequences.prn")
    failures = []
    for term in ("tmux-256color", "xterm-256color"):
        env = dict(ENV, TERM=term)
        s = Session(binary, ["-a", image, "-p", printer], program_env=env)
        try:
            to_drive_menu(s)
            # Alt+D arrives as ESC d in one burst: an extended key the menu
            # ignores, not Esc (which would end the program).
            s.keys("M-d")
            time.sleep(0.4)
            if os.path.exists(s.status_file) or not any("USE ESC TO QUIT" in line
                                                         for line in s.screen()):
                failures.append(f"{term}: Alt+D left the drive menu")
                continue
            # The keypad's Enter in application mode (smkx): ESC O M.
            if s.show("#{keypad_flag}") != "1":
                failures.append(f"{term}: the keypad is not in application mode")
                continue
            s.keys("KPEnter")
            s.wait_for("FILES ON DRIVE A")
            s.keys("-l", "b")
            s.wait_for("FILES TO PRINT")
            s.keys("-l", "p")
            s.wait_for("DISK LABEL :")
            s.keys("-l", "games disk")
            s.wait_for("DISK LABEL : GAMES DISK")
            s.keys("C-End")

            def emptied():
                rows = s.screen()
                return any("DISK LABEL :" in r for r in rows) and not any("GAMES" in r for r in rows)

            if not wait_until(emptied):
                failures.append(f"{term}: Ctrl+End did not empty the field:\n"
                                + "\n".join(s.screen()[:5]))
                continue
            s.keys("F1")  # abort the label: back to the file-type bar
            s.wait_for("FILES ON DRIVE A")
        except AssertionError as e:
            failures.append(f"{term}: {e}")
        finally:
            s.close()
    assert not failures, "\n".join(failures)


def test_terminal_types_that_cannot_be_used(binary, work):
    failures = []
    # Unknown to terminfo, and known but without cursor addressing.
    for term in ("no-such-terminal", "dumb"):
        s = Session(binary, ["-a", work, "-p", os.path.join(work, "unused.prn")],
                    program_env=dict(ENV, TERM=term))
        try:
            status = s.wait_for_exit()
            if status != 2 or f"cannot use the terminal type '{term}'" not in s.stderr():
                failures.append(f"{term}: status {status}, {s.stderr()!r}")
        finally:
            s.close()
    assert not failures, "\n".join(failures)


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-terminal-keys"))
    os.makedirs(work, exist_ok=True)
    return run_tests(globals(), binary, work, detail=3000)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
