"""quentaro records a diskette in the catalogue when its label job has
printed: labelled in the full-screen program, the disk is then found by
quentaro-catalogue search under the name typed, with where its labels went;
a job left before printing records nothing, and --no-catalogue turns it off;
a catalogue that cannot be written stops no label (the labels come out, the
run says so at its end and exits 1)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from tmux_session import Session  # noqa: E402

FILES = ["AUTOEXEC.BAT", "WP.EXE", "README.TXT"]


def catalogue_tool(quentaro):
    return os.path.join(os.path.dirname(quentaro), "quentaro-catalogue")


def ask(quentaro, catalogue, *args):
    return subprocess.run([catalogue_tool(quentaro), "--catalogue", catalogue, *args],
                          capture_output=True, text=True)


def label_in_program(quentaro, args, name, drive="A", program_env=None):
    """From the title screen: the drive, every file, print as name, quit.
    Answers the exit status and stderr."""
    s = Session(quentaro, args, program_env=program_env)
    try:
        s.wait_for("DRIVE A")
        if drive == "B":
            s.keys("Down")
        s.keys("Enter")
        s.wait_for(f"FILES ON DRIVE {drive}")
        # Every file: straight to the label's name.
        s.keys("-l", "*")
        s.wait_for("DISK LABEL :")
        s.keys("-l", name)
        s.keys("Enter")
        s.wait_for("USE ESC TO QUIT")
        s.keys("Escape")
        return s.wait_for_exit(), s.stderr()
    finally:
        s.close()


def test_a_diskette_labelled_in_the_program_is_found_by_search(quentaro, label_binary, render):
    with tempfile.TemporaryDirectory() as work:
        image = make_image(os.path.join(work, "office.img"), FILES, label="OFFICE")
        other = make_image(os.path.join(work, "other.img"), ["GAME.COM"], label="GAMES")
        cat = os.path.join(work, "c.sqlite")
        printer = os.path.join(work, "labels.prn")
        status, err = label_in_program(
            quentaro, ["-a", other, "-b", image, "-p", printer, "--catalogue", cat],
            "word processor", drive="B")
        assert status == 0, err
        assert "catalogue" not in err, err
        r = ask(quentaro, cat, "search", "WP*.EXE")
        assert r.returncode == 0, r.stderr
        assert "WORD PROCESSOR" in r.stdout and "WP.EXE" in r.stdout, r.stdout
        assert ask(quentaro, cat, "search", "GAME.COM").returncode == 1, "drive A was recorded"
        shown = json.loads(ask(quentaro, cat, "--json", "show", "#1").stdout)
        assert shown["source"] == image and shown["volume"] == "OFFICE", shown
        assert shown["form"] == "raw image", shown
        assert sorted(f["name"] for f in shown["files"]) == sorted(FILES), shown["files"]
        assert all(f["sha256"] for f in shown["files"]), shown["files"]
        assert [(p["label"], p["target"]) for p in shown["printings"]] == [
            ("WORD PROCESSOR", printer)], shown["printings"]
        # The same diskette labelled again is a printing more, not a disk more.
        status, err = label_in_program(
            quentaro, ["-a", image, "-p", printer, "--catalogue", cat], "office again")
        assert status == 0, err
        shown = json.loads(ask(quentaro, cat, "--json", "show", "#1").stdout)
        assert [p["label"] for p in shown["printings"]] == ["WORD PROCESSOR", "OFFICE AGAIN"], shown
        assert ask(quentaro, cat, "--json", "show", "#2").returncode != 0


def test_nothing_is_recorded_without_a_printed_label_or_with_no_catalogue(quentaro, label_binary,
                                                                         render):
    with tempfile.TemporaryDirectory() as work:
        image = make_image(os.path.join(work, "disk.img"), FILES)
        cat = os.path.join(work, "c.sqlite")
        env = {"QUENTARO_CATALOGUE": cat}
        # Left at the label name: nothing printed, nothing recorded.
        s = Session(quentaro, ["-a", image, "-p", os.path.join(work, "p.prn")], program_env=env)
        try:
            s.wait_for("DRIVE A")
            s.keys("Enter")
            s.wait_for("FILES ON DRIVE A")
            s.keys("-l", "*")
            s.wait_for("DISK LABEL :")
            s.keys("F1")  # abort the label: back to the file-type bar
            deadline = time.time() + 10
            while any("DISK LABEL :" in line for line in s.screen()) and time.time() < deadline:
                time.sleep(0.05)
            s.keys("Escape")
            s.wait_for("USE ESC TO QUIT")
            s.keys("Escape")
            assert s.wait_for_exit() == 0, s.stderr()
        finally:
            s.close()
        assert not os.path.exists(cat)
        status, err = label_in_program(
            quentaro, ["-a", image, "-p", os.path.join(work, "p.prn"), "--no-catalogue"], "x",
            program_env=env)
        assert status == 0 and not os.path.exists(cat), err
        # The environment's catalogue, when no option names one.
        status, err = label_in_program(quentaro, ["-a", image, "-p", os.path.join(work, "p.prn")],
                                       "from env", program_env=env)
        assert status == 0, err
        assert "FROM ENV" in ask(quentaro, cat, "search", "README.TXT").stdout


def test_a_catalogue_that_cannot_be_written_stops_no_label(quentaro, label_binary, render):
    with tempfile.TemporaryDirectory() as work:
        image = make_image(os.path.join(work, "disk.img"), FILES)
        alone = os.path.join(work, "alone.prn")
        status, err = label_in_program(quentaro, ["-a", image, "-p", alone, "--no-catalogue"],
                                       "label")
        assert status == 0, err
        # A file that is not a catalogue is refused and left as it is.
        cat = os.path.join(work, "notes.txt")
        with open(cat, "w") as f:
            f.write("not a catalogue\n" * 100)
        printer = os.path.join(work, "labels.prn")
        status, err = label_in_program(quentaro, ["-a", image, "-p", printer, "--catalogue", cat],
                                       "label")
        assert status == 1, (status, err)
        assert "quentaro: 1 of 1 labelled diskette(s) not recorded in the catalogue: " in err, err
        assert f"printed to {printer}" in err, err
        assert open(printer, "rb").read() == open(alone, "rb").read()
        assert open(cat).read() == "not a catalogue\n" * 100
        # A program without its records module still prints.
        tree = os.path.join(work, "tree", "src")
        os.makedirs(tree)
        shutil.copy(quentaro, tree)
        again = os.path.join(work, "again.prn")
        status, err = label_in_program(
            os.path.join(tree, "quentaro"),
            ["-a", image, "-p", again, "--catalogue", os.path.join(work, "c.sqlite")], "label")
        assert status == 1, (status, err)
        assert "cannot open the records module" in err and "quentaro-records.so" in err, err
        assert open(again, "rb").read() == open(alone, "rb").read()


if __name__ == "__main__":
    sys.exit(run_tests(globals(), *sys.argv[1:4]))
