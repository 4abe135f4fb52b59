"""quentaro side by side with the menu programs a user would pick instead, in
one run: dialog and whiptail where they are installed, a plain ncursesw
program that draws the same kind of screen (bench/menu_screen.c), and the
floor of any start-up, a program that writes one byte (bench/exec_floor.c,
beside menu_screen). Each runs in a pseudo-terminal of 80 x 25 that this
script opens itself (TERM xterm-256color). Start-up, memory and the first
screen are measured in interleaved rounds, every program once a round and
the order reversed every other round, so that all share the machine's
moments; each figure is the median of the rounds, with its min and max, and
is printed beside its goal and quentaro's ratio to each peer. The figures
are for reading: none is a pass condition.

usage: terminal_bench.py QUENTARO MENU_SCREEN [ROUNDS] [IDLE_SECONDS]"""

import fcntl
import os
import re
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
# The same description with rep cancelled, compiled into the bench's own
# folder: the bytes a terminal without rep gets.
TERM_WITHOUT_REP = "xterm-256color-norep"
# Output that pauses this long is taken as a finished screen. The figure is
# the time of the last byte before the pause, not the pause.
QUIET_S = 0.04
LIST_FILES = 200
# Bar moves down the list first, then every move scrolls it one line.
MOVES_TO_BOTTOM, SCROLLS = 25, 20
HIGHLIGHT_MOVES = 10
MIN_ROUNDS = 31
MIB = 1024 * 1024

# Goals, against the limits measured in the same run.
START_GOAL_FLOOR_RATIO = 1.3
FIRST_SCREEN_GOAL_LIMIT_RATIO = 1.2
HIGHLIGHT_GOAL_BYTES = 42
SCROLL_GOAL_BYTES = 100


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


def terminfo_without_rep(work):
    """A terminfo folder holding TERM with rep cancelled; None where tic
    cannot make it."""
    folder = os.path.join(work, "terminfo")
    source = os.path.join(work, "norep.src")
    with open(source, "w") as f:
        f.write(f"{TERM_WITHOUT_REP}|{TERM} without rep,\n\trep@, use={TERM},\n")
    made = subprocess.run(["tic", "-x", "-o", folder, source], capture_output=True)
    return folder if made.returncode == 0 else None


class Program:
    def __init__(self, name, title_argv, title_marker, list_argv=None, list_marker=None,
                 list_keys=()):
        self.name = name
        self.title_argv = title_argv
        self.title_marker = title_marker
        # None: no menu (the exec floor), only start-up is measured.
        self.list_argv = list_argv
        self.list_marker = list_marker
        # Keys and the text each waits for, from the first screen to the list.
        self.list_keys = list_keys
        self.figures = {}

    @property
    def menu(self):
        return self.list_argv is not None


def programs(quentaro, menu_screen, exec_floor, work):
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
    if exec_floor and os.access(exec_floor, os.X_OK):
        found.append(Program("floor", [exec_floor], b"!"))
    else:
        print(f"exec floor: not built ({exec_floor})")
    return found


def environment():
    env = {k: v for k, v in os.environ.items() if k not in ("LINES", "COLUMNS", "TMUX")}
    env["TERM"] = TERM
    env.setdefault("LANG", "C.UTF-8")
    env.pop("NO_COLOR", None)
    return env


def spread(values):
    return (statistics.median(values), min(values), max(values))


def start_up(progs, env, rounds):
    """Spawn to the last byte of the first full screen, the peak memory by
    then and the bytes of that screen, in interleaved rounds."""
    times = {p.name: [] for p in progs}
    cpu = {p.name: [] for p in progs}
    rss = {p.name: [] for p in progs}
    first = {p.name: [] for p in progs}
    for r in range(rounds):
        for p in (progs if r % 2 == 0 else progs[::-1]):
            run = Run(p.title_argv, env)
            try:
                screen = run.read_until(p.title_marker)
                times[p.name].append(1000 * (run.last_byte_at - run.started))
                cpu[p.name].append(run.cpu_on_run_ms())
                rss[p.name].append(run.status("VmHWM") * 1024 / MIB)
                if p.menu:
                    first[p.name].append(len(screen))
            finally:
                run.close()
    for p in progs:
        p.figures["start"] = spread(times[p.name])
        p.figures["start_cpu"] = spread(cpu[p.name])
        p.figures["rss"] = spread(rss[p.name])
        if first[p.name]:
            p.figures["first_bytes"] = spread(first[p.name])


