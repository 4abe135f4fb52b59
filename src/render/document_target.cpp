#include "render/document_target.h"

#include <array>
#include <string_view>

#include "host/output/output_file.h"
#include "host/printers/cups_target.h"
#include "host/printers/printer_target.h"
#include "render/document_module.h"

namespace quentaro::render {

namespace {

struct Prefix {
  std::string_view text;
  DocumentFormat format;
};
constexpr std::array<Prefix, 3> kPrefixes = {{
    {"pdf:", DocumentFormat::kPdf},
    {"png:", DocumentFormat::kPng},
    {"svg:", DocumentFormat::kSvg},
}};

// How long the start waits for the scheduler to say whether a queue is
// there.
constexpr int kCupsStartCheckMs = 5000;

}  // namespace

bool IsDocumentSpec(const std::string& spec) { return ParseDocumentSpec(spec).has_value(); }

std::optional<DocumentSpec> ParseDocumentSpec(const std::string& spec) {
  for (const auto& prefix : kPrefixes) {
    if (spec.starts_with(prefix.text)) {
      return DocumentSpec{prefix.format, spec.substr(prefix.text.size())};
    }
  }
  return std::nullopt;
}

std::optional<std::string> CheckDocumentSpec(const std::string& spec) {
  const auto parsed = ParseDocumentSpec(spec);
  if (!parsed) return "'" + spec + "' is not pdf:FILE, png:FILE or svg:FILE";
  const std::string kind = spec.substr(0, 4);
  if (parsed->path.empty()) return kind + " needs a file name (" + kind + "FILE)";
  if (parsed->path.back() == '/') return parsed->path + " names a folder, not a file";
  // A folder, a socket or a block device is refused; a folder that is
  // missing or closed now shows as a printer that is not ready, as for a
  // file target.
  return host::CheckOutputPath(parsed->path);
}

PrinterChoice ChoosePrinter(const std::string& spec, DocumentCode documents) {
  PrinterChoice choice;
  choice.document = ParseDocumentSpec(spec);
  choice.error = choice.document ? CheckDocumentSpec(spec) : host::CheckPrinterSpec(spec);
  if (choice.error) return choice;
  // The code of a document or CUPS target may lie in a module, opened when
  // the printer is first used; one that is not even there is an error now.
  const char* module = nullptr;
  if (!choice.document) {
    module = host::PrinterModuleOf(spec);
  } else if (documents == DocumentCode::kModule) {
    module = kDocumentsModule;
  }
  if (module != nullptr) {
    std::string why;
    if (!host::ModuleInstalled(module, why)) choice.error = "needs the module " + why;
  }
  // A queue that is not there is a mistake on the command line; a
  // scheduler that does not answer now is a printer not ready later.
  std::string queue;
  if (!choice.error && !choice.document && host::IsCupsSpec(spec, &queue)) {
    choice.error = host::CheckCupsQueue(queue, kCupsStartCheckMs);
  }
  return choice;
}

}  // namespace quentaro::render
