// The label sheet templates of gLabels' template database: the XML files
// Debian's glabels-data installs and the ones a user keeps in their own
// template folder. They are read with libxml2 into the paper, the shape of
// one label and where each label lies on the page. Drawing on the sheets is
// left to the sheet layout.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quentaro::render {

enum class LabelShapeKind { kRectangle, kRound, kEllipse, kCd };

// One label, measured in inches over its bounding box.
struct LabelShape {
  LabelShapeKind kind = LabelShapeKind::kRectangle;
  double width_in = 0;
  double height_in = 0;
  double corner_in = 0;  // a rectangle's corner radius
  double radius_in = 0;  // a round or CD label's radius (a CD may be cut to its box)
  double hole_in = 0;    // a CD label's centre hole radius
  // gLabels' Markup-margin: how far inside its edge the template keeps
  // print (0 when it gives none).
  double margin_in = 0;
};

// The top-left corner of a label's box, in inches from the page's top left.
struct LabelOrigin {
  double x_in = 0;
  double y_in = 0;
};

struct LabelTemplate {
  std::string brand;        // "Avery"
  std::string part;         // "5159"
  std::string description;  // "Address Labels"
  std::string paper;        // the paper id ("US-Letter", "A4") or "Other"
  double page_width_in = 0;
  double page_height_in = 0;
  LabelShape shape;
  // Every label of the sheet, row by row from the top, each row from the
  // left: the order in which gLabels fills a sheet.
  std::vector<LabelOrigin> origins;
  std::string file;  // where it was read

  // The name gLabels shows: brand, a blank and part ("Avery 5159").
  std::string Name() const { return brand + " " + part; }
};

// Paper sizes by id, width and height in inches.
struct PaperSize {
  double width_in = 0;
  double height_in = 0;
};
using PaperSizes = std::map<std::string, PaperSize, std::less<>>;

struct TemplateCatalogue {
  std::vector<LabelTemplate> templates;  // one per name
  // What could not be read: "FILE:LINE: why", one a problem. A malformed
  // template is left out; the rest of its file is still read.
  std::vector<std::string> problems;
};

// A length as gLabels writes one: a number and pt, in, mm, cm or pc, a
// number alone being points. Nothing unless the whole text is one.
std::optional<double> ParseLengthInches(std::string_view text);

// The folders that may hold templates, the user's own first: the gLabels
// configuration folder ($XDG_CONFIG_HOME or ~/.config, then libglabels/
// templates), then libglabels-3.0/templates under $XDG_DATA_HOME (or
// ~/.local/share) and every folder of $XDG_DATA_DIRS (or /usr/local/share
// and /usr/share).
std::vector<std::string> TemplateFolders();

// Reads paper-sizes.xml wherever one of the folders has it, then every file
// named *-templates.xml or *.template in them. The folders come most
// important first: a template of an earlier folder replaces one of the same
// name in a later one. Templates written as "equiv" of another part of
// their brand take its geometry.
TemplateCatalogue LoadTemplates(const std::vector<std::string>& folders);

// Reads one templates file (a regular file, or a link to one; anything else
// is a problem of the catalogue) into catalogue with the given paper sizes; a
// template it names again replaces the one read before, and its "equiv"
// entries are resolved against the catalogue as it then stands.
void ReadTemplateFile(const std::string& path, const PaperSizes& papers,
                      TemplateCatalogue& catalogue);

// The same for the text of a templates file; path names it in the problems.
void ReadTemplateText(std::string_view text, const std::string& path, const PaperSizes& papers,
                      TemplateCatalogue& catalogue);

// The template of that name: brand and part as gLabels names it ("Avery
// 5159"), or the part alone when only one brand has it ("OL725"); letters
// compared without regard to case. Nothing, and why in why_not, otherwise.
const LabelTemplate* FindTemplate(const TemplateCatalogue& catalogue, std::string_view name,
                                  std::string& why_not);

// A template's name as a catalogue holds it.
struct TemplateName {
  std::string_view brand;
  std::string_view part;
};

// FindTemplate over the names of a catalogue's templates, in its order: the
// place of the one found, or nothing and why in why_not.
std::optional<std::size_t> FindTemplateName(std::span<const TemplateName> names,
                                            std::string_view name, std::string& why_not);

// Every file LoadTemplates(folders) reads, in the order it reads them: each
// folder's paper-sizes.xml and then its template files, from the least
// important folder to the most.
std::vector<std::string> TemplateDatabaseFiles(const std::vector<std::string>& folders);

// FindTemplate(LoadTemplates(folders), name, why_not), but parsing only the
// files that can hold the template or the ones it is an equiv of, without
// reading the thousands of others.
std::optional<LabelTemplate> FindTemplateInFiles(const std::vector<std::string>& folders,
                                                 std::string_view name, std::string& why_not);

// The same answer, what a --sheet needs at every start: from the index of
// the database kept in the user's cache (render/template_index.h) while it
// matches the database's files, else by FindTemplateInFiles or a full read
// that leaves a new index behind.
std::optional<LabelTemplate> FindTemplateIn(const std::vector<std::string>& folders,
                                            std::string_view name, std::string& why_not);

}  // namespace quentaro::render
