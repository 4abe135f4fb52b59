"""quentaro on diskettes in containers and archives: an ImageDisk file and a
zip of a raw image show their files as the raw image does, and the container
module is mapped for such a source once its drive is read, but libdsk and
libarchive are not: our own readers read these forms. A run on a raw image
never maps any of it. An archive of two images is a drive that cannot be
read, and the reason is on stderr at exit."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from tmux_session import Session  # noqa: E402

FILES = ["AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "README.TXT"]
MODULE = "quentaro-containers.so"
LIBRARIES = ["libdsk.so", "libarchive.so"]


def container_code(mapped):
    return sorted(m for m in mapped
                  if m == MODULE or any(m.startswith(lib) for lib in LIBRARIES))


def run(cwd, *argv):
    subprocess.run(list(argv), cwd=cwd, check=True, capture_output=True)


def files_shown(s):
    s.keys("Enter")
    s.wait_for("ESC = QUIT")
    return "\n".join(s.screen())


def test_a_raw_image_never_maps_the_container_code(binary, work, forms):
    s = Session(binary, ["-a", forms["raw"], "-p", os.path.join(work, "raw.prn")])
    try:
        s.wait_for("DRIVE A")
        assert container_code(s.mapped_files()) == [], s.mapped_files()
        files_shown(s)
        assert container_code(s.mapped_files()) == [], container_code(s.mapped_files())
        s.keys("Escape")
        s.wait_for("DRIVE A")
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
    finally:
        s.close()


def test_containers_show_the_files_of_the_raw_image(binary, work, forms):
    shown = {}
    for name in ("raw", "imd", "zip"):
        s = Session(binary, ["-a", forms[name], "-p", os.path.join(work, name + ".prn")])
        try:
            s.wait_for("DRIVE A")
            shown[name] = files_shown(s)
            if name != "raw":
                assert container_code(s.mapped_files()) == [MODULE], (name, s.mapped_files())
            s.keys("Escape")
            s.wait_for("DRIVE A")
            s.keys("Escape")
            assert s.wait_for_exit() == 0, s.stderr()
            assert s.stderr() == "", (name, s.stderr())
        finally:
            s.close()
    assert "AUTOEXEC.BAT" in shown["raw"], shown["raw"]
    assert shown["imd"] == shown["raw"], shown["imd"]
    assert shown["zip"] == shown["raw"], shown["zip"]


def test_an_archive_of_two_images_cannot_be_read_and_says_why_at_exit(binary, work, forms):
    s = Session(binary, ["-a", forms["raw"], "-b", forms["two"],
                         "-p", os.path.join(work, "two.prn")])
    try:
        s.wait_for("DRIVE B")
        s.keys("Down")
        s.keys("Enter")
        # No diskette to read: the drive menu again, without the file bar, and
        # Escape then ends the program (at the bar it would not).
        settled_since, deadline = None, time.time() + 10
        while time.time() < deadline:
            screen = "\n".join(s.screen())
            quiet = "DRIVE B" in screen and "GETTING FILES" not in screen
            assert "ESC = QUIT" not in screen, screen
            settled_since = (settled_since or time.time()) if quiet else None
            if settled_since and time.time() - settled_since > 0.5:
                break
            time.sleep(0.05)
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
        expected = (f"quentaro: drive B: {forms['two']}: the zip archive holds 2 diskette "
                    "images: DISK.IMG, OTHER.IMG (quentaro-label labels each of them)\n")
        assert s.stderr() == expected, s.stderr()
    finally:
        s.close()


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-runs", "containers"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    raw = make_image(os.path.join(work, "raw.img"), FILES)
    make_image(os.path.join(work, "other.img"), ["OTHER.COM"], label="OTHER")
    run(work, "dsktrans", "-itype", "raw", "-otype", "imd", "raw.img", "disk.imd")
    os.makedirs(os.path.join(work, "pack"))
    shutil.copy(raw, os.path.join(work, "pack", "DISK.IMG"))
    shutil.copy(os.path.join(work, "other.img"), os.path.join(work, "pack", "OTHER.IMG"))
    run(os.path.join(work, "pack"), "zip", "-q", "../disk.zip", "DISK.IMG")
    run(os.path.join(work, "pack"), "zip", "-q", "../two.zip", "DISK.IMG", "OTHER.IMG")
    forms = {"raw": raw, "imd": os.path.join(work, "disk.imd"),
             "zip": os.path.join(work, "disk.zip"), "two": os.path.join(work, "two.zip")}
    return run_tests(globals(), binary, work, forms)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
