/*
 * Parses the quentaro-label command line and carries it out as a listing of sheets, a listing of
 * sources or a print run. Parse fills Options and refuses combinations that make no sense; Run
 * then checks those that depend on the printer, opens one target for the whole run and feeds the
 * diskettes one by one to a BatchLabeller. Messages and the progress line share the error stream
 * through Reporter, which keeps them apart. The target must be finished before its errors are
 * judged and before the catalogue is written, so the end of Run follows a fixed order.
 */
#include "bulk/label_tool.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "bulk/batch_labeller.h"
#include "bulk/catalogue_recording.h"
#include "bulk/label_name.h"
#include "bulk/pdf_stream_target.h"
#include "bulk/source_list.h"
#include "catalogue/catalogue_json.h"
#include "catalogue/catalogue_location.h"
#include "containers/container_reader.h"
#include "dos/printable_text.h"
#include "host/output/output_file.h"
#include "host/printers/stdout_printer.h"
#include "host/process/version.h"
#include "render/document_module.h"
#include "render/document_target.h"
#include "render/sheet_layout.h"
#include "render/sheet_listing.h"

namespace quentaro::bulk {

namespace {

constexpr const char* kTool = "quentaro-label";
// The label job's label: as wide as the stock, 1.5 inch long.
constexpr double kLabelWidthInches = 4.0;
constexpr double kLabelLengthInches = 1.5;
// Short enough for one row of an 80-column terminal: Clear goes back with a carriage return, which
// cannot undo a line that has wrapped.
constexpr std::size_t kProgressColumns = 79;
// The most --first and --copies take: far past any sheet, and a bound on
// what a typing slip can ask for.
constexpr long kMaxCount = 1000;

// The optional fields tell an option that was not given from one given with its default value; the
// checks in Parse and Run depend on that difference.
struct Options {
  std::vector<std::string> sources;
  std::optional<std::string> name;
  std::optional<NameFrom> name_from;
  std::vector<std::string> patterns;
  std::string printer = kDefaultTarget;
  host::CupsForm cups_form = host::CupsForm::kAuto;
  std::optional<std::string> sheet;
  bool outlines = false;
  bool crop_marks = false;
  std::optional<render::LabelForm> layout;
  // Counted from 1 as the user types it; Run turns it into a number of labels to skip.
  std::optional<long> first;
  std::optional<long> copies;
  bool json = false;
  escp::PinCount pins = escp::PinCount::kNine;
  bool list_sheets = false;
  bool list_sources = false;
  catalogue::CatalogueChoice catalogue;
  std::optional<std::string> list_word;
  bool help = false;
  bool version = false;
};

std::string Printable(std::string_view text) { return dos::PrintableText(text); }

// "4", "1.4375", "7.874": up to four decimals, without trailing zeros, the
// same in every locale.
std::string Decimal(double value) {
  std::ostringstream text;
  // The classic locale writes a point, which both the JSON output and the test for a trailing
  // point below need.
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(4) << value;
  std::string out = text.str();
  // Four decimals are always written, so there is a point at which the zeros stop: 10 becomes
  // "10.0000", then "10." and at last "10", never "1".
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  return out;
}

// One 8.3 wildcard pattern of --files: the characters of a short name, "?"
// and "*", at most one point, no drive or folder.
std::optional<std::string> CheckPattern(const std::string& pattern) {
  if (pattern.empty()) return "an empty pattern";
  for (const char c : pattern) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested before the range of characters, so that "A:*.BAT" gets the message about drives and
    // not the general one.
    if (c == ':' || c == '/' || c == '\\') {
      return "'" + Printable(pattern) + "' names a drive or folder; give a pattern such as *.BAT";
    }
    if (byte < 0x20 || byte > 0x7E) return "'" + Printable(pattern) + "' is not an 8.3 pattern";
  }
  if (std::count(pattern.begin(), pattern.end(), '.') > 1) {
    return "'" + Printable(pattern) + "' has more than one point";
  }
  return std::nullopt;
}

// Splits at commas and adds to the patterns already there, so a repeated --files widens the
// choice. "*.BAT,*.EXE" gives two patterns, while "*.BAT," is refused because the piece after the
// comma is empty.
std::optional<std::string> AddPatterns(const std::string& value, Options& options) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = value.find(',', start);
    // For the last piece comma is npos, and the difference is then a count past the end, which
    // substr cuts to what remains.
    const std::string pattern = value.substr(start, comma - start);
    if (auto why = CheckPattern(pattern)) return "--files: " + *why;
    options.patterns.push_back(pattern);
    if (comma == std::string::npos) return std::nullopt;
    start = comma + 1;
  }
}

