"""quentaro-label records what it labels in the catalogue: a collection
labelled and then searched by wildcards names the disks with their labels;
--list-sources --json gives the fields the catalogue keeps; runs side by side
on one catalogue all get in; a run killed while it records leaves every disk
whole or absent; a read-only catalogue and a full file system stop no label
(the labels come out the same, the run says so and exits 1) and lose nothing
already recorded."""

import contextlib
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402


def catalogue_tool(label_binary):
    return os.path.join(os.path.dirname(label_binary), "quentaro-catalogue")


def make_disk(path, label, names, serial):
    """A 1.44 MB FAT12 image holding names, each file its own name."""
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", label, "-i", "%08X" % serial, path, "1440"],
                   check=True, capture_output=True)
    folder = path + ".files"
    os.mkdir(folder)
    hosts = []
    for name in names:
        hosts.append(os.path.join(folder, name))
        with open(hosts[-1], "w") as f:
            f.write(f"{label}:{name}\n")
    subprocess.run(["mcopy", "-i", path, *hosts, "::"], check=True, capture_output=True)
    return path


def collection(work, count, files=3):
    """count disks, DISK0..., each with files names of its own and a WP.EXE
    on every third."""
    disks = []
    for i in range(count):
        names = [f"F{i}_{n}.TXT" for n in range(files)] + (["WP.EXE"] if i % 3 == 0 else [])
        disks.append(make_disk(os.path.join(work, f"disk{i}.img"), f"DISK{i}", names, 0x1000 + i))
    return disks


def label(binary, catalogue, *args, **kwargs):
    command = [binary] + (["--catalogue", catalogue] if catalogue else []) + list(args)
    return subprocess.run(command, capture_output=True, **kwargs)


def connect(catalogue, immutable=False, recover=False):
    """The file straight, never written (immutable: on a read-only file
    system, where the WAL's index cannot be made). After a writer was
    killed, the first reader rebuilds the WAL's index, as the next run would:
    recover opens it for that."""
    mode = "immutable=1" if immutable else "mode=rw" if recover else "mode=ro"
    return contextlib.closing(sqlite3.connect(f"file:{catalogue}?{mode}", uri=True))


def recorded(catalogue, immutable=False, recover=False):
    """{source: (files recorded, printings)} read straight from the file."""
    with connect(catalogue, immutable, recover) as db:
        if not db.execute("SELECT 1 FROM sqlite_schema WHERE name = 'diskette'").fetchall():
            return {}  # killed before the schema was made
        rows = db.execute("SELECT d.source, (SELECT count(*) FROM file f WHERE f.diskette = d.id),"
                          " (SELECT count(*) FROM printing p WHERE p.diskette = d.id)"
                          " FROM diskette d").fetchall()
    return {source: (files, printings) for source, files, printings in rows}


def files_on(disk):
    out = subprocess.run(["mdir", "-b", "-i", disk, "::"], check=True, capture_output=True,
                         text=True).stdout
    return len(out.split())


