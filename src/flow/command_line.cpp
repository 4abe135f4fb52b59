/*
 * Turns the argument vector into a CommandLine or a single error message, and supplies the help
 * text and the closing line of a run that printed. ParseCommandLine reads the arguments from left
 * to right into one options object, stopping at the first one it rejects. Rules that span several
 * options wait until that loop is done, so the order in which options are given does not matter to
 * them. The drive sources are looked up on disk last, through CheckSource, and not at all when
 * help or the version was asked for.
 */
#include "flow/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/output/output_file.h"

namespace quentaro::flow {

namespace {

// Returns the complaint, or nullopt when the path will do, so a value here means failure. Only
// existence and kind are tested; the path is not opened, and a folder or image that cannot be read
// still passes.
std::optional<std::string> CheckSource(const std::string& drive, const std::string& path) {
  if (path.empty()) return "drive " + drive + ": the SOURCE is empty";
  struct stat st {};
  // stat follows symbolic links, so a link to a folder or an image is judged by what it points to,
  // and a dangling link is reported as missing.
  if (::stat(path.c_str(), &st) != 0) {
    return "drive " + drive + ": '" + path + "': " + std::strerror(errno);
  }
  // Character devices, FIFOs and sockets are refused here: /dev/null exists but is no SOURCE.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    return "drive " + drive + ": '" + path +
           "' is neither a folder, a disk image file nor a block device";
  }
  return std::nullopt;
}

}  // namespace

std::string UsageText() {
  // The printer default is spliced in from kDefaultPrinter and follows that constant. The drive
  // defaults, the option names and the exit statuses are plain text, to be edited by hand when the
  // behaviour changes.
  return "Usage: quentaro [OPTIONS]\n"
         "Print diskette labels (4 x 1 7/16 in) from a full-screen 80 x 25 terminal.\n"
         "\n"
         "  -a, --drive-a=SOURCE   what drive A: holds (default: the current directory)\n"
         "  -b, --drive-b=SOURCE   what drive B: holds (default: nothing, an empty drive)\n"
         "  -p, --printer=TARGET   where labels are printed (default: " +
         std::string(kDefaultPrinter) +
         ")\n"
         "      --sheet=TEMPLATE   with -p pdf:FILE or cups:QUEUE, lay the labels out on a\n"
         "                         sheet of labels named as gLabels names it (\"Avery 5159\")\n"
         "      --outlines         with --sheet and pdf:FILE, draw the label shapes (for\n"
         "                         trial prints)\n"
         "      --layout=LAYOUT    with --sheet, what a label gets: escp, the ESC/P form as\n"
         "                         the printer prints it (scaled down on smaller labels),\n"
         "                         or fitted, its content laid out for the label (on\n"
         "                         pdf: and on a cups: queue's rendered page). Default:\n"
         "                         the ESC/P form on 4 x 1 7/16 in stock, laid out on\n"
         "                         any other\n"
         "      --cups-form=FORM   auto (as the queue is), raw (the ESC/P stream) or\n"
         "                         rendered (the labels drawn as a PDF) for cups:\n"
         "      --catalogue=FILE   the catalogue every labelled diskette is recorded in\n"
         "                         (else $QUENTARO_CATALOGUE, else\n"
         "                         $XDG_DATA_HOME/quentaro/catalogue.sqlite, with\n"
         "                         XDG_DATA_HOME ~/.local/share when unset)\n"
         "      --no-catalogue     record nothing\n"
         "      --mono             use the monochrome colours (also when NO_COLOR is set)\n"
         "      --no-mouse         ignore the mouse\n"
         "  -h, --help             show this help and exit\n"
         "  -V, --version          show the version and exit\n"
         "\n"
         "SOURCE is a folder (a mounted diskette or any folder), a FAT12/FAT16 disk image\n"
         "file, or a floppy block device such as /dev/fd0. Nothing is ever written to it.\n"
         "\n"
         "TARGET is a file (raw ESC/P bytes are appended), a printer device such as\n"
         "/dev/usb/lp0 or /dev/lp0, cups:QUEUE (cups: for the default destination), or\n"
         "a document of the labels as a 9-pin printer prints them: pdf:FILE, png:FILE or\n"
         "svg:FILE (PNG and SVG: a file a label form, numbered before the extension).\n"
         "A CUPS queue without a driver (a raw queue) gets the ESC/P stream as it is; one\n"
         "with a driver gets each label job drawn as a PDF on the driver's page size that\n"
         "matches the label (or the sheet) within 1 mm, else on a custom size, inside the\n"
         "area the printer can print.\n"
         "\n"
         "A diskette is recorded in the catalogue (quentaro-catalogue asks it) when its\n"
         "labels have printed; a catalogue that cannot be written stops no label, and the\n"
         "run says so at its end.\n"
         "\n"
         "Exit status: 0 after a normal end, 1 after a run-time error window or when a\n"
         "labelled diskette could not be recorded, 2 for a bad command line; 128 + N when\n"
         "signal N ended it.\n";
}

