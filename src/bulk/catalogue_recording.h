// What quentaro-label and quentaro-catalogue tell the catalogue of a
// diskette, and the recording of a run's labelled diskettes. Labels come
// first: a catalogue that cannot be opened or written stops nothing, and
// the run says at its end what was not recorded.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bulk/source_list.h"
#include "catalogue/catalogue.h"
#include "catalogue/diskette_reading.h"
#include "catalogue/records_module.h"

namespace quentaro::bulk {

// The catalogue's view of one of the run's diskettes: its kind, geometry and
// volume from the source list's facts, and the label name quentaro-label
// gives it by default. Nothing, with why, for a diskette that cannot be read.
std::optional<catalogue::DisketteSource> CatalogueSource(const Diskette& diskette,
                                                         std::string& error);

// The record of a diskette, read now: CatalogueSource, then every file's
// contents. label, when given, is the name its labels carry instead of the
// default one.
std::optional<catalogue::DisketteRecord> ReadCatalogueRecord(
    const Diskette& diskette, const std::optional<std::string>& label, std::string& error);

// The diskettes of one run, read as each is labelled and recorded once the
// labels are delivered, each in a transaction of its own.
class RunRecorder {
 public:
  // path: the catalogue file; make_folder: it is the default one, whose
  // folders are made when missing.
  RunRecorder(std::string path, bool make_folder);
  ~RunRecorder();
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // A diskette labelled with the name label (as printed, blanks and all),
  // its labels sent to target; read at once, so that the record is what
  // the labels show.
  void Labelled(const Diskette& diskette, const std::string& label, const std::string& target);

  // The labels of every diskette taken so far are out: records them.
  void Delivered();

  // One line for the end of the run when a diskette was not recorded ("2 of
  // 5 labelled diskette(s) not recorded in the catalogue: FILE: why");
  // empty when all were.
  std::string Problem() const;

 private:
  struct Pending {
    std::optional<catalogue::DisketteRecord> record;
    std::string error;  // why it could not be read
    catalogue::Printing printing;
  };

  using RecordEntry = decltype(&catalogue::QuentaroRecordDiskette);

  // Records one diskette through the records module: empty, or why not.
  std::string Record(const catalogue::DisketteRecord& record, const catalogue::Printing& printing);

  std::string path_;
  bool make_folder_;
  std::vector<Pending> pending_;
  RecordEntry record_ = nullptr;
  std::string module_error_;  // why the records module cannot be opened
  std::size_t recorded_ = 0;
  std::size_t failed_ = 0;
  std::string first_error_;
};

}  // namespace quentaro::bulk
