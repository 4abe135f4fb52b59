"""What the dynamic loader loaded for a run, for the tests that check a
program maps a heavy library only when the run needs it."""

import os
import subprocess
import tempfile


def loaded_by(argv, work):
    """The file names of every shared object the dynamic loader loaded for
    argv, as its LD_DEBUG=files trace names them (libraries it needs and
    modules opened later alike), and the run."""
    trace = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(trace, "ld"))
    run = subprocess.run(argv, capture_output=True, text=True, env=env,
                         stdin=subprocess.DEVNULL)
    loaded = set()
    for name in os.listdir(trace):
        with open(os.path.join(trace, name)) as f:
            for line in f:
                if "file=" in line:
                    loaded.add(os.path.basename(line.split("file=", 1)[1].split()[0]))
    return sorted(loaded), run
