/*
 * Turns each labelled diskette into a catalogue record and tallies the outcome. Labelled finds the
 * source's form, reads the diskette and passes the record to the function loaded from the module.
 * The error text left at the end decides which counter grows, and Problem builds its line from
 * those counters.
 */
#include "catalogue/records_module.h"

#include <ctime>
#include <utility>

#include "catalogue/diskette_reading.h"

namespace quentaro::catalogue {

namespace {

// Drops trailing blanks only; an empty field or one of nothing but blanks gives an empty string.
std::string Trimmed(const std::string& field) {
  const std::size_t end = field.find_last_not_of(' ');
  return end == std::string::npos ? "" : field.substr(0, end + 1);
}

}  // namespace

LabelledRecorder::LabelledRecorder(std::string path, bool make_folder)
    : path_(std::move(path)), make_folder_(make_folder) {}

void LabelledRecorder::Labelled(const std::string& source, const std::string& label,
                                const std::string& target) {
  const Printing printing{.labelled_at = static_cast<std::int64_t>(std::time(nullptr)),
                          .label = Trimmed(label),
                          .target = target};
  std::string error;
  std::optional<DisketteRecord> record;
  if (auto from = DriveDisketteSource(source, printing.label, error)) {
    record = ReadDiskette(*from, error);
  }
  if (!record) {
    error = source + ": " + error;
  } else if (auto record_diskette = reinterpret_cast<decltype(&QuentaroRecordDiskette)>(
                 host::LoadModuleFunction(kRecordsModule, kRecordDisketteEntry, error))) {
    if (host::CheckModuleResult(
            record_diskette(path_, make_folder_ ? 1 : 0, *record, printing, error)) == 0) {
      // Success is judged below by an empty error, so text left by an earlier step must not count
      // as a failure.
      error.clear();
    }
  } else {
    error = "cannot open the records module: " + error;
  }
  if (error.empty()) {
    ++recorded_;
    return;
  }
  ++failed_;
  // Later failures only add to the count.
  if (first_error_.empty()) first_error_ = error;
}

std::string LabelledRecorder::Problem() const {
  if (failed_ == 0) return "";
  return std::to_string(failed_) + " of " + std::to_string(failed_ + recorded_) +
         " labelled diskette(s) not recorded in the catalogue: " + first_error_;
}

}  // namespace quentaro::catalogue
