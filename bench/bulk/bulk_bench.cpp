// quentaro-label benchmark: 500 diskette images of 1.44 MB, each with 40
// files, labelled to one PDF of Avery 5159 sheets, by the real program in a
// process of its own; the wall time (median of three runs) and the peak
// resident memory, next to the same for 50 images, so that memory growing
// with the number of images would show. The goal is under 5 s for 500 and
// the same peak for both. The images are made once with mkfs.fat and mcopy
// and copied sparse, so they take little room on disk.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/quiet_spawn.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kImages = 500;
constexpr int kFewImages = 50;
constexpr int kFilesPerImage = 40;
constexpr int kRuns = 3;
constexpr std::size_t kSector = 512;
constexpr const char* kSheet = "Avery 5159";
constexpr double kGoalSeconds = 5.0;

struct Outcome {
  int status = -1;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs a program with its output thrown away: its status, time and peak
// resident memory (wait4's ru_maxrss, in KiB on Linux).
Outcome Spawn(const std::vector<std::string>& argv) {
  Outcome outcome;
  const auto start = Clock::now();
  const pid_t pid = quentaro::test_support::SpawnQuiet(argv);
  if (pid < 0) return outcome;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return outcome;
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.status = WEXITSTATUS(status);
  outcome.peak_kib = usage.ru_maxrss;
  return outcome;
}

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The image copied with only its sectors that hold something, the rest a
// hole of the same length.
bool SparseCopy(const std::vector<char>& image, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(image.size())) == 0;
  for (std::size_t at = 0; ok && at < image.size(); at += kSector) {
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + static_cast<std::ptrdiff_t>(std::min(kSector, image.size() - at));
    if (std::all_of(begin, end, [](char c) { return c == 0; })) continue;
    ok = ::pwrite(fd, &*begin, static_cast<std::size_t>(end - begin), static_cast<off_t>(at)) ==
         end - begin;
  }
  return ::close(fd) == 0 && ok;
}

Outcome Median(std::vector<Outcome> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Outcome& a, const Outcome& b) { return a.seconds < b.seconds; });
  Outcome median = runs[runs.size() / 2];
  for (const Outcome& r : runs) median.peak_kib = std::max(median.peak_kib, r.peak_kib);
  return median;
}

}  // namespace

int main() {
  std::string folder = (fs::temp_directory_path() / "quentaro-bulk-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string original = folder + "/original.img";
  std::string copy = "cd " + folder + " && mkdir host && cd host";
  for (int i = 1; i <= kFilesPerImage; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d.DAT", i);
    copy += std::string(" && echo ") + name + " > " + name;
  }
  copy += " && mcopy -i " + original + " * ::";
  if (!Shell("mkfs.fat -C -F 12 " + original + " 1440") || !Shell(copy)) {
    std::fprintf(stderr, "bulk_bench: mkfs.fat and mcopy are needed\n");
    fs::remove_all(folder);
    return 1;
  }
  std::vector<char> image(1474560);
  std::ifstream(original, std::ios::binary)
      .read(image.data(), static_cast<std::streamsize>(image.size()));
  std::vector<std::string> images;
  for (int i = 1; i <= kImages; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "/DISK%04d.IMG", i);
    images.push_back(folder + name);
    if (!SparseCopy(image, images.back())) {
      std::fprintf(stderr, "bulk_bench: cannot write %s\n", images.back().c_str());
      fs::remove_all(folder);
      return 1;
    }
  }

  const bool sheets = fs::exists("/usr/share/libglabels-3.0/templates/avery-us-templates.xml");
  auto run = [&](int count) {
    // Labelling alone: the catalogue's cost is catalogue_bench's figure, and
    // a bench never writes the user's catalogue.
    std::vector<std::string> argv = {QUENTARO_LABEL, "--no-catalogue", "-p",
                                     "pdf:" + folder + "/labels.pdf"};
    if (sheets) argv.insert(argv.end(), {"--sheet", kSheet});
    argv.insert(argv.end(), images.begin(), images.begin() + count);
    std::vector<Outcome> outcomes;
    for (int i = 0; i < kRuns; ++i) outcomes.push_back(Spawn(argv));
    return Median(outcomes);
  };
  const Outcome few = run(kFewImages);
  const Outcome all = run(kImages);
  const auto pdf_bytes =
      fs::exists(folder + "/labels.pdf") ? fs::file_size(folder + "/labels.pdf") : 0;
  fs::remove_all(folder);
  if (few.status != 0 || all.status != 0) {
    std::fprintf(stderr, "bulk_bench: quentaro-label failed (status %d, %d)\n", few.status,
                 all.status);
    return 1;
  }

  std::printf("quentaro-label, 1.44 MB images of %d files each, one %s PDF (median of %d):\n",
              kFilesPerImage, sheets ? "Avery 5159 sheet" : "plain (no glabels-data)", kRuns);
  std::printf("  %4d images: %6.3f s, peak memory %6.1f MiB\n", kFewImages, few.seconds,
              static_cast<double>(few.peak_kib) / 1024);
  std::printf("  %4d images: %6.3f s, peak memory %6.1f MiB, PDF %.1f KiB\n", kImages, all.seconds,
              static_cast<double>(all.peak_kib) / 1024, static_cast<double>(pdf_bytes) / 1024);
  std::printf("  goal: under %.0f s for %d images (%s); memory %d -> %d images: %+.1f MiB\n",
              kGoalSeconds, kImages, all.seconds < kGoalSeconds ? "met" : "NOT met", kFewImages,
              kImages, static_cast<double>(all.peak_kib - few.peak_kib) / 1024);
  return 0;
}