// Stores the value of one option and returns nothing, or returns the message for a value it does
// not take. Parse has already checked the option's name, so a name that matches no branch here
// would pass in silence.
std::optional<std::string> TakeValue(const std::string& name, const std::string& value,
                                     Options& options) {
  if (name == "name") {
    options.name = value;
  } else if (name == "name-from") {
    if (value == "volume") {
      options.name_from = NameFrom::kVolume;
    } else if (value == "file") {
      options.name_from = NameFrom::kFile;
    } else {
      return "--name-from takes volume or file, not '" + Printable(value) + "'";
    }
  } else if (name == "files") {
    return AddPatterns(value, options);
  } else if (name == "cups-form") {
    const auto form = host::ParseCupsForm(value);
    if (!form) return "--cups-form takes auto, raw or rendered, not '" + Printable(value) + "'";
    options.cups_form = *form;
  } else if (name == "printer") {
    options.printer = value;
  } else if (name == "sheet") {
    options.sheet = value;
  } else if (name == "pins") {
    if (value == "9") {
      options.pins = escp::PinCount::kNine;
    } else if (value == "24") {
      options.pins = escp::PinCount::kTwentyFour;
    } else {
      return "--pins takes 9 or 24, not '" + Printable(value) + "'";
    }
  } else if (name == "layout") {
    if (value == "escp") {
      options.layout = render::LabelForm::kEscp;
    } else if (value == "fitted") {
      options.layout = render::LabelForm::kFitted;
    } else {
      return "--layout takes escp or fitted, not '" + Printable(value) + "'";
    }
  } else if (name == "first" || name == "copies") {
    long number = 0;
    // from_chars takes no leading blank or plus sign and stops at the first character that is no
    // digit, so end must be the end of the text: "12a" is refused. A number too large for a long
    // shows in error, and 0, negative numbers and 1001 fail the range test.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < 1 ||
        number > kMaxCount) {
      return "--" + name + " takes a whole number from 1 to " + std::to_string(kMaxCount) +
             ", not '" + Printable(value) + "'";
    }
    (name == "first" ? options.first : options.copies) = number;
  } else if (name == "catalogue") {
    options.catalogue.file = value;
  } else if (name == "list-sheets") {
    // Reached only for --list-sheets=WORD; the form without an equals sign is dealt with in Parse.
    options.list_sheets = true;
    options.list_word = value;
  }
  return std::nullopt;
}

// An option with a value has to be named here as well as in TakeValue, or Parse calls it unknown.
// list-sheets is not in the list because its value may be left out.
bool TakesValue(const std::string& name) {
  return name == "name" || name == "catalogue" || name == "name-from" || name == "files" ||
         name == "printer" || name == "sheet" || name == "pins" || name == "cups-form" ||
         name == "layout" || name == "first" || name == "copies";
}

