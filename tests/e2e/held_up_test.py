"""The terminal's job-control and interrupt keys still work where the
program is held up or not alone in its job: Ctrl-Z then `fg` brings the
screen back when the program runs under another process (a script, make),
and Ctrl-C ends a run whose document stream has a reader that reads
nothing."""

import fcntl
import os
import shutil
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from terminal_keys_test import (ENV, FILES, given_back, screen, steady_screen,  # noqa: E402
                                to_file_type_bar, to_label_name, wait_until)
from tmux_session import Session  # noqa: E402

F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)


def test_suspend_under_a_wrapper(binary, work):
    # The wrapper stops at once on Ctrl-Z, so the shell takes the terminal
    # back while the program is still giving it back.
    image = make_image(os.path.join(work, "wrapped.img"), FILES)
    printer = os.path.join(work, "wrapped.prn")
    s = Session(shutil.which("bash"), ["--norc", "--noprofile", "-i"], program_env=ENV)

    def shell_command(text):
        s.keys("-l", text)
        s.keys("Enter")

    try:
        shell_command("exec 2>/dev/null")
        shell_command(f"sh -c '{binary} -a {image} -p {printer}; echo wrapper ended $?'")
        to_file_type_bar(s)
        s.keys("Right")
        before = steady_screen(s)
        for round_number in range(3):
            s.keys("C-z")
            assert wait_until(lambda: given_back(s)), "Ctrl-Z did not give the terminal back"
            time.sleep(0.3)
            shell_command("fg")
            assert wait_until(lambda: screen(s) == before), (
                f"fg (round {round_number + 1}) did not bring the screen back:\n" + screen(s))
        s.keys("Escape")
        s.wait_for("USE ESC TO QUIT")
        s.keys("Escape")
        s.wait_for("wrapper ended 0")
    finally:
        s.close()


def test_interrupt_while_a_stream_is_full(binary, work):
    image = make_image(os.path.join(work, "held.img"), FILES)
    fifo = os.path.join(work, "held.fifo")
    if os.path.exists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    # A reader that never reads, with a pipe smaller than one label's PDF.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(reader, F_SETPIPE_SZ, 4096)
    s = Session(binary, ["-a", image, "-p", f"pdf:{fifo}"], program_env=ENV)
    try:
        to_label_name(s)
        s.keys("Enter")

        def full():
            # The pipe holds all it can: the program waits for room to write.
            held = fcntl.ioctl(reader, termios.FIONREAD, b"\0\0\0\0")
            return int.from_bytes(held, sys.byteorder) >= 4096
        assert wait_until(full), "the program did not fill the stream"
        s.keys("C-c")
        status = s.wait_for_exit()
        assert status == 130 and given_back(s), (
            f"status {status}, alternate screen {s.show('#{alternate_on}')}")
    finally:
        s.close()
        os.close(reader)
        os.remove(fifo)


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-held-up"))
    os.makedirs(work, exist_ok=True)
    return run_tests(globals(), binary, work, passed="passed", detail=None)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
