"""Diskette images in containers and archives against the tools a user would
unpack them with, in one run: for every form, `quentaro-label --list-sources
FILE` (which unpacks and checks the image, then lists it) next to its peer
unpacking the same image (dsktrans to a raw image, unzip -p, 7z e -so,
bsdtar -xOf, gzip/xz/bzip2 -dc), whole process against whole process, runs
taken in turns (each round in the other order than the one before), medians
with the least and most, and their ratio; quentaro from its start to the
file-type bar of the same file; the start-up of quentaro-label on the raw
image, which no form can go below, and to its --help; and the time to open
the containers module. The machine's load is printed before and after. The
goal: no form costs more than its peer.

A peer tool that is missing is installed (apt-get, as root or through sudo
without a password) or, failing that, its forms are skipped with a line that
says so.

usage: container_bench.py QUENTARO QUENTARO_LABEL MODULE_OPEN MODULE [RUNS]"""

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
IMAGE_BYTES = 1474560
GOAL_RATIO = 1.0
MODULE_ENTRY = "QuentaroReadContainer"

# The peers' programs and the Debian packages that hold them.
PACKAGES = {"dsktrans": "libdsk-utils", "unzip": "unzip", "7z": "p7zip-full",
            "bsdtar": "libarchive-tools", "gzip": "gzip", "xz": "xz-utils", "bzip2": "bzip2"}


