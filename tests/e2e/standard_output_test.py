"""-p - is standard output: quentaro-label writes its ESC/P stream there, byte
for byte the stream a file target gets, and refuses a terminal; ./- is a
file named -; quentaro, whose screen is on standard output, refuses -p - at
the start."""

import os
import pty
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402


def run(args, cwd, stdout=subprocess.PIPE):
    return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE,
                          cwd=cwd, timeout=60, env=dict(os.environ, QUENTARO_CATALOGUE="",
                                                        XDG_DATA_HOME=cwd))


def test_label_tool_stream_on_standard_output(quentaro, label, folder):
    image = make_image(os.path.join(folder, "g.img"),
                       ["AUTOEXEC.BAT", "COMMAND.COM", "GAME.EXE"] +
                       [f"F{i:02}.TXT" for i in range(70)], label="GAMES")
    plain = ["--no-catalogue", image]
    filed = run([label, "-p", "labels.prn"] + plain, folder)
    assert filed.returncode == 0, filed.stderr
    expected = open(os.path.join(folder, "labels.prn"), "rb").read()
    assert len(expected) > 1000 and expected.endswith(b"\f"), len(expected)

    # Each way a reader takes standard output: a pipe, a file.
    piped = run([label, "-p", "-"] + plain, folder)
    assert piped.returncode == 0, piped.stderr
    assert piped.stdout == expected, (len(piped.stdout), len(expected))
    redirected = os.path.join(folder, "redirected.prn")
    with open(redirected, "wb") as out:
        to_file = run([label, "--printer=-"] + plain, folder, stdout=out)
    assert to_file.returncode == 0, to_file.stderr
    assert open(redirected, "rb").read() == expected
    assert not os.path.exists(os.path.join(folder, "-")), "a file named - was written"

    # ./- is a file of that name, appended to as any file target.
    named = run([label, "-p", "./-"] + plain, folder)
    assert named.returncode == 0 and named.stdout == b"", named.stderr
    assert open(os.path.join(folder, "-"), "rb").read() == expected


def test_label_tool_refuses_a_terminal(quentaro, label, folder):
    image = make_image(os.path.join(folder, "t.img"), ["A.BAT"], label="T")
    master, slave = pty.openpty()
    try:
        run_ = subprocess.run([label, "--no-catalogue", "-p", "-", image],
                              stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE,
                              cwd=folder, timeout=60)
    finally:
        os.close(slave)
        os.close(master)
    err = run_.stderr.decode()
    assert run_.returncode == 2, (run_.returncode, err)
    assert "printer '-'" in err and "terminal" in err, err


def test_quentaro_refuses_dash(quentaro, label, folder):
    cases = [
        (["-p", "-"], "-p: - is standard output, the terminal quentaro draws on"),
        (["--printer=-"], "--printer=-: - is standard output"),
        (["--printer", "-"], "--printer: - is standard output"),
        (["-a", ".", "-p-"], "-p-: - is standard output"),
    ]
    for args, said in cases:
        done = run([quentaro] + args, folder)
        err = done.stderr.decode()
        assert done.returncode == 2, (args, done.returncode, err)
        assert err.startswith("quentaro: option " + said) and "./-" in err, (args, err)
        assert done.stdout == b"", args


def main(quentaro, label):
    with tempfile.TemporaryDirectory(prefix="quentaro-stdout-") as folder:
        return run_tests(globals(), os.path.abspath(quentaro), os.path.abspath(label), folder)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
