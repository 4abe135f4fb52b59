"""The interactive program printing to CUPS queues of a scheduler of the
test's own (its folder, spool and socket under /tmp, no network, never the
system's): a label job to a raw queue arrives byte for byte as the file
target's bytes, and to a queue with a driver as a PDF of the labels."""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from tmux_session import Session  # noqa: E402

FILES = ["AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "EDIT.EXE", "GAMES.ZIP", "README.TXT"]
EXECUTABLE = 0o755


def write(path, text, mode=None):
    with open(path, "w") as f:
        f.write(text)
    if mode is not None:
        os.chmod(path, mode)


def pdf_ppd(path):
    """A PPD whose filter hands the PDF on unchanged, with the label's own
    4 x 1.5 in size and a margin the driver keeps."""
    size = "Label4x15"
    write(path, "".join([
        '*PPD-Adobe: "4.3"\n*FormatVersion: "4.3"\n*FileVersion: "1.0"\n',
        '*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: "QTEST.PPD"\n',
        '*Manufacturer: "Quentaro"\n*Product: "(Test PDF)"\n*ModelName: "Quentaro test PDF"\n',
        '*ShortNickName: "Quentaro test PDF"\n*NickName: "Quentaro test PDF"\n',
        '*PSVersion: "(3010.000) 0"\n*LanguageLevel: "3"\n*ColorDevice: False\n',
        '*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: "1"\n',
        '*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n',
        '*cupsFilter: "application/pdf 0 qtestpdf"\n',
        '*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n',
        f'*DefaultPageSize: {size}\n',
        f'*PageSize {size}: "<</PageSize[288 108]>>setpagedevice"\n*CloseUI: *PageSize\n',
        '*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n',
        f'*DefaultPageRegion: {size}\n',
        f'*PageRegion {size}: "<</PageSize[288 108]>>setpagedevice"\n*CloseUI: *PageRegion\n',
        f'*DefaultImageableArea: {size}\n*DefaultPaperDimension: {size}\n',
        f'*ImageableArea {size}: "9 6 279 102"\n*PaperDimension {size}: "288 108"\n',
        '*DefaultFont: Courier\n*Font Courier: Standard "(001.004)" Standard ROM\n',
    ]))


class Cupsd:
    """A scheduler as tests/cups/throwaway_cupsd.h starts one: its own
    configuration, spool and logs, a Unix socket, and a backend that writes
    every job to a file of its own (out/QUEUE-JOB.prn)."""

    def __init__(self):
        # In /tmp whatever TMPDIR says: the scheduler's user lp must reach
        # it, and the socket's path must stay short.
        self.dir = tempfile.mkdtemp(prefix="quentaro-cupsd-", dir="/tmp")
        os.chmod(self.dir, EXECUTABLE)
        d = self.dir
        for sub in ["root", "spool", "tmp", "cache", "state", "log", "bin/backend", "bin/filter",
                    "out"]:
            os.makedirs(os.path.join(d, sub))
        os.chmod(os.path.join(d, "out"), 0o777)
        os.chmod(os.path.join(d, "tmp"), 0o1777)
        if os.path.isdir("/usr/lib/cups/filter"):
            for name in os.listdir("/usr/lib/cups/filter"):
                os.symlink(os.path.join("/usr/lib/cups/filter", name),
                           os.path.join(d, "bin/filter", name))
        write(os.path.join(d, "bin/filter/qtestpdf"),
              '#!/bin/sh\nif [ -n "$6" ]; then exec cat "$6"; else exec cat; fi\n', EXECUTABLE)
        for sub in ["daemon", "notifier", "driver"]:
            if os.path.isdir(os.path.join("/usr/lib/cups", sub)):
                os.symlink(os.path.join("/usr/lib/cups", sub), os.path.join(d, "bin", sub))
        write(os.path.join(d, "bin/backend/qtest"),
              "#!/bin/sh\n"
              "if [ $# -eq 0 ]; then echo 'file qtest \"Unknown\" \"Quentaro test output\"'; "
              "exit 0; fi\n"
              'out="${DEVICE_URI#*:}-$1"\n'
              'if [ -n "$6" ]; then cat "$6" > "$out.part"; else cat > "$out.part"; fi\n'
              'mv "$out.part" "$out.prn"\n', EXECUTABLE)
        self.socket = os.path.join(d, "cups.sock")
        write(os.path.join(d, "root/cupsd.conf"),
              f"Listen {self.socket}\nBrowsing No\nWebInterface No\nLogLevel warn\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
              "  </Limit>\n</Policy>\n")
        write(os.path.join(d, "root/cups-files.conf"),
              f"ServerRoot {d}/root\nRequestRoot {d}/spool\nTempDir {d}/tmp\n"
              f"CacheDir {d}/cache\nStateDir {d}/state\nServerBin {d}/bin\n"
              f"DataDir /usr/share/cups\nAccessLog {d}/log/access_log\n"
              f"ErrorLog {d}/log/error_log\nPageLog {d}/log/page_log\n")
        self.env = dict(os.environ, CUPS_SERVER=self.socket)
        self.process = subprocess.Popen(
            ["/usr/sbin/cupsd", "-f", "-c", f"{d}/root/cupsd.conf", "-s",
             f"{d}/root/cups-files.conf"], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 10
        while not self.listening():
            if time.monotonic() > end:
                log = open(os.path.join(d, "log/error_log")).read() if os.path.exists(
                    os.path.join(d, "log/error_log")) else ""
                self.close()
                raise AssertionError("cupsd did not answer on " + self.socket + ": " + log)
            time.sleep(0.02)

    def listening(self):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            s.connect(self.socket)
            return True
        except OSError:
            return False
        finally:
            s.close()

    def lpadmin(self, *args):
        subprocess.run(["/usr/sbin/lpadmin", *args], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def add_raw_queue(self, queue):
        self.lpadmin("-p", queue, "-E", "-v", "qtest:" + os.path.join(self.dir, "out", queue),
                     "-m", "raw")

    def add_driver_queue(self, queue, ppd):
        self.lpadmin("-p", queue, "-E", "-v", "qtest:" + os.path.join(self.dir, "out", queue),
                     "-P", ppd, "-o", "printer-error-policy=abort-job")

    def jobs(self, queue):
        """The queue's finished job files, in the order of their job ids."""
        out = os.path.join(self.dir, "out")
        names = [n for n in os.listdir(out) if n.startswith(queue + "-") and n.endswith(".prn")]
        return [os.path.join(out, n) for n in
                sorted(names, key=lambda n: int(n[len(queue) + 1:-len(".prn")]))]

    def wait_for_jobs(self, queue, count, timeout=15):
        end = time.monotonic() + timeout
        while len(self.jobs(queue)) < count:
            assert time.monotonic() < end, f"{len(self.jobs(queue))} of {count} jobs on {queue}"
            time.sleep(0.05)
        # No job more is on its way.
        time.sleep(0.5)
        return self.jobs(queue)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def label_run(binary, image, printer, env):
    """quentaro labelling the .BAT files of image as GAMES DISK on printer."""
    s = Session(binary, ["-a", image, "-p", printer, "--no-catalogue"], env=env)
    try:
        s.wait_for("DRIVE A")
        s.keys("Enter")
        s.wait_for("FILES ON DRIVE A")
        s.keys("-l", "b")
        s.wait_for("FILES TO PRINT")
        s.keys("-l", "p")
        s.wait_for("DISK LABEL :")
        s.keys("-l", "games disk")
        s.keys("Enter")
        s.wait_for("USE ESC TO QUIT", timeout=20)
        s.keys("Escape")
        return s.wait_for_exit(timeout=20), s.stderr()
    finally:
        s.close()


def test_raw_queue_gets_the_file_targets_bytes_and_a_driver_queue_a_pdf(binary, work, cupsd):
    image = make_image(os.path.join(work, "games.img"), FILES)
    prn = os.path.join(work, "games.prn")
    if os.path.exists(prn):
        os.remove(prn)
    status, err = label_run(binary, image, prn, cupsd.env)
    assert status == 0, err
    expected = open(prn, "rb").read()
    assert b"AUTOEXEC.BAT" in expected, expected

    status, err = label_run(binary, image, "cups:raw", cupsd.env)
    assert status == 0, err
    assert "printed to the CUPS queue raw" in err, err
    sent = b"".join(open(j, "rb").read() for j in cupsd.wait_for_jobs("raw", 1))
    assert sent == expected, (sent, expected)

    status, err = label_run(binary, image, "cups:pdf", cupsd.env)
    assert status == 0, err
    jobs = cupsd.wait_for_jobs("pdf", 1)
    assert len(jobs) == 1, jobs
    pdf = open(jobs[0], "rb").read()
    assert pdf.startswith(b"%PDF-"), pdf[:40]
    text = subprocess.run(["pdftotext", jobs[0], "-"], capture_output=True, text=True,
                          check=True).stdout
    # pdftotext runs the rule into the first name, and splits the 8.3 names
    # where the ESC/P label pads them.
    words = text.split()
    for word in ["GAMES", "DISK", "GO"]:
        assert word in words, (word, text)
    assert "AUTOEXEC.BAT" in text, text
    assert "README.TXT" not in text, text


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-runs", "cups"))
    os.makedirs(work, exist_ok=True)
    required = os.environ.get("CI") == "true"
    if not os.access("/usr/sbin/cupsd", os.X_OK):
        print("cupsd is not installed (package cups-daemon):",
              "failed" if required else "skipped")
        return 1 if required else 0
    cupsd = Cupsd()
    try:
        cupsd.add_raw_queue("raw")
        ppd = os.path.join(cupsd.dir, "pdf.ppd")
        pdf_ppd(ppd)
        cupsd.add_driver_queue("pdf", ppd)
        return run_tests(globals(), binary, work, cupsd)
    finally:
        cupsd.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