// Fills options from the arguments and returns the first fault as a message, or nothing. Single
// options are checked as they are met, combinations only after the loop, so the order of the
// options does not matter for them.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& options) {
  bool options_done = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone "-" are too short to be options and count as positional, as
    // does everything after "--".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name;
    std::optional<std::string> value;
    if (arg[1] == '-') {
      name = arg.substr(2);
      // Only the first equals sign divides: "--name=A=B" gives the option name and the value
      // "A=B". The value is copied before the name is cut short.
      if (const std::size_t equals = name.find('='); equals != std::string::npos) {
        value = name.substr(equals + 1);
        name.resize(equals);
      }
    } else if (arg[1] == 'p') {
      name = "printer";
      // "-pcups:" carries its value with it; a bare "-p" leaves value unset and takes the next
      // argument further down.
      if (arg.size() > 2) value = arg.substr(2);
    } else if (arg == "-h") {
      name = "help";
    } else if (arg == "-V") {
      name = "version";
    } else {
      return "unknown option '" + Printable(arg) + "' (--help lists them)";
    }

    // A bare --list-sheets is treated as a plain switch, so the argument after it is not swallowed
    // as its value. In "--list-sheets diskette" the word ends up among the positional arguments
    // and is picked up after the loop.
    if (name == "help" || name == "version" || name == "no-catalogue" || name == "outlines" ||
        name == "crop-marks" || name == "json" || name == "list-sources" ||
        (name == "list-sheets" && !value)) {
      if (value) return "--" + name + " takes no value";
      if (name == "help") options.help = true;
      if (name == "version") options.version = true;
      if (name == "outlines") options.outlines = true;
      if (name == "crop-marks") options.crop_marks = true;
      if (name == "json") options.json = true;
      if (name == "list-sheets") options.list_sheets = true;
      if (name == "list-sources") options.list_sources = true;
      if (name == "no-catalogue") options.catalogue.none = true;
      continue;
    }
    if (!TakesValue(name) && name != "list-sheets") {
      return "unknown option '" + Printable(arg) + "' (--help lists them)";
    }
    if (!value) {
      if (i + 1 >= args.size()) return "--" + name + " needs a value";
      // The next argument is taken whatever it looks like, which is what lets "-p -" mean standard
      // output.
      value = args[++i];
    }
    if (auto why = TakeValue(name, *value, options)) return why;
  }

  // The checks below do not apply to these two, so --help works without a SOURCE.
  if (options.help || options.version) return std::nullopt;
  if (options.json && !options.list_sheets && !options.list_sources) {
    return "--json is for --list-sheets and --list-sources";
  }
  if (options.list_sheets) {
    // The word may come after an equals sign or as an argument of its own, but only once.
    if (positional.size() > 1 || (positional.size() == 1 && options.list_word)) {
      // If the word came with the equals sign, the first positional argument is already one too
      // many; otherwise the first is the word and the second is the extra one.
      const std::string& extra = options.list_word ? positional[0] : positional[1];
      return "unexpected argument '" + Printable(extra) +
             "' (--list-sheets takes one WORD at most, and no SOURCE)";
    }
    if (positional.size() == 1) options.list_word = positional.front();
    return std::nullopt;
  }
  if (positional.empty()) return "no SOURCE given (--help shows how to use it)";
  options.sources = std::move(positional);
  // The checks from here on concern printing, which a listing of sources does not do.
  if (options.list_sources) return std::nullopt;
  // A given name is used for each diskette, which would leave --name-from without effect.
  if (options.name && options.name_from) return "give --name or --name-from, not both";
  if (options.outlines && !options.sheet) return "--outlines draws the labels of a --sheet";
  if (options.crop_marks && !options.sheet) return "--crop-marks marks the labels of a --sheet";
  if (options.first && !options.sheet) return "--first names a label of a --sheet";
  // A queue's page is fitted to what the printer can print from the ink of
  // the labels alone; shapes drawn round them would be cut or shrink them.
  if ((options.outlines || options.crop_marks) && host::IsCupsSpec(options.printer)) {
    return std::string(options.outlines ? "--outlines" : "--crop-marks") +
           " draws on a pdf:FILE sheet, not on a cups: queue's (print the trial sheet to "
           "pdf:FILE and that to the queue)";
  }
  return std::nullopt;
}

// --- the progress line and the messages ------------------------------------

class Reporter {
 public:
  Reporter(std::ostream& error, bool progress) : error_(error), progress_(progress) {}
  ~Reporter() { Clear(); }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void Message(const std::string& text) {
    // The progress line has no line break at its end, so it must be wiped before a message or the
    // two would run together.
    Clear();
    error_ << kTool << ": " << text << "\n" << std::flush;
  }

  void Progress(std::size_t number, std::size_t count, const std::string& source) {
    if (!progress_) return;
    std::string line =
        "[" + std::to_string(number) + "/" + std::to_string(count) + "] " + Printable(source);
    if (line.size() > kProgressColumns) {
      // line[cut] is the first byte to go. With a two-byte letter at positions 78 and 79, the byte
      // at 79 is a continuation byte, so cut moves to 78 and the whole letter is dropped.
      std::size_t cut = kProgressColumns;
      // Not inside a UTF-8 character.
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line.resize(cut);
    }
    Clear();
    error_ << line << std::flush;
    // Counted in bytes, which for UTF-8 text is never fewer than its characters, so Clear writes
    // enough blanks.
    shown_ = line.size();
  }

  bool progress() const { return progress_; }

 private:
  void Clear() {
    // Without a progress line nothing is written, which keeps carriage returns out of an error
    // stream that goes to a file.
    if (shown_ == 0) return;
    error_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
  }

  std::ostream& error_;
  bool progress_;
  std::size_t shown_ = 0;
};

// --- the sheets ------------------------------------------------------------

std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Unsigned, so that the bytes of a UTF-8 character compare above 0x7F and pass through
    // unchanged instead of being taken for control codes.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The sheets are read and chosen by the documents module (the templates
