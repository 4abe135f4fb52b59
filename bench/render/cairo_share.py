#!/usr/bin/env python3
"""cairo's share of the instructions of a 1000-label PDF.

quentaro-render turns the printer stream of 1000 label jobs (65 names each,
as quentaro-label prints them for a full diskette) into a PDF under
callgrind, which counts every instruction and what each call costs with all
it calls. cairo's share is the cost of the program's calls into libcairo,
inclusive of what cairo calls in turn (pixman, FreeType, zlib, the C
library), less the program's own code that cairo calls back (the PDF's
write function). No goal: the figure says how much of the work is left to
the library. Nothing is printed as a pass condition.

usage: cairo_share.py QUENTARO_LABEL QUENTARO_RENDER [LABELS]"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

NAMES = 65
CALL = re.compile(r"calls=\d+")
NAMED = re.compile(r"\((\d+)\)(?:\s+(.*))?$")


def make_stream(label_tool, folder, labels):
    """The raw stream of labels label jobs of one diskette of NAMES files."""
    image = os.path.join(folder, "disk.img")
    host = os.path.join(folder, "host")
    os.mkdir(host)
    names = []
    for i in range(1, NAMES + 1):
        name = os.path.join(host, "FILE%04d.DAT" % i)
        with open(name, "w") as f:
            f.write("x")
        names.append(name)
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", "QUENTARO", image, "1440"], check=True,
                   capture_output=True)
    subprocess.run(["mcopy", "-i", image] + names + ["::"], check=True, capture_output=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    stream = os.path.join(folder, "labels.prn")
    env = dict(os.environ, XDG_DATA_HOME=folder, XDG_CACHE_HOME=folder)
    subprocess.run([label_tool, "--no-catalogue", "-p", stream] + [image] * labels, check=True,
                   capture_output=True, env=env)
    return stream


def object_names(line, table, prefix):
    """The object a line of the form ob=(N) NAME or ob=(N) names."""
    value = line[len(prefix):].strip()
    match = NAMED.match(value)
    if not match:
        return value
    if match.group(2):
        table[match.group(1)] = match.group(2)
    return table.get(match.group(1), "")


def shares(profile, program):
    """(total, cairo) instructions from a callgrind profile of program."""
    objects = {}
    current = ""
    callee = None
    total = 0
    into_cairo = 0
    back_into_program = 0
    is_cairo = lambda name: os.path.basename(name).startswith("libcairo.so")
    with open(profile) as f:
        lines = iter(f)
        for line in lines:
            if line.startswith("ob="):
                current = object_names(line, objects, "ob=")
            elif line.startswith("cob="):
                callee = object_names(line, objects, "cob=")
            elif line.startswith("totals:") or line.startswith("summary:"):
                total = max(total, int(line.split()[1]))
            elif CALL.match(line):
                cost = int(next(lines).split()[-1])
                target = callee if callee is not None else current
                if is_cairo(target) and not is_cairo(current):
                    into_cairo += cost
                elif is_cairo(current) and os.path.realpath(target) == program:
                    back_into_program += cost
                callee = None
    return total, into_cairo - back_into_program


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    label_tool, render = sys.argv[1], os.path.realpath(sys.argv[2])
    labels = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    if shutil.which("valgrind") is None:
        print("cairo: share not measured (valgrind is not installed)")
        return
    folder = tempfile.mkdtemp(prefix="quentaro-cairo-share-")
    try:
        stream = make_stream(label_tool, folder, labels)
        pdf = os.path.join(folder, "labels.pdf")
        profile = os.path.join(folder, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + profile,
                        render, stream, pdf], check=True, capture_output=True)
        total, cairo = shares(profile, render)
        print("quentaro-render, a PDF of %d labels (%d names each), under callgrind:"
              % (labels, NAMES))
        print("  %.0f M instructions, %.0f M of them in cairo and what it calls"
              % (total / 1e6, cairo / 1e6))
        print("cairo: %.1f %% of instructions  (no goal)" % (100.0 * cairo / total))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