def rep_limit(screen):
    """The bytes of a screen where every run of one glyph between two
    control sequences is sent as the glyph and one REP (CSI n b) wherever
    that is shorter: what rep can make of the same drawing."""
    text = screen.decode("utf-8", "surrogateescape")
    total = 0
    token = re.compile(r"\x1b\[[0-9;?<=>]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b.|[\x00-\x1f]"
                       r"|[^\x00-\x1f\x1b]+")
    for t in token.finditer(text):
        part = t.group(0)
        if part[0] == "\x1b" or ord(part[0]) < 0x20:
            total += len(part.encode("utf-8", "surrogateescape"))
            continue
        for run in re.finditer(r"(.)\1*", part):
            count = len(run.group(0))
            glyph = len(run.group(1).encode("utf-8", "surrogateescape"))
            total += min(count * glyph, glyph + len(f"\x1b[{count - 1}b".encode()))
    return total


def first_screen_without_rep(p, env, terminfo):
    run = Run(p.title_argv, dict(env, TERM=TERM_WITHOUT_REP, TERMINFO=terminfo))
    try:
        return run.read_until(p.title_marker)
    finally:
        run.close()


def title_screen(p, env):
    run = Run(p.title_argv, env)
    try:
        first = run.read_until(p.title_marker)
        down, up = keys_for(first)
        moves = []
        for i in range(HIGHLIGHT_MOVES):
            run.send(down if i % 2 == 0 else up)
            moves.append(run.read_until(None))
        sizes = [len(m) for m in moves]
        p.figures["move"] = spread(sizes)
        p.figures["move_bytes"] = moves[:2]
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
        p.figures["scroll"] = spread(scrolls)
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


def escaped(data):
    return data.decode("utf-8", "backslashreplace").replace("\x1b", "\\E").replace(
        "\n", "\\n").replace("\r", "\\r").replace("\b", "\\b")


