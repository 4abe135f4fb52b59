/*
 * Turns a run's diskettes into catalogue records and writes them in two steps. Labelled reads a
 * diskette at once and queues the record, or the reason there is none; Delivered later passes the
 * queue to the records module, which is loaded on first need. Errors are counted rather than
 * thrown, and Problem sums them up for the end of the run.
 */
#include "bulk/catalogue_recording.h"

#include <ctime>

#include "bulk/label_name.h"
#include "catalogue/records_module.h"
#include "host/process/module.h"

namespace quentaro::bulk {

namespace {

std::string Trimmed(const std::string& field) {
  // A field of blanks alone has no last character to keep and gives an empty string.
  const std::size_t end = field.find_last_not_of(' ');
  return end == std::string::npos ? "" : field.substr(0, end + 1);
}

}  // namespace

std::optional<catalogue::DisketteSource> CatalogueSource(const Diskette& diskette,
                                                         std::string& error) {
  const DisketteFacts facts = DescribeDiskette(diskette);
  if (!facts.error.empty()) {
    error = facts.error;
    return std::nullopt;
  }
  catalogue::DisketteSource source;
  source.path = diskette.source;
  source.member_index = diskette.member_index;
  source.member = diskette.member;
  source.form = facts.kind;
  // A geometry with no sectors is left out, so source.geometry stays unset.
  if (facts.geometry && facts.geometry->sectors != 0) {
    source.geometry = catalogue::Geometry{.cylinders = facts.geometry->cylinders,
                                          .heads = facts.geometry->heads,
                                          .sectors = facts.geometry->sectors,
                                          .sector_bytes = facts.geometry->sector_bytes};
  }
  source.volume = facts.volume;
  // The name quentaro-label gives by default: the volume label, else the
  // file's name.
  std::string name = facts.volume.value_or(FileNameStem(diskette.source));
  // Without a volume label the image's own name counts, not its archive's: member GAMES.IMG of
  // disks.zip gives "GAMES".
  if (!diskette.member.empty() && !facts.volume) name = FileNameStem(diskette.member);
  // MakeLabelName pads to 15 characters; the catalogue gets the name without that padding.
  source.label = Trimmed(MakeLabelName(name).field);
  return source;
}

std::optional<catalogue::DisketteRecord> ReadCatalogueRecord(
    const Diskette& diskette, const std::optional<std::string>& label, std::string& error) {
  std::optional<catalogue::DisketteSource> source = CatalogueSource(diskette, error);
  if (!source) return std::nullopt;
  if (label) source->label = Trimmed(*label);
  return catalogue::ReadDiskette(*source, error);
}

RunRecorder::RunRecorder(std::string path, bool make_folder)
    : path_(std::move(path)), make_folder_(make_folder) {}

RunRecorder::~RunRecorder() = default;

void RunRecorder::Labelled(const Diskette& diskette, const std::string& label,
                           const std::string& target) {
  Pending pending;
  // The label job has looked at the source: its form, geometry and volume
  // are found as its record is read, in one reading of its bytes.
  catalogue::DisketteSource source;
  source.path = diskette.source;
  source.member_index = diskette.member_index;
  source.member = diskette.member;
  source.label = Trimmed(label);
  pending.record = catalogue::ReadDiskette(source, pending.error);
  // A diskette that could not be read is queued all the same, so that Delivered counts it as not
  // recorded.
  if (!pending.record) pending.error = diskette.Shown() + ": " + pending.error;
  // The time is that of the labelling, not of the later write to the catalogue.
  pending.printing = {.labelled_at = static_cast<std::int64_t>(std::time(nullptr)),
                      .label = Trimmed(label),
                      .target = target};
  pending_.push_back(std::move(pending));
}

void RunRecorder::Delivered() {
  for (Pending& pending : pending_) {
    // A reading error from Labelled stands; Record is tried only where there is a record, and its
    // answer then decides.
    std::string error = pending.error;
    if (pending.record) error = Record(*pending.record, pending.printing);
    if (error.empty()) {
      ++recorded_;
    } else {
      ++failed_;
      // Problem has room for one reason, so the first is kept and the others are only counted.
      if (first_error_.empty()) first_error_ = error;
    }
  }
  // Emptied so that a second call does not record the same diskettes again.
  pending_.clear();
}

std::string RunRecorder::Record(const catalogue::DisketteRecord& record,
                                const catalogue::Printing& printing) {
  // The catalogue's code, and libsqlite3 with it, is loaded by the first
  // diskette that is recorded, never by a run that records none; the module
  // keeps the catalogue open for the next.
  if (!module_error_.empty()) return module_error_;
  if (record_ == nullptr) {
    std::string why;
    void* entry =
        host::LoadModuleFunction(catalogue::kRecordsModule, catalogue::kRecordDisketteEntry, why);
    if (entry == nullptr) {
      // Remembered, so that each later diskette gets the same answer without another attempt to
      // load the module.
      module_error_ = "cannot open the records module: " + why;
      return module_error_;
    }
    // RecordEntry is taken from the function's own declaration, so the pointer's type follows when
    // that signature changes.
    record_ = reinterpret_cast<RecordEntry>(entry);
  }
  std::string error;
  if (host::CheckModuleResult(record_(path_, make_folder_ ? 1 : 0, record, printing, error)) == 0) {
    return "";
  }
  // An empty string means success to Delivered, so a failure that left no text must still return
  // some.
  return error.empty() ? path_ + ": not recorded" : error;
}

std::string RunRecorder::Problem() const {
  if (failed_ == 0) return "";
  return std::to_string(failed_) + " of " + std::to_string(failed_ + recorded_) +
         " labelled diskette(s) not recorded in the catalogue: " + first_error_;
}

}  // namespace quentaro::bulk
