/*
 * Reads an ESC/P stream, feeds it byte by byte to an interpreter and writes out each form as soon
 * as it is finished, driven by one function that parses the command line and returns the exit
 * status. The arguments and OUT are checked first, then the input is opened and the font looked
 * up, and only then does the writer open its output. The writer hides whether the forms go to one
 * PDF, one shared stream or a file each. It must be opened before forms are added and finished
 * after the last one, and it keeps the first failure for the message.
 */
#include "render/render_tool.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

#include "escp/interpreter.h"
#include "host/output/output_file.h"
#include "host/process/version.h"
#include "render/document.h"
#include "render/private/cell_font.h"
#include "render/sheet_layout.h"

namespace quentaro::render {

namespace {

constexpr const char* kName = "quentaro-render";

constexpr const char* kUsage =
    "Usage: quentaro-render [OPTIONS] IN OUT\n"
    "Renders a captured ESC/P printer stream (what a file printer target received)\n"
    "the way a dot-matrix printer prints it, one page a form.\n"
    "\n"
    "  IN                the printer stream; - reads standard input\n"
    "  OUT               the document. A PDF holds every form as a page; PNG and SVG\n"
    "                    write a file a form, its number before the extension\n"
    "                    (OUT labels.png writes labels-1.png, labels-2.png, ...).\n"
    "                    A file is replaced whole, a symbolic link written through;\n"
    "                    a device, a FIFO or - (standard output) takes the document\n"
    "                    as it is made (PNG and SVG: every form, one after another)\n"
    "  -f, --format=FMT  pdf, png or svg (default: by the extension of OUT, else pdf)\n"
    "      --pins=N      the printer: 9 or 24 pins (default 9)\n"
    "      --dpi=N       pixels to the inch of PNG images, 10 to 1200 (default 300)\n"
    "      --max-labels=N  stop after N labels (forms: what the printer feeds from\n"
    "                    one form feed to the next), keeping them (default 10000;\n"
    "                    --max-pages is the same)\n"
    "  -h, --help        this text\n"
    "  -V, --version     the version\n"
    "\n"
    "Exit status: 0 when the document is written; 1 when IN cannot be read, prints\n"
    "nothing, reaches the label limit or OUT cannot be written; 2 for a wrong command\n"
    "line or an OUT that is a folder, a socket or a block device.\n";

// The match is exact, so "-f PDF" is refused, although an extension counts in either case.
std::optional<DocumentFormat> FormatNamed(const std::string& name) {
  if (name == "pdf") return DocumentFormat::kPdf;
  if (name == "png") return DocumentFormat::kPng;
  if (name == "svg") return DocumentFormat::kSvg;
  return std::nullopt;
}

// Letters are folded by hand for ASCII only, so the locale plays no part: "LABELS.PNG" gives PNG.
// A path with no known extension, "-" among them, falls through to PDF.
DocumentFormat FormatByExtension(const std::string& path) {
  auto ends_with = [&](const char* ext) {
    const std::size_t n = std::strlen(ext);
    // Something must stand before the extension: a path that is just ".png" has 4 characters, no
    // more than the extension itself, and so becomes a PDF.
    if (path.size() <= n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = path[path.size() - n + i];
      if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != ext[i]) return false;
    }
    return true;
  };
  if (ends_with(".png")) return DocumentFormat::kPng;
  if (ends_with(".svg")) return DocumentFormat::kSvg;
  return DocumentFormat::kPdf;
}

// The whole text must be the number: "300" gives 300, while "", "300dpi", "+5" and a number too
// big for an int give nothing. A minus sign is accepted, so callers check the range themselves.
std::optional<int> WholeNumber(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The forms of the stream as the interpreter finishes them, each handed on
// at once: to one PDF made as it goes, or to a PNG or SVG a form.
class FormWriter {
 public:
  FormWriter(DocumentFormat format, std::string out, const DocumentOptions& options)
      : format_(format), out_(std::move(out)), options_(options) {}

  // 0, or the errno of the failure, with error_text() saying what failed.
  int Open() {
    int error = 0;
    if (format_ == DocumentFormat::kPdf) {
      pdf_ = PdfStream::Open(out_, std::nullopt, error);
      if (!pdf_) error_text_ = "open: " + host::CreateErrorText(out_, error);
      return error;
    }
    // Only a stream target gets one OutputFile shared by all forms. For any other target stream_
    // stays null, nothing is opened here, and Add writes a file for each form.
    const auto place = host::ExamineOutput(out_).place;
    if (place && place->kind == host::OutputKind::kStream) {
      stream_ = host::OutputFile::Create(out_, error);
      if (!stream_) error_text_ = "open: " + host::CreateErrorText(out_, error);
    }
    return error;
  }

  int Add(const escp::Form& form) {
    // Counted before anything is written, so the first form's file gets number 1 and forms()
    // includes a form whose write failed.
    ++forms_;
    if (pdf_) {
      const int error = pdf_->Add(form);
      return Check(error, pdf_->error_text());
    }
    const auto bytes =
        format_ == DocumentFormat::kPng ? RenderPng(form, options_.png_dpi) : RenderSvg(form);
    // A failed rendering brings no errno of its own, so EIO stands in to make the result nonzero.
    if (!bytes) return Check(EIO, "cairo cannot render it");
    if (stream_) {
      // The text only once the write has failed.
      const int error = stream_->Write(*bytes);
      return Check(error, stream_->ErrorText());
    }
    const std::string name = FormFileName(out_, static_cast<int>(forms_));
    std::string why;
    if (const int error = WriteOutput(name, *bytes, &why)) return Check(error, name + ": " + why);
    return 0;
  }

  int Finish() {
    // A PDF or a shared stream is complete only after this call. Separate files were each written
    // in full by Add, so nothing is left to do for them.
    if (pdf_) {
      const int error = pdf_->Finish();
      return Check(error, pdf_->error_text());
    }
    if (stream_) {
      const int error = stream_->Commit();
      return Check(error, stream_->ErrorText());
    }
    return 0;
  }

  std::size_t forms() const { return forms_; }
  const std::string& error_text() const { return error_text_; }
  // The errno of the first failure after Open, or 0.
  int error() const { return error_; }

 private:
  // Passes error through unchanged and records it only if no text is kept yet, so a later failure
  // cannot hide the first. The strerror fallback matters because an empty text would read as "no
  // failure so far".
  int Check(int error, const std::string& why) {
    if (error != 0 && error_text_.empty()) {
      error_text_ = why.empty() ? std::strerror(error) : why;
      error_ = error;
    }
    return error;
  }

  DocumentFormat format_;
  std::string out_;
  DocumentOptions options_;
  // At most one of pdf_ and stream_ is set, by Open; both null means a file for each form.
  std::unique_ptr<PdfStream> pdf_;
  std::unique_ptr<host::OutputFile> stream_;
  std::size_t forms_ = 0;
  std::string error_text_;
  int error_ = 0;
};

}  // namespace

int RunRenderTool(const std::vector<std::string>& args, std::istream& standard_input,
                  std::ostream& output, std::ostream& error) {
  // Returns the exit status, so that a caller can report and leave in one statement.
  auto usage_error = [&](const std::string& message) {
    error << kName << ": " << message << "\nTry '" << kName << " --help'.\n";
    return kToolUsage;
  };

  std::optional<DocumentFormat> format;
  DocumentOptions options;
  std::uint64_t max_labels = escp::kDefaultMaxForms;
  std::vector<std::string> operands;
  bool options_ended = false;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument are operands, and so is everything after "--": with "-- -x
    // out.pdf", IN is the file "-x".
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Answered once the whole command line has been read, as the other
    // programs answer them.
    if (arg == "-h" || arg == "--help") {
      help = true;
      continue;
    }
    if (arg == "-V" || arg == "--version") {
      version = true;
      continue;
    }
    // "--name=value", "--name value" or "-f value".
    std::string name = arg;
    // Stays unset unless a "=" was typed, which keeps "--pins=" (an empty value, refused below)
    // apart from "--pins" (the next argument is its value). Only long options are split, so
    // "-f=png" is looked up whole and is unknown.
    std::optional<std::string> value;
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    // --max-pages: the option's first name, kept for the scripts that use
    // it; a message names the option as typed.
    const std::string typed = name;
    if (name == "--max-pages") name = "--max-labels";
    if (name != "-f" && name != "--format" && name != "--pins" && name != "--dpi" &&
        name != "--max-labels") {
      return usage_error("unknown option '" + arg + "'");
    }
    if (!value) {
      if (i + 1 >= args.size()) return usage_error("option '" + name + "' needs a value");
      // Takes the next argument whatever it looks like: in "--dpi --help" the value is "--help",
      // which is then refused as a number.
      value = args[++i];
    }
    if (name == "-f" || name == "--format") {
      format = FormatNamed(*value);
      if (!format) return usage_error("unknown format '" + *value + "' (pdf, png or svg)");
    } else if (name == "--pins") {
      if (*value == "9") {
        options.pins = escp::PinCount::kNine;
      } else if (*value == "24") {
        options.pins = escp::PinCount::kTwentyFour;
      } else {
        return usage_error("--pins takes 9 or 24, not '" + *value + "'");
      }
    } else if (name == "--max-labels") {
      const auto labels = WholeNumber(*value);
      if (!labels || *labels < 1) {
        return usage_error(typed + " takes a whole number from 1, not '" + *value + "'");
      }
      max_labels = static_cast<std::uint64_t>(*labels);
    } else {
      const auto dpi = WholeNumber(*value);
      if (!dpi || *dpi < kMinDpi || *dpi > kMaxDpi) {
        return usage_error("--dpi takes a whole number from " + std::to_string(kMinDpi) + " to " +
                           std::to_string(kMaxDpi) + ", not '" + *value + "'");
      }
      options.png_dpi = *dpi;
    }
  }
  // Comes before help and version, as do the errors found in the loop, so a wrong command line is
  // reported even when --help is on it. The check for exactly two operands has to wait until after
  // them, since "--help" alone is a valid call.
  if (operands.size() > 2) return usage_error("unexpected argument '" + operands[2] + "'");
  if (help) {
    output << kUsage;
    return kToolOk;
  }
  if (version) {
    output << host::VersionLine(kName);
    return kToolOk;
  }
  if (operands.size() != 2) return usage_error("expects IN and OUT");
  const std::string& in = operands[0];
  const std::string& out = operands[1];
  if (out.empty() || out.back() == '/') return usage_error("OUT must name a file");
  if (auto why = host::CheckOutputPath(out)) {
    error << kName << ": cannot write the document: " << *why << "\n";
    return kToolUsage;
  }
  // An explicit format wins over the extension: "-f svg" with OUT x.png writes SVG.
  const DocumentFormat chosen = format.value_or(FormatByExtension(out));