// are XML read with libxml2, the treatment needs the font's measures).
int ListSheets(const Options& options, std::ostream& output, Reporter& report) {
  // Without --layout the form is left to kAuto, so the treatment column shows what a run with the
  // same options would do.
  const render::SheetListing listing = render::ListModuleSheets(
      options.list_word, options.layout.value_or(render::LabelForm::kAuto));
  if (!listing.error.empty()) {
    report.Message(Printable(listing.error));
    return kToolSkipped;
  }
  // A template with a problem is reported on the error stream and does not stop the listing of the
  // others.
  for (const std::string& problem : listing.problems) {
    report.Message("template left out: " + Printable(problem));
  }
  // With --json an empty result is no failure: the script gets an empty array and a status of
  // success.
  if (listing.rows.empty() && !options.json) {
    const auto& need = listing.size;
    // listing.size is set when the word was taken as a size, and the message then speaks of the
    // size and not of a name.
    report.Message(need ? "no label sheet has labels of " + Decimal(need->width_in) + " x " +
                              Decimal(need->height_in) + " in or more"
                        : "no label sheet or roll matches '" +
                              Printable(options.list_word.value_or("")) + "'");
    return kToolSkipped;
  }
  if (options.json) output << "[";
  bool first = true;
  for (const render::SheetRow& t : listing.rows) {
    if (options.json) {
      // The separator goes before a row, not after it, since JSON allows no comma behind the last
      // one.
      output << (first ? "\n" : ",\n") << "  {\"name\": " << JsonText(t.name)
             << ", \"brand\": " << JsonText(t.brand) << ", \"part\": " << JsonText(t.part)
             << ", \"description\": " << JsonText(t.description)
             << ", \"paper\": " << JsonText(t.paper) << ", \"width_in\": " << Decimal(t.width_in)
             << ", \"height_in\": " << Decimal(t.height_in)
             << ", \"labels_per_sheet\": " << t.labels_per_sheet
             << ", \"laid_out\": " << (t.laid_out ? "true" : "false")
             << ", \"treatment\": " << JsonText(t.treatment) << "}";
      first = false;
      continue;
    }
    const std::string size = Decimal(t.width_in) + " x " + Decimal(t.height_in) + " in";
    // setw sets least widths only, so a longer name pushes its row to the right and is not cut.
    output << std::left << std::setw(30) << Printable(t.name) << " " << std::setw(20) << size << " "
           << std::right << std::setw(3) << t.labels_per_sheet << " a sheet  " << std::left
           << std::setw(10) << Printable(t.paper) << " " << std::setw(20) << t.treatment << " "
           << Printable(t.description) << "\n";
  }
  // If no row was written, the bracket closes on the same line and the output is "[]".
  if (options.json) output << (first ? "]\n" : "\n]\n");
  return kToolAllLabelled;
}

// The sheet of the run (--sheet, or a page a label for --layout and
// --copies) from the documents module, its form set, the names a label
// then takes and the warning for its scale; no layout and why when there
// is none.
render::SheetLookup LookUpSheet(const Options& options, std::optional<std::string>& warning) {
  const render::LabelForm form = options.layout.value_or(render::LabelForm::kAuto);
  // Without --sheet, each label gets a page of the label's own size. Outlines and crop marks are
  // not set for it, as Parse takes them only with --sheet.
  if (!options.sheet) {
    return render::ModuleSingleLabelSheet("the 4 x 1.5 in label", kLabelWidthInches,
                                          kLabelLengthInches, form, warning);
  }
  render::SheetLookup lookup = render::FindModuleSheetLayout(*options.sheet, form, warning);
  // The error is completed here with a hint and already made printable, so Run shows it as it is
  // for a --sheet.
  if (!lookup.layout) {
    lookup.error = Printable(lookup.error) + " (--list-sheets shows the sheets there are)";
    return lookup;
  }
  lookup.layout->outlines = options.outlines;
  lookup.layout->crop_marks = options.crop_marks;
  return lookup;
}

// --- the sources -----------------------------------------------------------

int ListSources(const Options& options, std::ostream& output, Reporter& report) {
  // One source that cannot be read changes the exit status, but the sources after it are still
  // listed.
  int status = kToolAllLabelled;
  for (const Diskette& diskette : ExpandSources(options.sources)) {
    if (options.json) {
      // What the catalogue would record of it, as quentaro-catalogue shows it.
      std::string error;
      // This reads the contents of every file on the diskette, so it does much more work than the
      // plain listing below. No label name is passed, so the record carries the default one.
      const auto record = ReadCatalogueRecord(diskette, std::nullopt, error);
      if (!record) {
        report.Message(Printable(diskette.Shown()) + ": cannot be read: " + Printable(error));
        status = kToolSkipped;
        continue;
      }
      output << catalogue::RecordJson(*record) << "\n";
      continue;
    }
    const DisketteFacts facts = DescribeDiskette(diskette);
    if (!facts.error.empty()) {
      report.Message(Printable(diskette.Shown()) + ": cannot be read: " + Printable(facts.error));
      status = kToolSkipped;
      continue;
    }
    output << Printable(diskette.Shown()) << ": " << Printable(FactsLine(facts)) << "\n";
  }
  return status;
}

