"""Whole screens of the main flow, characters and attributes, compared with
the golden files in golden/: the drive menu, the file-type bar, the
selection list and its scrolling, the label-name field, the printer prompt,
the title screen after printing, and the request to enlarge a small
terminal. One run per terminal type and colour mode (the argument names it).

UPDATE_GOLDEN=1 writes the golden file of the run from what the screen
shows instead of comparing; review the change as a diff before committing."""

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

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
UTF8 = "C.UTF-8"

# run name -> TERM, extra arguments, locale
RUNS = {
    "xterm-256color-colour": ("xterm-256color", [], UTF8),
    "xterm-256color-mono": ("xterm-256color", ["--mono"], UTF8),
    "xterm-256color-c-locale": ("xterm-256color", [], "C"),
    "tmux-256color-colour": ("tmux-256color", [], UTF8),
    "tmux-256color-mono": ("tmux-256color", ["--mono"], UTF8),
    "tmux-256color-c-locale": ("tmux-256color", [], "C"),
    "screen-colour": ("screen", [], UTF8),
    "screen-mono": ("screen", ["--mono"], UTF8),
    "linux-colour": ("linux", [], UTF8),
    "linux-mono": ("linux", ["--mono"], UTF8),
    "vt100-no-colour": ("vt100", [], UTF8),
}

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
    term, extra, locale = RUNS[run]
    program_env = {"TERM": term, "LC_ALL": locale, "NO_COLOR": "", "ESCDELAY": "25"}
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


def main(binary, run):
    updating = os.environ.get("UPDATE_GOLDEN") == "1"
    path = os.path.join(GOLDEN, run + ".txt")
    golden = {} if updating else read_golden(path)
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-golden", run))
    os.makedirs(work, exist_ok=True)
    seen, failures = run_session(binary, run, updating, golden, work)
    if updating and not failures:
        os.makedirs(GOLDEN, exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            for name, text in seen.items():
                f.write(f"=== {name} ===\n{text}")
        print("wrote", path)
    for failure in failures:
        print("FAILED", run, failure)
    return summary(1, 1 if failures else 0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
