"""Bash completion of --sheet and -p cups: offers the names that
quentaro-label --list-sheets and lpstat print as they are: a name that
holds $(...), backquotes or a variable is text, never a command the
completion runs."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
LOADER = "/usr/share/bash-completion/bash_completion"


def fake_program(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\ncat <<'EOF'\n" + text + "EOF\n")
    os.chmod(path, stat.S_IRWXU)


def complete(folder, words):
    """The completions bash offers for the last of words."""
    line = " ".join(words)
    quoted = " ".join("'" + w + "'" for w in words)
    probe = f"""
source {LOADER}
source {SOURCE}/completion/quentaro
COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}; COMP_LINE='{line}'; COMP_POINT=${{#COMP_LINE}}
_quentaro_common 2>/dev/null
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    env = dict(os.environ, PATH=folder + ":" + os.environ["PATH"])
    result = subprocess.run(["bash", "-c", probe], capture_output=True, text=True, env=env,
                            cwd=folder)
    return [w for w in result.stdout.split("\n") if w]


def main(_binary):
    if not os.path.exists(LOADER):
        print("skipped: bash-completion is not installed")
        return 0
    folder = tempfile.mkdtemp(prefix="quentaro-completion-")
    failures = []
    try:
        marks = [os.path.join(folder, m) for m in ("ran-1", "ran-2", "ran-3")]
        fake_program(folder, "quentaro-label",
                     f"Avery $(touch {marks[0]})     4 x 1.5 in     1 a sheet  US Letter  Labels\n"
                     f"Avery `touch {marks[1]}`     4 x 1.5 in     1 a sheet  US Letter  Labels\n"
                     "Avery 5159                     4 x 1.5 in     14 a sheet US Letter  Labels\n")
        fake_program(folder, "lpstat", f"office\nq$(touch {marks[2]})\n")
        sheets = complete(folder, ["quentaro", "--sheet", "Av"])
        expected = [f"Avery\\ \\$\\(touch\\ {marks[0]}\\)", f"Avery\\ \\`touch\\ {marks[1]}\\`",
                    "Avery\\ 5159"]
        if sorted(sheets) != sorted(expected):
            failures.append(f"--sheet offered {sheets}, not {expected}")
        queues = complete(folder, ["quentaro", "-p", "cups:"])
        # The word before the colon stays on the line (bash breaks words there).
        if sorted(queues) != ["office", f"q\\$\\(touch\\ {marks[2]}\\)"]:
            failures.append(f"-p cups: offered {queues}")
        ran = [m for m in marks if os.path.exists(m)]
        if ran:
            failures.append(f"completion ran commands from names: {ran}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAILED", failure)
    print("passed" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