def shell(command, cwd):
    subprocess.run(command, shell=True, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


def have_tools():
    """The peer programs there are, installing the missing ones where apt-get may
    be run; a line for each that is still missing."""
    missing = sorted({PACKAGES[t] for t in PACKAGES if shutil.which(t) is None})
    if missing:
        apt = ["apt-get", "install", "-y", "-q", "--no-install-recommends"] + missing
        if os.geteuid() != 0:
            apt = ["sudo", "-n"] + apt
        if shutil.which(apt[0]) is not None:
            print(f"Installing the peer tools' packages: {' '.join(missing)}")
            subprocess.run(apt, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    present = {t for t in PACKAGES if shutil.which(t) is not None}
    for tool in sorted(set(PACKAGES) - present):
        print(f"  skipped: {tool} is not installed (apt install {PACKAGES[tool]}), "
              "its forms have no peer figure")
    return present


def make_forms(work):
    """The raw 1.44 MB image and every form made from it: (form, file, peer
    program, how the peer is shown, its command, where it puts the image:
    None for its standard output, else a file)."""
    host = os.path.join(work, "host")
    os.mkdir(host)
    for i in range(1, FILES + 1):
        with open(os.path.join(host, f"FILE{i:04d}.COM"), "w") as f:
            f.write(f"file {i}\n" * (i * 20))
    shell("mkfs.fat -C -F 12 -n BENCHDISK raw.img 1440 && mcopy -i raw.img host/* ::", work)
    for kind, name in (("imd", "disk.imd"), ("tele", "disk.td0"), ("copyqm", "disk.cqm"),
                       ("dsk", "disk.dsk")):
        shell(f"dsktrans -itype raw -otype {kind} raw.img {name}", work)
    shell("mkdir pack && cp raw.img pack/DISK.IMG", work)
    shell("cd pack && zip -q ../disk.zip DISK.IMG && 7z a -bd ../disk.7z DISK.IMG", work)
    shell("cd pack && tar cf ../disk.tar DISK.IMG && tar czf ../disk.tgz DISK.IMG && "
          "tar cJf ../disk.txz DISK.IMG", work)
    shell("gzip -c raw.img > disk.img.gz && xz -c raw.img > disk.img.xz && "
          "bzip2 -c raw.img > disk.img.bz2", work)
    out = os.path.join(work, "peer.img")

    def dsktrans(kind, name):
        return ("dsktrans", "dsktrans -otype raw",
                ["dsktrans", "-itype", kind, "-otype", "raw", name, out], out)

    forms = [("IMD", "disk.imd") + dsktrans("imd", "disk.imd"),
             ("TD0", "disk.td0") + dsktrans("tele", "disk.td0"),
             ("CQM", "disk.cqm") + dsktrans("copyqm", "disk.cqm"),
             ("DSK", "disk.dsk") + dsktrans("dsk", "disk.dsk"),
             ("zip", "disk.zip", "unzip", "unzip -p",
              ["unzip", "-p", "disk.zip", "DISK.IMG"], None),
             ("7z", "disk.7z", "7z", "7z e -so", ["7z", "e", "-so", "disk.7z"], None),
             ("tar", "disk.tar", "bsdtar", "bsdtar -xOf", ["bsdtar", "-xOf", "disk.tar"], None),
             ("tar.gz", "disk.tgz", "bsdtar", "bsdtar -xOf", ["bsdtar", "-xOf", "disk.tgz"], None),
             ("tar.xz", "disk.txz", "bsdtar", "bsdtar -xOf", ["bsdtar", "-xOf", "disk.txz"], None),
             ("gz", "disk.img.gz", "gzip", "gzip -dc", ["gzip", "-dc", "disk.img.gz"], None),
             ("xz", "disk.img.xz", "xz", "xz -dc", ["xz", "-dc", "disk.img.xz"], None),
             ("bz2", "disk.img.bz2", "bzip2", "bzip2 -dc", ["bzip2", "-dc", "disk.img.bz2"],
              None)]
    return forms


def timed(argv, cwd, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    done = subprocess.run(argv, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)}: exit status {done.returncode}")
    return seconds


def check_peer(argv, output, work):
    """The peer really gives the whole image (once, before the timed runs)."""
    if output is None:
        done = subprocess.run(argv, cwd=work, capture_output=True)
        got = len(done.stdout)
    else:
        subprocess.run(argv, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        got = os.path.getsize(output) if os.path.exists(output) else 0
    if got != IMAGE_BYTES:
        raise RuntimeError(f"{' '.join(argv)} gave {got} bytes, not the {IMAGE_BYTES} of the image")


def check_ours(argv, work):
    done = subprocess.run(argv, cwd=work, capture_output=True, text=True)
    if done.returncode != 0 or "volume BENCHDISK" not in done.stdout:
        raise RuntimeError(f"{' '.join(argv)}: {done.stdout}{done.stderr}")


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
    (Enter at the title screen, which reads the drive), then ended."""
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
    finally:
        os.kill(pid, signal.SIGTERM)
        os.wait4(pid, 0)
        os.close(master)
    return seconds


def module_open_ms(probe, module, runs):
    times = []
    for _ in range(runs):
        done = subprocess.run([probe, module, MODULE_ENTRY], capture_output=True, text=True,
                              check=True)
        times.append(float(done.stdout))
    return statistics.median(times)


def main():
    if len(sys.argv) < 5 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        sys.exit(0 if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help") else 2)
    quentaro, quentaro_label, probe, module = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 31
    tools = have_tools()
    work = tempfile.mkdtemp(prefix="quentaro-container-bench-")
    rows = []
    load_before = os.getloadavg()
    try:
        forms = make_forms(work)
        raw = os.path.join(work, "raw.img")
        ours_raw = [quentaro_label, "--list-sources", raw]
        check_ours(ours_raw, work)
        start_up = statistics.median(timed(ours_raw, work) for _ in range(runs))
        help_times = [timed([quentaro_label, "--help"], work) for _ in range(runs)]
        for form, name, tool, peer_name, peer, output in forms:
            path = os.path.join(work, name)
            ours = [quentaro_label, "--list-sources", path]
            check_ours(ours, work)
            has_peer = tool in tools
            if has_peer:
                check_peer(peer, output, work)
            ours_times, peer_times, bar_times = [], [], []
            for round_number in range(runs):
                # Alternating which goes first, so that neither always
                # finds the caches warmed by the other.
                if has_peer and round_number % 2 == 1:
                    peer_times.append(timed(peer, work))
                ours_times.append(timed(ours, work))
                if has_peer and round_number % 2 == 0:
                    peer_times.append(timed(peer, work))
                bar_times.append(to_the_bar(quentaro, path, work))
            rows.append((form, os.path.getsize(path), ours_times, peer_name,
                         peer_times if has_peer else None, statistics.median(bar_times)))
        bar_raw = statistics.median(to_the_bar(quentaro, raw, work) for _ in range(runs))
    finally:
        shutil.rmtree(work)
    opened = module_open_ms(probe, module, runs)

    load_after = os.getloadavg()
    print(f"Diskette forms against their peers, a 1.44 MB image of {FILES} files (median of"
          f" {runs} runs, least-most, taken in turns; whole processes):")
    print(f"  {'form':7} {'file':>9}   {'--list-sources':>24} {'(reading)':>10}   {'peer':21}"
          f" {'':>18}   {'ratio':>6}          {'to the bar':>10}")
    met, worst = 0, (0.0, "")
    measured = 0

    def spread(times):
        return (f"{statistics.median(times) * 1000:5.1f} ms"
                f" ({min(times) * 1000:4.1f}-{max(times) * 1000:4.1f})")

    for form, size, ours_times, peer_name, peer_times, bar in rows:
        ours = statistics.median(ours_times)
        reading = f"{(ours - start_up) * 1000:7.1f} ms"
        if peer_times is None:
            print(f"  {form:7} {size / 1024:7.1f} K   {spread(ours_times):>24} {reading}   "
                  f"{peer_name:21} {'skipped':>18}   {'':>6}          {bar * 1000:7.1f} ms")
            continue
        ratio = ours / statistics.median(peer_times)
        measured += 1
        met += ratio <= GOAL_RATIO
        worst = max(worst, (ratio, form))
        verdict = "met" if ratio <= GOAL_RATIO else "NOT met"
        print(f"  {form:7} {size / 1024:7.1f} K   {spread(ours_times):>24} {reading}   "
              f"{peer_name:21} {spread(peer_times):>18}   x{ratio:5.2f} {verdict:9}"
              f" {bar * 1000:7.1f} ms")
    print(f"  raw image (no container): quentaro-label --list-sources {start_up * 1000:.1f} ms,"
          f" quentaro to the bar {bar_raw * 1000:.1f} ms: the start-up and listing every form"
          " pays; (reading) is a form's time beyond it")
    print(f"  quentaro-label --help: {spread(help_times)}")
    print(f"  containers module opened (dlopen, RTLD_NOW, from a bare process):"
          f" {opened:.2f} ms")
    print(f"  goal: every form at most x{GOAL_RATIO:.0f} its peer's time"
          f" ({met} of {measured} met; worst x{worst[0]:.2f}, {worst[1]})")
    print(f"  load average (1, 5, 15 min) before {', '.join(f'{x:.1f}' for x in load_before)},"
          f" after {', '.join(f'{x:.1f}' for x in load_after)}; {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