std::optional<std::string> PrintedSummary(int labels, const std::string& printer) {
  // A count of zero or less gives no line at all, rather than "0 labels".
  if (labels <= 0) return std::nullopt;
  constexpr std::string_view kCups = "cups:";
  // A TARGET with none of the prefixes below, such as a plain file or /dev/lp0, is shown just as
  // it was given.
  std::string target = printer;
  if (printer.starts_with("pdf:")) {
    target = printer.substr(4);
  } else if (printer.starts_with("png:") || printer.starts_with("svg:")) {
    // A device or a FIFO took every label itself.
    target = printer.substr(4);
    // Whether the labels went to numbered files depends on what the path is, which the printer
    // string alone does not tell. The note is left out only when the examination yields a place of
    // kind kStream; with no place it is added, as in "quentaro: 3 labels printed to out.png (a
    // numbered file a label)" for png:out.png.
    const auto place = host::ExamineOutput(target).place;
    if (!place || place->kind != host::OutputKind::kStream) target += " (a numbered file a label)";
  } else if (printer == kCups) {
    // The bare prefix has to be tested before the prefix match that follows, which would also
    // accept it and print an empty queue name.
    target = "the default CUPS destination";
  } else if (printer.starts_with(kCups)) {
    target = "the CUPS queue " + printer.substr(kCups.size());
  }
  return "quentaro: " + std::to_string(labels) + (labels == 1 ? " label" : " labels") +
         " printed to " + target;
}

