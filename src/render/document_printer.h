// The rendered printer targets of -p: pdf:FILE, png:FILE and svg:FILE. The
// bytes go through the ESC/P interpreter; every label printed in the run
// goes into the document, which is written whole at the form feed that ends
// each label job, so it is complete on disk between jobs. Ready when the
// file's folder is writable; no room is out of paper, any other failure an
// I/O error. A run that prints nothing (the reset on the way out included)
// writes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "platform/printer_target.h"
#include "render/document.h"

namespace quentaro::render {

struct DocumentSpec {
  DocumentFormat format = DocumentFormat::kPdf;
  std::string path;
};

// True when spec starts with pdf:, png: or svg:.
bool IsDocumentSpec(const std::string& spec);

// The form and file of a rendered target; nothing when spec is not one.
std::optional<DocumentSpec> ParseDocumentSpec(const std::string& spec);

// Checks the form of a rendered -p TARGET without touching the file.
// Nothing when it is fine; else why not, for the start-up message.
std::optional<std::string> CheckDocumentSpec(const std::string& spec);

// The target for a spec that passed CheckDocumentSpec; nullptr otherwise.
std::unique_ptr<platform::PrinterTarget> OpenDocumentPrinter(const std::string& spec,
                                                             const DocumentOptions& options);

class DocumentPrinter : public platform::PrinterTarget {
 public:
  DocumentPrinter(DocumentSpec spec, const DocumentOptions& options);

  platform::PrinterStatus Status() override;
  platform::PrinterStatus Send(std::uint8_t byte) override;
  void Finish(platform::Ending ending) override;

 private:
  // Moves the forms the interpreter has finished into forms_.
  void Collect();
  // Writes what is not yet on disk; the status that leaves the printer in.
  platform::PrinterStatus Write();

  DocumentSpec spec_;
  DocumentOptions options_;
  escp::Interpreter interpreter_;
  // PDF: every form of the run, rewritten as one document each time.
  // PNG, SVG: the forms not yet written; forms_written_ are on disk.
  std::vector<escp::Form> forms_;
  std::size_t forms_written_ = 0;
};

}  // namespace quentaro::render
