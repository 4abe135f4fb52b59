"""A stream target that stops taking bytes (a FIFO or a pipe whose reader
never reads) is a printer that timed out once it has taken nothing for the
stall limit: quentaro shows run-time error 24, the tools end with status 1
and say "no byte taken for ...". The limit is 30 s; QUENTARO_TEST_STALL_MS
shortens it here to one second."""

import fcntl
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from terminal_keys_test import ENV, FILES, to_label_name  # noqa: E402
from tmux_session import Session  # noqa: E402

F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
STALL_MS = 1000
# Far above the limit, far below the tests' own time-out: a run that does
# not end by then is held up for ever.
DEADLINE = 20
PAGES = b"\x1b@HELLO\r\n\x0c" * 50


def fifo_nobody_reads(path):
    """A FIFO with a reader that never reads, its buffer as small as it gets."""
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
    return reader


def run_tool(command, cwd, stdout=subprocess.DEVNULL):
    """Status, what it said and how long it took; a run still going after
    DEADLINE is ended and reported."""
    env = dict(os.environ, QUENTARO_TEST_STALL_MS=str(STALL_MS))
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                               stderr=subprocess.PIPE, env=env)
    try:
        _, said = process.communicate(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError(f"{command[0]} still running after {DEADLINE} s")
    return process.returncode, said.decode(errors="replace"), time.monotonic() - started


def check_tool(name, command, work, stdout=subprocess.DEVNULL):
    status, said, seconds = run_tool(command, work, stdout)
    assert status == 1 and "no byte taken for 1 s" in said, (
        f"{name}: status {status}, said {said!r}")
    assert seconds >= STALL_MS / 1000, f"{name}: gave up after {seconds:.2f} s, before the limit"


def with_disk(work):
    disk = os.path.join(work, "disk")
    os.makedirs(disk)
    for name in ("A.BAT", "B.COM", "C.EXE", "D.ZIP"):
        with open(os.path.join(disk, name), "w") as f:
            f.write("x\n")
    return disk


def test_tools_time_out_on_a_fifo_nobody_reads(_quentaro, label, render):
    cases = [
        ("render pdf", lambda fifo: [render, "in.prn", fifo]),
        ("render png", lambda fifo: [render, "--format", "png", "--dpi", "50", "in.prn", fifo]),
        ("label pdf", lambda fifo: [label, "-p", "pdf:" + fifo] + ["disk"] * 40),
        ("label svg", lambda fifo: [label, "-p", "svg:" + fifo] + ["disk"] * 40),
    ]
    failures = []
    for name, command in cases:
        with tempfile.TemporaryDirectory(prefix="quentaro-stalled-") as work:
            with open(os.path.join(work, "in.prn"), "wb") as f:
                f.write(PAGES)
            with_disk(work)
            fifo = os.path.join(work, "out.fifo")
            reader = fifo_nobody_reads(fifo)
            try:
                check_tool(name, command(fifo), work)
            except AssertionError as e:
                failures.append(str(e))
            finally:
                os.close(reader)
    assert not failures, "\n".join(failures)


def test_tools_time_out_on_a_pipe_nobody_reads(_quentaro, label, render):
    failures = []
    for name, command in [("render to -", [render, "in.prn", "-"]),
                          ("label to pdf:-", [label, "-p", "pdf:-"] + ["disk"] * 40)]:
        with tempfile.TemporaryDirectory(prefix="quentaro-stalled-") as work:
            with open(os.path.join(work, "in.prn"), "wb") as f:
                f.write(PAGES)
            with_disk(work)
            reader, writer = os.pipe()
            fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
            try:
                check_tool(name, command, work, stdout=writer)
            except AssertionError as e:
                failures.append(str(e))
            finally:
                os.close(reader)
                os.close(writer)
    assert not failures, "\n".join(failures)


def test_quentaro_shows_error_24_on_a_fifo_nobody_reads(quentaro, _label, _render):
    with tempfile.TemporaryDirectory(prefix="quentaro-stalled-") as work:
        image = make_image(os.path.join(work, "stalled.img"), FILES)
        fifo = os.path.join(work, "labels.fifo")
        reader = fifo_nobody_reads(fifo)
        env = dict(ENV, QUENTARO_TEST_STALL_MS=str(STALL_MS))
        s = Session(quentaro, ["-a", image, "-p", f"pdf:{fifo}"], program_env=env)
        try:
            to_label_name(s)
            s.keys("Enter")
            s.wait_for("ERROR # 24  AT ADDRESS #", timeout=DEADLINE)
            s.keys("-l", "c")
            status = s.wait_for_exit()
            said = s.stderr()
            assert status == 1 and "run-time error 24 (device time-out)" in said, (
                f"status {status}, said {said!r}")
        finally:
            s.close()
            os.close(reader)


if __name__ == "__main__":
    sys.exit(run_tests(globals(), *[os.path.abspath(path) for path in sys.argv[1:4]]))
