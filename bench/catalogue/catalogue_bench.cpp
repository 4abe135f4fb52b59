// The catalogue at the scale of a large collection: a synthetic catalogue of
// N diskettes (100,000 unless the first argument says otherwise) of 25
// files each, recorded one diskette a transaction through the catalogue's
// own interface, then, whole process against whole process, in interleaved
// rounds (the order alternating, so that whatever else the machine does
// falls on both), median, least and most of 31:
//   - a wildcard search (quentaro-catalogue search 'WP*.EXE') and a text
//     search (search --contains) beside plocate on the same names, made
//     into a plocate database of one path a file ("/DISK/NAME");
//   - quentaro-label labelling one image alone (--no-catalogue) and
//     recording it in that catalogue too, one image a run and 15 in a run,
//     beside what the SHA-256 of an image and of its files costs alone;
//   - the catalogue's size on disk.
// Goals: each search within 2 x plocate's time; recording adds at most 20 %
// to labelling an image; 100,000 diskettes in under 1 GB.
// A second argument names a folder the catalogue and plocate's database are
// kept in and taken from by the next run of the same count (to measure
// again without making them again).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/sha256.h"
#include "support/quiet_spawn.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using quentaro::catalogue::DisketteRecord;
using quentaro::catalogue::FileRecord;

constexpr long kDefaultDiskettes = 100000;
constexpr int kFilesPerDiskette = 25;
constexpr int kRounds = 31;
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

// How loaded the machine is (others' work falls on every figure alike).
void PrintLoad(const char* when) {
  if (double load[3]; ::getloadavg(load, 3) == 3) {
    std::printf("  load average %s: %.1f %.1f %.1f on %ld processors\n", when, load[0], load[1],
                load[2], ::sysconf(_SC_NPROCESSORS_ONLN));
  }
  std::fflush(stdout);
}

// Median, least and most of a set of times.
struct Spread {
  double median = 0;
  double least = 0;
  double most = 0;
};

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values[values.size() / 2], values.front(), values.back()};
}

// "12.3 ms (11.9-14.0)": the median and the range, in milliseconds.
std::string Shown(const Spread& s, double scale = 1000) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f ms (%.1f-%.1f)", s.median * scale, s.least * scale,
                s.most * scale);
  return text;
}

