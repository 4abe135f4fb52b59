"""SIGINT, SIGTERM and SIGHUP end quentaro-label and quentaro-render wherever
they are held up (writing to a FIFO nobody reads, reading an input that
stops coming) with 128 + N, and leave no unfinished document behind; a FIFO
in a template folder neither holds up nor ends --list-sheets."""

import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import summary  # noqa: E402

DEADLINE = 15  # seconds a tool may take to end; far above the 2 s it allows itself

PAGE = b"\x1b@HELLO\r\n\x0c"


def hidden_temporaries(folder):
    return [n for n in os.listdir(folder) if n.startswith(".")]


def fifo_nobody_reads(path):
    """A FIFO with a reader that never reads, its buffer as small as it gets."""
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
    return [reader]


def input_that_stops(path):
    """A FIFO input that delivers three pages and then nothing, never ending."""
    os.mkfifo(path)
    writer = os.open(path, os.O_RDWR)
    os.write(writer, PAGE * 3)
    return [writer]


def run_case(case, label, render, work):
    keep = []
    folder = os.path.join(work, case["name"].replace(" ", "-"))
    os.makedirs(os.path.join(folder, "disk"))
    for name in ("A.BAT", "B.COM", "C.EXE", "D.ZIP"):
        with open(os.path.join(folder, "disk", name), "w") as f:
            f.write("x\n")
    for path, make in case["setup"]:
        keep += make(os.path.join(folder, path))
    tool = label if case["tool"] == "label" else render
    stdout = subprocess.DEVNULL
    if case.get("stdout_pipe"):
        reader, stdout = os.pipe()
        fcntl.fcntl(reader, fcntl.F_SETPIPE_SZ, 4096)
        keep += [reader, stdout]
    # The messages go to a file: a pipe nobody empties could hold the tool up too.
    messages = open(os.path.join(work, case["name"].replace(" ", "-") + ".err"), "w+b")
    process = subprocess.Popen([tool] + case["args"], cwd=folder, stdout=stdout,
                               stderr=messages)
    problems = []
    try:
        time.sleep(1.0)
        if process.poll() is not None:
            problems.append(f"ended before the signal ({process.returncode}): "
                            + open(messages.name, "rb").read().decode(errors="replace"))
        else:
            process.send_signal(case["signal"])
            try:
                process.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                problems.append(f"no end {DEADLINE} s after {case['signal'].name}")
            else:
                # Ended by the signal itself: the shell sees 128 + N.
                if process.returncode != -case["signal"]:
                    problems.append(f"status {process.returncode}, not -{case['signal'].name}")
        left = hidden_temporaries(folder)
        if left:
            problems.append(f"temporaries left: {left}")
        for name in case.get("absent", []):
            if os.path.exists(os.path.join(folder, name)):
                problems.append(f"{name} was written")
    finally:
        messages.close()
        for fd in keep:
            os.close(fd)
    return problems


def list_sheets_with_fifo(label, work):
    """A FIFO among the user's templates is reported, and the list still comes."""
    config = os.path.join(work, "config")
    templates = os.path.join(config, "libglabels", "templates")
    os.makedirs(templates)
    os.mkfifo(os.path.join(templates, "stuck-templates.xml"))
    env = dict(os.environ, XDG_CONFIG_HOME=config, HOME=work)
    try:
        done = subprocess.run([label, "--list-sheets", "5159"], env=env, capture_output=True,
                              timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        return ["--list-sheets did not end with a FIFO in the template folder"]
    problems = []
    if b"stuck-templates.xml" not in done.stderr:
        problems.append("the FIFO is not reported: " + done.stderr.decode(errors="replace"))
    if os.path.exists("/usr/share/libglabels-3.0/templates") and b"5159" not in done.stdout:
        problems.append("no sheets listed: " + done.stdout.decode(errors="replace"))
    return problems


def main(_quentaro, label, render):
    cases = [
        {"name": "label writing a document into a FIFO nobody reads", "tool": "label",
         "setup": [("doc.pdf", fifo_nobody_reads)], "args": ["-p", "pdf:doc.pdf"] + ["disk"] * 60,
         "signal": signal.SIGINT},
        {"name": "label writing its document to a pipe nobody reads", "tool": "label",
         "setup": [], "stdout_pipe": True, "args": ["-p", "pdf:-"] + ["disk"] * 60,
         "signal": signal.SIGTERM},
        {"name": "render waiting for more input", "tool": "render",
         "setup": [("in.prn", input_that_stops)], "args": ["in.prn", "doc.pdf"],
         "signal": signal.SIGTERM, "absent": ["doc.pdf"]},
        {"name": "render of pages waiting for more input", "tool": "render",
         "setup": [("in.prn", input_that_stops)], "args": ["--format", "png", "in.prn", "page.png"],
         "signal": signal.SIGHUP},
        {"name": "render writing into a FIFO nobody reads", "tool": "render",
         "setup": [("in.prn", input_that_stops), ("doc.svg", fifo_nobody_reads)],
         "args": ["--format", "svg", "in.prn", "doc.svg"], "signal": signal.SIGINT},
    ]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="quentaro-tool-signals-") as work:
        for case in cases:
            problems = run_case(case, label, render, work)
            if problems:
                failed += 1
                print("FAILED", case["name"] + ":", "; ".join(problems))
        problems = list_sheets_with_fifo(label, work)
        if problems:
            failed += 1
            print("FAILED --list-sheets:", "; ".join(problems))
    return summary(len(cases) + 1, failed)


if __name__ == "__main__":
    sys.exit(main(*[os.path.abspath(path) for path in sys.argv[1:4]]))
