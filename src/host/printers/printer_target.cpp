#include "host/printers/printer_target.h"

#include <sys/stat.h>

#include <string_view>

#include "host/output/output_file.h"
#include "host/printers/cups_printer.h"
#include "host/printers/cups_target.h"
#include "host/printers/device_printer.h"
#include "host/printers/file_printer.h"
#include "host/printers/module_printer.h"
#include "host/printers/stdout_printer.h"

namespace quentaro::host {

namespace {

constexpr std::string_view kCupsScheme = "cups:";
// The longest queue name CUPS accepts.
constexpr std::size_t kMaxQueueName = 127;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "word:" at the start: a scheme, not a path. A path that must start so
// can be written "./word:...".
std::optional<std::string> SchemeOf(const std::string& spec) {
  const std::size_t colon = spec.find(':');
  if (colon == std::string::npos || colon == 0 || !IsLetter(spec[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = spec[i];
    if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return spec.substr(0, colon + 1);
}

// A queue name as CUPS accepts one: printable, no blank, '/', '\\', '#',
// quote or apostrophe, at most 127 bytes.
bool ValidQueueName(std::string_view name) {
  if (name.size() > kMaxQueueName) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '#' || c == '"' || c == '\'') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> CheckPrinterSpec(const std::string& spec) {
  if (spec.empty()) return "the printer target is empty";
  // Standard output, never a terminal; a file of that name is ./-.
  if (spec == kStandardOutputSpec) return CheckOutputPath(spec);
  if (const std::optional<std::string> scheme = SchemeOf(spec)) {
    if (*scheme != kCupsScheme) {
      return "unknown printer form '" + *scheme +
             "' (the forms are a path, -, cups:QUEUE, cups:, pdf:, png: and svg:; write ./" + spec +
             " for a file of that name)";
    }
    if (!ValidQueueName(std::string_view(spec).substr(kCupsScheme.size()))) {
      // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
      return "'" + spec.substr(kCupsScheme.size()) + "' is not a CUPS queue name";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
    }
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(spec.c_str(), &st) != 0) {
    // Not there yet (or not reachable now): the file is created when the
    // first label is printed, and a folder that is missing or closed shows
    // as a printer that is not ready.
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode)) return std::nullopt;
  // The caller names the target in its message; the reason says what is wrong.
  if (S_ISDIR(st.st_mode)) return "it is a directory, not a file or a printer device";
  return "it is neither a regular file nor a character device";
}

const char* PrinterModuleOf(const std::string& spec) {
  return spec.starts_with(kCupsScheme) ? kCupsModule : nullptr;
}

std::unique_ptr<PrinterTarget> OpenPrinterTarget(const std::string& spec) {
  if (spec.starts_with(kCupsScheme)) {
    CupsOptions options;
    options.queue = spec.substr(kCupsScheme.size());
    return OpenCupsTarget(std::move(options));
  }
  if (spec == kStandardOutputSpec) return std::make_unique<StdoutPrinter>();
  struct stat st {};
  if (::stat(spec.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    return std::make_unique<DevicePrinter>(spec);
  }
  return std::make_unique<FilePrinter>(spec);
}

}  // namespace quentaro::host
