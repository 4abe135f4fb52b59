"""The word on the way out: after a run that printed, one line on standard
error says how many labels went to which target; nothing while the screen is
up, and nothing after a run that printed nothing."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import summary  # noqa: E402
from disk_image import make_image  # noqa: E402
from tmux_session import Session  # noqa: E402


def print_job(s, type_key, warned=False):
    """From the drive menu: drive A, a file type, the label name, print."""
    s.keys("Enter")
    s.wait_for("FILES ON DRIVE A")
    s.keys("-l", type_key)
    if warned:
        s.wait_for("Do You Wish to Continue ?")
        s.keys("Left", "Enter")
    elif type_key != "*":
        s.wait_for("FILES TO PRINT")
        s.keys("-l", "p")
    s.wait_for("DISK LABEL :")
    s.keys("-l", "summary")
    s.keys("Enter")
    s.wait_for("USE ESC TO QUIT")


def run(binary, source, printer, jobs):
    s = Session(binary, ["-a", source, "-p", printer])
    try:
        s.wait_for("DRIVE A")
        for job in jobs:
            print_job(s, *job)
            assert s.stderr() == "", ("said while the screen was up", s.stderr())
        s.keys("Escape")
        status = s.wait_for_exit()
        return status, s.stderr()
    finally:
        s.close()


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-summary"))
    os.makedirs(work, exist_ok=True)
    # 70 COM files and two BAT files: BAT alone is one label, every file
    # two labels after the warning.
    names = [f"F{i:04d}.COM" for i in range(70)] + ["A.BAT", "B.BAT"]
    image = make_image(os.path.join(work, "summary.img"), names)
    prn = os.path.join(work, "labels.prn")
    pdf = os.path.join(work, "labels.pdf")
    for path in (prn, pdf):
        if os.path.exists(path):
            os.remove(path)
    cases = [
        ("nothing printed", "pdf:" + pdf, [], ""),
        ("one label to a document", "pdf:" + pdf, [("b",)],
         f"quentaro: 1 label printed to {pdf}\n"),
        ("two jobs to a file, three labels", prn, [("b",), ("*", True)],
         f"quentaro: 3 labels printed to {prn}\n"),
    ]
    failed = 0
    for name, printer, jobs, expected in cases:
        try:
            status, err = run(binary, image, printer, jobs)
            assert status == 0, (status, err)
            assert err == expected, (err, expected)
            print("ok", name)
        except AssertionError as e:
            failed += 1
            print("FAILED", name, str(e)[:2000])
    return summary(len(cases), failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
