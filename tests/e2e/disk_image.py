"""FAT disk images for the end-to-end tests, made with mkfs.fat and mcopy,
and their free space as mtools reports it."""

import os
import re
import subprocess
import tempfile


def make_image(path, names, size_kb=1440, label="TEST DISK"):
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["mkfs.fat", "-C", "-F", "12", "-n", label, path, str(size_kb)], check=True,
                   capture_output=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            host = os.path.join(tmp, name)
            with open(host, "w") as f:
                f.write(name)
            subprocess.run(["mcopy", "-i", path, host, "::" + name], check=True,
                           capture_output=True)
    return path


def free_bytes(path):
    out = subprocess.run(["mdir", "-a", "-i", path, "::"], check=True, capture_output=True,
                         text=True).stdout
    match = re.search(r"([\d ]+) bytes free", out)
    return int(match.group(1).replace(" ", ""))
