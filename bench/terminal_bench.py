"""Terminal figures of the real binary in a pseudo terminal of 80 x 25:
time from exec to the title screen drawn, CPU used while idle at the drive
menu for 10 s, and the bytes sent to the terminal for one Down."""

import fcntl
import os
import pty
import select
import struct
import sys
import tempfile
import termios
import time


def read_for(fd, seconds):
    data = b""
    deadline = time.time() + seconds
    while True:
        left = deadline - time.time()
        if left <= 0:
            return data
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            return data
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data
        if not chunk:
            return data
        data += chunk


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main(binary, idle_seconds=10.0):
    work = tempfile.mkdtemp(prefix="quentaro-bench-")
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execv(binary, [binary, "-a", work, "-p", os.path.join(work, "labels.prn")])
    screen = b""
    drawn_at = None
    while drawn_at is None and time.perf_counter() - start < 10:
        ready, _, _ = select.select([fd], [], [], 0.01)
        if ready:
            screen += os.read(fd, 65536)
            if b"RIVE B" in screen:
                drawn_at = time.perf_counter()
    if drawn_at is None:
        print("title screen never appeared")
        return 1
    read_for(fd, 0.3)
    before = cpu_seconds(pid)
    read_for(fd, idle_seconds)
    idle_cpu = cpu_seconds(pid) - before
    os.write(fd, b"\x1b[B")
    down = read_for(fd, 0.5)
    os.write(fd, b"\x1b")
    read_for(fd, 0.5)
    os.waitpid(pid, 0)
    print(f"exec to title screen drawn:   {1000 * (drawn_at - start):8.1f} ms   (goal: under 50 ms)")
    print(f"CPU while idle for {idle_seconds:.0f} s:       {1000 * idle_cpu:8.1f} ms   (goal: under 10 ms)")
    print(f"bytes to the terminal, one Down: {len(down):5d}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 10.0))
