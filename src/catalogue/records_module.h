// The records module (quentaro-records.so) holds the SQLite catalogue for
// quentaro and quentaro-label: the program reads each diskette itself
// (sha256 is linked in) and hands the module only the record to write, so a
// run that records nothing never maps libsqlite3. Its entry point is
// declared here, beside the recorder quentaro calls it through.
#pragma once

#include <cstddef>
#include <string>

#include "catalogue/catalogue.h"
#include "host/process/module.h"

namespace quentaro::catalogue {

inline constexpr const char* kRecordsModule = "records";

// Records diskette with its printing in the catalogue at path, as
// Catalogue::Record does, its folders made first when make_folder is not
// 0. The catalogue stays open for the next call with the same path. 0, or 1
// with the reason in error, or host::kModuleOutOfMemory.
QUENTARO_MODULE_ENTRY int QuentaroRecordDiskette(const std::string& path, int make_folder,
                                                 const DisketteRecord& diskette,
                                                 const Printing& printing, std::string& error);
inline constexpr const char* kRecordDisketteEntry = "QuentaroRecordDiskette";

// The diskettes of a run of quentaro, each read when its label job has
// printed (so that the record is what the labels show) and recorded at once
// through the module. A diskette that cannot be read or recorded stops
// nothing: Problem() says so at the end of the run.
class LabelledRecorder {
 public:
  // path: the catalogue file; make_folder: it is the default one, whose
  // folders are made when missing.
  LabelledRecorder(std::string path, bool make_folder);

  // The diskette at source was labelled with the name label (as typed,
  // blanks and all), its labels sent to target.
  void Labelled(const std::string& source, const std::string& label, const std::string& target);

  // One line for the end of the run when a diskette was not recorded ("1 of
  // 2 labelled diskette(s) not recorded in the catalogue: FILE: why");
  // empty when all were.
  std::string Problem() const;

 private:
  std::string path_;
  bool make_folder_;
  std::size_t recorded_ = 0;
  std::size_t failed_ = 0;
  std::string first_error_;
};

}  // namespace quentaro::catalogue
