// Building the print list: which scans a step of the file-type bar needs,
// and the merging of each scan's names into the list, with or without the
// duplicate test.
#include <array>

#include "flow/program.h"
#include "labels/print_list.h"
#include "labels/select_files.h"

namespace quentaro::flow {

namespace {
// clang-format off
constexpr std::array<const char*, 4> kTypePatterns = {
    "*.BAT",
    "*.COM",
    "*.EXE",
    "*.ZIP",
};
// clang-format on
}  // namespace

void Program::CollectFiles() {
  ProgramState& s = state_;
  if (s.CollectMode == 1) {
    s.SearchPattern = s.DriveSpec + "*.*";
    s.TypeState.fill(0);
    s.MergeMode = 0;
    ScanAndMerge();
  }
  if (s.CollectMode == 2) {
    s.SearchPattern = s.DriveSpec + "*.*";
    s.MergeMode = 2;
    labels::SelectFiles(platform_, screen_, keys_, s.Colours, s.SearchPattern, s,
                        labels::SelectionModes{s.MergeMode, s.CollectMode});
  }
  for (std::size_t t = 0; t < kTypePatterns.size(); ++t) {
    if (s.TypeState[t] == 1) {
      s.TypeState[t] = 2;
      s.SearchPattern = s.DriveSpec + kTypePatterns[t];
      ScanAndMerge();
    }
  }
  // A typed pattern stays in force: every later step scans it (or the type
  // scanned last) once more, which finds only names already on the list.
  if (s.MergeMode == 1) ScanAndMerge();
  labels::ShowPrintList(screen_, s, s.TypeState, s.MergeMode, s.Colours);
}

void Program::ScanAndMerge() {
  labels::ScanAndMerge(
      platform_, state_.SearchPattern, state_,
      state_.MergeMode != 0 ? labels::Merge::kSkipListed : labels::Merge::kAppendAll);
}

}  // namespace quentaro::flow