// --- the run ---------------------------------------------------------------

int Run(const Options& options, Reporter& report, const ToolEnvironment& environment) {
  // Documents are drawn, and sheets found, by the documents module; a cups:
  // target's code lies in a module of its own.
  const render::PrinterChoice choice =
      render::ChoosePrinter(options.printer, render::DocumentCode::kModule);
  if (choice.error) {
    report.Message("printer '" + Printable(options.printer) + "': " + Printable(*choice.error));
    return kToolUsage;
  }
  const std::optional<render::DocumentSpec>& document = choice.document;
  std::optional<render::SheetLayout> sheet;
  const bool pdf_target = document && document->format == render::DocumentFormat::kPdf;
  // These checks come before the target is opened, so a wrong combination of options leaves no
  // output file behind.
  if (options.sheet && !pdf_target && !host::IsCupsSpec(options.printer)) {
    report.Message("--sheet lays labels out in a PDF: use it with -p pdf:FILE or cups:QUEUE");
    return kToolUsage;
  }
  if (!options.sheet && (options.layout || options.copies) && !pdf_target &&
      !host::IsCupsSpec(options.printer)) {
    report.Message("--layout and --copies make a PDF: use them with -p pdf:FILE or cups:QUEUE");
    return kToolUsage;
  }
  std::optional<std::string> fit_warning;
  bool lays_out = false;
  if (options.sheet || options.layout || options.copies) {
    // A cups: queue's documents module is opened only for its rendered
    // jobs; a sheet needs it now (ChoosePrinter has seen to it for pdf:).
    std::string why;
    // Asked before LookUpSheet, whose work is done by that module, so a missing module is reported
    // as such and not as an unknown sheet.
    if (!pdf_target && !host::ModuleInstalled(render::kDocumentsModule, why)) {
      report.Message("printer '" + Printable(options.printer) + "': needs the module " +
                     Printable(why));
      return kToolUsage;
    }
    // Without --sheet, a page a label, as the label is long.
    render::SheetLookup lookup = LookUpSheet(options, fit_warning);
    if (!lookup.layout) {
      report.Message(options.sheet ? "--sheet: " + lookup.error : Printable(lookup.error));
      return kToolUsage;
    }
    sheet = std::move(lookup.layout);
    // A number of names per label is there only when the content is laid out for the label; its
    // absence means the ESC/P form.
    lays_out = lookup.names_per_label.has_value();
  }
  if (sheet) {
    // The cast loses nothing, since Parse took only 1 to 1000.
    sheet->copies = static_cast<int>(options.copies.value_or(1));
    if (options.first) {
      // Parse cannot check this, because how many labels a sheet has is known only once the sheet
      // is found.
      if (static_cast<std::size_t>(*options.first) > sheet->origins.size()) {
        report.Message("--first: " + Printable(sheet->name) + " has " +
                       std::to_string(sheet->origins.size()) + " labels a sheet");
        return kToolUsage;
      }
      // --first=3 skips two labels and starts on the third.
      sheet->skip = static_cast<std::size_t>(*options.first - 1);
    }
    // Asked for, a fitted layout is refused only where the labels cannot
    // take one.
    if (options.layout == render::LabelForm::kFitted && !lays_out) {
      report.Message("warning: the labels of " + Printable(sheet->name) +
                     " cannot be laid out (a CD label, or too small): they get the ESC/P form");
    }
    if (fit_warning) report.Message("warning: " + Printable(*fit_warning));
  }
  // Looked at once, before the first job, only for its warnings; each job makes the same field
  // again without repeating them.
  if (options.name) {
    const LabelName name = MakeLabelName(*options.name);
    if (name.dropped) {
      report.Message("warning: --name: characters other than printable ASCII left out");
    }
    if (name.cut) {
      std::string shown = name.field;
      shown.erase(shown.find_last_not_of(' ') + 1);
      report.Message("warning: --name cut to 15 characters: '" + shown + "'");
    }
  }

  std::unique_ptr<host::PrinterTarget> target;
  // This and raw_stdout point into the target, which is moved into the labeller below. They stay
  // valid because the labeller lives to the end of Run, and they allow questions that the common
  // printer interface does not offer.
  PdfStreamTarget* pdf = nullptr;
  host::StdoutPrinter* raw_stdout = nullptr;  // -p -: the ESC/P stream on standard output
  // The reader of standard output (or of a streamed document) went away.
  auto reader_gone = [&] {
    // EPIPE is what a write gives when nobody reads the other end any more. It ends the run with a
    // status of its own and no message.
    return (pdf != nullptr && pdf->error() == EPIPE) ||
           (raw_stdout != nullptr && raw_stdout->error() == EPIPE);
  };
  if (document && document->format == render::DocumentFormat::kPdf) {
    int error = 0;
    std::string why;
    // A null stream comes with an error number from the system or, where error stays 0, with a
    // text in why.
    auto stream = PdfStreamTarget::Open(document->path, options.pins, sheet, error, &why);
    if (!stream) {
      report.Message("cannot write " + Printable(document->path) + ": " +
                     (error != 0 ? host::CreateErrorText(document->path, error) : Printable(why)));
      return kToolSkipped;
    }
    pdf = stream.get();
    target = std::move(stream);
  } else if (document) {
    render::DocumentOptions document_options;
    document_options.pins = options.pins;
    target = render::OpenModuleDocumentPrinter(options.printer, document_options);
  } else if (host::IsCupsSpec(options.printer)) {
    // A queue with a driver gets the labels drawn here, as a PDF on its
    // media; a raw one the ESC/P stream.
    render::DocumentOptions document_options;
    document_options.pins = options.pins;
    // sheet may be empty here, when none of --sheet, --layout and --copies was given.
    document_options.sheet = sheet;
    target = render::OpenCupsPrinter(options.printer, options.cups_form,
                                     std::move(document_options), render::OpenModuleCupsRenderer);
  } else if (options.printer == host::kStandardOutputSpec) {
    auto printer = std::make_unique<host::StdoutPrinter>();
    raw_stdout = printer.get();
    target = std::move(printer);
  } else {
    target = host::OpenPrinterTarget(options.printer);
  }

  // Every labelled diskette goes into the catalogue once its labels are
  // out; a catalogue that cannot be written is said at the end.
  std::optional<RunRecorder> recorder;
  if (const auto path =
          catalogue::CataloguePath(options.catalogue, catalogue::ProcessEnvironment)) {
    // The second argument lets missing folders be made; it is false when --catalogue named the
    // file.
    recorder.emplace(*path, !options.catalogue.file);
  }

  BatchLabeller labeller(std::move(target));
  std::size_t labelled = 0;
  std::size_t skipped = 0;
  std::size_t labels = 0;
  bool printer_failed = false;
  // An archive can stand for several diskettes, so the count is of images and not of the arguments
  // given.
  const std::vector<Diskette> diskettes = ExpandSources(options.sources);
  const std::size_t count = diskettes.size();
  for (std::size_t i = 0; i < count && !printer_failed; ++i) {
    // Asked between diskettes only, so a job under way is completed first. Returning here passes
    // by Finish, which is why a PDF is not written, and by Delivered, so the catalogue records
    // nothing of the run.
    if (environment.interrupted && environment.interrupted()) {
      report.Message("interrupted: " + std::to_string(labelled) + " of " + std::to_string(count) +
                     " diskettes were labelled, " +
                     (pdf ? "and no document is written" : "the rest are not"));
      return kToolSkipped;
    }
    const Diskette& diskette = diskettes[i];
    const std::string source = diskette.Shown();
    report.Progress(i + 1, count, source);
    JobRequest request;
    request.source = diskette.source;
    request.member_index = diskette.member_index;
    request.member = diskette.member;
    request.patterns = options.patterns;
    request.name = options.name;
    request.name_from = options.name_from.value_or(NameFrom::kVolumeOrFile);
    const JobResult result = labeller.Label(request);
    for (const std::string& warning : result.warnings) {
      report.Message(Printable(source) + ": warning: " + Printable(warning));
    }
    switch (result.outcome) {
      case JobOutcome::kLabelled:
        ++labelled;
        labels += static_cast<std::size_t>(result.labels);
        // The recorder reads the diskette now but writes nothing until Delivered. It gets the name
        // as printed, which may differ from the one the user gave.
        if (recorder) recorder->Labelled(diskette, result.name_field, options.printer);
        break;
      case JobOutcome::kUnreadable:
      case JobOutcome::kTooManyFiles:
        // Both outcomes arise before anything is sent to the printer, so the run can go on with
        // the next diskette.
        ++skipped;
        report.Message(Printable(source) + ": skipped: " + Printable(result.message));
        break;
      case JobOutcome::kPrinterNotReady:
      case JobOutcome::kPrinterFailed:
        if (reader_gone()) return kToolReaderGone;
        // A label may be cut off in the printer: what follows would be
        // printed after it, so the run ends here.
        printer_failed = true;
        // Counts this diskette and those after it: if the third of five fails, i is 2 and three
        // are skipped.
        skipped += count - i;
        // The run's limit of labels is no printer fault: the printer status
        // it shows as (out of paper) would send the user to the paper.
        if (const std::string problem = labeller.platform().PrinterProblem();
            problem == escp::FormLimitText(escp::kDefaultMaxForms)) {
          report.Message(Printable(source) + ": not labelled: " + problem + "; " +
                         std::to_string(count - i) + " diskette(s) not labelled");
          // Leaves the switch only; printer_failed then ends the loop. The general messages below
          // are passed over because this one already gives the reason.
          break;
        }
        report.Message(Printable(source) + ": " + result.message + "; " +
                       std::to_string(count - i) + " diskette(s) not labelled");
        // The system's own reason, where the target has one.
        if (const std::string problem = labeller.platform().PrinterProblem(); !problem.empty()) {
          report.Message(
              "printer '" + Printable(options.printer) + "' " +
              (result.outcome == JobOutcome::kPrinterNotReady ? "was not ready: " : "failed: ") +
              Printable(problem));
        }
        break;
    }
  }

  // Must come before the error checks below: a target may write its last bytes, or a whole
  // document, only now, and the errors of that writing show afterwards. After a printer failure
  // the target is told to abandon its job.
  labeller.Finish(printer_failed ? platform::Ending::kAfterError : platform::Ending::kNormal);
  if (pdf != nullptr && pdf->form_limit_reached()) {
    report.Message("the document stops at the limit of " + std::to_string(escp::kDefaultMaxForms) +
                   " labels; the labels before it are in " + Printable(document->path));
  }
  // Asked again because the closed pipe may first be noticed while Finish writes.
  if (reader_gone()) return kToolReaderGone;
  // After a printer failure the loop has already said why, so it is not reported twice.
  if (raw_stdout != nullptr && raw_stdout->error() != 0 && !printer_failed) {
    // The last bytes, written out at the end, did not go.
    report.Message("printer '-' failed: " + Printable(raw_stdout->Problem()));
    return kToolSkipped;
  }
  if (pdf != nullptr && pdf->error() != 0) {
    // The target's own text comes first; where it has none, the system's text for the error number
    // is used.
    const std::string why =
        pdf->error_text().empty() ? std::strerror(pdf->error()) : pdf->error_text();
    report.Message("cannot write " + Printable(document->path) + ": " + why);
    return kToolSkipped;
  }
  std::string not_recorded;
  // Reached only when the output went through without error. After a printer failure none of the
  // run's diskettes are recorded, not even those labelled before it, because their labels count as
  // delivered only with the end of the run.
  if (recorder && !printer_failed) {
    recorder->Delivered();
    not_recorded = recorder->Problem();
  }
  // A run without a progress line that skipped nothing stays silent, as suits a script.
  if (skipped > 0 || report.progress()) {
    std::string summary = std::to_string(labelled) + " of " + std::to_string(count) +
                          " diskette(s) labelled, " + std::to_string(labels) + " label(s)";
    if (pdf != nullptr && pdf->written()) summary += ", in " + Printable(document->path);
    if (skipped > 0) summary += "; " + std::to_string(skipped) + " skipped";
    report.Message(summary);
  }
  if (!not_recorded.empty()) report.Message(Printable(not_recorded));
  // A catalogue problem alone is enough for the status of 1, although all the labels are out.
  return skipped > 0 || !not_recorded.empty() ? kToolSkipped : kToolAllLabelled;
}

}  // namespace

