#!/usr/bin/env python3
"""The first label job of an interactive pdf: run against the later ones.

quentaro runs in a pseudo-terminal of 80 x 25 that this script opens itself
(TERM xterm-256color), labelling a diskette image to pdf: as a user would:
drive A, the BAT files, print, a name, Enter, with a pause between keys as a
person leaves. A job is timed from the Enter that starts it to the last byte
of the title screen the program returns to; the first job of each process
apart from the later ones. Medians of every process (at least 31), min and
max, and the ratio beside its goal; no figure is a pass condition.

usage: first_job_bench.py QUENTARO [PROCESSES] [LATER_JOBS]"""

import fcntl
import os
import re
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time

# The tests' diskette maker, so that the bench labels the same kind of image.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from disk_image import make_image  # noqa: E402

COLUMNS, ROWS = 80, 25
# Output that pauses this long is taken as a finished screen; the figure is
# the time of the last byte before the pause.
QUIET_S = 0.04
# How long a person leaves between keys: what the program may use.
THINK_S = 0.1
FILES = ["AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "README.TXT"]
ESCAPE = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z]|.)")


def text_of(output):
    """The characters of the output without escape sequences or blanks, so
    a marker matches however the renderer moved between its cells."""
    return re.sub(rb"\s", b"", ESCAPE.sub(b"", output)).decode("utf-8", "replace")


class Run:
    def __init__(self, argv, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        actions = [(os.POSIX_SPAWN_DUP2, slave, fd) for fd in (0, 1, 2)]
        actions.append((os.POSIX_SPAWN_CLOSE, self.master))
        self.pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
        os.close(slave)

    def read_until(self, marker, timeout=10.0):
        """Reads until the marker has come and the output has paused; the
        time of the last byte."""
        want = marker.replace(" ", "")
        output = b""
        last = None
        deadline = time.perf_counter() + timeout
        while time.perf_counter() < deadline:
            ready, _, _ = select.select([self.master], [], [], QUIET_S)
            if not ready:
                if want in text_of(output):
                    return last
                continue
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            output += data
            last = time.perf_counter()
        raise SystemExit("first_job_bench: %r did not come: %r" % (marker, output[-400:]))

    def send(self, data):
        os.write(self.master, data)
        return time.perf_counter()

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


def job_ms(run, name):
    """From the title screen: one label job; its time in milliseconds."""
    time.sleep(THINK_S)
    run.send(b"\r")
    run.read_until("FILES ON DRIVE A")
    time.sleep(THINK_S)
    run.send(b"b")
    run.read_until("FILES TO PRINT")
    time.sleep(THINK_S)
    run.send(b"p")
    run.read_until("DISK LABEL :")
    time.sleep(THINK_S)
    run.send(name.encode())
    time.sleep(THINK_S)
    start = run.send(b"\r")
    return (run.read_until("USE ESC TO QUIT") - start) * 1000


def summary(ms):
    return "median %6.2f ms (min %.2f, max %.2f)" % (statistics.median(ms), min(ms), max(ms))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    program = sys.argv[1]
    processes = max(31, int(sys.argv[2])) if len(sys.argv) > 2 else 31
    later_jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    folder = tempfile.mkdtemp(prefix="quentaro-first-job-")
    try:
        image = os.path.join(folder, "disk.img")
        make_image(image, FILES, label="BENCH")
        env = dict(os.environ, TERM="xterm-256color", XDG_DATA_HOME=folder,
                   XDG_CACHE_HOME=folder, XDG_CONFIG_HOME=folder)
        env.pop("NO_COLOR", None)
        first, later = [], []
        load_before = os.getloadavg()[0]
        for p in range(processes):
            pdf = os.path.join(folder, "labels%d.pdf" % p)
            run = Run([program, "-a", image, "-p", "pdf:" + pdf, "--no-catalogue"], env)
            try:
                run.read_until("USE ESC TO QUIT")
                first.append(job_ms(run, "first job"))
                for j in range(later_jobs):
                    later.append(job_ms(run, "job %d" % (j + 2)))
            finally:
                run.close()
        f = statistics.median(first)
        l = statistics.median(later)
        print("first label job of an interactive pdf: run, %d processes, %d later jobs each,"
              % (processes, later_jobs))
        print("timed from Enter to the last byte of the title screen after it:")
        print("  first job  %s" % summary(first))
        print("  later jobs %s" % summary(later))
        print("  first / later = %.2f  (goal: at most 2)" % (f / l))
        print("  load average %.2f before, %.2f after" % (load_before, os.getloadavg()[0]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
