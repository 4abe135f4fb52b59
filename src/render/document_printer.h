// The rendered printer targets of -p: pdf:FILE, png:FILE and svg:FILE. The
// bytes go through the ESC/P interpreter; at the form feed that ends each
// label job its labels go into the document: the first job of a run
// replaces an earlier run's document, each one after is added to it as a
// PDF revision of its own (pdf_revisions.h), so a job costs the same however
// many came before and the file is whole between jobs. PNG and SVG write a
// file a label. Ready when the file's folder is writable; no room is out of
// paper, any other failure an I/O error, and so is the end of the run's
// paper (escp::kDefaultMaxForms). A run that prints nothing (the reset on the
// way out included) writes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "escp/interpreter.h"
#include "host/output/output_file.h"
#include "host/printers/printer_target.h"
#include "render/document.h"
#include "render/document_target.h"
#include "render/pdf_revisions.h"

namespace quentaro::render {

// The target for a spec that passed CheckDocumentSpec; nullptr otherwise.
std::unique_ptr<host::PrinterTarget> OpenDocumentPrinter(const std::string& spec,
                                                         const DocumentOptions& options);

class DocumentPrinter : public host::PrinterTarget {
 public:
  DocumentPrinter(DocumentSpec spec, const DocumentOptions& options);

  platform::PrinterStatus Status() override;
  platform::PrinterStatus Send(std::uint8_t byte) override;
  void Finish(platform::Ending ending) override;
  std::string Problem() const override { return problem_; }

 private:
  // The document at the target's path, as OutputFile::Create makes it.
  std::unique_ptr<host::OutputFile> CreateFile(int& error) const;
  // Moves the forms the interpreter has finished into forms_.
  void Collect();
  // Writes what is not yet on disk; the status that leaves the printer in.
  platform::PrinterStatus Write();
  platform::PrinterStatus WritePdf();
  // After the forms were written on sheets: the forms of the jobs whose
  // labels lie on the last sheet, while it has room left.
  void KeepOpenSheet(const std::vector<escp::Form>& forms);
  // Bytes added to the document held open (new_document: a new one put in
  // place whole). 0 or the errno, with problem_ saying what failed.
  int Put(std::string_view bytes, bool new_document);
  // The status for a write that failed with error, why noted.
  platform::PrinterStatus Failed(int error, std::string why);

  DocumentSpec spec_;
  DocumentOptions options_;
  escp::Interpreter interpreter_;
  // The forms not yet written; forms_written_ (PNG, SVG) are on disk.
  std::vector<escp::Form> forms_;
  std::size_t forms_written_ = 0;
  // PDF: the document so far and the file it is in; on sheets, the labels
  // of the jobs on its last sheet while that has room left.
  PdfRevisions revisions_;
  std::unique_ptr<host::OutputFile> file_;
  std::vector<escp::Form> sheet_forms_;
  // The labels of the run before sheet_forms_'s, and the first label on
  // the last sheet.
  std::size_t sheet_labels_before_ = 0;
  std::size_t sheet_from_label_ = 0;
  std::string problem_;
};

}  // namespace quentaro::render