// Kept by hand beside the code: a new option in Parse, a changed default or another exit status
// has to be entered here too. Being a raw string, it is printed with its line breaks and blanks as
// they stand.
std::string LabelToolUsage() {
  return R"(Usage: quentaro-label [OPTIONS] SOURCE...
       quentaro-label --list-sheets [WORD]
       quentaro-label --list-sources [--json] SOURCE...

Prints the diskette labels of each SOURCE, in the order given, without a
screen: the same labels, byte for byte, that quentaro prints when all of a
diskette's files are chosen (or the files of --files) and its label name is
typed. A SOURCE is a FAT12 or FAT16 disk image file, a floppy device or a
folder, or a diskette image in another form, recognised by its contents:
ImageDisk (.IMD), TeleDisk (.TD0), CopyQM (.CQM), CPCEMU .DSK, or any of
these or a raw image in a zip, 7z or tar archive or a gzip, xz or bzip2
file. Each image of an archive that holds several is labelled on its own.

  -p, --printer=TARGET   where the labels go (default pdf:labels.pdf): a file
                         (the printer bytes are appended; ./- for a file
                         named -), a character device, - (the printer bytes
                         on standard output, which must not be a terminal),
                         cups:QUEUE or cups:, pdf:FILE, png:FILE or svg:FILE;
                         a CUPS queue without a driver (a raw queue) gets the
                         ESC/P stream, one with a driver the labels drawn as
                         a PDF on the driver's media that matches the label
                         (or the --sheet) within 1 mm, else a custom size
      --cups-form=FORM   auto (the default: as the queue is), raw (the ESC/P
                         stream, for a dot-matrix printer behind a driver) or
                         rendered (the PDF)
      --name=TEXT        one label name for every SOURCE
      --name-from=KIND   volume: the volume label (blank when there is none);
                         file: the file name without its extension. Default:
                         the volume label where there is one, else the file
                         name. Names keep printable ASCII in capitals; one
                         over 15 characters is cut, with a warning.
      --files=PATTERN    only the files that match the DOS wildcard PATTERN
                         (*.BAT, GAME?.*); repeat it, or separate patterns
                         with commas; a file matched twice is listed once
      --sheet=TEMPLATE   lay the labels out on sheets of labels, in order from
                         the first position, a new sheet when one is full
                         (pdf:, cups:). TEMPLATE is a gLabels template name,
                         such as "Avery 5159", or its part alone ("OL725")
      --layout=escp|fitted  what a label gets: escp, the ESC/P form as the
                         printer prints it (scaled down on smaller labels);
                         fitted, its content laid out for the label. Default:
                         the ESC/P form on 4 x 1 7/16 in stock, laid out on
                         any other (names at 6 pt at least)
      --first=N          start on label N of the first sheet (a sheet used
                         in part)
      --copies=N         print each diskette's labels N times (pdf:, cups:)
      --outlines         with --sheet: draw the label shapes too, for a trial
                         print on plain paper (pdf: only)
      --crop-marks       with --sheet: marks at the labels' corners (pdf: only)
      --pins=9|24        the printer the pdf:, png: and svg: targets copy
                         (default 9)
      --list-sheets      list every sheet and roll template: its label size,
                         labels a sheet, paper, and what the labels get;
                         WORD keeps those whose name or description holds it
                         ("diskette", "3.5" and "floppy" find diskette
                         labels), or is a size to ask for at least
                         (3.5x1in, 89x36mm); --json lists them for scripts
      --list-sources     say what each SOURCE is (its kind, geometry, volume
                         label and number of files) instead of printing;
                         with --json, one JSON object a diskette holding what
                         the catalogue records of it, files and digests too
      --catalogue=FILE   the catalogue every labelled diskette is recorded in
                         (else $QUENTARO_CATALOGUE, else
                         $XDG_DATA_HOME/quentaro/catalogue.sqlite, with
                         XDG_DATA_HOME ~/.local/share when unset)
      --no-catalogue     record nothing
  -h, --help             this text
  -V, --version          the version

A SOURCE that cannot be read is reported and skipped; the others are still
labelled. When the printer is not ready or fails, the run stops there.
The diskettes are recorded in the catalogue (quentaro-catalogue asks it)
once their labels are delivered; a catalogue that cannot be written stops
no label, and the run says so at its end.
Templates are read from ~/.config/libglabels/templates and from
libglabels-3.0/templates in the data folders ($XDG_DATA_HOME, $XDG_DATA_DIRS).

Exit status: 0 every SOURCE labelled and recorded, 1 something was not
labelled or not recorded, 2 a bad command line.
)";
}

