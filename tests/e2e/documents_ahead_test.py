"""A pdf: run opens the documents module ahead of its first label job: not
while the title screen waits for the first key, but in the first wait after
it, so that the first job finds it open. Keys typed in one go, which leave
the program no wait to do it in, are all taken and the labels come out."""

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
DOCUMENTS = "quentaro-documents.so"


def opened(mapped):
    return DOCUMENTS in mapped and any(m.startswith("libcairo.so") for m in mapped)


def pdf_text(pdf):
    return subprocess.run(["pdftotext", pdf, "-"], check=True, capture_output=True,
                          text=True).stdout


def test_the_module_is_opened_once_the_title_screen_is_left(binary, work, image):
    pdf = os.path.join(work, "ahead.pdf")
    s = Session(binary, ["-a", image, "-p", "pdf:" + pdf, "--no-catalogue"])
    try:
        s.wait_for("DRIVE A")
        # However long the title screen waits.
        time.sleep(0.5)
        assert not opened(s.mapped_files()), sorted(s.mapped_files())
        s.keys("Enter")
        s.wait_for("FILES ON DRIVE A")
        deadline = time.time() + 10
        while not opened(s.mapped_files()) and time.time() < deadline:
            time.sleep(0.05)
        assert opened(s.mapped_files()), sorted(s.mapped_files())
        assert not os.path.exists(pdf), "a document before any label"
        s.keys("-l", "b")
        s.wait_for("FILES TO PRINT")
        s.keys("-l", "p")
        s.wait_for("DISK LABEL :")
        s.keys("-l", "ahead")
        s.keys("Enter")
        s.wait_for("USE ESC TO QUIT")
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
    finally:
        s.close()
    text = pdf_text(pdf)
    assert "AHEAD" in text and "AUTOEXEC.BAT" in text, text


def test_keys_typed_in_one_go_are_all_taken(binary, work, image):
    pdf = os.path.join(work, "at-once.pdf")
    s = Session(binary, ["-a", image, "-p", "pdf:" + pdf, "--no-catalogue"])
    try:
        s.wait_for("DRIVE A")
        # One send-keys: the whole run of keys reaches the terminal at once.
        s.keys("Enter", "b", "p", "a", "t", "Space", "o", "n", "c", "e", "Enter")
        s.wait_for("USE ESC TO QUIT")
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
    finally:
        s.close()
    text = pdf_text(pdf)
    assert "AT" in text.split() and "ONCE" in text.split() and "AUTOEXEC.BAT" in text, text


def main(binary, *_):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-runs", "ahead"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    image = make_image(os.path.join(work, "disk.img"), FILES)
    return run_tests(globals(), binary, work, image)


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
