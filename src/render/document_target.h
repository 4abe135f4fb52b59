// The forms of the rendered printer targets, pdf:FILE, png:FILE and
// svg:FILE, as the command lines name them: telling them apart and checking
// them needs no renderer, so a program can do it at start without loading
// the documents module.
#pragma once

#include <optional>
#include <string>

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

// Where a program draws its documents: in the documents module, opened when
// the first label is printed, or with the renderers linked into it.
enum class DocumentCode { kModule, kLinked };

// The kind of printer target a -p TARGET names, chosen and checked at start.
struct PrinterChoice {
  // A pdf:, png: or svg: target; nothing for one of the platform's printers
  // (a file, a character device, cups:QUEUE).
  std::optional<DocumentSpec> document;
  // Why the labels cannot go there (the form is wrong, or the module that
  // prints to it is not installed), to follow "printer 'TARGET': ";
  // nothing when they can.
  std::optional<std::string> error;
};

PrinterChoice ChoosePrinter(const std::string& spec, DocumentCode documents);

}  // namespace quentaro::render
