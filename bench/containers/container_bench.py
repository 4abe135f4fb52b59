"""Diskette images in containers and archives next to the raw image they were
made from, in one run: quentaro reading each to the file-type bar (started in
an 80 x 25 pseudo-terminal, drive A: chosen: the time from the start until
the bar shows) and quentaro-label labelling it to a file (the whole
process's time), each with its peak resident memory (median of RUNS). A container may cost at most twice the raw
image's time; the figures say whether each does.

usage: container_bench.py QUENTARO QUENTARO_LABEL [RUNS]"""

import fcntl
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

COLUMNS, ROWS = 80, 25
FILES = 40
GOAL_RATIO = 2.0


def shell(command, cwd):
    subprocess.run(command, shell=True, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


def make_forms(work):
    """The raw 1.44 MB image and every form made from it: (name, file)."""
    host = os.path.join(work, "host")
    os.mkdir(host)
    for i in range(1, FILES + 1):
        with open(os.path.join(host, f"FILE{i:04d}.COM"), "w") as f:
            f.write(f"file {i}\n" * (i * 20))
    shell("mkfs.fat -C -F 12 -n BENCHDISK raw.img 1440 && mcopy -i raw.img host/* ::", work)
    for kind in ("imd", "tele", "copyqm"):
        shell(f"dsktrans -itype raw -otype {kind} raw.img disk.{kind}", work)
    shell("mkdir pack && cp raw.img pack/DISK.IMG && cp disk.imd pack/DISK.IMD", work)
    shell("cd pack && zip -q ../disk.zip DISK.IMG && zip -q ../imd.zip DISK.IMD", work)
    shell("cd pack && 7z a -bd ../disk.7z DISK.IMG && tar czf ../disk.tgz DISK.IMG", work)
    shell("gzip -c raw.img > disk.img.gz && xz -c raw.img > disk.img.xz", work)
    shell("bzip2 -c disk.tele > disk.td0.bz2", work)
    return [("raw image", "raw.img"), ("ImageDisk", "disk.imd"), ("TeleDisk", "disk.tele"),
            ("CopyQM", "disk.copyqm"), ("zip of raw", "disk.zip"), ("zip of IMD", "imd.zip"),
            ("7z of raw", "disk.7z"), ("tar.gz of raw", "disk.tgz"), ("gzip of raw", "disk.img.gz"),
            ("xz of raw", "disk.img.xz"), ("bzip2 of TD0", "disk.td0.bz2")]


def wait_for(master, marker, output, timeout=10.0):
    deadline = time.perf_counter() + timeout
    while marker not in output[0]:
        if time.perf_counter() > deadline:
            raise RuntimeError("no %r on the screen" % marker)
        ready, _, _ = select.select([master], [], [], 0.01)
        if ready:
            try:
                output[0] += os.read(master, 65536)
            except OSError:
                break


def to_the_bar(quentaro, source, work):
    """quentaro -a SOURCE from its start to the file-type bar of drive A:
    (Enter at the title screen), then ended; the time to the bar and the
    peak memory of the whole run."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    env = dict(os.environ, TERM="xterm-256color")
    argv = [quentaro, "-a", source, "-p", os.path.join(work, "labels.prn")]
    actions = [(os.POSIX_SPAWN_DUP2, slave, fd) for fd in (0, 1, 2)]
    actions.append((os.POSIX_SPAWN_CLOSE, master))
    start = time.perf_counter()
    pid = os.posix_spawn(quentaro, argv, env, file_actions=actions, setsid=True)
    os.close(slave)
    output = [b""]
    try:
        wait_for(master, b"DRIVE A", output)
        os.write(master, b"\r")
        wait_for(master, b"ESC = QUIT", output)
        seconds = time.perf_counter() - start
        peak_kib = high_water_kib(pid)
    finally:
        os.kill(pid, signal.SIGTERM)
        os.wait4(pid, 0)
        os.close(master)
    return seconds, peak_kib, 0


def high_water_kib(pid):
    """The peak resident memory of a running process (VmHWM)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def label(quentaro_label, source, work):
    """quentaro-label -p FILE SOURCE as a whole process, under GNU time, whose
    own small process is the one that starts it, so the peak memory is the
    program's and not this script's."""
    printer = os.path.join(work, "labels.prn")
    peak = os.path.join(work, "peak.txt")
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak, quentaro_label, "-p", printer, source]
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(peak) as f:
        peak_kib = int(f.read().split()[-1])
    return seconds, peak_kib, done.returncode


def measure(run, runs):
    results = [run() for _ in range(runs)]
    if any(r[2] != 0 for r in results):
        raise RuntimeError("exit status %s" % [r[2] for r in results])
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def main():
    quentaro, quentaro_label = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    work = tempfile.mkdtemp(prefix="quentaro-container-bench-")
    try:
        forms = make_forms(work)
        rows = []
        for name, file in forms:
            path = os.path.join(work, file)
            bar = measure(lambda: to_the_bar(quentaro, path, work), runs)
            labelled = measure(lambda: label(quentaro_label, path, work), runs)
            rows.append((name, os.path.getsize(path), bar, labelled))
    finally:
        shutil.rmtree(work)
    raw_bar, raw_label = rows[0][2][0], rows[0][3][0]
    print(f"Diskette forms, a 1.44 MB image of {FILES} files (median of {runs}; quentaro from its"
          " start to the file-type bar, quentaro-label the whole process):")
    print(f"  {'form':14} {'file':>9}   {'quentaro to the bar':>26}   {'quentaro-label':>26}")
    worst_bar = (0.0, "")
    worst_label = (0.0, "")
    for name, size, bar, labelled in rows:
        bar_ratio, label_ratio = bar[0] / raw_bar, labelled[0] / raw_label
        worst_bar = max(worst_bar, (bar_ratio, name))
        worst_label = max(worst_label, (label_ratio, name))
        print(f"  {name:14} {size / 1024:7.1f} K   {bar[0] * 1000:6.1f} ms {bar[1] / 1024:5.1f} MiB"
              f" x{bar_ratio:4.2f}   {labelled[0] * 1000:6.1f} ms {labelled[1] / 1024:5.1f} MiB"
              f" x{label_ratio:4.2f}")
    for what, (ratio, name) in (("quentaro to the bar", worst_bar),
                                ("quentaro-label, the whole process", worst_label)):
        verdict = "met" if ratio <= GOAL_RATIO else "NOT met"
        print(f"  goal, {what}: every form at most x{GOAL_RATIO:.0f} the raw image's time"
              f" ({verdict}: worst x{ratio:.2f}, {name})")

if __name__ == "__main__":
    main()