// Runs the tool for a list of arguments without the program's name and returns its exit status.
// Streams and hooks are passed in, so nothing here depends on a terminal.
int RunLabelTool(const std::vector<std::string>& args, std::ostream& output, std::ostream& error,
                 const ToolEnvironment& environment) {
  Options options;
  if (auto why = Parse(args, options)) {
    // Reporter does not exist yet, so the tool's name is put in front by hand.
    error << kTool << ": " << *why << "\n";
    return kToolUsage;
  }
  if (options.help) {
    output << LabelToolUsage();
    return kToolAllLabelled;
  }
  if (options.version) {
    output << host::VersionLine(kTool);
    return kToolAllLabelled;
  }
  Reporter report(error, environment.progress);
  // Set before either listing or the run opens a source, so that images inside containers can be
  // read in all of them.
  host::UseContainerReader(&containers::Reader());
  // Comes first because Parse leaves the sources empty when --list-sheets is given, even together
  // with --list-sources.
  if (options.list_sheets) return ListSheets(options, output, report);
  if (options.list_sources) return ListSources(options, output, report);
  // Called only for a real run, after the listings have returned; the hook may be empty.
  if (environment.prepare_run) environment.prepare_run();
  return Run(options, report, environment);
}

}  // namespace quentaro::bulk
