// How long a directory scan of a full diskette image takes: a 1.44 MB FAT12
// image with all 224 root entries used, scanned through the DOS search the
// program uses (find first, find next until it fails) with "*.*" and with one
// extension, next to mtools' `mdir -a` listing the same image.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/drives/dos_drives.h"
#include "support/quiet_spawn.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a program with its output thrown away; its exit status, or -1.
int Spawn(const std::vector<std::string>& argv) {
  const pid_t pid = quentaro::test_support::SpawnQuiet(argv);
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct Figures {
  double median_us;
  double min_us;
};

Figures Time(int rounds, const std::function<void()>& work) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us.front()};
}

int Scan(quentaro::host::DosDrives& drives, const char* pattern) {
  int names = 0;
  for (int r = drives.FindFirst(pattern, quentaro::dos::kAttrArchive); r == 0;
       r = drives.FindNext()) {
    ++names;
  }
  return names;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string dir_template = (fs::temp_directory_path() / "quentaro-bench-XXXXXX").string();
  if (mkdtemp(dir_template.data()) == nullptr) {
    std::perror("scan_bench: mkdtemp");
    return 1;
  }
  const fs::path dir = dir_template;
  const std::string image = (dir / "full.img").string();
  setenv("MTOOLS_SKIP_CHECK", "1", 1);

  if (Spawn({"mkfs.fat", "-C", "-F", "12", image, "1440"}) != 0) {
    std::fprintf(stderr, "scan_bench: mkfs.fat failed (packages dosfstools and mtools)\n");
    fs::remove_all(dir);
    return 1;
  }
  const char* extensions[] = {".BAT", ".COM", ".EXE", ".TXT"};
  std::vector<std::string> mcopy = {"mcopy", "-i", image};
  for (int i = 0; i < 224; ++i) {
    const fs::path host = dir / ("FILE" + std::to_string(i) + extensions[i % 4]);
    std::ofstream(host) << "file " << i << "\n";
    mcopy.push_back(host.string());
  }
  mcopy.push_back("::");
  if (Spawn(mcopy) != 0) {
    std::fprintf(stderr, "scan_bench: mcopy failed\n");
    fs::remove_all(dir);
    return 1;
  }

  quentaro::host::DosDrives drives(image, std::nullopt);
  const int all = Scan(drives, "A:*.*");
  const int bat = Scan(drives, "A:*.BAT");
  const Figures all_time = Time(2000, [&] { Scan(drives, "A:*.*"); });
  const Figures bat_time = Time(2000, [&] { Scan(drives, "A:*.BAT"); });
  const Figures free_time = Time(2000, [&] { (void)drives.DiskFreeBytes(1); });
  const Figures mdir_time = Time(30, [&] { Spawn({"mdir", "-a", "-i", image, "::"}); });

  std::printf("scan_bench: 1.44 MB FAT12 image, 224 files in its root, read afresh each time\n");
  std::printf("  %-26s %4d names  median %9.1f us  min %9.1f us\n", "scan A:*.*", all,
              all_time.median_us, all_time.min_us);
  std::printf("  %-26s %4d names  median %9.1f us  min %9.1f us\n", "scan A:*.BAT", bat,
              bat_time.median_us, bat_time.min_us);
  std::printf("  %-26s %10s  median %9.1f us  min %9.1f us\n", "free space (FAT read)", "",
              free_time.median_us, free_time.min_us);
  std::printf("  %-26s %10s  median %9.1f us  min %9.1f us\n", "mdir -a (whole process)", "",
              mdir_time.median_us, mdir_time.min_us);
  fs::remove_all(dir);
  return all == 224 && bat == 56 ? 0 : 1;
}
