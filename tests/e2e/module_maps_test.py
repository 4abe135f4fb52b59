"""The heavy libraries are mapped only when a run needs them: a run to a file
never maps cairo, libxml2 or libcups; a pdf: run opens the documents module
when it prints (and the labels come out); a named sheet opens it at start.
A documents module that is missing stops the start, one that cannot be
opened is a printer that is not ready, said on stderr at exit; quentaro-label
does the same for cups:, and opens the documents module only for a run that
draws (its --help and --list-sources map none of the renderers' libraries).
The title screen maps no libsqlite3: a run that records opens the records
module once a label job has printed."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
from e2e_runner import run_tests  # noqa: E402
from disk_image import make_image  # noqa: E402
from tmux_session import Session  # noqa: E402
from loaded_libraries import loaded_by  # noqa: E402

FILES = ["AUTOEXEC.BAT", "GO.BAT", "COMMAND.COM", "README.TXT"]
DOCUMENTS = "quentaro-documents.so"
CUPS = "quentaro-cups.so"
RECORDS = "quentaro-records.so"
# The libraries of the modules (and what they stand on) that a run to a file
# from a raw image never needs.
HEAVY = ["libcairo.so", "libfontconfig.so", "libpng16.so", "libxml2.so", "libcups.so",
         "libgnutls.so", "libfreetype.so", "libdsk.so", "libarchive.so", "libsqlite3.so"]


def heavy_in(mapped):
    return sorted(m for m in mapped if any(m.startswith(h) for h in HEAVY))


def print_bat_labels(s, name="games disk"):
    """From the title screen: drive A, the BAT files, print, back to the title."""
    s.keys("Enter")
    s.wait_for("FILES ON DRIVE A")
    s.keys("-l", "b")
    s.wait_for("FILES TO PRINT")
    s.keys("-l", "p")
    s.wait_for("DISK LABEL :")
    s.keys("-l", name)
    s.keys("Enter")


def test_a_file_target_never_maps_the_heavy_libraries(binary, work, image):
    printer = os.path.join(work, "labels.prn")
    s = Session(binary, ["-a", image, "-p", printer, "--no-catalogue"])
    try:
        s.wait_for("DRIVE A")
        mapped = s.mapped_files()
        assert heavy_in(mapped) == [] and DOCUMENTS not in mapped, heavy_in(mapped)
        print_bat_labels(s)
        s.wait_for("USE ESC TO QUIT")
        mapped = s.mapped_files()
        assert heavy_in(mapped) == [] and not any(m.startswith("quentaro-") for m in mapped), mapped
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
    finally:
        s.close()
    assert b"GAMES DISK" in open(printer, "rb").read()


def test_recording_maps_libsqlite3_only_once_a_label_has_printed(binary, work, image):
    printer = os.path.join(work, "recorded.prn")
    catalogue = os.path.join(work, "recorded.sqlite")
    s = Session(binary, ["-a", image, "-p", printer, "--catalogue", catalogue])
    try:
        s.wait_for("DRIVE A")
        mapped = s.mapped_files()
        assert heavy_in(mapped) == [] and RECORDS not in mapped, mapped
        print_bat_labels(s)
        s.wait_for("USE ESC TO QUIT")
        mapped = s.mapped_files()
        assert RECORDS in mapped and any(m.startswith("libsqlite3.so") for m in mapped), mapped
        # Only SQLite came with it.
        assert heavy_in(mapped) == [m for m in mapped if m.startswith("libsqlite3.so")], mapped
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
    finally:
        s.close()
    assert os.path.getsize(catalogue) > 0


def test_a_pdf_target_opens_the_documents_module_when_it_prints(binary, work, image):
    pdf = os.path.join(work, "labels.pdf")
    s = Session(binary, ["-a", image, "-p", "pdf:" + pdf])
    try:
        s.wait_for("DRIVE A")
        assert DOCUMENTS not in s.mapped_files()
        print_bat_labels(s)
        s.wait_for("USE ESC TO QUIT")
        mapped = s.mapped_files()
        assert DOCUMENTS in mapped and any(m.startswith("libcairo.so") for m in mapped), mapped
        assert CUPS not in mapped and not any(m.startswith("libcups.so") for m in mapped), mapped
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
    finally:
        s.close()
    text = subprocess.run(["pdftotext", pdf, "-"], check=True, capture_output=True,
                          text=True).stdout
    assert "GAMES" in text and "AUTOEXEC.BAT" in text, text


def test_a_sheet_is_looked_up_at_start_through_the_module(binary, work, image):
    s = Session(binary, ["-a", image, "-p", "pdf:" + os.path.join(work, "sheet.pdf"),
                         "--sheet", "Avery 5159"])
    try:
        s.wait_for("DRIVE A")
        mapped = s.mapped_files()
        assert DOCUMENTS in mapped and any(m.startswith("libxml2.so") for m in mapped), mapped
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
    finally:
        s.close()


def copied_program(binary, work, module_text=None):
    """The program alone in a tree of its own, laid out as the build lays it
    out, with no documents module or with a file that is not one."""
    build = os.path.dirname(os.path.dirname(binary))
    real = glob.glob(os.path.join(build, "lib", "**", DOCUMENTS), recursive=True)
    assert real, "no documents module under " + build
    relative = os.path.relpath(os.path.dirname(real[0]), os.path.dirname(binary))
    tree = tempfile.mkdtemp(dir=work)
    program_dir = os.path.join(tree, "src")
    os.makedirs(program_dir)
    for name in (binary, os.path.join(os.path.dirname(binary), "quentaro-label")):
        shutil.copy(name, program_dir)
    if module_text is not None:
        module_dir = os.path.normpath(os.path.join(program_dir, relative))
        os.makedirs(module_dir)
        for name in (DOCUMENTS, CUPS):
            with open(os.path.join(module_dir, name), "w") as f:
                f.write(module_text)
    return os.path.join(program_dir, os.path.basename(binary))


def test_a_missing_module_is_a_start_up_error(binary, work, image):
    program = copied_program(binary, work)
    pdf = "pdf:" + os.path.join(work, "never.pdf")
    cases = [
        (["-p", pdf], f"quentaro: printer '{pdf}': needs the module "),
        (["-p", "cups:Q"], "quentaro: printer 'cups:Q': needs the module "),
        (["-p", pdf, "--sheet", "Avery 5159"], f"quentaro: printer '{pdf}': needs the module "),
    ]
    for args, message in cases:
        run = subprocess.run([program, "-a", image] + args, capture_output=True, text=True,
                             stdin=subprocess.DEVNULL)
        assert run.returncode == 2, (args, run.returncode, run.stderr)
        assert run.stderr.startswith(message), (args, run.stderr)
        assert "quentaro-" in run.stderr and "No such file or directory" in run.stderr, run.stderr
    assert not os.path.exists(os.path.join(work, "never.pdf"))
    for target in ("cups:Q", pdf):
        label = subprocess.run([os.path.join(os.path.dirname(program), "quentaro-label"), "-p",
                                target, image], capture_output=True, text=True)
        assert label.returncode == 2, (target, label.returncode, label.stderr)
        assert label.stderr.startswith(f"quentaro-label: printer '{target}': needs the module "), \
            label.stderr
    assert not os.path.exists(os.path.join(work, "never.pdf"))


def test_quentaro_label_maps_the_renderers_only_for_a_run_that_draws(binary, work, image):
    label = os.path.join(os.path.dirname(binary), "quentaro-label")
    drawn = os.path.join(work, "drawn.pdf")
    renderers = ["libcairo.so", "libfontconfig.so", "libfreetype.so", "libpng16.so", "libxml2.so"]
    cases = [  # name, arguments, whether the documents module and its libraries come
        ("help", ["--help"], False),
        ("list-sources", ["--list-sources", image], False),
        ("pdf run", ["--no-catalogue", "-p", "pdf:" + drawn, image], True),
    ]
    for name, args, draws in cases:
        loaded, run = loaded_by([label] + args, work)
        assert run.returncode == 0, (name, run.returncode, run.stderr)
        mapped = [m for m in loaded if any(m.startswith(r) for r in renderers)]
        if draws:
            assert DOCUMENTS in loaded and "libcairo.so.2" in mapped, (name, loaded)
        else:
            assert mapped == [] and DOCUMENTS not in loaded, (name, mapped)
    assert os.path.getsize(drawn) > 0


def test_a_module_that_cannot_be_opened_is_a_printer_not_ready(binary, work, image):
    program = copied_program(binary, work, module_text="not a shared object\n")
    pdf = os.path.join(work, "broken.pdf")
    s = Session(program, ["-a", image, "-p", "pdf:" + pdf])
    try:
        s.wait_for("DRIVE A")
        print_bat_labels(s)
        s.wait_for("PLEASE CHECK PRINTER")
    finally:
        s.close()
    # Quitting asks the printer too; the reason comes after the screen.
    s = Session(program, ["-a", image, "-p", "pdf:" + pdf])
    try:
        s.wait_for("DRIVE A")
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
        err = s.stderr()
    finally:
        s.close()
    assert err.startswith(f"quentaro: printer 'pdf:{pdf}' was not ready: cannot open its module: "), err
    assert DOCUMENTS in err, err
    assert not os.path.exists(pdf)
    label = subprocess.run([os.path.join(os.path.dirname(program), "quentaro-label"), "-p",
                            "cups:Q", image], capture_output=True, text=True)
    assert label.returncode == 1, (label.returncode, label.stderr)
    assert "quentaro-label: printer 'cups:Q' was not ready: cannot open its module: " \
        in label.stderr and CUPS in label.stderr, label.stderr


def test_a_folder_made_at_the_document_path_after_start_is_said_at_exit(binary, work, image):
    later = os.path.join(work, "later.pdf")
    s = Session(binary, ["-a", image, "-p", "pdf:" + later])
    try:
        s.wait_for("DRIVE A")
        os.mkdir(later)
        s.keys("Escape")
        assert s.wait_for_exit() == 0, s.stderr()
        err = s.stderr()
    finally:
        s.close()
    assert err.startswith(f"quentaro: printer 'pdf:{later}' was not ready: {later} is a directory"), err


def main(binary):
    work = os.path.realpath(os.path.join(os.path.dirname(binary), "e2e-runs", "modules"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    image = make_image(os.path.join(work, "disk.img"), FILES)
    return run_tests(globals(), binary, work, image)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
