// Where the catalogue is: --catalogue FILE, else $QUENTARO_CATALOGUE, else
// $XDG_DATA_HOME/quentaro/catalogue.sqlite (~/.local/share/... when
// XDG_DATA_HOME is unset or not absolute, as the XDG base directory rules
// say); --no-catalogue turns it off.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quentaro::catalogue {

struct CatalogueChoice {
  std::optional<std::string> file;  // --catalogue FILE
  bool none = false;                // --no-catalogue
};

// The file to use, or nothing when the catalogue is off; environment looks
// a variable up (nothing when unset), so tests need not change their own.
std::optional<std::string> CataloguePath(
    const CatalogueChoice& choice,
    const std::function<std::optional<std::string>(const char*)>& environment);

// The environment of the process.
std::optional<std::string> ProcessEnvironment(const char* name);

// Makes the folders the default catalogue lies in (mode 0700, as the XDG
// rules ask); false with the reason when they cannot be made.
bool MakeCatalogueFolder(const std::string& path, std::string& error);

}  // namespace quentaro::catalogue
