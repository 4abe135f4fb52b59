#include "render/label_templates.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "render/template_index.h"

namespace quentaro::render {

namespace {

struct Unit {
  std::string_view name;
  double inches;
};
// clang-format off
constexpr std::array<Unit, 5> kUnits = {{
    {"pt", 1.0 / 72},
    {"in", 1.0},
    {"mm", 1.0 / 25.4},
    {"cm", 1.0 / 2.54},
    {"pc", 1.0 / 6},
}};
// clang-format on

// A sheet of more labels than this is no real sheet; the cap keeps a broken
// file from asking for millions of positions.
constexpr long kMaxLabelsPerSheet = 10000;
// Positions closer than this (in inches) count as one row.
constexpr double kRowTolerance = 1e-6;
// The largest templates file read; the biggest one gLabels ships is about
// 100 KB, so anything near this is no template file.
constexpr off_t kMaxTemplateFileBytes = 16 * 1024 * 1024;

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// The key under which SameLetters finds a template: brand and part with
// their letters in lower case.
std::string NameKey(std::string_view brand, std::string_view part) {
  std::string key;
  key.reserve(brand.size() + 1 + part.size());
  for (const char c : brand) key.push_back(AsciiLower(c));
  key.push_back('\0');
  for (const char c : part) key.push_back(AsciiLower(c));
  return key;
}

// Where each template of a catalogue stands, by NameKey: the database holds
// thousands, and every entry read looks its name up.
using NameIndex = std::unordered_map<std::string, std::size_t>;

bool IsUnitOnly(std::string_view text) {
  text = Trim(text);
  return text.empty() ||
         std::any_of(kUnits.begin(), kUnits.end(), [&](const Unit& u) { return text == u.name; });
}

// The unsigned numbers of the template format: decimal, 0x hexadecimal or
// 0 octal, as C writes them.
std::optional<long> ParseCount(std::string_view text) {
  text = Trim(text);
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- libxml2 helpers -------------------------------------------------------

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

std::string_view NodeName(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

bool IsElement(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && NodeName(node) == name;
}

std::optional<std::string> Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// The text of a file in a template folder, read only when it is a regular
// file (or a link to one). The open does not wait: a FIFO or a device put
// in the folder would otherwise hold the program at the open or the read
// for ever. Nothing, and "LINE: why" in why_not, otherwise.
std::optional<std::string> ReadRegularFile(const std::string& path, std::string& why_not) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why_not = "0: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why_not = "0: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why_not = "0: not a regular file";
    return std::nullopt;
  }
  if (st.st_size > kMaxTemplateFileBytes) {
    why_not = "0: too large for a templates file";
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why_not = "0: " + std::string(std::strerror(errno));
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may have grown since fstat.
    if (static_cast<off_t>(text.size()) > kMaxTemplateFileBytes) {
      why_not = "0: too large for a templates file";
      return std::nullopt;
    }
  }
  return text;
}

// libxml2 prints some errors (a wrong encoding) itself, past the parser's
// options; every problem of a file is reported through the catalogue instead.
void IgnoreLibxmlMessage(void* /*context*/, const char* /*format*/, ...) {}

// Parsed without the network, without loading the DTD and without
// expanding entities into the tree: a template file is data, never a
// reason to fetch or read anything else. path only names the document.
std::unique_ptr<xmlDoc, DocFree> ParseXml(std::string_view text, const std::string& path,
                                          std::string& why_not) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    why_not = "0: too large for a templates file";
    return nullptr;
  }
  xmlSetGenericErrorFunc(nullptr, IgnoreLibxmlMessage);
  std::unique_ptr<xmlParserCtxt, ContextFree> context(xmlNewParserCtxt());
  if (!context) {
    why_not = "0: out of memory";
    return nullptr;
  }
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), path.c_str(),
                        nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) {
    const xmlError* error = xmlCtxtGetLastError(context.get());
    if (error != nullptr && error->message != nullptr) {
      why_not = std::to_string(error->line) + ": " + std::string(Trim(error->message));
    } else {
      why_not = "0: cannot be read";
    }
  }
  return doc;
}

