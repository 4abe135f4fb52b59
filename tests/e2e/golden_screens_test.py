"""Whole screens of the main flow, characters and attributes, compared with
the golden files in golden/: the drive menu, the file-type bar, the
selection list and its scrolling, the label-name field, the printer prompt,
the title screen after printing, and the request to enlarge a small
terminal. One run per terminal type and colour mode (the argument names it),
as golden_runs.txt lists them with the golden file of each.

UPDATE_GOLDEN=1 writes the run's golden file from what the screen shows
instead of comparing: it plays every run that shares the file and writes it
only when they all show the same screens, so that one file never takes the
screens of whichever run came last. Review the change as a diff before
committing."""

import collections
import difflib
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import summary  # noqa: E402
from disk_image import make_image  # noqa: E402
import screen_cells  # noqa: E402
from tmux_session import Session  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
TABLE = os.path.join(HERE, "golden_runs.txt")

Run = collections.namedtuple("Run", "term extra locale golden")


def read_runs(path=TABLE):
    """Run name -> Run, in the table's order."""
    runs = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 5 or fields[0] in runs:
                raise SystemExit(f"{path}:{number}: not a run of its own: {line.rstrip()}")
            name, term, locale, options, golden = fields
            runs[name] = Run(term, [] if options == "-" else options.split(","), locale, golden)
    return runs


