"""quentaro side by side with the menu programs a user would pick instead, in
one run: dialog and whiptail where they are installed, and a plain ncursesw
program that draws the same kind of screen (bench/menu_screen.c). Each runs in
a pseudo-terminal of 80 x 25 that this script opens itself (TERM
xterm-256color); every figure is printed with the peers' figures and
quentaro's ratio to each, beside its goal. The figures are for reading: none
is a pass condition.

usage: terminal_bench.py QUENTARO MENU_SCREEN [RUNS] [IDLE_SECONDS]"""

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
TERM = "xterm-256color"
# Output that pauses this long is taken as a finished screen. The figure is
# the time of the last byte before the pause, not the pause.
QUIET_S = 0.04
LIST_FILES = 200
# Bar moves down the list first, then every move scrolls it one line.
MOVES_TO_BOTTOM, SCROLLS = 25, 20
HIGHLIGHT_MOVES = 10
MIB = 1024 * 1024


class Run:
    """One program in a pseudo-terminal of its own, spawned without a
    Python fork in between (posix_spawn), so start-up is the program's."""

    def __init__(self, argv, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        actions = [(os.POSIX_SPAWN_DUP2, slave, fd) for fd in (0, 1, 2)]
        actions.append((os.POSIX_SPAWN_CLOSE, self.master))
        self.started = time.perf_counter()
        self.pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
        os.close(slave)
        self.output = b""
        self.last_byte_at = None

    def read_until(self, marker, timeout=10.0):
        """Reads until marker has come and the output has paused; the bytes
        read. A marker of None waits only for the pause."""
        start = len(self.output)
        deadline = time.perf_counter() + timeout
        seen = marker is None
        while time.perf_counter() < deadline:
            ready, _, _ = select.select([self.master], [], [], QUIET_S)
            if not ready:
                if seen and len(self.output) > start:
                    return self.output[start:]
                if seen and marker is None:
                    return b""
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            self.output += chunk
            self.last_byte_at = time.perf_counter()
            if not seen and marker in self.output[start:]:
                seen = True
        raise RuntimeError(f"no {marker!r} on the screen; got {self.output[-300:]!r}")

    def send(self, data):
        os.write(self.master, data)

    def status(self, field):
        with open(f"/proc/{self.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def cpu_on_run_ms(self):
        """Time on a CPU since the spawn, exact to the nanosecond."""
        with open(f"/proc/{self.pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e6

    def cpu_ms(self):
        with open(f"/proc/{self.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return 1000 * (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.master)


def keys_for(first_screen):
    """Arrow keys as the terminal would send them: in its application mode
    when the program switched the keypad to it (smkx)."""
    if b"\x1b[?1h" in first_screen:
        return b"\x1bOB", b"\x1bOA"
    return b"\x1b[B", b"\x1b[A"


def make_image(path, count, work):
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", "BENCH", path, "1440"], check=True,
                   capture_output=True)
    folder = os.path.join(work, "files")
    os.makedirs(folder, exist_ok=True)
    names = []
    for i in range(count):
        name = os.path.join(folder, f"FILE{i + 1:04d}.DAT")
        with open(name, "w") as f:
            f.write(str(i))
        names.append(name)
    for start in range(0, len(names), 50):
        subprocess.run(["mcopy", "-i", path] + names[start:start + 50] + ["::"], check=True,
                       capture_output=True)
    shutil.rmtree(folder)


class Program:
    def __init__(self, name, title_argv, title_marker, list_argv, list_marker, list_keys=()):
        self.name = name
        self.title_argv = title_argv
        self.title_marker = title_marker
        self.list_argv = list_argv
        self.list_marker = list_marker
        # Keys and the text each waits for, from the first screen to the list.
        self.list_keys = list_keys
        self.figures = {}


def programs(quentaro, menu_screen, work):
    small = os.path.join(work, "small.img")
    many = os.path.join(work, "many.img")
    make_image(small, 12, work)
    make_image(many, LIST_FILES, work)
    printer = os.path.join(work, "labels.prn")
    names = [f"FILE{i + 1:04d}.DAT" for i in range(LIST_FILES)]
    found = [
        Program("quentaro", [quentaro, "-a", small, "-p", printer], b"RIVE B",
                [quentaro, "-a", many, "-p", printer], b"RIVE B",
                [(b"\r", b"FILES ON DRIVE A"), (b"s", b"WHEN FINISHED")]),
    ]
    for tool in ("dialog", "whiptail"):
        path = shutil.which(tool)
        if not path:
            print(f"{tool}: not installed")
            continue
        menu = [path, "--backtitle" if tool == "dialog" else "--title", "QUENTARO  VER. 1.2",
                "--menu", "DISKETTE LABELS MADE EASY", "12", "40", "2",
                "A", "DRIVE A", "B", "DRIVE B"]
        checklist = [path, "--checklist", "FILES ON DRIVE A", "22", "40", "16"]
        for n in names:
            checklist += [n, "", "off"]
        found.append(Program(tool, menu, b"RIVE B", checklist, b"ILE0010"))
    if menu_screen and os.access(menu_screen, os.X_OK):
        found.append(Program("ncursesw", [menu_screen], b"RIVE B",
                             [menu_screen, "list", str(LIST_FILES)], b"ILE0010"))
    else:
        print(f"plain ncursesw program: not built ({menu_screen})")
    return found


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS")}
    env["TERM"] = TERM
    env.setdefault("LANG", "C.UTF-8")
    env.pop("NO_COLOR", None)
    return env


def start_up(progs, env, runs):
    """Spawn to the last byte of the first full screen, runs of each program
    taken in turn so that all share the machine's moments."""
    times = {p.name: [] for p in progs}
    cpu = {p.name: [] for p in progs}
    for _ in range(runs):
        for p in progs:
            run = Run(p.title_argv, env)
            try:
                run.read_until(p.title_marker)
                times[p.name].append(1000 * (run.last_byte_at - run.started))
                cpu[p.name].append(run.cpu_on_run_ms())
            finally:
                run.close()
    for p in progs:
        p.figures["start_cpu"] = statistics.median(cpu[p.name])
        t = sorted(times[p.name])
        quarter = len(t) // 4
        p.figures["start"] = statistics.median(t)
        p.figures["start_spread"] = (t[quarter], t[-quarter - 1], t[0], t[-1])


def title_screen(p, env):
    run = Run(p.title_argv, env)
    try:
        first = run.read_until(p.title_marker)
        p.figures["rss"] = run.status("VmHWM") * 1024 / MIB
        p.figures["first_bytes"] = len(first)
        down, up = keys_for(first)
        moves = []
        for i in range(HIGHLIGHT_MOVES):
            run.send(down if i % 2 == 0 else up)
            moves.append(len(run.read_until(None)))
        p.figures["move"] = statistics.median(moves)
        p.figures["move_range"] = (min(moves), max(moves))
    finally:
        run.close()


def list_scroll(p, env):
    run = Run(p.list_argv, env)
    try:
        run.read_until(p.list_marker)
        for key, marker in p.list_keys:
            run.send(key)
            run.read_until(marker)
        down, _ = keys_for(run.output)
        for _ in range(MOVES_TO_BOTTOM):
            run.send(down)
            run.read_until(None)
        scrolls = []
        for _ in range(SCROLLS):
            run.send(down)
            scrolls.append(len(run.read_until(None)))
        p.figures["scroll"] = statistics.median(scrolls)
        p.figures["scroll_range"] = (min(scrolls), max(scrolls))
    finally:
        run.close()


def idle(progs, env, seconds):
    """CPU time and wake-ups (context switches) of every program at its first
    screen, all idle at once."""
    runs = []
    try:
        for p in progs:
            run = Run(p.title_argv, env)
            runs.append(run)
            run.read_until(p.title_marker)
        before = [(r.cpu_ms(), r.status("voluntary_ctxt_switches")) for r in runs]
        time.sleep(seconds)
        for p, r, (cpu, switches) in zip(progs, runs, before):
            p.figures["idle_cpu"] = r.cpu_ms() - cpu
            p.figures["idle_wakeups"] = r.status("voluntary_ctxt_switches") - switches
    finally:
        for r in runs:
            r.close()


def report(progs, runs, idle_seconds):
    quentaro = progs[0]
    whiptail = next((p for p in progs if p.name == "whiptail"), None)
    names = [p.name for p in progs]
    print()
    print(f"{'figure':34}" + "".join(f"{n:>11}" for n in names) + "   goal")

    def row(label, key, fmt, goal="", met=None):
        values = "".join(f"{format(p.figures[key], fmt):>11}" for p in progs)
        verdict = "" if met is None else ("  (met)" if met else "  (not met)")
        print(f"{label:34}{values}   {goal}{verdict}")
        def ratio(p):
            if p is quentaro:
                return f"{'':>11}"
            if not p.figures[key]:
                return f"{'-' if not quentaro.figures[key] else 'inf':>11}"
            return f"{quentaro.figures[key] / p.figures[key]:>10.2f}x"

        ratios = "".join(ratio(p) for p in progs)
        print(f"{'  quentaro / peer':34}{ratios}")

    start_goal = whiptail.figures["start"] if whiptail else None
    row(f"start-up, median of {runs} (ms)", "start", ".2f",
        "<= whiptail" if whiptail else "<= whiptail (not installed)",
        quentaro.figures["start"] <= start_goal if start_goal else None)
    print(f"{'  spread: quartiles / min-max':34}" + "".join(
        f"{'%.1f-%.1f' % p.figures['start_spread'][:2]:>11}" for p in progs))
    print(f"{'':34}" + "".join(
        f"{'%.1f-%.1f' % p.figures['start_spread'][2:]:>11}" for p in progs))
    row(f"  CPU time to it, median (ms)", "start_cpu", ".2f")
    row("peak RSS at the title screen (MiB)", "rss", ".2f", "<= 4 MiB",
        quentaro.figures["rss"] <= 4)
    row("bytes of the first screen", "first_bytes", "d")
    row("bytes per highlight move", "move", ".0f", "<= 54", quentaro.figures["move"] <= 54)
    print(f"{'  min-max':34}" + "".join(f"{'%d-%d' % p.figures['move_range']:>11}" for p in progs))
    row(f"bytes per one-line scroll ({LIST_FILES} files)", "scroll", ".0f", "<= 100",
        quentaro.figures["scroll"] <= 100)
    print(f"{'  min-max':34}" + "".join(
        f"{'%d-%d' % p.figures['scroll_range']:>11}" for p in progs))
    row(f"idle CPU over {idle_seconds:.0f} s (ms)", "idle_cpu", ".0f")
    print(f"{'  wake-ups while idle':34}" + "".join(
        f"{p.figures['idle_wakeups']:>11d}" for p in progs))


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    quentaro = os.path.abspath(argv[1])
    menu_screen = os.path.abspath(argv[2]) if len(argv) > 2 else None
    runs = int(argv[3]) if len(argv) > 3 else 51
    idle_seconds = float(argv[4]) if len(argv) > 4 else 10.0
    env = environment()
    with tempfile.TemporaryDirectory(prefix="quentaro-terminal-bench-") as work:
        progs = programs(quentaro, menu_screen, work)
        print(f"terminal {COLUMNS} x {ROWS}, TERM={TERM}: " + ", ".join(p.name for p in progs))
        start_up(progs, env, runs)
        for p in progs:
            title_screen(p, env)
            list_scroll(p, env)
        idle(progs, env, idle_seconds)
        report(progs, runs, idle_seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
