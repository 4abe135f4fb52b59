"""What quentaro says on stderr once the screen is gone names the cause: the
error 9 of a drive that holds too many files says so, and a printer target
that could not be made says the system's reason, whatever its kind."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from tmux_session import Session  # noqa: E402

QUENTARO = ""


def test_error_9_says_the_drive_holds_too_many_files():
    with tempfile.TemporaryDirectory(prefix="quentaro-causes-") as work:
        drive = os.path.join(work, "crowded")
        os.makedirs(drive)
        for i in range(250):
            with open(os.path.join(drive, f"F{i:04d}.TXT"), "w") as f:
                f.write("x\n")
        s = Session(QUENTARO, ["-a", drive, "-p", os.path.join(work, "labels.prn")])
        try:
            s.wait_for("DRIVE A")
            s.keys("Enter")
            s.wait_for("ERROR # 9  AT ADDRESS # 1101")
            s.keys("-l", "c")
            status = s.wait_for_exit()
            said = s.stderr()
        finally:
            s.close()
        assert status == 1, (status, said)
        assert said == ("quentaro: run-time error 9 (subscript out of range) at 1101: the drive "
                        "holds 250 or more files; at most 249 can be listed\n"), said


def test_a_target_that_cannot_be_made_says_why():
    with tempfile.TemporaryDirectory(prefix="quentaro-causes-") as work:
        missing = os.path.join(work, "no-such-folder")
        for target in (os.path.join(missing, "labels.prn"),
                       "pdf:" + os.path.join(missing, "labels.pdf")):
            s = Session(QUENTARO, ["-a", work, "-p", target])
            try:
                s.wait_for("DRIVE A")
                s.keys("Escape")
                status = s.wait_for_exit()
                said = s.stderr()
            finally:
                s.close()
            assert status == 0, (target, status, said)
            assert said.startswith(f"quentaro: printer '{target}' was not ready: ") and \
                "No such file or directory" in said, (target, said)


if __name__ == "__main__":
    QUENTARO = os.path.abspath(sys.argv[1])
    sys.exit(run_tests(globals()))
