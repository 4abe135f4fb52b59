#!/usr/bin/env python3
"""quentaro-label's costs in bulk, each beside its peer in the same run.

(a) the raw file target against the PDF target, per image, at 500 and 5000
    diskette images (whole processes; interleaved rounds, alternating order);
(c) what --sheet adds to a process against the same run without it, with
    the template index in the cache already made (every run after the
    first), and what the first run, which makes it, costs.
Medians with min and max; the ratios are printed, no figure is a pass
condition.

Usage: label_limits_bench.py QUENTARO_LABEL [ROUNDS] [--sheet-only]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SECTOR = 512
FILES_PER_IMAGE = 40
SHEET = "Avery 5159"
TEMPLATES = "/usr/share/libglabels-3.0/templates/avery-us-templates.xml"
# Nothing recorded (the catalogue is measured by its own bench), and nothing
# written outside the bench's folder; set in main.
ENV = dict(os.environ)


def make_images(folder, count):
    """count sparse copies of one 1.44 MB FAT12 image of 40 small files."""
    original = os.path.join(folder, "original.img")
    host = os.path.join(folder, "host")
    os.mkdir(host)
    for i in range(1, FILES_PER_IMAGE + 1):
        with open(os.path.join(host, "FILE%04d.DAT" % i), "w") as f:
            f.write("FILE%04d.DAT\n" % i)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mkfs.fat", "-C", "-F", "12", original, "1440"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    names = sorted(os.listdir(host))
    subprocess.run(["mcopy", "-i", original] + [os.path.join(host, n) for n in names] + ["::"],
                   check=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(original, "rb") as f:
        image = f.read()
    used = [(at, image[at:at + SECTOR]) for at in range(0, len(image), SECTOR)
            if image[at:at + SECTOR].strip(b"\0")]
    paths = []
    for i in range(1, count + 1):
        path = os.path.join(folder, "DISK%05d.IMG" % i)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.ftruncate(fd, len(image))
        for at, data in used:
            os.pwrite(fd, data, at)
        os.close(fd)
        paths.append(path)
    return paths


def run_ms(argv, remove=None, env=None):
    if remove and os.path.exists(remove):
        os.remove(remove)
    start = time.perf_counter()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=env or ENV)
    ms = (time.perf_counter() - start) * 1000
    if done.returncode != 0:
        raise SystemExit("label_limits_bench: %s ended with %d" % (argv[:4], done.returncode))
    return ms


def interleaved(commands, rounds):
    """Each command once a round, the order reversed every other round."""
    times = {c[0]: [] for c in commands}
    for r in range(rounds):
        order = commands if r % 2 == 0 else list(reversed(commands))
        for name, argv, out, *env in order:
            times[name].append(run_ms(argv, out, *env))
    return times


def summary(ms):
    return "median %8.1f ms (min %.1f, max %.1f)" % (statistics.median(ms), min(ms), max(ms))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    args = [a for a in sys.argv[1:] if a != "--sheet-only"]
    sheet_only = len(args) < len(sys.argv) - 1
    tool = args[0]
    rounds = int(args[1]) if len(args) > 1 else 7
    folder = tempfile.mkdtemp(prefix="quentaro-limits-")
    ENV.update(XDG_DATA_HOME=folder, XDG_CACHE_HOME=folder)
    tool = [tool, "--no-catalogue"]
    try:
        images = make_images(folder, 1 if sheet_only else 5000)
        raw = os.path.join(folder, "labels.prn")
        pdf = os.path.join(folder, "labels.pdf")
        if not sheet_only:
            print("quentaro-label, raw file target against the plain PDF target, whole processes,")
            print("interleaved rounds (%d), 1.44 MB images of %d files:" % (rounds,
                                                                         FILES_PER_IMAGE))
        for count in () if sheet_only else (500, 5000):
            some = images[:count]
            times = interleaved([("raw", tool + ["-p", raw] + some, raw),
                                 ("pdf", tool + ["-p", "pdf:" + pdf] + some, pdf)], rounds)
            r = statistics.median(times["raw"])
            p = statistics.median(times["pdf"])
            print("  %4d images  raw %s, %.3f ms an image" % (count, summary(times["raw"]),
                                                               r / count))
            print("              pdf %s, %.3f ms an image" % (summary(times["pdf"]), p / count))
            print("              raw / pdf = %.2f  (goal: at most 1)" % (r / p))

        # A process takes about 10 ms and varies by a few on a loaded machine:
        # the fraction of a millisecond --sheet adds needs many rounds to show.
        sheet_rounds = max(101, rounds)
        one = images[:1]
        commands = [("plain", tool + ["-p", "pdf:" + pdf] + one, pdf)]
        sheet = tool + ["-p", "pdf:" + pdf, "--sheet", SHEET] + one
        if os.path.exists(TEMPLATES):
            # The first run makes the index; the warm rounds read it.
            run_ms(sheet, pdf)
            commands.append(("sheet", sheet, pdf))
            # As before the index: a cache that cannot be written (a file
            # where its folder would be) leaves the lookup to the files.
            no_cache = os.path.join(folder, "not-a-folder")
            with open(no_cache, "w"):
                pass
            commands.append(("files", sheet, pdf, dict(ENV, XDG_CACHE_HOME=no_cache)))
        load_before = os.getloadavg()[0]
        times = interleaved(commands, sheet_rounds)
        print("--sheet '%s', one image to pdf:, interleaved rounds (%d):" % (SHEET, sheet_rounds))
        print("  without --sheet %s" % summary(times["plain"]))
        if "sheet" in times:
            added = statistics.median(times["sheet"]) - statistics.median(times["plain"])
            print("  with --sheet    %s  (template index made)" % summary(times["sheet"]))
            print("  added by --sheet: %+.2f ms a process  (goal: at most 1 ms)" % added)
            print("  with --sheet, no index (the cache cannot be written): %s, %+.2f ms"
                  % (summary(times["files"]),
                     statistics.median(times["files"]) - statistics.median(times["plain"])))
            # The first run of a user, or the first after the database changed:
            # no index yet, so it reads the database whole and writes one.
            index = os.path.join(folder, "quentaro")
            first = []
            plain = []
            first_rounds = max(31, rounds)
            for r in range(first_rounds):
                shutil.rmtree(index, ignore_errors=True)
                pair = [("first", sheet), ("plain", commands[0][1])]
                for name, argv in pair if r % 2 == 0 else reversed(pair):
                    (first if name == "first" else plain).append(run_ms(argv, pdf))
            print("  first run, which makes the index (%d rounds): %s, %+.2f ms over no --sheet"
                  % (first_rounds, summary(first),
                     statistics.median(first) - statistics.median(plain)))
        else:
            print("  (glabels-data is not installed: no sheet to name)")
        print("  load average %.2f before, %.2f after" % (load_before, os.getloadavg()[0]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