std::unique_ptr<xmlDoc, DocFree> ReadXml(const std::string& path, std::string& why_not) {
  const std::optional<std::string> text = ReadRegularFile(path, why_not);
  if (!text) return nullptr;
  return ParseXml(*text, path, why_not);
}

// --- templates -------------------------------------------------------------

// One Template element as read, or the reason it is left out.
class TemplateReader {
 public:
  TemplateReader(const std::string& path, xmlNode* node) : path_(path), node_(node) {}

  // Fills out; false with problem() set when the entry is malformed.
  bool Read(const PaperSizes& papers, const TemplateCatalogue& catalogue, const NameIndex& index,
            LabelTemplate& out) {
    out.file = path_;
    const auto brand = Attribute(node_, "brand");
    const auto part = Attribute(node_, "part");
    if (!brand || !part || Trim(*brand).empty() || Trim(*part).empty()) {
      return Fail(node_, "a Template needs a brand and a part");
    }
    out.brand = std::string(Trim(*brand));
    out.part = std::string(Trim(*part));
    name_ = out.Name();
    if (auto description = Attribute(node_, "_description")) {
      out.description = *description;
    } else if (auto plain = Attribute(node_, "description")) {
      out.description = *plain;
    }

    if (const auto equiv = Attribute(node_, "equiv")) {
      // The same sheet under another part number of the same brand.
      const auto found = index.find(NameKey(out.brand, Trim(*equiv)));
      if (found == index.end()) {
        return Fail(node_, "equiv names " + out.brand + " " + std::string(Trim(*equiv)) +
                               ", which is not known (yet)");
      }
      const LabelTemplate* same = &catalogue.templates[found->second];
      const std::string description = out.description;
      out.paper = same->paper;
      out.page_width_in = same->page_width_in;
      out.page_height_in = same->page_height_in;
      out.shape = same->shape;
      out.origins = same->origins;
      out.description = description.empty() ? same->description : description;
      return true;
    }

    if (!ReadPaper(papers, out)) return false;
    for (xmlNode* child = node_->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE || !NodeName(child).starts_with("Label-")) continue;
      // gLabels prints on the first label element of a sheet.
      return ReadLabel(child, out);
    }
    return Fail(node_, "no Label-rectangle, Label-round, Label-ellipse or Label-cd");
  }

  const std::string& problem() const { return problem_; }

 private:
  bool Fail(xmlNode* at, const std::string& why) {
    problem_ = path_ + ":" + std::to_string(xmlGetLineNo(at)) + ": " +
               (name_.empty() ? "" : name_ + ": ") + why;
    return false;
  }

  // A length attribute into out; fallback when it is absent and one is
  // allowed. False with the problem set otherwise.
  bool Length(xmlNode* at, const char* name, double& out,
              std::optional<double> fallback = std::nullopt) {
    const auto text = Attribute(at, name);
    if (!text) {
      if (!fallback) return Fail(at, std::string(NodeName(at)) + " needs " + name);
      out = *fallback;
      return true;
    }
    // gLabels reads a length without a number ("", "in") as 0, and the
    // database it ships holds a few; where a default is allowed, so do we.
    if (fallback && IsUnitOnly(*text)) {
      out = 0;
      return true;
    }
    const auto inches = ParseLengthInches(*text);
    if (!inches || !std::isfinite(*inches)) {
      return Fail(at, std::string(name) + " '" + *text + "' is not a length");
    }
    out = *inches;
    return true;
  }

  bool PositiveLength(xmlNode* at, const char* name, double& out) {
    if (!Length(at, name, out)) return false;
    if (out <= 0) return Fail(at, std::string(name) + " must be above 0");
    return true;
  }

  bool ReadPaper(const PaperSizes& papers, LabelTemplate& out) {
    const auto size = Attribute(node_, "size");
    out.paper = size ? std::string(Trim(*size)) : "Other";
    if (out.paper == "Other") {
      return PositiveLength(node_, "width", out.page_width_in) &&
             PositiveLength(node_, "height", out.page_height_in);
    }
    const auto paper = papers.find(out.paper);
    if (paper == papers.end()) return Fail(node_, "unknown paper size '" + out.paper + "'");
    out.page_width_in = paper->second.width_in;
    out.page_height_in = paper->second.height_in;
    return true;
  }

  bool ReadShape(xmlNode* label, LabelShape& shape) {
    const std::string_view kind = NodeName(label);
    if (kind == "Label-rectangle") {
      shape.kind = LabelShapeKind::kRectangle;
      double round = 0;
      if (!PositiveLength(label, "width", shape.width_in) ||
          !PositiveLength(label, "height", shape.height_in) ||
          !Length(label, "round", round, 0.0)) {
        return false;
      }
      shape.corner_in = std::clamp(round, 0.0, std::min(shape.width_in, shape.height_in) / 2);
      return true;
    }
    if (kind == "Label-ellipse") {
      shape.kind = LabelShapeKind::kEllipse;
      return PositiveLength(label, "width", shape.width_in) &&
             PositiveLength(label, "height", shape.height_in);
    }
    if (kind == "Label-round" || kind == "Label-cd") {
      const bool cd = kind == "Label-cd";
      shape.kind = cd ? LabelShapeKind::kCd : LabelShapeKind::kRound;
      if (!PositiveLength(label, "radius", shape.radius_in)) return false;
      shape.width_in = shape.height_in = 2 * shape.radius_in;
      if (cd) {
        double hole = 0;
        double width = 0;
        double height = 0;
        // Some CD labels are cut off at the sides or the top and bottom.
        if (!Length(label, "hole", hole) || !Length(label, "width", width, shape.width_in) ||
            !Length(label, "height", height, shape.height_in)) {
          return false;
        }
        shape.hole_in = std::clamp(hole, 0.0, shape.radius_in);
        if (width > 0) shape.width_in = std::min(shape.width_in, width);
        if (height > 0) shape.height_in = std::min(shape.height_in, height);
      }
      return true;
    }
    return Fail(label, "unknown label element " + std::string(kind));
  }

  bool ReadLabel(xmlNode* label, LabelTemplate& out) {
    if (!ReadShape(label, out.shape)) return false;
    for (xmlNode* child = label->children; child != nullptr; child = child->next) {
      if (IsElement(child, "Markup-margin")) {
        double margin = 0;
        if (!Length(child, "size", margin, 0.0)) return false;
        out.shape.margin_in = std::max(out.shape.margin_in, margin);
        continue;
      }
      if (!IsElement(child, "Layout")) continue;
      const long nx = ParseCount(Attribute(child, "nx").value_or("")).value_or(0);
      const long ny = ParseCount(Attribute(child, "ny").value_or("")).value_or(0);
      if (nx < 1 || ny < 1) return Fail(child, "Layout needs nx and ny, whole numbers from 1");
      double x0 = 0;
      double y0 = 0;
      double dx = 0;
      double dy = 0;
      if (!Length(child, "x0", x0, 0.0) || !Length(child, "y0", y0, 0.0) ||
          !Length(child, "dx", dx, 0.0) || !Length(child, "dy", dy, 0.0)) {
        return false;
      }
      if (nx > kMaxLabelsPerSheet || ny > kMaxLabelsPerSheet ||
          static_cast<long>(out.origins.size()) + nx * ny > kMaxLabelsPerSheet) {
        return Fail(child, "more than " + std::to_string(kMaxLabelsPerSheet) + " labels a sheet");
      }
      for (long iy = 0; iy < ny; ++iy) {
        for (long ix = 0; ix < nx; ++ix) {
          out.origins.push_back(
              {x0 + static_cast<double>(ix) * dx, y0 + static_cast<double>(iy) * dy});
        }
      }
    }
    if (out.origins.empty()) return Fail(label, "no Layout");
    std::stable_sort(out.origins.begin(), out.origins.end(),
                     [](const LabelOrigin& a, const LabelOrigin& b) {
                       if (std::abs(a.y_in - b.y_in) > kRowTolerance) return a.y_in < b.y_in;
                       return a.x_in < b.x_in;
                     });
    return true;
  }

  const std::string& path_;
  xmlNode* node_;
  std::string name_;
  std::string problem_;
};

