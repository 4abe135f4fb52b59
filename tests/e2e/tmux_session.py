"""Runs the real quentaro binary in a tmux pane of 80 x 25, as a user would,
for the end-to-end tests: send keys, read the screen, wait for the end."""

import atexit
import os
import shlex
import shutil
import subprocess
import tempfile
import time


class Session:
    def __init__(self, binary, args, columns=80, rows=25, env=None, program_env=None):
        """program_env: variables set for the program alone (TERM, the
        locale), since tmux sets TERM in its panes itself."""
        self.dir = tempfile.mkdtemp(prefix="quentaro-e2e-")
        # The folder (socket, status, the program's stderr) goes when the test
        # ends: a test may still read the stderr after closing the session.
        atexit.register(shutil.rmtree, self.dir, True)
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.status_file = os.path.join(self.dir, "status")
        prefix = ["env"] + [f"{k}={v}" for k, v in (program_env or {}).items()] if program_env else []
        command = " ".join(shlex.quote(a) for a in prefix + [binary] + list(args))
        # The shell around the program outlives the interrupt and quit keys
        # (they reach the whole foreground group) to note the status; a
        # trap, unlike an ignored signal, is not inherited by the program.
        wrapped = (f"trap : INT QUIT; {command} 2>{shlex.quote(self.dir)}/stderr; "
                   f"echo $? > {shlex.quote(self.status_file)}; sleep 60")
        environment = dict(os.environ)
        environment.update(env or {})
        environment.setdefault("TERM", "xterm-256color")
        self._tmux("-f", "/dev/null", "new-session", "-d", "-x", str(columns), "-y", str(rows),
                   "sh", "-c", wrapped, env=environment)
        self._tmux("set-option", "-g", "remain-on-exit", "on")

    def _tmux(self, *args, env=None):
        return subprocess.run(["tmux", "-S", self.socket] + list(args), check=True,
                              capture_output=True, text=True, env=env).stdout

    def screen(self):
        """The pane as 25 lines of text."""
        return self._tmux("capture-pane", "-p", "-N").split("\n")

    def screen_with_colours(self):
        return self._tmux("capture-pane", "-p", "-e", "-N")

    def show(self, fmt):
        return self._tmux("display-message", "-p", fmt).strip()

    def keys(self, *keys):
        self._tmux("send-keys", *keys)

    def wait_for(self, text, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(text in line for line in self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError(f"{text!r} never appeared; screen:\n" + "\n".join(self.screen()))

    def wait_for_exit(self, timeout=10.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    content = f.read().strip()
                if content:
                    return int(content)
            time.sleep(0.05)
        raise AssertionError("the program did not end; screen:\n" + "\n".join(self.screen()))

    def program_pid(self):
        """The running program: the one child of the pane's shell."""
        shell = int(self.show("#{pane_pid}"))
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            return int(f.read().split()[0])

    def mapped_files(self):
        """The files the running program has mapped (/proc/PID/maps)."""
        with open(f"/proc/{self.program_pid()}/maps") as f:
            fields = (line.split(None, 5) for line in f)
            return {os.path.basename(x[5].strip()) for x in fields if len(x) == 6}

    def stderr(self):
        with open(os.path.join(self.dir, "stderr")) as f:
            return f.read()

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
