#include "bulk/batch_labeller.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bulk/label_name.h"
#include "dos/run_time_error.h"
#include "host/drives/diskette_container.h"
#include "labels/label_job.h"
#include "labels/print_list.h"
#include "screen/colour_scheme.h"

namespace quentaro::bulk {

namespace {

constexpr const char* kDrive = "A:";
constexpr const char* kEveryFile = "*.*";

// Why a source cannot be a drive: it is missing or closed to us, or what is
// there is no FAT diskette.
std::optional<std::string> Unreadable(const JobRequest& request,
                                      std::unique_ptr<host::DriveSource>& source) {
  const std::string& path = request.source;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0) {
    return std::strerror(errno);
  }
  // Read once, here: the label shows what this reading found, even when the
  // source changes or goes away before the job is done.
  std::unique_ptr<host::DriveSource> opened;
  if (request.member_index) {
    opened = std::make_unique<host::ContainerSource>(path, request.member_index);
  } else {
    opened = host::OpenDriveSource(path);
  }
  source = opened ? host::ReadDriveOnce(*opened) : nullptr;
  if (!source) {
    if (opened && !opened->LastProblem().empty()) return opened->LastProblem();
    if (S_ISDIR(st.st_mode)) return "the folder cannot be read";
    return "no readable FAT12 or FAT16 diskette in it";
  }
  return std::nullopt;
}

// The label name of a source without one name for the run.
LabelName SourceName(BatchPlatform& platform, const JobRequest& request,
                     std::vector<std::string>& warnings) {
  std::string text;
  const std::optional<std::string> volume =
      request.name_from == NameFrom::kFile ? std::nullopt : VolumeLabel(platform);
  if (volume) {
    text = *volume;
  } else if (request.name_from == NameFrom::kVolume) {
    warnings.push_back("no volume label: the label name is left blank");
  } else {
    text = FileNameStem(request.member.empty() ? request.source : request.member);
  }
  LabelName name = MakeLabelName(text);
  if (name.dropped) {
    warnings.push_back("label name '" + text + "': characters other than printable ASCII left out");
  }
  if (name.cut) {
    std::string shown = name.field;
    shown.erase(shown.find_last_not_of(' ') + 1);
    warnings.push_back("label name '" + text + "' cut to 15 characters: '" + shown + "'");
  }
  return name;
}

}  // namespace

void BuildPrintList(platform::Platform& platform, const std::vector<std::string>& patterns,
                    labels::FileTable& files) {
  if (patterns.empty()) {
    // The "*.*" choice: the drive's files as the scan finds them, unchecked.
    labels::ScanAndMerge(platform, std::string(kDrive) + kEveryFile, files,
                         labels::Merge::kAppendAll);
  } else {
    for (const std::string& pattern : patterns) {
      labels::ScanAndMerge(platform, kDrive + pattern, files, labels::Merge::kSkipListed);
    }
  }
  labels::SortTable(files.PrintList, files.PrintCount);
}

BatchLabeller::BatchLabeller(std::unique_ptr<host::PrinterTarget> printer)
    : platform_(std::move(printer)) {}

JobResult BatchLabeller::Label(const JobRequest& request) {
  JobResult result;
  std::unique_ptr<host::DriveSource> source;
  if (auto why = Unreadable(request, source)) {
    result.outcome = JobOutcome::kUnreadable;
    result.message = *why;
    return result;
  }
  platform_.SetDriveA(std::move(source));

  labels::FileTable files;
  try {
    BuildPrintList(platform_, request.patterns, files);
  } catch (const dos::RunTimeError& error) {
    result.outcome = JobOutcome::kTooManyFiles;
    result.message = "more files than one label job can hold (" + std::string(error.what()) + ")";
    return result;
  }
  result.files = files.PrintCount;
  if (!request.patterns.empty() && files.PrintCount == 0) {
    // Printed all the same, as the screens print it: a label of the name
    // and the free space alone, which the user may not have meant.
    std::string patterns;
    for (const std::string& pattern : request.patterns) {
      patterns += (patterns.empty() ? "" : ",") + pattern;
    }
    result.warnings.push_back("no file matches " + patterns +
                              ": the label holds only its name and the free space");
  }

  std::string disk_label = request.name ? MakeLabelName(*request.name).field
                                        : SourceName(platform_, request, result.warnings).field;
  result.name_field = disk_label;
  const std::string drive_spec = kDrive;
  std::int16_t menu_choice = 0;
  dos::StringTable answers{0, 10, dos::ErrorPlace::kAnswerItemsStore};
  const screen::ColourScheme colours = screen::kColourScheme;
  input::MenuLink menu;
  std::int16_t edit_exit_code = 0;
  labels::LabelJobVariables label;
  labels::LabelJobState state{files,   disk_label, drive_spec,     menu_choice, answers,
                              colours, menu,       edit_exit_code, label};
  try {
    labels::PrintLabels(screen_, keys_, state);
  } catch (const dos::RunTimeError& error) {
    screen_.windows.CloseAllWindows();
    if (const auto status = platform_.prompted_status()) {
      result.outcome = JobOutcome::kPrinterNotReady;
      result.message = "printer not ready (" + PrinterStatusText(*status) + ") at label " +
                       std::to_string(label.LabelNumber);
    } else {
      result.outcome = JobOutcome::kPrinterFailed;
      result.message =
          "printer failed at label " + std::to_string(label.LabelNumber) + ": " + error.what();
    }
    return result;
  }
  result.labels = label.LabelNumber;
  return result;
}

std::string PrinterStatusText(platform::PrinterStatus status) {
  if (status.OutOfPaper()) return "out of paper";
  if (status.IoError()) return "I/O error";
  if (status.TimeOut()) return "time-out";
  if ((status.bits & platform::PrinterStatus::kSelected) == 0) return "off line";
  if ((status.bits & platform::PrinterStatus::kNotBusy) == 0) return "busy";
  return "status " + std::to_string(status.bits);
}

}  // namespace quentaro::bulk