// Rounds of two commands, each round both in turn, which goes first
// alternating; each time divided by per (the diskettes a run labels). A run
// that fails counts as negative.
std::pair<Spread, Spread> Interleaved(const std::vector<std::string>& a,
                                      const std::vector<std::string>& b, int rounds,
                                      double per = 1) {
  std::vector<double> as;
  std::vector<double> bs;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      as.push_back(TimeRun(a) / per);
      bs.push_back(TimeRun(b) / per);
    } else {
      bs.push_back(TimeRun(b) / per);
      as.push_back(TimeRun(a) / per);
    }
  }
  return {SpreadOf(as), SpreadOf(bs)};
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
  if (diskettes <= 0 || argc > 3) {
    std::fprintf(stderr, "usage: catalogue_bench [DISKETTES [FOLDER]]\n");
    return 2;
  }
  const fs::path work =
      fs::temp_directory_path() / ("catalogue-bench-" + std::to_string(::getpid()));
  fs::create_directories(work);
  // The catalogue and the names, kept where the second argument says.
  const fs::path kept = argc > 2 ? fs::path(argv[2]) : work;
  fs::create_directories(kept);
  const std::string stem = "n" + std::to_string(diskettes);
  const std::string catalogue = (kept / (stem + ".sqlite")).string();
  const std::string list = (kept / (stem + ".txt")).string();
  const std::string plocate_db = (kept / (stem + ".plocate")).string();
  const bool reused = argc > 2 && fs::exists(plocate_db);

  std::printf("catalogue benchmark: %ld diskettes of %d files (%ld names), %d rounds\n", diskettes,
              kFilesPerDiskette, diskettes * kFilesPerDiskette, kRounds);
  PrintLoad("as the run starts");
  Names names;
  if (!reused) {
    auto opened =
        quentaro::catalogue::OpenCatalogue(catalogue, quentaro::catalogue::OpenMode::kReadWrite);
    if (!opened.catalogue) {
      std::fprintf(stderr, "%s\n", opened.error.c_str());
      return 1;
    }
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
    opened.catalogue.reset();  // closed as a program closes it, its WAL kept
    std::printf("  recorded in %.1f s (%.2f ms a diskette)\n", build_seconds,
                build_seconds * 1000 / static_cast<double>(diskettes));
    if (!Run({"plocate-build", "-p", "-l", "no", list, plocate_db})) {
      std::fprintf(stderr, "plocate-build failed (package plocate)\n");
      return 1;
    }
  } else {
    std::printf("  the catalogue and names of %s, made before\n", kept.c_str());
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
  bool searches_ran = true;
  for (const Search& s : searches) {
    // A search that fails (a catalogue it will not read, say) ends at once:
    // timed, it would pass for a fast one. Finding nothing (status 1) is a
    // search, as a small count may.
    int status = 0;
    if (TimeRun(s.ours, &status) < 0 || (status != 0 && status != 1)) {
      std::printf("  search %-22s quentaro-catalogue FAILED (exit status %d)\n", s.what, status);
      searches_ran = false;
      continue;
    }
    const auto [ours, theirs] = Interleaved(s.ours, s.plocate, kRounds);
    const double ratio = ours.median / theirs.median;
    const bool met = ratio <= kSearchGoal && ours.least > 0 && theirs.least > 0;
    std::printf("  search %-22s quentaro-catalogue %s, plocate %s: %.2f x (goal %.0f x, %s)\n",
                s.what, Shown(ours).c_str(), Shown(theirs).c_str(), ratio, kSearchGoal,
                met ? "met" : "NOT met");
    std::fflush(stdout);
  }

  // --- recording beside labelling --------------------------------------------
  const std::string label = QUENTARO_LABEL_TOOL;
  std::vector<std::string> images;
  std::vector<std::size_t> file_bytes_of;  // the bytes of each image's files
  for (int i = 0; i < kImages; ++i) {
    const std::string image = (work / ("disk" + std::to_string(i) + ".img")).string();
    const std::string files = (work / ("files" + std::to_string(i))).string();
    fs::create_directories(files);
    std::vector<std::string> copy = {"mcopy", "-o", "-i", image};
    std::size_t file_bytes = 0;
    for (int f = 0; f < kFilesPerDiskette; ++f) {
      const std::string host = files + "/" + names.Next();
      const std::size_t fill = names.Draw() % 20000;
      std::ofstream(host) << host << std::string(fill, 'x');
      copy.push_back(host);
      file_bytes += host.size() + fill;
    }
    file_bytes_of.push_back(file_bytes);
    copy.push_back("::");
    if (!Run({"mkfs.fat", "-C", "-F", "12", "-n", "BENCH" + std::to_string(i), image, "1440"}) ||
        !Run(copy)) {
      std::fprintf(stderr, "mkfs.fat or mcopy failed (packages dosfstools, mtools)\n");
      return 1;
    }
    images.push_back(image);
  }
  const std::string printer = (work / "labels.prn").string();
  // One image a run, each round's image the next of the set.
  std::vector<double> alone;
  std::vector<double> recorded;
  for (int i = 0; i < kRounds; ++i) {
    const std::string& image = images[static_cast<std::size_t>(i) % images.size()];
    const std::vector<std::string> a = {label, "--no-catalogue", "-p", printer, image};
    const std::vector<std::string> b = {label, "--catalogue", catalogue, "-p", printer, image};
    if (i % 2 == 0) {
      alone.push_back(TimeRun(a));
      recorded.push_back(TimeRun(b));
    } else {
      recorded.push_back(TimeRun(b));
      alone.push_back(TimeRun(a));
    }
  }
  // The same images in one run, as a collection is labelled: the opening of
  // the catalogue and of the program shared by all.
  std::vector<std::string> all_alone = {label, "--no-catalogue", "-p", printer};
  std::vector<std::string> all_recorded = {label, "--catalogue", catalogue, "-p", printer};
  all_alone.insert(all_alone.end(), images.begin(), images.end());
  all_recorded.insert(all_recorded.end(), images.begin(), images.end());
  const auto [run_alone, run_recorded] = Interleaved(all_alone, all_recorded, kRounds, kImages);

  // What the digests the catalogue keeps cost alone: each image's SHA-256
  // and its files' (their bytes as long as the files are), in this process,
  // the image already read.
  std::vector<double> digests;
  for (int i = 0; i < kRounds; ++i) {
    const std::string& image = images[static_cast<std::size_t>(i) % images.size()];
    std::ifstream in(image, std::ios::binary);
    const std::vector<std::uint8_t> contents((std::istreambuf_iterator<char>(in)), {});
    const std::size_t file_bytes = file_bytes_of[static_cast<std::size_t>(i) % images.size()];
    const auto start = Clock::now();
    const auto whole = quentaro::catalogue::DigestOf(contents);
    const auto files = quentaro::catalogue::DigestOf(
        std::span(contents).first(std::min(file_bytes, contents.size())));
    digests.push_back(Since(start));
    if (whole == files) return 1;  // never: both are used, so both are made
  }
  const Spread digest = SpreadOf(digests);

  const double run_extra = run_recorded.median / run_alone.median - 1;
  std::printf(
      "  quentaro-label, %d images in one run, an image: alone %s, recorded %s:"
      " +%.0f %% (goal at most %.0f %%, %s)\n",
      kImages, Shown(run_alone).c_str(), Shown(run_recorded).c_str(), run_extra * 100,
      kRecordingGoal * 100, run_extra <= kRecordingGoal ? "met" : "NOT met");
  const Spread one_alone = SpreadOf(alone);
  const Spread one_recorded = SpreadOf(recorded);
  const double extra = one_recorded.median / one_alone.median - 1;
  std::printf(
      "  quentaro-label, one image a run: alone %s, recorded %s:"
      " +%.0f %% (goal at most %.0f %%, %s)\n",
      Shown(one_alone).c_str(), Shown(one_recorded).c_str(), extra * 100, kRecordingGoal * 100,
      extra <= kRecordingGoal ? "met" : "NOT met");
  std::printf(
      "  the SHA-256 of an image and its files alone: %s, %.0f %% of labelling one image a"
      " run, %.0f %% of one in a run of %d\n",
      Shown(digest).c_str(), digest.median / one_alone.median * 100,
      digest.median / run_alone.median * 100, kImages);

  PrintLoad("at the end");
  std::error_code ignored;
  fs::remove_all(work, ignored);
  // A goal not met is a figure like any other, printed above: make bench
  // goes on to the other benchmarks. Only a search that could not be made
  // at all makes the run fail.
  return searches_ran ? 0 : 1;
}
