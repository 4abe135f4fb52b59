"""The three programs answer their command lines alike: -h/--help and
-V/--version on standard output with status 0, a mistake as one line on
standard error with status 2, an argument none of them takes reported as an
unexpected argument, not as an unknown option."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import summary  # noqa: E402


def cases(folder):
    stream = os.path.join(folder, "job.prn")
    with open(stream, "wb") as f:
        f.write(b"\x1b@LABEL\r\n\x0c")
    out = os.path.join(folder, "out.pdf")
    table = []
    for program, extra_ok, unexpected in (
            ("quentaro", [], ["extra"]),
            ("quentaro-label", [], ["--list-sheets", "avery", "extra"]),
            ("quentaro-render", [stream, out], [stream, out, "extra"])):
        usage = rf"Usage: {program} "
        version = rf"{program} 1\.2 \(build [^()\s]+\)\n"
        table += [
            (program, ["-h"] + extra_ok, 0, usage, ""),
            (program, ["--help"], 0, usage, ""),
            (program, ["-V"] + extra_ok, 0, version + r"\Z", ""),
            (program, ["--version"], 0, version + r"\Z", ""),
            (program, unexpected, 2, r"\Z",
             rf"{program}: unexpected argument 'extra'.*\n"),
            (program, ["--bogus"] + extra_ok, 2, r"\Z", rf"{program}: unknown option '--bogus'"),
        ]
    return table


def main(binaries):
    paths = {os.path.basename(b): os.path.abspath(b) for b in binaries}
    failed = 0
    with tempfile.TemporaryDirectory(prefix="quentaro-e2e-") as folder:
        table = cases(folder)
        for program, args, status, stdout_pattern, stderr_pattern in table:
            run = subprocess.run([paths[program]] + args, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, cwd=folder, timeout=30)
            ok = (run.returncode == status and re.match(stdout_pattern, run.stdout)
                  and (re.match(stderr_pattern, run.stderr) if stderr_pattern else run.stderr == ""))
            if not ok:
                failed += 1
                print(f"FAILED {program} {args}: status {run.returncode}, "
                      f"stdout {run.stdout[:200]!r}, stderr {run.stderr[:200]!r}")
        # Nothing any of them was asked here writes a document.
        if os.path.exists(os.path.join(folder, "out.pdf")):
            failed += 1
            print("FAILED: a document was written")
    return summary(len(table), failed)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
