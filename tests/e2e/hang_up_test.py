"""A terminal that hangs up ends quentaro, whatever signal mask it was started
with: a process manager may start it with SIGHUP blocked, and the hang-up
must still end it (status 128 + SIGHUP) at once, not leave it spinning on a
terminal that is gone."""
import fcntl
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402

QUENTARO = ""


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_in_pty(work, blocked):
    """quentaro on a new pty of 80 x 25 as its controlling terminal, with the
    signals in blocked blocked from the start; the master end and the process."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def child_setup():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        signal.pthread_sigmask(signal.SIG_BLOCK, blocked)

    env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
    process = subprocess.Popen([QUENTARO, "-a", work, "-p", os.path.join(work, "labels.prn")],
                               stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, cwd=work,
                               env=env, preexec_fn=child_setup, close_fds=True)
    os.close(slave)
    return master, process


def read_until(master, text, seconds):
    """What the program drew until text appeared (or the time ran out)."""
    seen = b""
    until = time.monotonic() + seconds
    while text not in seen and time.monotonic() < until:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError:
                break
    return seen


def hang_up(blocked):
    with tempfile.TemporaryDirectory(prefix="quentaro-hang-up-") as work:
        master, process = start_in_pty(work, blocked)
        try:
            drawn = read_until(master, b"DRIVE A", 20)
            assert b"DRIVE A" in drawn, f"no title screen: {drawn[-300:]!r}"
            cpu_before = cpu_seconds(process.pid)
            os.close(master)
            master = -1
            try:
                status = process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                time.sleep(1)
                spent = cpu_seconds(process.pid) - cpu_before
                raise AssertionError(f"still running 6 s after the hang-up, "
                                     f"{spent:.1f} s of CPU used meanwhile")
            assert status == -signal.SIGHUP, f"ended with {status}, not by SIGHUP"
        finally:
            if master >= 0:
                os.close(master)
            if process.poll() is None:
                process.kill()
                process.wait()


def test_hang_up_ends_the_program():
    hang_up(set())


def test_hang_up_ends_it_with_sighup_blocked():
    hang_up({signal.SIGHUP})


def test_hang_up_ends_it_with_every_signal_it_handles_blocked():
    hang_up({signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGWINCH,
             signal.SIGCONT, signal.SIGTSTP})


if __name__ == "__main__":
    QUENTARO = os.path.abspath(sys.argv[1])
    sys.exit(run_tests(globals()))