void ReadPaperSizes(const std::string& path, PaperSizes& papers,
                    std::vector<std::string>& problems) {
  std::string why_not;
  const auto doc = ReadXml(path, why_not);
  if (!doc) {
    problems.push_back(path + ":" + why_not);
    return;
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !IsElement(root, "Glabels-paper-sizes")) return;
  for (xmlNode* node = root->children; node != nullptr; node = node->next) {
    if (!IsElement(node, "Paper-size")) continue;
    const auto id = Attribute(node, "id");
    const double w = ParseLengthInches(Attribute(node, "width").value_or("")).value_or(0);
    const double h = ParseLengthInches(Attribute(node, "height").value_or("")).value_or(0);
    if (!id || !(w > 0) || !(h > 0)) {
      problems.push_back(path + ":" + std::to_string(xmlGetLineNo(node)) +
                         ": a Paper-size needs an id, a width and a height");
      continue;
    }
    papers.insert_or_assign(std::string(Trim(*id)), PaperSize{w, h});
  }
}

bool IsTemplateFile(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  return name.ends_with("-templates.xml") || name.ends_with(".template");
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::optional<double> ParseLengthInches(std::string_view text) {
  text = Trim(text);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc()) return std::nullopt;
  const std::string_view unit = Trim(text.substr(static_cast<std::size_t>(end - text.data())));
  if (unit.empty()) return value * kUnits[0].inches;
  for (const Unit& u : kUnits) {
    if (unit == u.name) return value * u.inches;
  }
  return std::nullopt;
}

