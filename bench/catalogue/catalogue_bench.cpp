// The catalogue at the scale of a large collection: a synthetic catalogue of
// N diskettes (100,000 unless the first argument says otherwise) of 25
// files each, recorded one diskette a transaction through the catalogue's
// own interface, then, whole process against whole process (median of
// several runs):
//   - a wildcard search (quentaro-catalogue search 'WP*.EXE') and a text
//     search (search --contains) beside plocate on the same names, made
//     into a plocate database of one path a file ("/DISK/NAME");
//   - quentaro-label labelling one image alone (--no-catalogue) and
//     recording it in that catalogue too;
//   - the catalogue's size on disk.
// Goals: each search within 2 x plocate's time; recording adds at most 20 %
// to labelling an image; 100,000 diskettes in under 1 GB.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "support/quiet_spawn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quentaro::catalogue::DisketteRecord;
using quentaro::catalogue::FileRecord;

constexpr long kDefaultDiskettes = 100000;
constexpr int kFilesPerDiskette = 25;
constexpr int kSearchRuns = 7;
constexpr int kImages = 15;  // labelled one a process, each way
constexpr double kSearchGoal = 2.0;
constexpr double kRecordingGoal = 0.20;
constexpr double kSizeGoalBytes = 1e9;

// A name generator of fixed seed: the same catalogue every run.
class Names {
 public:
  std::string Next() {
    static constexpr const char* kStems[] = {
        "WP",    "WORD", "LOTUS", "DBASE", "TURBO", "PK",    "ARC",  "GAME",  "DOOM",  "SETUP",
        "INST",  "READ", "HELP",  "CONF",  "AUTO",  "PRINT", "FONT", "DRV",   "MOUSE", "EDIT",
        "BASIC", "QB",   "TP",    "LINK",  "MAKE",  "CHESS", "SIM",  "PAINT", "CALC",  "NORTON"};
    static constexpr const char* kExtensions[] = {"EXE", "COM", "BAT", "TXT", "DOC", "HLP",
                                                  "DAT", "OVL", "SYS", "INI", "CFG", "FNT"};
    const char* stem = kStems[Draw() % std::size(kStems)];
    std::string name = stem;
    const std::size_t room = 8 - name.size();
    const std::size_t digits = std::min<std::size_t>(room, 1 + Draw() % 4);
    for (std::size_t i = 0; i < digits; ++i) name += static_cast<char>('0' + Draw() % 10);
    return name + "." + kExtensions[Draw() % std::size(kExtensions)];
  }
  std::uint32_t Draw() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33);
  }

 private:
  std::uint64_t state_ = 20240101;
};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The wall time of one run of argv, its output thrown away; negative when
// it failed to start or ended by a signal.
double TimeRun(const std::vector<std::string>& argv, int* status = nullptr) {
  const auto start = Clock::now();
  const pid_t pid = quentaro::test_support::SpawnQuiet(argv);
  if (pid < 0) return -1;
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  const double seconds = Since(start);
  if (status != nullptr) *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return WIFEXITED(wait_status) ? seconds : -1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MedianRun(const std::vector<std::string>& argv, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(TimeRun(argv));
  return Median(times);
}

bool Run(const std::vector<std::string>& argv) {
  int status = 0;
  return TimeRun(argv, &status) >= 0 && status == 0;
}

std::uint64_t SizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace

int main(int argc, char** argv) {
  const long diskettes = argc > 1 ? std::atol(argv[1]) : kDefaultDiskettes;
  if (diskettes <= 0) {
    std::fprintf(stderr, "usage: catalogue_bench [DISKETTES]\n");
    return 2;
  }
  const fs::path work =
      fs::temp_directory_path() / ("catalogue-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string catalogue = (work / "catalogue.sqlite").string();
  const std::string list = (work / "names.txt").string();
  const std::string plocate_db = (work / "names.plocate").string();

  // --- the synthetic catalogue and the same names for plocate ------------
  std::printf("catalogue benchmark: %ld diskettes of %d files (%ld names)\n", diskettes,
              kFilesPerDiskette, diskettes * kFilesPerDiskette);
  auto opened =
      quentaro::catalogue::OpenCatalogue(catalogue, quentaro::catalogue::OpenMode::kReadWrite);
  if (!opened.catalogue) {
    std::fprintf(stderr, "%s\n", opened.error.c_str());
    return 1;
  }
  Names names;
  std::ofstream paths(list);
  const auto build_start = Clock::now();
  for (long d = 0; d < diskettes; ++d) {
    DisketteRecord record;
    record.identity = "bench:" + std::to_string(d);
    record.label = "DISK " + std::to_string(d);
    record.volume = "VOL" + std::to_string(d % 100000);
    record.serial = names.Draw();
    record.source = "/archive/disks/disk" + std::to_string(d) + ".img";
    record.form = "raw image";
    record.geometry = quentaro::catalogue::Geometry{80, 2, 18, 512};
    record.image_bytes = 1474560;
    quentaro::catalogue::Sha256 digest{};
    for (auto& byte : digest) byte = static_cast<std::uint8_t>(names.Draw());
    record.image_sha256 = digest;
    record.free_bytes = names.Draw() % 1457664;
    for (int f = 0; f < kFilesPerDiskette; ++f) {
      FileRecord file;
      file.name = names.Next();
      file.size = names.Draw() % 200000;
      file.date = static_cast<std::uint16_t>(((10 + names.Draw() % 15) << 9) | (1 << 5) | 1);
      file.time = static_cast<std::uint16_t>(names.Draw() & 0xBF7F);
      file.attribute = 0x20;
      for (auto& byte : digest) byte = static_cast<std::uint8_t>(names.Draw());
      file.sha256 = digest;
      paths << "/disk" << d << "/" << file.name << "\n";
      record.files.push_back(std::move(file));
    }
    const auto recorded = opened.catalogue->Record(record, std::nullopt);
    if (!recorded.error.empty()) {
      std::fprintf(stderr, "diskette %ld: %s\n", d, recorded.error.c_str());
      return 1;
    }
  }
  paths.close();
  const double build_seconds = Since(build_start);
  opened.catalogue.reset();  // checkpoints the WAL into the file
  std::printf("  recorded in %.1f s (%.2f ms a diskette)\n", build_seconds,
              build_seconds * 1000 / static_cast<double>(diskettes));
  if (!Run({"plocate-build", "-p", "-l", "no", list, plocate_db})) {
    std::fprintf(stderr, "plocate-build failed (package plocate)\n");
    return 1;
  }

  const std::uint64_t bytes = SizeOf(catalogue) + SizeOf(catalogue + "-wal");
  const double scaled = static_cast<double>(bytes) * 100000.0 / static_cast<double>(diskettes);
  std::printf("  size: %.1f MB (%.0f bytes a diskette; %.0f MB for 100,000: goal under 1 GB, %s)\n",
              static_cast<double>(bytes) / 1e6,
              static_cast<double>(bytes) / static_cast<double>(diskettes), scaled / 1e6,
              scaled < kSizeGoalBytes ? "met" : "NOT met");

  // --- searches -------------------------------------------------------------
  const std::string tool = QUENTARO_CATALOGUE_TOOL;
  struct Search {
    const char* what;
    std::vector<std::string> ours;
    std::vector<std::string> plocate;
  };
  const std::vector<Search> searches = {
      {"wildcard WP*.EXE",
       {tool, "--catalogue", catalogue, "search", "WP*.EXE"},
       {"plocate", "-d", plocate_db, "*/WP*.EXE"}},
      {"wildcard *.BAT",
       {tool, "--catalogue", catalogue, "search", "*.BAT"},
       {"plocate", "-d", plocate_db, "*.BAT"}},
      {"one name LOTUS12.DOC",
       {tool, "--catalogue", catalogue, "search", "LOTUS12.DOC"},
       {"plocate", "-d", plocate_db, "*/LOTUS12.DOC"}},
      {"text ORTON",
       {tool, "--catalogue", catalogue, "search", "--contains=ORTON"},
       {"plocate", "-d", plocate_db, "ORTON"}},
  };
  bool searches_met = true;
  for (const Search& s : searches) {
    // A search that fails (a catalogue it will not read, say) ends at once:
    // timed, it would pass for a fast one. Finding nothing (status 1) is a
    // search, as a small count may.
    int status = 0;
    if (TimeRun(s.ours, &status) < 0 || (status != 0 && status != 1)) {
      std::printf("  search %-22s quentaro-catalogue FAILED (exit status %d)\n", s.what, status);
      searches_met = false;
      continue;
    }
    const double ours = MedianRun(s.ours, kSearchRuns);
    const double theirs = MedianRun(s.plocate, kSearchRuns);
    const double ratio = ours / theirs;
    searches_met = searches_met && ratio <= kSearchGoal && ours > 0;
    std::printf(
        "  search %-22s quentaro-catalogue %7.1f ms, plocate %7.1f ms: %.2f x (goal %.0f x, %s)\n",
        s.what, ours * 1000, theirs * 1000, ratio, kSearchGoal,
        ratio <= kSearchGoal && ours > 0 ? "met" : "NOT met");
  }

  // --- recording beside labelling --------------------------------------------
  const std::string label = QUENTARO_LABEL_TOOL;
  std::vector<std::string> images;
  for (int i = 0; i < kImages; ++i) {
    const std::string image = (work / ("disk" + std::to_string(i) + ".img")).string();
    const std::string files = (work / ("files" + std::to_string(i))).string();
    fs::create_directories(files);
    std::vector<std::string> copy = {"mcopy", "-o", "-i", image};
    for (int f = 0; f < kFilesPerDiskette; ++f) {
      const std::string host = files + "/" + names.Next();
      std::ofstream(host) << host << std::string(names.Draw() % 20000, 'x');
      copy.push_back(host);
    }
    copy.push_back("::");
    if (!Run({"mkfs.fat", "-C", "-F", "12", "-n", "BENCH" + std::to_string(i), image, "1440"}) ||
        !Run(copy)) {
      std::fprintf(stderr, "mkfs.fat or mcopy failed (packages dosfstools, mtools)\n");
      return 1;
    }
    images.push_back(image);
  }
  const std::string printer = (work / "labels.prn").string();
  std::vector<double> alone;
  std::vector<double> recorded;
  for (const std::string& image : images) {
    // Each way in turn, so that whatever else the machine does falls on both.
    alone.push_back(TimeRun({label, "--no-catalogue", "-p", printer, image}));
    recorded.push_back(TimeRun({label, "--catalogue", catalogue, "-p", printer, image}));
  }
  // The same images in one run, as a collection is labelled: the opening of
  // the catalogue and of the program shared by all.
  std::vector<std::string> all_alone = {label, "--no-catalogue", "-p", printer};
  std::vector<std::string> all_recorded = {label, "--catalogue", catalogue, "-p", printer};
  all_alone.insert(all_alone.end(), images.begin(), images.end());
  all_recorded.insert(all_recorded.end(), images.begin(), images.end());
  std::vector<double> run_alone;
  std::vector<double> run_recorded;
  for (int i = 0; i < 3; ++i) {
    run_alone.push_back(TimeRun(all_alone) / kImages);
    run_recorded.push_back(TimeRun(all_recorded) / kImages);
  }
  const double run_extra = Median(run_recorded) / Median(run_alone) - 1;
  std::printf(
      "  quentaro-label, %d images in one run: %.1f ms an image alone, %.1f ms recorded:"
      " +%.0f %% (goal at most %.0f %%, %s)\n",
      kImages, Median(run_alone) * 1000, Median(run_recorded) * 1000, run_extra * 100,
      kRecordingGoal * 100, run_extra <= kRecordingGoal ? "met" : "NOT met");
  const double alone_s = Median(alone);
  const double recorded_s = Median(recorded);
  const double extra = recorded_s / alone_s - 1;
  std::printf(
      "  quentaro-label, one image a run: %.1f ms alone, %.1f ms recorded in the catalogue:"
      " +%.0f %% (goal at most %.0f %%, %s)\n",
      alone_s * 1000, recorded_s * 1000, extra * 100, kRecordingGoal * 100,
      extra <= kRecordingGoal ? "met" : "NOT met");

  std::error_code ignored;
  fs::remove_all(work, ignored);
  return searches_met && extra <= kRecordingGoal && scaled < kSizeGoalBytes ? 0 : 1;
}