  std::FILE* file = nullptr;
  // file stays null for "-", and the read loop takes null to mean standard_input.
  if (in != "-" && (file = std::fopen(in.c_str(), "rb")) == nullptr) {
    error << kName << ": cannot read " << in << ": " << std::strerror(errno) << "\n";
    return kToolFailed;
  }
  // Closes the input on every return below.
  struct Closer {
    std::FILE* file;
    ~Closer() {
      if (file != nullptr) std::fclose(file);
    }
  } closer{file};
  // Checked before the writer opens OUT, so a missing font is reported by its own message rather
  // than as a failed write.
  if (CellFont::Default() == nullptr) {
    error << kName << ": " << CellFont::Problem() << "\n";
    return kToolFailed;
  }

  // Pages are handed on as the interpreter finishes them, so memory stays
  // the same however long the stream and however many pages it makes.
  FormWriter writer(chosen, out, options);
  auto write_failed = [&] {
    // Applies only to failures after Open, which leaves error() at 0; a failed Open is therefore
    // printed whatever its errno was.
    if (writer.error() == EPIPE) return kToolReaderGone;
    error << kName << ": cannot write " << out << ": " << writer.error_text() << "\n";
    return kToolFailed;
  };
  if (writer.Open() != 0) return write_failed();
  escp::Interpreter interpreter(options.pins, max_labels);
  // False means that the writer holds the reason, so each caller answers it with write_failed().
  auto hand_on = [&] {
    for (const escp::Form& form : interpreter.TakeForms()) {
      if (writer.Add(form) != 0) return false;
    }
    return true;
  };
  char buffer[65536];
  bool read_failed = false;
  while (!interpreter.form_limit_reached()) {
    std::size_t n = 0;
    if (file != nullptr) {
      n = std::fread(buffer, 1, sizeof buffer, file);
      read_failed = std::ferror(file) != 0;
    } else {
      standard_input.read(buffer, sizeof buffer);
      n = static_cast<std::size_t>(standard_input.gcount());
      read_failed = standard_input.bad();
    }
    // The limit is tested before every byte, so the rest of a buffer is not fed once it is
    // reached.
    for (std::size_t i = 0; i < n && !interpreter.form_limit_reached(); ++i) {
      const std::uint64_t made = interpreter.forms_made();
      interpreter.Feed(static_cast<std::uint8_t>(buffer[i]));
      // The count is compared around each single byte, so a form is written as soon as the byte
      // that ends it has been fed.
      if (interpreter.forms_made() != made && !hand_on()) return write_failed();
    }
    // A short read means the end or an error. 70000 bytes take one full read of 65536 and one of
    // 4464; exactly 65536 bytes take a second read that returns 0.
    if (n < sizeof buffer || read_failed) break;
  }
  // Returns without finishing the writer, so a PDF cut short by a read error is not committed.
  // Separate PNG or SVG files already written stay.
  if (read_failed) {
    error << kName << ": cannot read " << in << ": " << std::strerror(errno) << "\n";
    return kToolFailed;
  }
  // Ending the stream can complete a last form, so the forms have to be collected once more.
  interpreter.Finish();
  if (!hand_on()) return write_failed();
  // Must come before the writer's Finish, which returns 0 for a PDF without forms and would let an
  // empty run pass as a success.
  if (writer.forms() == 0) {
    error << kName << ": " << (in == "-" ? "the input" : in) << " prints nothing\n";
    return kToolFailed;
  }
  if (writer.Finish() != 0) return write_failed();
  // Tested only after the writer has finished, so the labels made up to the limit are kept
  // although the status is a failure.
  if (interpreter.form_limit_reached()) {
    error << kName << ": stopped at the limit of " << max_labels
          << " labels (--max-labels); the labels before it are in " << out << "\n";
    return kToolFailed;
  }
  return kToolOk;
}

}  // namespace quentaro::render