std::vector<std::string> TemplateFolders() {
  const std::string home = Environment("HOME");
  std::vector<std::string> folders;
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) folders.push_back(config + "/libglabels/templates");

  std::string data_home = Environment("XDG_DATA_HOME");
  if (data_home.empty() && !home.empty()) data_home = home + "/.local/share";
  std::vector<std::string> data = {};
  if (!data_home.empty()) data.push_back(data_home);
  std::string dirs = Environment("XDG_DATA_DIRS");
  if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    // Only absolute folders: a relative one would depend on where the
    // program happens to be started.
    if (colon > start && dirs[start] == '/') data.push_back(dirs.substr(start, colon - start));
    start = colon + 1;
  }
  for (const std::string& folder : data) folders.push_back(folder + "/libglabels-3.0/templates");
  return folders;
}

namespace {

// The index of a catalogue's names, to the first template of each, as a
// search finds it.
NameIndex IndexOf(const TemplateCatalogue& catalogue) {
  NameIndex index;
  for (std::size_t i = 0; i < catalogue.templates.size(); ++i) {
    const LabelTemplate& t = catalogue.templates[i];
    index.emplace(NameKey(t.brand, t.part), i);
  }
  return index;
}

// Reads one Template element into the catalogue, or its problem.
void AddTemplate(const std::string& path, xmlNode* node, const PaperSizes& papers,
                 TemplateCatalogue& catalogue, NameIndex& index) {
  TemplateReader reader(path, node);
  LabelTemplate entry;
  if (!reader.Read(papers, catalogue, index, entry)) {
    catalogue.problems.push_back(reader.problem());
    return;
  }
  // A later definition of a name replaces the earlier one.
  const auto [at, added] =
      index.emplace(NameKey(entry.brand, entry.part), catalogue.templates.size());
  if (added) {
    catalogue.templates.push_back(std::move(entry));
  } else {
    catalogue.templates[at->second] = std::move(entry);
  }
}

}  // namespace

void ReadTemplateFile(const std::string& path, const PaperSizes& papers,
                      TemplateCatalogue& catalogue) {
  std::string why_not;
  const std::optional<std::string> text = ReadRegularFile(path, why_not);
  if (!text) {
    catalogue.problems.push_back(path + ":" + why_not);
    return;
  }
  ReadTemplateText(*text, path, papers, catalogue);
}