FILES = (["AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "EDIT.EXE", "GAMES.ZIP", "README.TXT"]
         + [f"FILE{i:02d}.DAT" for i in range(30)])


def has(text):
    return lambda lines: any(text in line for line in lines)


def top_of_list(name):
    return lambda lines: lines[3][34:34 + len(name)] == name


def keys(*k):
    return lambda s: s.keys(*k)


def typed(text):
    return lambda s: s.keys("-l", text)


def steps(printer_dir):
    def printer_back(s):
        os.makedirs(printer_dir, exist_ok=True)
        s.keys("-l", "c")

    changed = None  # the screen differs from the step before
    return [
        ("drive menu", None, has("USE ESC TO QUIT")),
        ("drive menu, DRIVE B highlighted", keys("Down"), changed),
        ("file-type bar", keys("Up", "Enter"), has("FILES ON DRIVE A")),
        ("file-type bar, COM highlighted", keys("Right"), changed),
        ("selection list", typed("s"), has("WHEN FINISHED MAKING SELECTIONS")),
        ("selection list, second line", keys("Down"), changed),
        ("selection list, scrolled by one line", keys(*["Down"] * 12), top_of_list("COMMAND")),
        ("selection list, a file marked", keys("Enter"), changed),
        ("file-type bar, files to print", keys("Escape"), has("FILES TO PRINT")),
        ("label-name field", typed("p"), has("DISK LABEL")),
        ("label-name field, a name typed", typed("games"), has("GAMES")),
        ("printer prompt", keys("Enter"), has("TO CONTINUE")),
        ("title screen after printing", printer_back, has("USE ESC TO QUIT")),
    ]


def capture(s):
    """The screen and the cursor as the golden file holds them."""
    flag, row, col = s.show("#{cursor_flag} #{cursor_y} #{cursor_x}").split()
    cursor = f"row {row} column {col}" if flag == "1" else "hidden"
    return screen_cells.render(screen_cells.parse(s.screen_with_colours()), cursor)


def settle(s, ready, previous, timeout=10.0):
    """For updating: the screen once ready(lines) holds (or it changed) and
    it has stayed the same for a moment."""
    deadline = time.time() + timeout
    last, since = None, time.time()
    while time.time() < deadline:
        now = capture(s)
        lines = [line[1:-1] for line in now.split("\n")[:screen_cells.ROWS]]
        ok = ready(lines) if ready else now != previous
        if now != last:
            last, since = now, time.time()
        elif ok and time.time() - since >= 0.3:
            return now
        time.sleep(0.05)
    raise AssertionError("the screen never settled:\n" + (last or ""))


def match(s, expected, timeout=10.0):
    """Polls until the screen is the expected one; the last screen seen."""
    deadline = time.time() + timeout
    now = None
    while time.time() < deadline:
        now = capture(s)
        if now == expected:
            return now
        time.sleep(0.03)
    return now


def read_golden(path):
    sections = {}
    name = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("=== ") and line.rstrip().endswith(" ==="):
                name = line.rstrip()[4:-4]
                sections[name] = ""
            elif name is not None:
                sections[name] += line
    return sections


def run_session(binary, run, updating, golden, work):
    term, extra, locale, _ = run
    program_env = {"TERM": term, "LC_ALL": locale, "NO_COLOR": "", "ESCDELAY": "25"}
    os.makedirs(work, exist_ok=True)
    image = make_image(os.path.join(work, "disk.img"), FILES)
    printer_dir = os.path.join(work, "printer")
    shutil.rmtree(printer_dir, ignore_errors=True)
    printer = os.path.join(printer_dir, "labels.prn")
    seen = {}
    failures = []

    def check(s, name, ready, previous):
        if updating:
            try:
                seen[name] = settle(s, ready, previous)
            except AssertionError as e:
                raise AssertionError(f"{name}: {e}")
            return seen[name]
        expected = golden.get(name)
        if expected is None:
            failures.append(f"{name}: not in the golden file")
            return None
        got = match(s, expected)
        if got != expected:
            diff = difflib.unified_diff(expected.split("\n"), got.split("\n"), "golden", "screen",
                                        lineterm="", n=1)
            failures.append(f"{name}:\n" + "\n".join(diff))
        seen[name] = got
        return got

    s = Session(binary, ["-a", image, "-p", printer] + extra, program_env=program_env)
    try:
        previous = None
        for name, action, ready in steps(printer_dir):
            if action:
                action(s)
            previous = check(s, name, ready, previous)
            if failures:
                break  # the next keys would land on the wrong screen
        if not failures:
            s.keys("Escape")
            status = s.wait_for_exit()
            if status != 0:
                failures.append(f"the end: status {status}, {s.stderr()}")
            elif not os.path.isfile(printer) or os.path.getsize(printer) == 0:
                failures.append("nothing was printed")
    finally:
        s.close()

    small = Session(binary, ["-a", image, "-p", printer] + extra, columns=60, rows=20,
                    program_env=program_env)
    try:
        if not failures:
            check(small, "terminal too small", has("Please enlarge"), None)
        if not failures:
            small._tmux("resize-window", "-x", "80", "-y", "25")
            check(small, "terminal enlarged", has("USE ESC TO QUIT"), None)
    finally:
        small.close()
    return seen, failures


def as_file(seen):
    return "".join(f"=== {name} ===\n{text}" for name, text in seen.items())


def update(binary, runs, run, work):
    """Plays every run that shares run's golden file and writes the file when
    they agree; the failures otherwise."""
    name = runs[run].golden
    sharing = [r for r in runs if runs[r].golden == name]
    texts = {}
    for other in sharing:
        seen, failures = run_session(binary, runs[other], True, {}, os.path.join(work, other))
        if failures:
            return [f"{other}: {failure}" for failure in failures]
        texts[other] = as_file(seen)
    first = sharing[0]
    failures = []
    for other in sharing[1:]:
        if texts[other] != texts[first]:
            diff = difflib.unified_diff(texts[first].split("\n"), texts[other].split("\n"),
                                        first, other, lineterm="", n=1)
            failures.append(f"{first} and {other} share golden/{name} in golden_runs.txt "
                            "but show different screens; give one a file of its own:\n"
                            + "\n".join(diff))
    if failures:
        print("not written:", os.path.join(GOLDEN, name))
        return failures
    os.makedirs(GOLDEN, exist_ok=True)
    path = os.path.join(GOLDEN, name)
    # The runs sharing the file write it at the same time: each whole or not at all.
    partial = f"{path}.{os.getpid()}.new"
    with open(partial, "w", encoding="utf-8") as f:
        f.write(texts[first])
    os.replace(partial, path)
    print("wrote", path, "for", ", ".join(sharing))
    return []


def main(binary, run):
    updating = os.environ.get("UPDATE_GOLDEN") == "1"
    runs = read_runs()
    if run not in runs:
        raise SystemExit(f"{run}: not a run of {TABLE}")
    path = os.path.join(GOLDEN, runs[run].golden)
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-golden", run))
    if updating:
        failures = update(binary, runs, run, work)
    elif not os.path.isfile(path):
        failures = [f"no file {path}; UPDATE_GOLDEN=1 writes it"]
    else:
        print("compared with", path)
        _, failures = run_session(binary, runs[run], False, read_golden(path), work)
    used = {r.golden for r in runs.values()}
    failures += [f"golden/{name} belongs to no run of golden_runs.txt"
                 for name in sorted(os.listdir(GOLDEN))
                 if name.endswith(".txt") and name not in used]
    for failure in failures:
        print("FAILED", run, failure)
    return summary(1, 1 if failures else 0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
