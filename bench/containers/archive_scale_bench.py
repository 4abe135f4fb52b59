"""Archives at scale, in one run:

- many images in one archive: `quentaro-label -p FILE ARCHIVE`, labelling every
  image of an archive of 1000 small diskettes (zip, 7z, tar, tar.gz), against
  the same command on the 1000 images as separate files; the archive should
  cost about what the files do, not grow with the square of its images;
- the memory an image costs: the peak resident memory (ru_maxrss) of
  `quentaro-label --list-sources FILE` for one large image (62.5 MiB, FAT16)
  in every form, goal below 64 MiB each.

usage: archive_scale_bench.py QUENTARO_LABEL [IMAGES]"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

IMAGES = 1000
LARGE_KIB = 64000  # 62.5 MiB
RSS_GOAL_MIB = 64


def shell(command, cwd):
    subprocess.run(command, shell=True, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


def run(argv, cwd):
    """Seconds and peak resident KiB of one whole process."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
                                       (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    _, status, usage = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(argv)}: exit status {os.waitstatus_to_exitcode(status)}")
    return seconds, usage.ru_maxrss


def many_images(label, work, count):
    many = os.path.join(work, "many")
    os.mkdir(many)
    shell("mkfs.fat -C -F 12 -n SMALL small.img 160", work)
    with open(os.path.join(work, "small.img"), "rb") as f:
        small = bytearray(f.read())
    for i in range(count):
        small[43:54] = f"IMG{i:04d}    ".encode()
        with open(os.path.join(many, f"D{i:04d}.IMG"), "wb") as f:
            f.write(small)
    shell("zip -q ../many.zip * && 7z a -bd ../many.7z * && tar cf ../many.tar * && "
          "tar czf ../many.tgz *", many)
    files = sorted(os.path.join(many, n) for n in os.listdir(many))
    out = os.path.join(work, "labels.prn")
    rows = [("separate files", None, run([label, "--no-catalogue", "-p", out] + files, work)[0])]
    for form, name in (("zip", "many.zip"), ("7z", "many.7z"), ("tar", "many.tar"),
                       ("tar.gz", "many.tgz")):
        path = os.path.join(work, name)
        seconds = run([label, "--no-catalogue", "-p", out, path], work)[0]
        rows.append((form, os.path.getsize(path), seconds))
    print(f"{count} diskettes of 160 KB labelled by quentaro-label -p FILE (one run each):")
    base = rows[0][2]
    for form, size, seconds in rows:
        where = "" if size is None else f"in one {form} of {size / 1024:.0f} K"
        print(f"  {form if size is None else '':15}{where:24} {seconds * 1000:8.1f} ms"
              f"   x{seconds / base:5.2f} the separate files")


def large_image(label, work):
    host = os.path.join(work, "host")
    os.mkdir(host)
    for i in range(1, 21):
        with open(os.path.join(host, f"FILE{i:04d}.BIN"), "wb") as f:
            f.write(os.urandom(1 << 20))
    shell(f"mkfs.fat -C -F 16 -n LARGEDISK large.img {LARGE_KIB} && mcopy -i large.img host/* ::",
          work)
    shell("mkdir pack && cp large.img pack/DISK.IMG", work)
    shell("cd pack && zip -q -0 ../stored.zip DISK.IMG && zip -q ../deflated.zip DISK.IMG && "
          "7z a -bd ../disk.7z DISK.IMG && tar cf ../disk.tar DISK.IMG && "
          "tar czf ../disk.tgz DISK.IMG && tar cJf ../disk.txz DISK.IMG", work)
    shell("gzip -c large.img > disk.img.gz && xz -c large.img > disk.img.xz && "
          "xz -9 -c large.img > disk9.img.xz && bzip2 -c large.img > disk.img.bz2", work)
    forms = [("raw image", "large.img"), ("zip, stored", "stored.zip"),
             ("zip, deflated", "deflated.zip"), ("7z", "disk.7z"), ("tar", "disk.tar"),
             ("tar.gz", "disk.tgz"), ("tar.xz", "disk.txz"), ("gz", "disk.img.gz"),
             ("xz", "disk.img.xz"), ("xz -9", "disk9.img.xz"), ("bz2", "disk.img.bz2")]
    print(f"Peak resident memory of quentaro-label --list-sources, a {LARGE_KIB / 1024:.1f} MiB"
          f" FAT16 image in every form (goal: below {RSS_GOAL_MIB} MiB):")
    met = 0
    for form, name in forms:
        path = os.path.join(work, name)
        done = subprocess.run([label, "--list-sources", path], capture_output=True, text=True)
        if "volume LARGEDISK" not in done.stdout:
            raise RuntimeError(f"{form}: {done.stdout}{done.stderr}")
        seconds, kib = run([label, "--list-sources", path], work)
        ok = kib < RSS_GOAL_MIB * 1024
        met += ok
        print(f"  {form:14} {os.path.getsize(path) / 1048576:7.1f} MiB file"
              f"   {kib / 1024:6.1f} MiB peak   {seconds * 1000:7.1f} ms   "
              f"{'met' if ok else 'NOT met'}")
    print(f"  goal met by {met} of {len(forms)} forms (xz -9's decoder alone holds its 64 MiB"
          " dictionary)")


def main():
    label = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else IMAGES
    work = tempfile.mkdtemp(prefix="quentaro-archive-scale-bench-")
    try:
        many_images(label, work, count)
        large_image(label, work)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
