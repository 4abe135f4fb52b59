"""quentaro-label maps libsqlite3 only for a run that records: the catalogue's
code lies in the records module, opened with the first diskette recorded,
never by a run that records nothing (--no-catalogue, --list-sources with or
without --json)."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from loaded_libraries import loaded_by  # noqa: E402

RECORDS = "quentaro-records.so"


def test_quentaro_label_maps_libsqlite3_only_for_a_run_that_records(quentaro, label, render):
    with tempfile.TemporaryDirectory() as work:
        image = make_image(os.path.join(work, "disk.img"), ["WP.EXE", "README"], label="WORDS")
        printer = os.path.join(work, "labels.prn")
        catalogue = os.path.join(work, "c.sqlite")
        cases = [  # name, arguments, whether it records
            ("no catalogue", ["--no-catalogue", "-p", printer, image], False),
            ("list-sources", ["--catalogue", catalogue, "--list-sources", image], False),
            ("list-sources --json", ["--catalogue", catalogue, "--list-sources", "--json", image],
             False),
            ("a run that records", ["--catalogue", catalogue, "-p", printer, image], True),
        ]
        for name, args, records in cases:
            loaded, run = loaded_by([label] + args, work)
            assert run.returncode == 0, (name, run.returncode, run.stderr)
            sqlite = [m for m in loaded if m.startswith("libsqlite3.so")]
            if records:
                assert RECORDS in loaded and sqlite, ("case: " + name, loaded)
            else:
                assert RECORDS not in loaded and sqlite == [], ("case: " + name, loaded)
        disks = subprocess.run(["sqlite3", catalogue, "SELECT label FROM diskette"],
                               capture_output=True, text=True, check=True).stdout.split()
        assert disks == ["WORDS"], disks


if __name__ == "__main__":
    sys.exit(run_tests(globals(), *sys.argv[1:4]))
