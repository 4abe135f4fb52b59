// quentaro: the full-screen label program. main() only wires the command
// line to the Linux platform and runs the program; everything else lives in
// the layers below.
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "catalogue/catalogue_location.h"
#include "catalogue/records_module.h"
#include "flow/command_line.h"
#include "flow/program.h"
#include "host/linux_platform.h"
#include "host/printers/printer_target.h"
#include "host/process/signals.h"
#include "host/process/version.h"
#include "render/document_module.h"
#include "render/document_target.h"

// The documents module's fontconfig keeps its parsed configuration where
// LeakSanitizer cannot see it, as in the programs that link the renderers
// (see render/cell_font.cpp); the sanitizers ask the program, not a module,
// for these, by these names. Only LeakSanitizer builds call them.
// NOLINTNEXTLINE(bugprone-reserved-identifier, readability-identifier-naming)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// NOLINTNEXTLINE(bugprone-reserved-identifier, readability-identifier-naming)
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

quentaro::host::LinuxPlatform* g_platform = nullptr;

// Messages go through stdio: <iostream> would make its streams and every
// facet of the classic locale at start, pages the title screen never needs.
void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// One line on standard error, after the program's name.
void Complain(const std::string& text) { Write(stderr, "quentaro: " + text + "\n"); }

// A crash still gives the terminal back before the process ends.
[[noreturn]] void OnTerminate() {
  if (g_platform) g_platform->RestoreTerminal();
  std::fputs("quentaro: internal error\n", stderr);
  std::abort();
}

// A printer that is not a document: a cups: queue's rendered jobs are drawn
// through the documents module, the ESC/P stream goes to the others as is.
std::unique_ptr<quentaro::host::PrinterTarget> OpenPlatformPrinter(
    const quentaro::flow::CommandLine& options,
    quentaro::render::DocumentOptions document_options) {
  using namespace quentaro;
  if (!host::IsCupsSpec(options.printer)) return host::OpenPrinterTarget(options.printer);
  document_options.stop_signal = &host::PendingSignal;
  return render::OpenCupsPrinter(options.printer, options.cups_form, std::move(document_options),
                                 render::OpenModuleCupsRenderer);
}

// The program from its command line to its exit status.
int RunProgram(int argc, char** argv) {
  using namespace quentaro;
  std::setlocale(LC_CTYPE, "");
  const flow::ParseResult parsed =
      flow::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.options) {
    Complain(parsed.error);
    return 2;
  }
  const flow::CommandLine& options = *parsed.options;
  if (options.help) {
    Write(stdout, flow::UsageText());
    return 0;
  }
  if (options.version) {
    Write(stdout, host::VersionLine("quentaro"));
    return 0;
  }
  const render::PrinterChoice choice =
      render::ChoosePrinter(options.printer, render::DocumentCode::kModule);
  if (choice.error) {
    Complain("printer '" + options.printer + "': " + *choice.error);
    return 2;
  }
  const bool document = choice.document.has_value();
  render::DocumentOptions document_options;
  std::optional<int> names_per_label;
  if (options.sheet) {
    std::optional<std::string> warning;
    const render::LabelForm form =
        options.layout == flow::LabelLayout::kEscp     ? render::LabelForm::kEscp
        : options.layout == flow::LabelLayout::kFitted ? render::LabelForm::kFitted
                                                       : render::LabelForm::kAuto;
    render::SheetLookup lookup = render::FindModuleSheetLayout(*options.sheet, form, warning);
    if (!lookup.layout) {
      Complain("sheet '" + *options.sheet + "': " + lookup.error);
      return 2;
    }
    lookup.layout->outlines = options.outlines;
    // The label job asks before a list that needs more than one label of
    // the layout, on a document and on a queue's rendered page alike; a
    // queue forced raw gets the ESC/P form, 65 names a label.
    const bool laid_out_target = document || (host::IsCupsSpec(options.printer) &&
                                              options.cups_form != host::CupsForm::kRaw);
    if (lookup.names_per_label && laid_out_target) {
      names_per_label = static_cast<int>(std::min<std::size_t>(
          *lookup.names_per_label, static_cast<std::size_t>(std::numeric_limits<int>::max())));
    }
    if (warning) Complain(*warning);
    document_options.sheet = std::move(lookup.layout);
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    Complain("needs a terminal on standard input and output");
    return 2;
  }
  const char* no_color = std::getenv("NO_COLOR");
  host::LinuxPlatformOptions platform_options;
  platform_options.drive_a = options.drive_a;
  platform_options.drive_b = options.drive_b;
  platform_options.names_per_label = names_per_label;
  if (document) {
    std::unique_ptr<host::ModulePrinter> module_printer =
        render::OpenModuleDocumentPrinter(options.printer, std::move(document_options));
    // The documents module (cairo and the libraries it stands on) is opened
    // while the user is on the way to a label job, so that the first job
    // costs what a later one does.
    platform_options.idle_work = [ahead = module_printer.get()] { ahead->Prepare(); };
    platform_options.printer = std::move(module_printer);
  } else {
    platform_options.printer = OpenPlatformPrinter(options, std::move(document_options));
  }
  // Why the printer was not ready or failed (a module that could not be
  // opened, a folder closed to us, a stream that took nothing), said once
  // the screen is gone.
  const host::PrinterTarget* printer = platform_options.printer.get();
  platform_options.terminal.monochrome = options.mono || (no_color && *no_color);
  platform_options.terminal.mouse = !options.no_mouse;

  host::LinuxPlatform linux_platform(std::move(platform_options));
  g_platform = &linux_platform;
  std::set_terminate(OnTerminate);
  if (!linux_platform.Start()) {
    const char* term = std::getenv("TERM");
    Complain(std::string("cannot use the terminal type '") + (term ? term : "") +
             "' (set TERM to one terminfo knows, such as xterm)");
    return 2;
  }
  flow::Program program(linux_platform);
  // A diskette goes into the catalogue when its labels have printed; the
  // records module (and libsqlite3) is opened only then.
  std::optional<catalogue::LabelledRecorder> recorder;
  if (const auto path =
          catalogue::CataloguePath(options.catalogue, catalogue::ProcessEnvironment)) {
    recorder.emplace(*path, !options.catalogue.file);
    program.OnLabelPrinted([&](int drive, const std::string& label) {
      const std::optional<std::string>& source = drive == 2 ? options.drive_b : options.drive_a;
      if (source) recorder->Labelled(*source, label, options.printer);
    });
  }
  int status = program.Run();
  linux_platform.RestoreTerminal();
  g_platform = nullptr;
  const std::string printer_problem = printer ? printer->Problem() : std::string();
  const bool printer_failed = program.error() && flow::IsPrinterError(*program.error());
  if (program.error()) {
    Complain(flow::ErrorReportLine(*program.error(), printer_problem));
  }
  for (const std::string& line : linux_platform.DriveProblems()) {
    Complain(line);
  }
  if (!printer_failed && !printer_problem.empty()) {
    Complain("printer '" + options.printer + "' was not ready: " + printer_problem);
  }
  if (auto summary =
          flow::PrintedSummary(program.state().LabelJobVariables.LabelsPrinted, options.printer)) {
    Write(stderr, *summary + "\n");
  }
  if (const std::string problem = recorder ? recorder->Problem() : ""; !problem.empty()) {
    Complain(problem);
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) { return RunProgram(argc, argv); }