void ReadTemplateText(std::string_view text, const std::string& path, const PaperSizes& papers,
                      TemplateCatalogue& catalogue) {
  std::string why_not;
  const auto doc = ParseXml(text, path, why_not);
  if (!doc) {
    catalogue.problems.push_back(path + ":" + why_not);
    return;
  }
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (root == nullptr || !IsElement(root, "Glabels-templates")) {
    catalogue.problems.push_back(path + ":" + std::to_string(root ? xmlGetLineNo(root) : 0) +
                                 ": not a Glabels-templates file");
    return;
  }
  NameIndex index = IndexOf(catalogue);
  for (xmlNode* node = root->children; node != nullptr; node = node->next) {
    if (IsElement(node, "Template")) AddTemplate(path, node, papers, catalogue, index);
  }
}

namespace {

// The database's files in the order they are read, and the paper sizes.
struct TemplateSources {
  PaperSizes papers;
  std::vector<std::string> files;
  std::vector<std::string> problems;
};

// The files of one folder of the database: its paper sizes (nothing when
// it has none) and its template files in the order they are read.
struct FolderFiles {
  std::optional<std::string> papers;
  std::vector<std::string> templates;
};

FolderFiles ListFolder(const std::string& folder) {
  FolderFiles listed;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return listed;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : it) {
    if (entry.path().filename() == "paper-sizes.xml") {
      listed.papers = entry.path().string();
    } else if (IsTemplateFile(entry.path())) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) listed.templates.push_back(file.string());
  return listed;
}

TemplateSources GatherSources(const std::vector<std::string>& folders) {
  TemplateSources sources;
  // The two papers nearly every sheet is made for, in case no paper-sizes.xml
  // is installed; the database's own figures replace them.
  sources.papers = {{"A4", {210 / 25.4, 297 / 25.4}}, {"US-Letter", {8.5, 11}}};
  // Read from the least to the most important folder, so that a user's own
  // template replaces an installed one of the same name, and an "equiv" of
  // the user's can refer to an installed sheet.
  for (std::size_t i = folders.size(); i-- > 0;) {
    FolderFiles listed = ListFolder(folders[i]);
    if (listed.papers) ReadPaperSizes(*listed.papers, sources.papers, sources.problems);
    for (std::string& file : listed.templates) sources.files.push_back(std::move(file));
  }
  return sources;
}

// A word the text of a template file is searched for: printable ASCII
// without the characters XML may write as references, so that the text of
// the file holds it as the parsed attribute does.
bool SearchableWord(std::string_view word) {
  if (word.empty()) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return c > ' ' && c < 0x7F && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
  });
}

// Whether no search of the text's bytes can miss a word for what the text
// is: it holds no NUL and declares no entity of its own.
bool Searchable(std::string_view text) {
  return text.find('\0') == std::string_view::npos &&
         text.find("<!ENTITY") == std::string_view::npos;
}

// The text as a search for lower-case words may take it: ASCII letters in
// lower case, character references and the five predefined entities
// replaced by what they stand for (anything else by 0x01). Nothing when
// the text may hold a word in a way no search of its bytes can see: an
// entity of its own, or an encoding of more than one byte an ASCII letter.
// MakeSearchText puts it in out, or with out nullptr only says whether it
// can be made.
bool MakeSearchText(std::string_view text, std::string* out) {
  if (!Searchable(text)) return false;
  if (out != nullptr) out->reserve(text.size());
  for (std::size_t i = 0;; ++i) {
    // What lies before the next reference, in one pass the compiler can widen.
    const std::size_t amp = std::min(text.find('&', i), text.size());
    if (out != nullptr) {
      const std::size_t at = out->size();
      out->resize(at + (amp - i));
      std::transform(text.begin() + static_cast<std::ptrdiff_t>(i),
                     text.begin() + static_cast<std::ptrdiff_t>(amp),
                     out->begin() + static_cast<std::ptrdiff_t>(at), AsciiLower);
    }
    if (amp == text.size()) break;
    i = amp;
    const std::size_t semicolon = text.find(';', i);
    if (semicolon == std::string_view::npos) return false;
    const std::string_view ref = text.substr(i + 1, semicolon - i - 1);
    char stands_for = '\x01';
    if (ref == "amp") {
      stands_for = '&';
    } else if (ref == "lt") {
      // Kept apart from a real '<', which ends the attributes of a tag.
      stands_for = '\x01';
    } else if (ref == "gt") {
      stands_for = '>';
    } else if (ref == "quot") {
      stands_for = '"';
    } else if (ref == "apos") {
      stands_for = '\'';
    } else if (ref.starts_with('#')) {
      const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      unsigned long code = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
      if (error != std::errc() || end != digits.data() + digits.size()) return false;
      if (code < 0x80 && code != '<') stands_for = AsciiLower(static_cast<char>(code));
    } else {
      return false;
    }
    if (out != nullptr) out->push_back(stands_for);
    i = semicolon;
  }
  return true;
}