// Exactly one half of the result is meaningful: options on success, error on failure. A repeated
// option overwrites its earlier value, so the last one wins.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine options;
  auto fail = [](std::string why) { return ParseResult{std::nullopt, std::move(why)}; };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the value of an option given as "-x V", "-xV", "--long=V" or "--long V".
    auto value = [&](const std::string& short_name,
                     const std::string& long_name) -> std::optional<std::string> {
      // The next argument is taken whatever it looks like, so "-a --mono" makes "--mono" the
      // SOURCE. Advancing i keeps the loop from reading it again as an option; arg still refers to
      // the option itself, which the error messages name.
      if (arg == short_name || arg == long_name) {
        // Callers ask matches first, so nullopt reaches them only from here: the option was the
        // last argument. "--drive-a=" gives an empty string instead, which the caller or
        // CheckSource has to catch.
        if (i + 1 >= args.size()) return std::nullopt;
        return args[++i];
      }
      if (arg.rfind(long_name + "=", 0) == 0) return arg.substr(long_name.size() + 1);
      if (arg.size() > 2 && arg.rfind(short_name, 0) == 0 && arg[1] != '-') return arg.substr(2);
      return std::nullopt;
    };
    // Must accept the same spellings as value, but consumes nothing, so it can be tried on one
    // option after another.
    auto matches = [&](const std::string& short_name, const std::string& long_name) {
      return arg == short_name || arg == long_name || arg.rfind(long_name + "=", 0) == 0 ||
             (arg.size() > 2 && arg.rfind(short_name, 0) == 0 && arg[1] != '-');
    };
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "-V" || arg == "--version") {
      options.version = true;
    } else if (arg == "--mono") {
      options.mono = true;
    } else if (arg == "--no-mouse") {
      options.no_mouse = true;
    } else if (arg == "--no-catalogue") {
      // This and --catalogue set separate fields and neither clears the other, so both can be in
      // force in the result.
      options.catalogue.none = true;
    } else if (arg == "--catalogue" || arg.rfind("--catalogue=", 0) == 0) {
      std::optional<std::string> v;
      if (arg == "--catalogue") {
        if (i + 1 < args.size()) v = args[++i];
      } else {
        // 12 is the length of "--catalogue=": "--catalogue=a.sqlite" leaves "a.sqlite". The
        // literal lengths in the branches below go with their option names in the same way.
        v = arg.substr(12);
      }
      if (!v || v->empty()) return fail("option --catalogue needs a FILE");
      options.catalogue.file = *v;
    } else if (arg == "--outlines") {
      options.outlines = true;
    } else if (arg == "--cups-form" || arg.rfind("--cups-form=", 0) == 0) {
      std::optional<std::string> v;
      if (arg == "--cups-form") {
        if (i + 1 < args.size()) v = args[++i];
      } else {
        v = arg.substr(12);
      }
      // A missing value and an unknown word both end as an empty form and share one message.
      const auto form = v ? host::ParseCupsForm(*v) : std::nullopt;
      if (!form) return fail("option --cups-form takes auto, raw or rendered");
      options.cups_form = *form;
    } else if (arg == "--layout" || arg.rfind("--layout=", 0) == 0) {
      std::optional<std::string> v;
      if (arg == "--layout") {
        if (i + 1 < args.size()) v = args[++i];
      } else {
        v = arg.substr(9);
      }
      // An empty optional compares unequal to any string, so a missing value falls through to the
      // error as well.
      if (v == "escp") {
        options.layout = LabelLayout::kEscp;
      } else if (v == "fitted") {
        options.layout = LabelLayout::kFitted;
      } else {
        return fail("option --layout takes escp or fitted");
      }
    } else if (arg == "--sheet" || arg.rfind("--sheet=", 0) == 0) {
      std::optional<std::string> v;
      if (arg == "--sheet") {
        if (i + 1 < args.size()) v = args[++i];
      } else {
        v = arg.substr(8);
      }
      if (!v || v->empty()) return fail("option --sheet needs a TEMPLATE");
      options.sheet = *v;
    } else if (matches("-a", "--drive-a")) {
      auto v = value("-a", "--drive-a");
      if (!v) return fail("option " + arg + " needs a SOURCE");
      options.drive_a = *v;
    } else if (matches("-b", "--drive-b")) {
      auto v = value("-b", "--drive-b");
      if (!v) return fail("option " + arg + " needs a SOURCE");
      options.drive_b = *v;
    } else if (matches("-p", "--printer")) {
      auto v = value("-p", "--printer");
      if (!v) return fail("option " + arg + " needs a TARGET");
      if (v->empty()) return fail("option " + arg + ": the TARGET is empty");
      // The tools print to standard output; this program draws its screen
      // there, so the printer bytes cannot share it.
      if (*v == "-") {
        return fail("option " + arg +
                    ": - is standard output, the terminal quentaro draws on; labels cannot be "
                    "printed there (write ./- for a file named -)");
      }
      options.printer = *v;
    } else if (arg.size() < 2 || arg[0] != '-') {
      // The program takes no operands: what the drives hold comes with -a, -b.
      return fail("unexpected argument '" + arg + "' (see quentaro --help)");
    } else {
      // Switches are compared whole, so "-hV" and "--mono=1" end up here too.
      return fail("unknown option '" + arg + "' (see quentaro --help)");
    }
  }
  // Returning before the checks below lets --help work even with an unusable drive or a
  // conflicting --sheet. A bad argument anywhere on the line has already failed in the loop.
  if (options.help || options.version) return ParseResult{options, ""};
  // Checked after the loop because --printer may follow --sheet. With no --printer the default is
  // a pdf: target, so --sheet alone is accepted.
  if (options.sheet && options.printer.rfind("pdf:", 0) != 0 &&
      !host::IsCupsSpec(options.printer)) {
    return fail("--sheet needs a pdf:FILE or cups:QUEUE printer");
  }
  if (options.outlines && !options.sheet) return fail("--outlines needs --sheet");
  // A queue's page is fitted to what the printer can print from the ink of
  // the labels alone; shapes drawn round them would be cut or shrink them.
  if (options.outlines && host::IsCupsSpec(options.printer)) {
    return fail(
        "--outlines draws on a pdf:FILE sheet, not on a cups: queue's (print the "
        "trial sheet to pdf:FILE and that to the queue)");
  }
  // No --layout word yields kAuto, so any other value means the option was given.
  if (options.layout != LabelLayout::kAuto && !options.sheet) {
    return fail("--layout says what the labels of a --sheet get, and needs one");
  }
  // Drive A has a default of ".", so the current directory is checked even without -a. Drive B is
  // checked only when it was given, and only once A has passed.
  if (options.drive_a) {
    if (auto why = CheckSource("A", *options.drive_a)) return fail(*why);
  }
  if (options.drive_b) {
    if (auto why = CheckSource("B", *options.drive_b)) return fail(*why);
  }
  return ParseResult{options, ""};
}

}  // namespace quentaro::flow
