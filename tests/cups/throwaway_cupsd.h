// A CUPS scheduler of the tests' own: its configuration, spool, logs and a
// Unix socket in a temporary folder, no network, and a small backend that
// writes every job to a file of its own. The test process talks to it
// through CUPS_SERVER. Header-only, so a test program of any layer can use it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/quiet_spawn.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quentaro::test_support {

class ThrowawayCupsd {
 public:
  ThrowawayCupsd() { Start(); }
  ~ThrowawayCupsd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  ThrowawayCupsd(const ThrowawayCupsd&) = delete;
  ThrowawayCupsd& operator=(const ThrowawayCupsd&) = delete;

  bool running() const { return error_.empty(); }
  // Why the scheduler could not be started.
  const std::string& error() const { return error_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path spool() const { return dir_ / "spool"; }

  // Runs a CUPS command-line tool against this scheduler; true on status 0.
  bool Run(std::vector<std::string> argv) const { return Spawn(argv, /*wait=*/true) == 0; }

  // A raw queue whose jobs land one file each in JobFile(queue, id).
  bool AddQueue(const std::string& queue) const {
    return Run({"/usr/sbin/lpadmin", "-p", queue, "-E", "-v",
                "qtest:" + (dir_ / "out" / queue).string(), "-m", "raw"});
  }

  // A queue with a driver: the PPD at ppd (a file of the test's own, or
  // printer-driver-dymo's from DymoPpd()), its output one file a job as
  // for a raw queue. A failing filter aborts the job, not the queue.
  bool AddDriverQueue(const std::string& queue, const std::filesystem::path& ppd) const {
    return Run({"/usr/sbin/lpadmin", "-p", queue, "-E", "-v",
                "qtest:" + (dir_ / "out" / queue).string(), "-P", ppd.string(), "-o",
                "printer-error-policy=abort-job"});
  }

  // A PPD of the tests' own whose filter passes the PDF it is given on to
  // the backend unchanged (bin/filter/qtestpdf), with the page sizes given
  // as "*PageSize" names of PPD lines: {name, width, length, imageable
  // left, bottom, right, top} in points; custom: custom sizes allowed.
  struct PpdSize {
    std::string name;
    double width, length, left, bottom, right, top;
  };
  std::filesystem::path WritePdfPpd(const std::string& name, const std::vector<PpdSize>& sizes,
                                    bool custom) const {
    std::string ppd =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
        "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"QTEST.PPD\"\n"
        "*Manufacturer: \"Quentaro\"\n*Product: \"(Test PDF)\"\n*ModelName: \"Quentaro test PDF\"\n"
        "*ShortNickName: \"Quentaro test PDF\"\n*NickName: \"Quentaro test PDF\"\n"
        "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
        "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
        "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
        "*cupsFilter: \"application/pdf 0 qtestpdf\"\n";
    ppd += "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n";
    ppd += "*DefaultPageSize: " + sizes.front().name + "\n";
    auto number = [](double v) { return std::to_string(v); };
    for (const PpdSize& z : sizes) {
      ppd += "*PageSize " + z.name + ": \"<</PageSize[" + number(z.width) + " " + number(z.length) +
             "]>>setpagedevice\"\n";
    }
    ppd +=
        "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n"
        "*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: " +
        sizes.front().name + "\n";
    for (const PpdSize& z : sizes) {
      ppd += "*PageRegion " + z.name + ": \"<</PageSize[" + number(z.width) + " " +
             number(z.length) + "]>>setpagedevice\"\n";
    }
    ppd += "*CloseUI: *PageRegion\n*DefaultImageableArea: " + sizes.front().name +
           "\n*DefaultPaperDimension: " + sizes.front().name + "\n";
    for (const PpdSize& z : sizes) {
      ppd += "*ImageableArea " + z.name + ": \"" + number(z.left) + " " + number(z.bottom) + " " +
             number(z.right) + " " + number(z.top) + "\"\n";
      ppd +=
          "*PaperDimension " + z.name + ": \"" + number(z.width) + " " + number(z.length) + "\"\n";
    }
    if (custom) {
      ppd +=
          "*HWMargins: 9 9 9 9\n*MaxMediaWidth: \"612\"\n*MaxMediaHeight: \"1008\"\n"
          "*CustomPageSize True: \"pop pop pop <</PageSize[5 -2 roll]>>setpagedevice\"\n"
          "*ParamCustomPageSize Width: 1 points 36 612\n"
          "*ParamCustomPageSize Height: 2 points 36 1008\n"
          "*ParamCustomPageSize WidthOffset: 3 points 0 0\n"
          "*ParamCustomPageSize HeightOffset: 4 points 0 0\n"
          "*ParamCustomPageSize Orientation: 5 int 0 0\n";
    }
    ppd += "*DefaultFont: Courier\n*Font Courier: Standard \"(001.004)\" Standard ROM\n";
    const std::filesystem::path path = dir_ / (name + ".ppd");
    Write(path, ppd);
    return path;
  }

  // printer-driver-dymo's PPD of a LabelWriter model ("lw450"), from its
  // driver; empty when the driver is not installed.
  std::filesystem::path DymoPpd(const std::string& model) const {
    const std::filesystem::path path = dir_ / (model + ".ppd");
    const std::string command = "/usr/lib/cups/driver/dymo cat dymo:0/cups/model/" + model +
                                ".ppd > '" + path.string() + "' 2>/dev/null";
    if (::access("/usr/lib/cups/driver/dymo", X_OK) != 0 || std::system(command.c_str()) != 0) {
      return {};
    }
    return path;
  }

  // The scheduler's process, for a test that stops it (SIGSTOP) and lets it
  // go on (SIGCONT).
  pid_t pid() const { return pid_; }

  std::filesystem::path JobFile(const std::string& queue, int job_id) const {
    return dir_ / "out" / (queue + "-" + std::to_string(job_id) + ".prn");
  }

  // Every finished job file of the queue, by name.
  std::vector<std::filesystem::path> JobFiles(const std::string& queue) const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "out")) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(queue + "-") && name.ends_with(".prn")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  // Waits up to timeout for a condition the scheduler brings about.
  template <typename Condition>
  static bool WaitFor(Condition condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  void Start() {
    if (::access("/usr/sbin/cupsd", X_OK) != 0) {
      error_ = "/usr/sbin/cupsd is not installed (package cups-daemon)";
      return;
    }
    try {
      // In /tmp whatever TMPDIR says: the scheduler's user must reach it,
      // and its socket's path must stay short.
      folder_.emplace("cupsd", "/tmp");
    } catch (const std::exception& e) {
      error_ = e.what();
      return;
    }
    dir_ = folder_->path();
    namespace fs = std::filesystem;
    // The backend runs as the scheduler's user lp: it must reach its script
    // and write the output folder.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub :
         {"root", "spool", "tmp", "cache", "state", "log", "bin/backend", "bin/filter", "out"}) {
      fs::create_directories(dir_ / sub);
    }
    fs::permissions(dir_ / "out", fs::perms::all);
    // Filters run as lp and keep their temporaries here.
    fs::permissions(dir_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
    // The system's filters (cups-filters, printer drivers) for the queues
    // with a driver, and a filter of our own that hands a PDF on unchanged.
    if (fs::exists("/usr/lib/cups/filter")) {
      for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
        fs::create_symlink(entry.path(), dir_ / "bin/filter" / entry.path().filename());
      }
    }
    const fs::path pdf_filter = dir_ / "bin/filter/qtestpdf";
    Write(pdf_filter, "#!/bin/sh\nif [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n");
    fs::permissions(pdf_filter, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (const char* sub : {"daemon", "notifier", "driver"}) {
      if (fs::exists(fs::path("/usr/lib/cups") / sub)) {
        fs::create_directory_symlink(fs::path("/usr/lib/cups") / sub, dir_ / "bin" / sub);
      }
    }
    // Run without arguments, a backend describes itself; with them it gets
    // the job in the file named by its sixth argument, or on stdin.
    const fs::path backend = dir_ / "bin/backend/qtest";
    Write(
        backend,
        "#!/bin/sh\n"
        "if [ $# -eq 0 ]; then echo 'file qtest \"Unknown\" \"Quentaro test output\"'; exit 0; fi\n"
        "out=\"${DEVICE_URI#*:}-$1\"\n"
        "if [ -n \"$6\" ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
        "mv \"$out.part\" \"$out.prn\"\n");
    fs::permissions(backend, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    socket_ = (dir_ / "cups.sock").string();
    Write(dir_ / "root/cupsd.conf",
          "Listen " + socket_ +
              "\nBrowsing No\nWebInterface No\nLogLevel warn\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
              "  </Limit>\n</Policy>\n");
    const std::string d = dir_.string();
    Write(dir_ / "root/cups-files.conf",
          "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nTempDir " + d +
              "/tmp\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nServerBin " + d +
              "/bin\nDataDir /usr/share/cups\nAccessLog " + d + "/log/access_log\nErrorLog " + d +
              "/log/error_log\nPageLog " + d + "/log/page_log\n");
    ::setenv("CUPS_SERVER", socket_.c_str(), 1);
    pid_ = Spawn(
        {"/usr/sbin/cupsd", "-f", "-c", d + "/root/cupsd.conf", "-s", d + "/root/cups-files.conf"},
        /*wait=*/false);
    if (pid_ <= 0) {
      error_ = "cupsd could not be started";
      return;
    }
    if (!WaitFor([&] { return Listening(); })) {
      error_ =
          "cupsd did not answer on " + socket_ + "; its log: " + ReadFile(dir_ / "log/error_log");
    }
  }

  // The scheduler takes connections on its socket (lpstat -r cannot tell:
  // it answers 0 either way).
  bool Listening() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  // Starts argv[0] with this process's environment (CUPS_SERVER included)
  // and its output thrown away; with wait, the exit status, else the pid.
  static int Spawn(const std::vector<std::string>& argv, bool wait) {
    const pid_t pid = SpawnQuiet(argv);
    if (pid < 0) return -1;
    if (!wait) return pid;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Removed once the scheduler has ended (members go after the destructor).
  std::optional<TempDir> folder_;
  std::filesystem::path dir_;
  std::string socket_;
  std::string error_;
  pid_t pid_ = -1;
};

// Whether a missing scheduler must fail the test (CI) or may skip it.
inline bool CupsRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace quentaro::test_support