std::optional<std::string> SearchText(std::string_view text) {
  std::string out;
  if (!MakeSearchText(text, &out)) return std::nullopt;
  return out;
}

// Whether text holds word (in lower case) with its letters in either case:
// for a text without a character reference, whether it can be that its
// SearchText holds the word (a word holds none of the characters the other
// references stand for).
bool HoldsInAnyCase(std::string_view text, std::string_view word) {
  if (word.empty()) return true;
  const char lower = word.front();
  const char upper = (lower >= 'a' && lower <= 'z') ? static_cast<char>(lower - 'a' + 'A') : lower;
  std::size_t next_lower = text.find(lower);
  std::size_t next_upper = upper != lower ? text.find(upper) : std::string_view::npos;
  for (;;) {
    const std::size_t at = std::min(next_lower, next_upper);
    if (at == std::string_view::npos || text.size() - at < word.size()) return false;
    if (std::equal(word.begin() + 1, word.end(), text.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                   [](char w, char t) { return w == AsciiLower(t); })) {
      return true;
    }
    if (at == next_lower) {
      next_lower = text.find(lower, at + 1);
    } else {
      next_upper = text.find(upper, at + 1);
    }
  }
}

// Whether a search text holds word inside the start tag of a Template
// element (with or without a namespace prefix), where brand, part and equiv
// are; the equiv values of those tags, trimmed, go to words. A tag ends
// before the next '<' (none can stand in an attribute), so it starts at the
// last one before the word. Nothing when an equiv cannot be read so.
std::optional<bool> InTemplateTags(std::string_view text, std::string_view word,
                                   std::vector<std::string>& words) {
  constexpr std::string_view kElement = "template";
  constexpr std::string_view kEquiv = "equiv";
  bool found = false;
  for (std::size_t at = text.find(word); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const std::size_t open = text.rfind('<', at);
    if (open == std::string_view::npos) continue;
    const std::size_t name_end = text.find_first_of(" \t\r\n/>", open);
    const std::string_view name = text.substr(open + 1, name_end - open - 1);
    if (name != kElement && !name.ends_with(":" + std::string(kElement))) continue;
    std::size_t close = text.find('<', at);
    if (close == std::string_view::npos) close = text.size();
    found = true;
    const std::string_view tag = text.substr(open, close - open);
    for (std::size_t e = tag.find(kEquiv); e != std::string_view::npos;
         e = tag.find(kEquiv, e + kEquiv.size())) {
      std::size_t i = e + kEquiv.size();
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i >= tag.size() || tag[i] != '=') continue;
      ++i;
      while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
      if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) continue;
      const std::size_t end = tag.find(tag[i], i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view value = Trim(tag.substr(i + 1, end - i - 1));
      if (!SearchableWord(value)) return std::nullopt;
      if (std::find(words.begin(), words.end(), value) == words.end()) words.emplace_back(value);
    }
    at = close;
  }
  return found;
}

// Whether an attribute value holds one of the words (in lower case), its
// letters in either case.
bool HoldsAWord(const xmlChar* value, const std::vector<std::string>& words) {
  if (value == nullptr) return false;
  const std::string_view text(reinterpret_cast<const char*>(value));
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& word) { return HoldsInAnyCase(text, word); });
}

