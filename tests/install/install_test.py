"""Installs the build into a temporary prefix and checks what a user of the
installed programs gets: they run from there and print the same labels as the
build tree's, every manual page renders without a warning, and each
program's --help, manual page and bash completion name the same options."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from disk_image import make_image  # noqa: E402

BUILD = sys.argv[1]
SOURCE = sys.argv[2]
PROGRAMS = {
    "quentaro": os.path.join(BUILD, "src", "quentaro"),
    "quentaro-label": os.path.join(BUILD, "src", "quentaro-label"),
    "quentaro-render": os.path.join(BUILD, "src", "quentaro-render"),
}
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z0-9-]*)")


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, text=True, **kwargs)


def help_options(program):
    """The options --help lists: the words starting with - at the head of
    its option lines."""
    text = run(program, "--help").stdout
    options = set()
    for line in text.splitlines():
        stripped = line.strip()
        if not stripped.startswith("-"):
            continue
        head = re.split(r"\s{2,}", stripped)[0]
        options.update(OPTION.findall(head))
    return options


def man_options(page):
    """The options the OPTIONS section of a manual page describes: the
    first line after each .TP."""
    lines = open(page).read().replace("\\-", "-").splitlines()
    options = set()
    in_options = False
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            in_options = line.strip() == ".SH OPTIONS"
        elif in_options and line.startswith(".TP") and i + 1 < len(lines):
            term = re.sub(r"\\f[BIRP]", "", lines[i + 1])
            options.update(OPTION.findall(term.split("=")[0].replace('"', " ")))
    return options


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="quentaro-install-")
        cls.root = cls.tmp.name
        cls.prefix = "/usr"
        env = dict(os.environ, DESTDIR=cls.root)
        result = run("cmake", "--install", BUILD, "--prefix", cls.prefix, env=env)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.bin = os.path.join(cls.root, "usr", "bin")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def installed(self, name):
        return os.path.join(self.bin, name)

    def test_version_and_help_from_the_installed_programs(self):
        for name in PROGRAMS:
            for flag in ("--version", "-V", "--help", "-h"):
                result = run(self.installed(name), flag, cwd=self.root)
                self.assertEqual(result.returncode, 0, f"{name} {flag}: {result.stderr}")
                self.assertTrue(result.stdout.strip(), f"{name} {flag} printed nothing")
            self.assertEqual(run(self.installed(name), "--version").stdout,
                             run(PROGRAMS[name], "--version").stdout, name)

    def test_installed_label_tool_prints_the_build_trees_labels(self):
        with tempfile.TemporaryDirectory() as work:
            image = make_image(os.path.join(work, "games.img"),
                               ["GO.BAT", "PLAY.EXE", "README.TXT"], label="GAMES")
            outputs = []
            for program in (self.installed("quentaro-label"), PROGRAMS["quentaro-label"]):
                out = os.path.join(work, os.path.basename(os.path.dirname(program)) + ".prn")
                result = run(program, "-p", out, image, cwd=work)
                self.assertEqual(result.returncode, 0, result.stderr)
                outputs.append(open(out, "rb").read())
            self.assertGreater(len(outputs[0]), 100)
            self.assertEqual(outputs[0], outputs[1])

    def test_installed_quentaro_finds_its_modules(self):
        # A sheet is looked up by the documents module before the terminal is
        # asked for: without a terminal, the run gets that far only when the
        # module was found beside the installed program.
        with tempfile.TemporaryDirectory() as work:
            result = run(self.installed("quentaro"), "-p", "pdf:" + os.path.join(work, "x.pdf"),
                         "--sheet", "Avery 5159", stdin=subprocess.DEVNULL, cwd=work)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertIn("needs a terminal", result.stderr)
            self.assertNotIn("module", result.stderr)

    def test_copyright_file_grants_the_licence(self):
        # Debian reads the licence from this file alone; in the machine-readable
        # form every licence a Files paragraph names without its text needs a
        # paragraph of its own that gives it.
        path = os.path.join(self.root, "usr", "share", "doc", "quentaro", "copyright")
        self.assertTrue(os.path.isfile(path), path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        paragraphs = []
        for block in re.split(r"\n\s*\n", text.strip()):
            fields, name = {}, None
            for line in block.splitlines():
                if line.startswith((" ", "\t")) and name:
                    fields[name] += "\n" + line.strip()
                else:
                    name, _, value = line.partition(":")
                    fields[name] = value.strip()
            paragraphs.append(fields)
        header, rest = paragraphs[0], paragraphs[1:]
        self.assertEqual(header.get("Format"),
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [p for p in rest if "Files" in p]
        self.assertIn("*", [p["Files"] for p in files])
        texts = {p["License"].split("\n")[0]: p["License"] for p in rest if "Files" not in p}
        for p in files:
            self.assertTrue(p.get("Copyright"), f"Files: {p['Files']} has no Copyright")
            short, _, text = p.get("License", "").partition("\n")
            self.assertTrue(short, f"Files: {p['Files']} has no License")
            self.assertTrue(text or short in texts, f"License {short} is never given")
        self.assertEqual(
            [p["License"].split("\n")[0] for p in files if p["Files"] == "*"], ["GPL-3+"])
        self.assertIn("/usr/share/common-licenses/GPL-3", texts["GPL-3+"])

    def test_manual_pages_render_without_warnings(self):
        mandir = os.path.join(self.root, "usr", "share", "man", "man1")
        for name in PROGRAMS:
            page = os.path.join(mandir, name + ".1.gz")
            self.assertTrue(os.path.exists(page), page)
            result = run("man", "--warnings", "-l", page,
                         env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr.strip(), "", f"{name}.1: {result.stderr}")
            self.assertIn("EXIT STATUS", re.sub(".\b", "", result.stdout), name)

    def test_manual_pages_describe_every_option_of_help(self):
        for name, program in PROGRAMS.items():
            from_help = help_options(program)
            from_man = man_options(os.path.join(SOURCE, "man", name + ".1"))
            self.assertTrue(from_help, f"{name} --help lists no option")
            self.assertEqual(sorted(from_help - from_man), [],
                             f"in {name} --help but not in man/{name}.1")
            self.assertEqual(sorted(from_man - from_help), [],
                             f"in man/{name}.1 but not in {name} --help")

    def test_completion_offers_the_options_of_help(self):
        script = os.path.join(self.root, "usr", "share", "bash-completion", "completions")
        loader = "/usr/share/bash-completion/bash_completion"
        if not os.path.exists(loader):
            self.skipTest("bash-completion is not installed")
        for name, program in PROGRAMS.items():
            probe = f"""
source {loader}
source {script}/{name}
COMP_WORDS=({name} --); COMP_CWORD=1; COMP_LINE="{name} --"; COMP_POINT=${{#COMP_LINE}}
_quentaro_common 2>/dev/null
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
            env = dict(os.environ, PATH=os.path.dirname(program) + ":" + os.environ["PATH"])
            result = run("bash", "-c", probe, env=env)
            offered = {word.rstrip("=") for word in result.stdout.split()}
            long_options = {o for o in help_options(program) if o.startswith("--")}
            self.assertEqual(sorted(long_options - offered), [], f"{name}: not completed")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
