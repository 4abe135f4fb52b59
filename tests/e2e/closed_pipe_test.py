"""A reader that closes the pipe early (`quentaro-render IN - | head`) ends
the tools the way it ends any filter: killed by SIGPIPE, nothing said."""
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import summary  # noqa: E402

PAGES = b"\x1b@HELLO\r\n\x0c" * 2000


def read_a_little_then_close(command, cwd):
    """Runs command with its standard output into a pipe that is closed after
    a few bytes; gives its status and what it said on standard error."""
    with tempfile.TemporaryFile() as err:
        process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=err)
        first = process.stdout.read(16)
        process.stdout.close()
        try:
            status = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            status = "still running after 60 s"
        err.seek(0)
        return first, status, err.read().decode(errors="replace")


def main(_quentaro, label, render):
    failed = 0
    with tempfile.TemporaryDirectory(prefix="quentaro-closed-pipe-") as work:
        with open(os.path.join(work, "in.prn"), "wb") as f:
            f.write(PAGES)
        os.makedirs(os.path.join(work, "disk"))
        for name in ("A.BAT", "B.COM", "C.EXE", "D.ZIP"):
            with open(os.path.join(work, "disk", name), "w") as f:
                f.write("x\n")
        cases = [
            ("render pdf", [render, "in.prn", "-"]),
            ("render png", [render, "--format", "png", "--dpi", "50", "in.prn", "-"]),
            ("render svg", [render, "--format", "svg", "in.prn", "-"]),
            ("label pdf", [label, "-p", "pdf:-"] + ["disk"] * 400),
        ]
        for name, command in cases:
            first, status, said = read_a_little_then_close(command, work)
            if not first or status != -signal.SIGPIPE or said:
                failed += 1
                print("FAILED", name + ":", f"status {status}, said {said[:300]!r}, "
                      f"first bytes {first!r}")
            else:
                print("ok", name)
    return summary(len(cases), failed)


if __name__ == "__main__":
    sys.exit(main(*[os.path.abspath(path) for path in sys.argv[1:4]]))