struct ReaderFree {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// ReadTemplateText, but only for the Template entries that have a word in
// an attribute (brand, part and equiv among them): the others are passed
// over by libxml2's reader without a tree being made of them or their
// lengths read. Those left out cannot be what a search for a name of
// these words finds, nor what the equivs of the entries read name, so
// the search finds the same. False, with the catalogue as it was, when the
// file is no well-formed Glabels-templates file: ReadTemplateText says why.
bool ReadTemplatesWithWords(std::string_view text, const std::string& path,
                            const PaperSizes& papers, const std::vector<std::string>& words,
                            TemplateCatalogue& catalogue) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  xmlSetGenericErrorFunc(nullptr, IgnoreLibxmlMessage);
  const std::unique_ptr<xmlTextReader, ReaderFree> reader(
      xmlReaderForMemory(text.data(), static_cast<int>(text.size()), path.c_str(), nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!reader) return false;
  // Entries go to a copy, kept only once the whole file has been read.
  TemplateCatalogue read;
  read.templates = catalogue.templates;
  NameIndex index = IndexOf(read);
  auto local_name = [&] {
    const xmlChar* name = xmlTextReaderConstLocalName(reader.get());
    return name == nullptr ? std::string_view() : reinterpret_cast<const char*>(name);
  };
  int step = xmlTextReaderRead(reader.get());
  while (step == 1) {
    const bool element = xmlTextReaderNodeType(reader.get()) == XML_READER_TYPE_ELEMENT;
    const int depth = xmlTextReaderDepth(reader.get());
    if (element && depth == 0 && local_name() != "Glabels-templates") return false;
    if (!element || depth != 1 || local_name() != "Template") {
      step = xmlTextReaderRead(reader.get());
      continue;
    }
    bool wanted = false;
    while (!wanted && xmlTextReaderMoveToNextAttribute(reader.get()) == 1) {
      wanted = HoldsAWord(xmlTextReaderConstValue(reader.get()), words);
    }
    xmlTextReaderMoveToElement(reader.get());
    if (wanted) {
      xmlNode* node = xmlTextReaderExpand(reader.get());
      if (node == nullptr) return false;
      AddTemplate(path, node, papers, read, index);
    }
    step = xmlTextReaderNext(reader.get());
  }
  if (step != 0) return false;
  catalogue.templates = std::move(read.templates);
  return true;
}

}  // namespace

TemplateCatalogue LoadTemplates(const std::vector<std::string>& folders) {
  TemplateSources sources = GatherSources(folders);
  TemplateCatalogue catalogue;
  catalogue.problems = std::move(sources.problems);
  for (const std::string& file : sources.files) ReadTemplateFile(file, sources.papers, catalogue);
  return catalogue;
}

std::vector<std::string> TemplateDatabaseFiles(const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  for (std::size_t i = folders.size(); i-- > 0;) {
    FolderFiles listed = ListFolder(folders[i]);
    if (listed.papers) files.push_back(std::move(*listed.papers));
    for (std::string& file : listed.templates) files.push_back(std::move(file));
  }
  return files;
}

