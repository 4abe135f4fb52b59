"""Whole runs of the real program in tmux at 80 x 25 on real FAT images and a
folder, from the drive menu to the printed file, compared byte for byte with
the stream built from the label layout."""

import os
import stat
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import free_bytes, make_image  # noqa: E402
from label_stream import formatted, label_stream  # noqa: E402
from tmux_session import Session  # noqa: E402

FILES = ["AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "EDIT.EXE", "GAMES.ZIP", "README.TXT"]


def run(binary, work, name, source, keys_then, printer=None):
    printer = printer or os.path.join(work, name + ".prn")
    if os.path.exists(printer) and printer.startswith(work):
        os.remove(printer)
    s = Session(binary, ["-a", source, "-p", printer])
    try:
        s.wait_for("DRIVE A")
        keys_then(s)
        status = s.wait_for_exit()
        data = open(printer, "rb").read() if os.path.isfile(printer) else b""
        return status, data, s.stderr()
    finally:
        s.close()


def typed(s, text):
    s.keys("-l", text)


def label_name(text):
    return text.upper().ljust(15)


def choose_drive_a(s):
    s.keys("Enter")
    s.wait_for("FILES ON DRIVE A")


def print_as(s, name, then_quit=True):
    """At the label name: type it, print, and leave from the title screen."""
    s.wait_for("DISK LABEL :")
    if name:
        typed(s, name)
    s.keys("Enter")
    if then_quit:
        s.wait_for("USE ESC TO QUIT")
        s.keys("Escape")


def test_types_then_print(binary, work):
    image = make_image(os.path.join(work, "types.img"), FILES)

    def keys(s):
        choose_drive_a(s)
        typed(s, "b")
        s.wait_for("FILES TO PRINT")
        typed(s, "p")
        print_as(s, "games disk")

    status, data, err = run(binary, work, "types", image, keys)
    assert status == 0, err
    names = sorted(formatted(n) for n in FILES if n.endswith(".BAT"))
    expected = label_stream(names, label_name("games disk"), free_bytes(image)) + b"\x1b@"
    assert data == expected, (data, expected)


def test_selection_screen(binary, work):
    image = make_image(os.path.join(work, "select.img"), FILES)

    def keys(s):
        choose_drive_a(s)
        typed(s, "s")
        s.wait_for("USE  ESC  WHEN FINISHED MAKING SELECTIONS")
        s.keys("Down", "Enter", "Down", "Enter", "Escape")  # COMMAND.COM and GAMES.ZIP
        s.wait_for("FILES TO PRINT")
        typed(s, "p")
        print_as(s, "")

    status, data, err = run(binary, work, "select", image, keys)
    assert status == 0, err
    names = [formatted("COMMAND.COM"), formatted("GAMES.ZIP")]
    assert data == label_stream(names, " " * 15, free_bytes(image)) + b"\x1b@"


def test_pattern_dialog_on_a_folder(binary, work):
    folder = os.path.join(work, "folder")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for n in FILES + ["Long Name.txt"]:
        with open(os.path.join(folder, n), "w") as f:
            f.write(n)

    def keys(s):
        choose_drive_a(s)
        typed(s, "?")
        s.wait_for("FILES TO GET :")
        s.keys("Enter")
        typed(s, "TXT")
        s.keys("Enter")
        s.wait_for("FILES TO PRINT")
        typed(s, "p")
        print_as(s, "texts")

    status, data, err = run(binary, work, "pattern", folder, keys)
    assert status == 0, err
    # The free space of a folder is that of its file system, read at print time.
    head = label_stream([formatted("LONGNA~1.TXT"), formatted("README.TXT")], label_name("texts"), 0)
    assert data.startswith(head.split(b"    FREE :")[0] + b"    FREE :"), data[:120]
    tail = head.split(b"\r\n", 1)[1] + b"\x1b@"
    assert data.endswith(tail), (data, tail)


def test_more_than_65_files_warns_and_continues(binary, work):
    many = [f"FILE{i:04d}.DAT" for i in range(70)]
    image = make_image(os.path.join(work, "many.img"), many)

    def keys(s):
        choose_drive_a(s)
        typed(s, "*")
        s.wait_for("Do You Wish to Continue ?")
        s.keys("Left", "Enter")
        print_as(s, "many")

    status, data, err = run(binary, work, "many", image, keys)
    assert status == 0, err
    names = sorted(formatted(n) for n in many)
    assert data == label_stream(names, label_name("many"), free_bytes(image)) + b"\x1b@"


def test_a_full_printer_ends_in_the_error_window(binary, work):
    image = make_image(os.path.join(work, "full.img"), FILES)

    def keys(s):
        choose_drive_a(s)
        typed(s, "b")
        s.wait_for("FILES TO PRINT")
        typed(s, "p")
        print_as(s, "", then_quit=False)
        s.wait_for("ERROR # 27  AT ADDRESS #")
        s.keys("Enter", "Escape")
        time.sleep(0.3)
        s.wait_for("TYPE ( C ) TO CONTINUE")
        typed(s, "c")

    # A full device of our own, in a folder of our own, never the machine's.
    with tempfile.TemporaryDirectory(prefix="quentaro-full-") as folder:
        device = os.path.join(folder, "full")
        os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 7))
        status, data, err = run(binary, work, "full", image, keys, printer=device)
    assert status == 1, status
    assert err.startswith("quentaro: run-time error 27 (out of paper) at "), err


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-runs"))
    os.makedirs(work, exist_ok=True)
    return run_tests(globals(), binary, work)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
