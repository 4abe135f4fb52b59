#include "render/render_tool.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <iterator>
#include <optional>
#include <ostream>

#include "escp/interpreter.h"
#include "platform/version.h"
#include "render/document.h"
#include "render/private/cell_font.h"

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
    "                    (OUT labels.png writes labels-1.png, labels-2.png, ...)\n"
    "  -f, --format=FMT  pdf, png or svg (default: by the extension of OUT, else pdf)\n"
    "      --pins=N      the printer: 9 or 24 pins (default 9)\n"
    "      --dpi=N       pixels to the inch of PNG images, 10 to 1200 (default 300)\n"
    "  -h, --help        this text\n"
    "  -V, --version     the version\n"
    "\n"
    "Exit status: 0 when the document is written; 1 when IN cannot be read, prints\n"
    "nothing, or OUT cannot be written; 2 for a wrong command line.\n";

std::optional<DocumentFormat> FormatNamed(const std::string& name) {
  if (name == "pdf") return DocumentFormat::kPdf;
  if (name == "png") return DocumentFormat::kPng;
  if (name == "svg") return DocumentFormat::kSvg;
  return std::nullopt;
}

DocumentFormat FormatByExtension(const std::string& path) {
  auto ends_with = [&](const char* ext) {
    const std::size_t n = std::strlen(ext);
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

std::optional<int> WholeNumber(const std::string& text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads a whole file; nothing (errno set) when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) {
    errno = error;
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

int RunRenderTool(const std::vector<std::string>& args, std::istream& standard_input,
                  std::ostream& output, std::ostream& error) {
  auto usage_error = [&](const std::string& message) {
    error << kName << ": " << message << "\nTry '" << kName << " --help'.\n";
    return kToolUsage;
  };

  std::optional<DocumentFormat> format;
  DocumentOptions options;
  std::vector<std::string> operands;
  bool options_ended = false;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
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
    std::optional<std::string> value;
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "-f" && name != "--format" && name != "--pins" && name != "--dpi") {
      return usage_error("unknown option '" + arg + "'");
    }
    if (!value) {
      if (i + 1 >= args.size()) return usage_error("option '" + name + "' needs a value");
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
    } else {
      const auto dpi = WholeNumber(*value);
      if (!dpi || *dpi < kMinDpi || *dpi > kMaxDpi) {
        return usage_error("--dpi takes a whole number from " + std::to_string(kMinDpi) + " to " +
                           std::to_string(kMaxDpi) + ", not '" + *value + "'");
      }
      options.png_dpi = *dpi;
    }
  }
  if (operands.size() > 2) return usage_error("unexpected argument '" + operands[2] + "'");
  if (help) {
    output << kUsage;
    return kToolOk;
  }
  if (version) {
    output << platform::VersionLine(kName);
    return kToolOk;
  }
  if (operands.size() != 2) return usage_error("expects IN and OUT");
  const std::string& in = operands[0];
  const std::string& out = operands[1];
  if (out == "-") return usage_error("OUT must be a file; standard output is not supported");
  if (out.empty() || out.back() == '/') return usage_error("OUT must name a file");
  const DocumentFormat chosen = format.value_or(FormatByExtension(out));

  std::vector<std::uint8_t> bytes;
  if (in == "-") {
    bytes.assign(std::istreambuf_iterator<char>(standard_input), std::istreambuf_iterator<char>());
  } else if (auto read = ReadFile(in)) {
    bytes = std::move(*read);
  } else {
    error << kName << ": cannot read " << in << ": " << std::strerror(errno) << "\n";
    return kToolFailed;
  }

  const auto forms = escp::InterpretStream(bytes, options.pins);
  if (forms.empty()) {
    error << kName << ": " << (in == "-" ? "the input" : in) << " prints nothing\n";
    return kToolFailed;
  }
  if (CellFont::Default() == nullptr) {
    error << kName << ": fontconfig finds no font to print with\n";
    return kToolFailed;
  }
  if (const int failure = WriteDocument(chosen, out, forms, 1, options)) {
    error << kName << ": cannot write " << out << ": " << std::strerror(failure) << "\n";
    return kToolFailed;
  }
  return kToolOk;
}

}  // namespace quentaro::render
