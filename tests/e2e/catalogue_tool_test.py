"""quentaro-catalogue on real images and folders: add, search by wildcards
and words, show, duplicates, export that sqlite3 and jq read back the same,
forget, and the exit statuses; a file that is no catalogue, or one of a newer
schema, is refused and left byte for byte as it was."""

import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402


def tool(label_binary):
    return os.path.join(os.path.dirname(label_binary), "quentaro-catalogue")


def run(label_binary, catalogue, *args):
    env = dict(os.environ, QUENTARO_CATALOGUE=catalogue)
    return subprocess.run([tool(label_binary), *args], capture_output=True, env=env)


def collection(work):
    """Two copies of one image, another image and a folder."""
    make_image(os.path.join(work, "wp1.img"), ["WP.EXE", "WPHELP.HLP", "README"], label="WORDPERFECT")
    shutil.copy(os.path.join(work, "wp1.img"), os.path.join(work, "copy.img"))
    make_image(os.path.join(work, "games.img"), ["DOOM.EXE", "WP.BAT"], label="GAMES")
    folder = os.path.join(work, "utils")
    os.mkdir(folder)
    with open(os.path.join(folder, "PKZIP.EXE"), "w") as f:
        f.write("PKZIP.EXE\n")
    return [os.path.join(work, n) for n in ("wp1.img", "copy.img", "games.img", "utils")]


def test_add_search_show_duplicates_forget(quentaro, label, render):
    with tempfile.TemporaryDirectory() as work:
        cat = os.path.join(work, "c.sqlite")
        r = run(label, cat, "add", *collection(work))
        assert r.returncode == 0, r.stderr
        assert b"already known" in r.stdout, r.stdout  # the copy is the same disk
        r = run(label, cat, "search", "WP*.EXE")
        assert r.returncode == 0, r.stderr
        assert b"WORDPERFECT" in r.stdout and b"WP.EXE" in r.stdout, r.stdout
        assert b"GAMES" not in r.stdout, r.stdout
        hits = json.loads(run(label, cat, "--json", "search", "*.EXE").stdout)
        names = sorted(h["file"]["name"] for h in hits["files"])
        assert names == ["DOOM.EXE", "PKZIP.EXE", "WP.EXE"], names
        words = json.loads(run(label, cat, "--json", "search", "games").stdout)
        assert [d["label"] for d in words["disks"]] == ["GAMES"], words
        r = run(label, cat, "search", "*.COM")
        assert r.returncode == 1 and r.stdout == b"", r
        r = run(label, cat, "show", "WORDPERFECT")
        assert r.returncode == 0 and b"README" in r.stdout, r
        dup = json.loads(run(label, cat, "--json", "duplicates").stdout)
        assert dup["images"] == [], dup  # the copy was recorded as the same disk
        r = run(label, cat, "forget", "GAMES")
        assert r.returncode == 0, r.stderr
        assert run(label, cat, "search", "DOOM.EXE").returncode == 1
        assert run(label, cat, "show", "GAMES").returncode == 1


def test_export_round_trips_through_sqlite3_and_jq(quentaro, label, render):
    with tempfile.TemporaryDirectory() as work:
        cat = os.path.join(work, "c.sqlite")
        assert run(label, cat, "add", *collection(work)).returncode == 0
        exported = run(label, cat, "export", "--json").stdout
        with open(os.path.join(work, "e.json"), "wb") as f:
            f.write(exported)
        jq = subprocess.run(["jq", "-r", ".[] | .files[] | [.name, .sha256] | @tsv",
                             os.path.join(work, "e.json")], capture_output=True, check=True)
        sql = subprocess.run(["sqlite3", "-separator", "\t", cat,
                              "SELECT name, lower(hex(sha256)) FROM file ORDER BY diskette, position"],
                             capture_output=True, check=True)
        assert jq.stdout == sql.stdout and jq.stdout.count(b"\n") == 6, (jq.stdout, sql.stdout)
        csv = run(label, cat, "export", "--csv").stdout.decode().splitlines()
        assert len(csv) == 1 + 6 and csv[0].startswith("disk,label"), csv