def report(progs, rounds, idle_seconds, limits):
    quentaro = progs[0]
    names = [p.name for p in progs]
    width = 11

    def cell(p, key, fmt, part=0):
        if key not in p.figures:
            return f"{'-':>{width}}"
        value = p.figures[key]
        return f"{format(value[part] if isinstance(value, tuple) else value, fmt):>{width}}"

    def row(label, key, fmt, goal="", met=None, spread_rows=True):
        verdict = "" if met is None else ("  (met)" if met else "  (NOT met)")
        print(f"{label:40}" + "".join(cell(p, key, fmt) for p in progs) + f"   {goal}{verdict}")
        if spread_rows and isinstance(quentaro.figures.get(key), tuple):
            print(f"{'  min':40}" + "".join(cell(p, key, fmt, 1) for p in progs))
            print(f"{'  max':40}" + "".join(cell(p, key, fmt, 2) for p in progs))

        def ratio(p):
            if p is quentaro or key not in p.figures:
                return f"{'':>{width}}"
            mine, theirs = quentaro.figures[key], p.figures[key]
            mine = mine[0] if isinstance(mine, tuple) else mine
            theirs = theirs[0] if isinstance(theirs, tuple) else theirs
            if not theirs:
                return f"{'-' if not mine else 'inf':>{width}}"
            return f"{mine / theirs:>{width - 1}.2f}x"

        print(f"{'  quentaro / peer':40}" + "".join(ratio(p) for p in progs))

    def by_name(name):
        return next((p for p in progs if p.name == name), None)

    print()
    print(f"{'figure':40}" + "".join(f"{n:>{width}}" for n in names) + "   goal")
    floor = by_name("floor")
    start = quentaro.figures["start"][0]
    if floor:
        bound = START_GOAL_FLOOR_RATIO * floor.figures["start"][0]
        row(f"start-up, median of {rounds} rounds (ms)", "start", ".2f",
            f"<= {START_GOAL_FLOOR_RATIO} x the exec floor = {bound:.2f} ms", start <= bound)
    else:
        row(f"start-up, median of {rounds} rounds (ms)", "start", ".2f",
            "<= 1.3 x the exec floor (not built)")
    row("  CPU time to it (ms)", "start_cpu", ".2f")

    ncursesw = by_name("ncursesw")
    rss = quentaro.figures["rss"][0]
    if ncursesw:
        bound = ncursesw.figures["rss"][0]
        row("peak RSS at the title screen (MiB)", "rss", ".2f",
            f"<= the ncursesw floor = {bound:.2f} MiB", rss <= bound)
    else:
        row("peak RSS at the title screen (MiB)", "rss", ".2f",
            "<= the ncursesw floor (not built)")

    first = quentaro.figures["first_bytes"][0]
    if limits.get("rep") is not None:
        bound = FIRST_SCREEN_GOAL_LIMIT_RATIO * limits["rep"]
        row("bytes of the first screen", "first_bytes", ".0f",
            f"<= {FIRST_SCREEN_GOAL_LIMIT_RATIO} x the rep limit = {bound:.0f}", first <= bound,
            spread_rows=False)
        print(f"{'  rep limit: its runs each one REP':40}{limits['rep']:>{width}}"
              f"{'':>{width * (len(progs) - 1)}}   {first / limits['rep']:.2f} x the limit")
        print(f"{'  on ' + TERM_WITHOUT_REP:40}{limits['without_rep']:>{width}}"
              f"{'':>{width * (len(progs) - 1)}}   unchanged where a terminal has no rep")
    else:
        row("bytes of the first screen", "first_bytes", ".0f",
            "<= 1.2 x the rep limit (tic failed: no limit)", spread_rows=False)

    move = quentaro.figures["move"][0]
    row(f"bytes per highlight move, median of {HIGHLIGHT_MOVES}", "move", ".1f",
        f"<= {HIGHLIGHT_GOAL_BYTES}", move <= HIGHLIGHT_GOAL_BYTES)
    for i, data in enumerate(quentaro.figures.get("move_bytes", [])):
        print(f"  quentaro's move {i + 1}, {len(data)} bytes: {escaped(data)}")
    row(f"bytes per one-line scroll ({LIST_FILES} files)", "scroll", ".0f",
        f"<= {SCROLL_GOAL_BYTES}", quentaro.figures["scroll"][0] <= SCROLL_GOAL_BYTES)
    row(f"idle CPU over {idle_seconds:.0f} s (ms)", "idle_cpu", ".0f")
    print(f"{'  wake-ups while idle':40}" + "".join(cell(p, "idle_wakeups", "d") for p in progs))


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    quentaro = os.path.abspath(argv[1])
    menu_screen = os.path.abspath(argv[2]) if len(argv) > 2 else None
    exec_floor = os.path.join(os.path.dirname(menu_screen), "exec_floor") if menu_screen else None
    rounds = max(MIN_ROUNDS, int(argv[3]) if len(argv) > 3 else 51)
    idle_seconds = float(argv[4]) if len(argv) > 4 else 10.0
    env = environment()
    with tempfile.TemporaryDirectory(prefix="quentaro-terminal-bench-") as work:
        progs = programs(quentaro, menu_screen, exec_floor, work)
        load = os.getloadavg()
        print(f"terminal {COLUMNS} x {ROWS}, TERM={TERM}: " + ", ".join(p.name for p in progs))
        print(f"load average at the start: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} "
              f"({os.cpu_count()} CPUs)")
        start_up(progs, env, rounds)
        limits = {}
        terminfo = terminfo_without_rep(work)
        if terminfo:
            without = first_screen_without_rep(progs[0], env, terminfo)
            limits = {"rep": rep_limit(without), "without_rep": len(without)}
        menus = [p for p in progs if p.menu]
        for p in menus:
            title_screen(p, env)
            list_scroll(p, env)
        idle(menus, env, idle_seconds)
        load = os.getloadavg()
        report(progs, rounds, idle_seconds, limits)
        print(f"load average at the end: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