std::optional<LabelTemplate> FindTemplateInFiles(const std::vector<std::string>& folders,
                                                 std::string_view name, std::string& why_not) {
  // Whatever the split of the name into brand and part, or the part alone,
  // the part ends with its last word; a file whose text does not hold that
  // word holds no template of the name. Only those that do are parsed, with
  // the files that hold what their equivs name, and so on: the same
  // templates in the same order as in the whole database, for a search that
  // cannot tell the difference.
  const std::string_view trimmed = Trim(name);
  const std::size_t blank = trimmed.find_last_of(" \t");
  const std::string_view last =
      blank == std::string_view::npos ? trimmed : trimmed.substr(blank + 1);
  auto whole = [&]() -> std::optional<LabelTemplate> {
    const TemplateCatalogue catalogue = LoadTemplates(folders);
    const LabelTemplate* found = FindTemplate(catalogue, name, why_not);
    if (found == nullptr) return std::nullopt;
    return *found;
  };
  if (!SearchableWord(last)) return whole();
  TemplateSources sources = GatherSources(folders);
  struct File {
    std::optional<std::string> text;
    std::string why_not;
    std::optional<std::string> search;  // made once the file may hold a word
    bool chosen = false;
  };
  std::vector<File> files(sources.files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    File& file = files[i];
    file.text = ReadRegularFile(sources.files[i], file.why_not);
    if (!file.text) continue;
    // A text that cannot be searched is parsed whatever it holds. The text
    // of a file without a reference is its own search text but for the
    // letters' case, so it is looked at as it is first, and lowered only
    // where a word is.
    if (!Searchable(*file.text)) return whole();
    if (file.text->find('&') == std::string::npos) continue;
    if (!MakeSearchText(*file.text, nullptr)) return whole();
    // A character reference may stand for a letter of a word; any other
    // stands for a character no word holds, so a search of the text as it
    // is still sees every word its search text holds.
    if (file.text->find("&#") != std::string::npos) file.search = SearchText(*file.text);
  }
  // The words are kept in lower case, as the search texts are.
  std::vector<std::string> words;
  words.emplace_back(last);
  for (char& c : words.front()) c = AsciiLower(c);
  for (std::size_t searched = 0; searched < words.size(); ++searched) {
    const std::string word = words[searched];
    for (File& file : files) {
      if (!file.text) continue;
      if (!file.search) {
        const std::string& text = *file.text;
        if (!HoldsInAnyCase(text, word)) continue;
        file.search = SearchText(text);
      }
      const std::optional<bool> found = InTemplateTags(*file.search, word, words);
      if (!found) return whole();
      if (*found) file.chosen = true;
    }
  }
  TemplateCatalogue catalogue;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].chosen && !ReadTemplatesWithWords(*files[i].text, sources.files[i], sources.papers,
                                                   words, catalogue)) {
      ReadTemplateText(*files[i].text, sources.files[i], sources.papers, catalogue);
    }
  }
  const LabelTemplate* found = FindTemplate(catalogue, name, why_not);
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::optional<LabelTemplate> FindTemplateIn(const std::vector<std::string>& folders,
                                            std::string_view name, std::string& why_not) {
  IndexedLookup lookup = FindTemplateIndexed(folders, name, TemplateIndexFolder());
  if (!lookup.found) why_not = std::move(lookup.why_not);
  return std::move(lookup.found);
}

std::optional<std::size_t> FindTemplateName(std::span<const TemplateName> names,
                                            std::string_view name, std::string& why_not) {
  name = Trim(name);
  // SameLetters(brand + " " + part, name), without making the string.
  auto whole_name = [&](const TemplateName& t) {
    const std::size_t blank = t.brand.size();
    return name.size() == blank + 1 + t.part.size() && name[blank] == ' ' &&
           SameLetters(name.substr(0, blank), t.brand) &&
           SameLetters(name.substr(blank + 1), t.part);
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (whole_name(names[i])) return i;
  }
  std::vector<std::size_t> parts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (SameLetters(names[i].part, name)) parts.push_back(i);
  }
  if (parts.size() == 1) return parts.front();
  if (parts.empty()) {
    why_not = "no label sheet template named '" + std::string(name) + "'";
  } else {
    why_not = "'" + std::string(name) + "' is a part of several brands (";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const TemplateName& t = names[parts[i]];
      why_not += (i > 0 ? ", " : "") + std::string(t.brand) + " " + std::string(t.part);
    }
    why_not += "): give the brand too";
  }
  return std::nullopt;
}

const LabelTemplate* FindTemplate(const TemplateCatalogue& catalogue, std::string_view name,
                                  std::string& why_not) {
  std::vector<TemplateName> names;
  names.reserve(catalogue.templates.size());
  for (const LabelTemplate& t : catalogue.templates) names.push_back({t.brand, t.part});
  const std::optional<std::size_t> found = FindTemplateName(names, name, why_not);
  return found ? &catalogue.templates[*found] : nullptr;
}

}  // namespace quentaro::render