def test_labelled_collection_is_searched_by_wildcards(quentaro, label_binary, render):
    with tempfile.TemporaryDirectory() as work:
        cat = os.path.join(work, "c.sqlite")
        disks = collection(work, 6)
        printer = os.path.join(work, "labels.prn")
        r = label(label_binary, cat, "-p", printer, *disks)
        assert r.returncode == 0, r.stderr
        r = subprocess.run([catalogue_tool(label_binary), "--catalogue", cat, "search", "WP*.EXE"],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        for i in range(6):
            assert (f"DISK{i} " in r.stdout) == (i % 3 == 0), (i, r.stdout)
        assert r.stdout.count("WP.EXE") == 2, r.stdout
        # The same image labelled again is a printing more, not a disk more.
        r = label(label_binary, cat, "-p", printer, "--name", "AGAIN", disks[0])
        assert r.returncode == 0, r.stderr
        shown = json.loads(subprocess.run(
            [catalogue_tool(label_binary), "--catalogue", cat, "--json", "show", "#1"],
            capture_output=True, check=True).stdout)
        assert [p["label"] for p in shown["printings"]] == ["DISK0", "AGAIN"], shown["printings"]
        assert all(p["target"] == printer for p in shown["printings"]), shown["printings"]
        assert len(recorded(cat)) == 6, recorded(cat)
        # --list-sources --json: what the catalogue keeps, field for field.
        listed = json.loads(label(label_binary, None, "--list-sources", "--json",
                                  disks[0]).stdout)
        kept = {k: v for k, v in shown.items() if k not in ("disk", "recorded_at", "printings")}
        kept["label"] = listed["label"]  # the last printing named it AGAIN
        assert listed == kept, (listed, kept)


def test_no_catalogue_records_nothing(quentaro, label_binary, render):
    with tempfile.TemporaryDirectory() as work:
        disks = collection(work, 1)
        env = dict(os.environ, QUENTARO_CATALOGUE=os.path.join(work, "env.sqlite"),
                   XDG_DATA_HOME=os.path.join(work, "data"))
        r = label(label_binary, None, "--no-catalogue", "-p", os.path.join(work, "p"), *disks,
                  env=env)
        assert r.returncode == 0, r.stderr
        assert sorted(os.listdir(work)) == ["disk0.img", "disk0.img.files", "p"], os.listdir(work)
        # Without --catalogue: the environment's file, else the data folder's.
        r = label(label_binary, None, "-p", os.path.join(work, "p"), *disks, env=env)
        assert r.returncode == 0 and len(recorded(env["QUENTARO_CATALOGUE"])) == 1, r.stderr
        del env["QUENTARO_CATALOGUE"]
        r = label(label_binary, None, "-p", os.path.join(work, "p"), *disks, env=env)
        default = os.path.join(work, "data", "quentaro", "catalogue.sqlite")
        assert r.returncode == 0 and len(recorded(default)) == 1, r.stderr


def test_parallel_runs_all_get_in(quentaro, label_binary, render):
    with tempfile.TemporaryDirectory() as work:
        cat = os.path.join(work, "c.sqlite")
        disks = collection(work, 24)
        runs = [subprocess.Popen([label_binary, "--catalogue", cat, "-p",
                                  os.path.join(work, f"p{n}.prn"), *disks[n::4], *disks[:2]],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for n in range(4)]
        for run in runs:
            _, err = run.communicate(timeout=90)
            assert run.returncode == 0, err
        got = recorded(cat)
        assert len(got) == 24, sorted(got)
        for i, disk in enumerate(disks):
            # The first two were labelled by every run: one disk, four printings.
            printings = sum(1 for n in range(4) if disk in disks[n::4]) + (4 if i < 2 else 0)
            assert got[disk] == (files_on(disk), printings), (disk, got[disk])


def test_a_killed_run_leaves_every_disk_whole_or_absent(quentaro, label_binary, render):
    with tempfile.TemporaryDirectory() as work:
        disks = collection(work, 60, files=20)
        expected = {disk: files_on(disk) for disk in disks}

        def killed_after(delay):
            cat = os.path.join(work, "k.sqlite")
            for suffix in ("", "-wal", "-shm"):
                if os.path.exists(cat + suffix):
                    os.remove(cat + suffix)
            run = subprocess.Popen([label_binary, "--catalogue", cat, "-p",
                                    os.path.join(work, "k.prn"), *disks],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            run.send_signal(signal.SIGKILL)
            run.wait()
            if not os.path.exists(cat):
                return 0  # killed before the catalogue was made
            got = recorded(cat, recover=True)
            for disk, (files, printings) in got.items():
                assert files == expected[disk] and printings == 1, (delay, disk, files, printings)
            with connect(cat, recover=True) as db:
                assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",), delay
            return len(got)

        started = time.monotonic()
        r = label(label_binary, os.path.join(work, "full.sqlite"), "-p",
                  os.path.join(work, "k.prn"), *disks)
        whole = time.monotonic() - started
        assert r.returncode == 0, r.stderr
        # The disks are recorded at the end of the run, once the labels are
        # out: a kill in that stretch must find some in and some not.
        partial = 0
        low, high = 0.0, whole * 1.5
        for _ in range(14):
            delay = (low + high) / 2
            count = killed_after(delay)
            if 0 < count < len(disks):
                partial += 1
                low, high = delay - whole * 0.05, delay + whole * 0.05
            elif count == 0:
                low = delay
            else:
                high = delay
        assert partial > 0, "no kill fell while the disks were being recorded"


def remount(folder, options):
    subprocess.run(["mount", "-o", "remount," + options, folder], check=True, capture_output=True)


def test_read_only_catalogue_stops_no_label(quentaro, label_binary, render):
    with tempfile.TemporaryDirectory() as work:
        disks = collection(work, 3)
        alone = os.path.join(work, "alone.prn")
        assert label(label_binary, None, "--no-catalogue", "-p", alone, *disks).returncode == 0
        folder = os.path.join(work, "ro")
        os.mkdir(folder)
        root = os.geteuid() == 0
        if root:
            # Permissions do not stop root: the file system is made read-only.
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "none", folder], check=True)
        try:
            cat = os.path.join(folder, "c.sqlite")
            assert label(label_binary, cat, "-p", os.path.join(work, "first.prn"),
                         disks[0]).returncode == 0
            if root:
                remount(folder, "ro")
            else:
                os.chmod(cat, 0o444)
                os.chmod(folder, 0o555)
            # The catalogue is the file and the WAL its writers leave beside it.
            before = [open(cat + end, "rb").read() for end in ("", "-wal")]
            printer = os.path.join(work, "labels.prn")
            r = label(label_binary, cat, "-p", printer, *disks)
            assert r.returncode == 1, (r.returncode, r.stderr)
            assert b"3 of 3 labelled diskette(s) not recorded in the catalogue" in r.stderr, r.stderr
            assert open(printer, "rb").read() == open(alone, "rb").read()
            assert [open(cat + end, "rb").read() for end in ("", "-wal")] == before
            assert recorded(cat) == {disks[0]: (files_on(disks[0]), 1)}
        finally:
            if root:
                subprocess.run(["umount", folder], check=True)
            else:
                os.chmod(folder, 0o755)


def test_full_file_system_stops_no_label_and_loses_nothing(quentaro, label_binary, render):
    if os.geteuid() != 0:
        print("skipped: a small file system needs root to be mounted")
        return
    with tempfile.TemporaryDirectory() as work:
        disks = collection(work, 30, files=40)
        alone = os.path.join(work, "alone.prn")
        assert label(label_binary, None, "--no-catalogue", "-p", alone, *disks).returncode == 0
        folder = os.path.join(work, "small")
        os.mkdir(folder)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "none", folder], check=True)
        try:
            cat = os.path.join(folder, "c.sqlite")
            assert label(label_binary, cat, "-p", os.path.join(work, "first.prn"),
                         disks[0]).returncode == 0
            # All but a few pages of the rest taken.
            filler = os.path.join(folder, "filler")
            fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
            try:
                while os.write(fd, b"\0" * 4096) > 0:
                    pass
            except OSError:
                pass
            os.close(fd)
            os.truncate(filler, os.path.getsize(filler) - 96 * 1024)
            printer = os.path.join(work, "labels.prn")
            r = label(label_binary, cat, "-p", printer, *disks)
            assert r.returncode == 1, (r.returncode, r.stderr)
            assert b"not recorded in the catalogue" in r.stderr, r.stderr
            assert b"full" in r.stderr, r.stderr
            assert open(printer, "rb").read() == open(alone, "rb").read()
            got = recorded(cat)
            assert got[disks[0]] == (files_on(disks[0]), 2) or got[disks[0]] == (
                files_on(disks[0]), 1), got
            assert len(got) < len(disks), "the file system never filled"
            for disk, (files, _) in got.items():
                assert files == files_on(disk), (disk, files)
            with connect(cat) as db:
                assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
        finally:
            subprocess.run(["umount", folder], check=True)


if __name__ == "__main__":
    sys.exit(run_tests(globals(), *sys.argv[1:4]))
