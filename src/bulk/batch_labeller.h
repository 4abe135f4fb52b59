// Label jobs without a screen, one diskette source after another: each
// source goes into drive A:, its print list is built as the interactive
// program builds it (every file of the drive, or the files of one or more
// patterns merged without repeats) and sorted, its label name chosen, and
// the label job's own printing step sends the labels to the one printer of
// the run. How a run is reported is left to the caller.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bulk/batch_platform.h"
#include "host/printers/printer_target.h"
#include "input/key_reader.h"
#include "labels/file_table.h"
#include "screen/window_stack.h"

namespace quentaro::bulk {

// Where a label name comes from when none is given for the whole run.
enum class NameFrom {
  kVolumeOrFile,  // the volume label where there is one, else the file name
  kVolume,
  kFile,
};

struct JobRequest {
  std::string source;  // image file, device, folder, container or archive
  // One image of an archive that holds several: its index among them and
  // its name there (the file name a label name may come from).
  std::optional<std::size_t> member_index;
  std::string member;
  std::vector<std::string> patterns;  // 8.3 wildcard patterns; none: every file
  std::optional<std::string> name;    // one label name for the whole run, as given
  NameFrom name_from = NameFrom::kVolumeOrFile;
};

enum class JobOutcome {
  kLabelled,
  kUnreadable,       // the source holds no readable diskette
  kTooManyFiles,     // more names than the label job's tables hold
  kPrinterNotReady,  // the printer was not ready when a label was to start
  kPrinterFailed,    // the printer failed while a label was sent
};

struct JobResult {
  JobOutcome outcome = JobOutcome::kLabelled;
  std::string message;                // why, when not labelled
  std::vector<std::string> warnings;  // the label name was changed, ...
  int files = 0;
  int labels = 0;
  std::string name_field;  // the label name printed
};

// The print list of drive A: into files.PrintList(1..PrintCount), sorted.
// No patterns: every file of the drive, as the "*.*" choice collects them;
// else each pattern in turn, a name already on the list not added again.
// The tables' limits hold: run-time error 9 past them.
void BuildPrintList(platform::Platform& platform, const std::vector<std::string>& patterns,
                    labels::FileTable& files);

class BatchLabeller {
 public:
  explicit BatchLabeller(std::unique_ptr<host::PrinterTarget> printer);

  // One source's label job. After kPrinterNotReady or kPrinterFailed a
  // label may be cut off at the printer: the caller should end the run.
  JobResult Label(const JobRequest& request);

  // The end of the run: the printer target delivers what it holds (Normal)
  // or abandons the job under way (AfterError).
  void Finish(platform::Ending ending) { platform_.Shutdown(ending); }

  BatchPlatform& platform() { return platform_; }

 private:
  BatchPlatform platform_;
  screen::Screen screen_{platform_};
  std::int16_t mouse_present_ = 0;
  std::int16_t mouse_step_ = 0;
  input::KeyReader keys_{platform_, mouse_present_, mouse_step_};
};

// What a printer status byte says, for a message: "out of paper", "off
// line", ...
std::string PrinterStatusText(platform::PrinterStatus status);

}  // namespace quentaro::bulk
