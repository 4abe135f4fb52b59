"""SIGINT, SIGQUIT, SIGTERM and SIGHUP end the program with 128 + N and give the
terminal back: the shell's screen and a visible cursor."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import summary  # noqa: E402
from tmux_session import Session  # noqa: E402


def program_pid(session):
    shell = session.show("#{pane_pid}")
    for _ in range(100):
        out = subprocess.run(["pgrep", "-P", shell], capture_output=True, text=True).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.05)
    raise AssertionError("no program process")


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-signals"))
    os.makedirs(work, exist_ok=True)
    failed = 0
    signals = (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP)
    for sig in signals:
        s = Session(binary, ["-a", work, "-p", os.path.join(work, "labels.prn")])
        try:
            s.wait_for("DRIVE A")
            os.kill(program_pid(s), sig)
            status = s.wait_for_exit()
            ok = (status == 128 + sig and s.show("#{alternate_on}") == "0"
                  and s.show("#{cursor_flag}") == "1")
            if not ok:
                failed += 1
                print("FAILED", sig.name, status, s.show("#{alternate_on}"), s.show("#{cursor_flag}"))
        finally:
            s.close()
    return summary(len(signals), failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
