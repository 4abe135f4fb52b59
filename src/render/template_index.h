// An index of the label sheet template database, kept in the user's cache
// so that a process looking up one sheet reads one small file instead of
// parsing the database's files. The index is trusted only while every file
// and folder the database is read from still has the identity, size and
// times it had when the index was made, and only by the build of the code
// that made it; anything else (a stale, damaged or foreign index, a cache
// that cannot be written) falls back to reading the files. Reading the
// database itself is left to label_templates.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/label_templates.h"

namespace quentaro::render {

// Where the indexes are kept: quentaro under $XDG_CACHE_HOME (when it is an
// absolute path), else under ~/.cache; empty when neither can be told.
std::string TemplateIndexFolder();

// The index file kept in index_folder for the database of these folders.
std::string TemplateIndexPath(const std::vector<std::string>& folders,
                              const std::string& index_folder);

enum class TemplateIndexUse {
  kRead,     // the answer came from a matching index
  kWritten,  // the database was read whole and a new index written
  kNotKept,  // no index could be used or written: the files were read
};

struct IndexedLookup {
  std::optional<LabelTemplate> found;
  std::string why_not;  // when nothing was found
  TemplateIndexUse use = TemplateIndexUse::kNotKept;
};

// What FindTemplateInFiles(folders, name, ...) answers, through the index in
// index_folder (made there when missing, stale or unreadable, if the
// folder can be made and written; an empty index_folder keeps none).
IndexedLookup FindTemplateIndexed(const std::vector<std::string>& folders, std::string_view name,
                                  const std::string& index_folder);

}  // namespace quentaro::render
