// quentaro-catalogue's command line, whole, so that tests run it without a
// process: main() only hands it the streams.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "bulk/source_list.h"
#include "catalogue/catalogue.h"
#include "catalogue/diskette_reading.h"

namespace quentaro::catalogue {

int RunCatalogueTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
std::string CatalogueToolUsage();

// What the catalogue reads of one of quentaro-label's diskettes: its kind,
// geometry and volume from the source list's facts, and the label name
// quentaro-label gives it by default. Nothing, with why, for a diskette that
// cannot be read.
std::optional<DisketteSource> SourceOf(const bulk::Diskette& diskette, std::string& error);

// One diskette as JSON, the shape export, show and --list-sources share.
std::string DisketteJson(const StoredDiskette& disk);

}  // namespace quentaro::catalogue