def test_show_csv_gives_the_export_rows_of_the_disks_shown(quentaro, label, render):
    with tempfile.TemporaryDirectory() as work:
        cat = os.path.join(work, "c.sqlite")
        sources = collection(work)
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        assert run(label, cat, "add", *sources, empty).returncode == 0
        exported = list(csv.reader(io.StringIO(run(label, cat, "export", "--csv").stdout.decode())))
        header, rows = exported[0], exported[1:]
        # source -> disk number; the copy, added last, is the first image's source now
        number = {row[4]: row[0] for row in rows}
        wp, games, utils = number[sources[1]], number[sources[2]], number[sources[3]]
        cases = [
            ("by number", ["#" + games], [games]),
            ("by label", ["WORDPERFECT"], [wp]),
            ("by source path", [sources[3]], [utils]),
            ("several disks, in the order asked", [games, "WORDPERFECT"], [games, wp]),
            ("a disk without files is one row", [empty], [number[empty]]),
        ]
        for name, disks, expect in cases:
            r = run(label, cat, "show", "--csv", *disks)
            assert r.returncode == 0, (name, r)
            shown = list(csv.reader(io.StringIO(r.stdout.decode())))
            want = [row for disk in expect for row in rows if row[0] == disk]
            assert want and shown == [header] + want, ("case: " + name, shown, want)
            assert all(len(row) == len(header) for row in shown), "case: " + name
        assert [row[10:] for row in rows if row[0] == number[empty]] == [[""] * 5]
        r = run(label, cat, "show", "--csv", "NO SUCH DISK")
        assert r.returncode == 1 and r.stdout.decode().splitlines() == [",".join(header)], r


def test_show_says_when_a_disk_cannot_be_read(quentaro, label, render):
    # The disks are named from their own table; their files cannot be read
    # (the table is gone), so showing one fails after it was found: every
    # form says so and fails, shows no disk without its files, and goes on
    # to the next disk asked for.
    with tempfile.TemporaryDirectory() as work:
        cat = os.path.join(work, "c.sqlite")
        assert run(label, cat, "add", *collection(work)).returncode == 0
        subprocess.run(["sqlite3", cat, "DROP TABLE file"], check=True)
        for form in ([], ["--json"], ["--csv"]):
            r = run(label, cat, "show", *form, "GAMES", "WORDPERFECT")
            case = "case: " + (form[0] if form else "text")
            assert r.returncode == 2, (case, r)
            assert r.stderr.count(b"quentaro-catalogue: disk #") == 2, (case, r.stderr)
            assert b"file" in r.stderr, (case, r.stderr)
            assert b"GAMES" not in r.stdout and b"WORDPERFECT" not in r.stdout, (case, r.stdout)


def test_bad_command_lines_and_foreign_files(quentaro, label, render):
    with tempfile.TemporaryDirectory() as work:
        cat = os.path.join(work, "c.sqlite")
        for args in (["frobnicate"], ["search"], ["show"], ["export", "extra"], ["--bogus", "export"]):
            r = run(label, cat, *args)
            assert r.returncode == 2 and b"quentaro-catalogue:" in r.stderr, (args, r)
        assert run(label, cat, "--help").returncode == 0
        notes = os.path.join(work, "notes.txt")
        with open(notes, "w") as f:
            f.write("my notes, not a database\n" * 20)
        newer = os.path.join(work, "newer.sqlite")
        assert run(label, newer, "add", collection(work)[0]).returncode == 0
        subprocess.run(["sqlite3", newer, "PRAGMA user_version = 7"], check=True)
        for path, says in ((notes, b"not a Quentaro catalogue"), (newer, b"newer")):
            before = open(path, "rb").read()
            for args in (["add", os.path.join(work, "games.img")], ["search", "*.*"]):
                r = run(label, path, *args)
                assert r.returncode == 2 and says in r.stderr, (path, args, r)
            assert open(path, "rb").read() == before, path


if __name__ == "__main__":
    sys.exit(run_tests(globals(), *sys.argv[1:4]))
