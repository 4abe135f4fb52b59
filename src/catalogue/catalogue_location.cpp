/*
 * Chooses the catalogue's path from the command line's choice and the environment, and makes the
 * folders above it. Choosing a path touches no disk, so MakeCatalogueFolder has to run before a
 * file can be created in a folder that does not exist yet.
 */
#include "catalogue/catalogue_location.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quentaro::catalogue {

std::optional<std::string> CataloguePath(
    const CatalogueChoice& choice,
    const std::function<std::optional<std::string>(const char*)>& environment) {
  // Tested first, so it wins even when a file is given too.
  if (choice.none) return std::nullopt;
  if (choice.file) return choice.file;
  if (auto file = environment("QUENTARO_CATALOGUE"); file && !file->empty()) return file;
  std::string data;
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    data = *xdg;
  } else if (auto home = environment("HOME"); home && !home->empty()) {
    data = *home + "/.local/share";
  } else {
    return std::nullopt;
  }
  return data + "/quentaro/catalogue.sqlite";
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool MakeCatalogueFolder(const std::string& path, std::string& error) {
  // The search starts at 1 to skip the root's slash: "/a/b/c.sqlite" makes "/a", then "/a/b", and
  // never the last part.
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string folder = path.substr(0, at);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      error = folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace quentaro::catalogue
