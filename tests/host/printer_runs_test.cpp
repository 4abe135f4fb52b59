// Runs of bytes written at once to file and stream targets: they must take
// in exactly the bytes that one write a byte would have, and place a failure
// at the byte where it happened, with the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/printers/device_printer.h"
#include "host/printers/file_printer.h"
#include "support/device_node.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace quentaro::host {
namespace {

namespace fs = std::filesystem;
using platform::PrinterStatus;
using test_support::TempDir;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike to the checks below.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The step of 7 alone would repeat after 256 bytes; the i / 251 term shifts each later stretch.
// Byte 0 is 0, while byte 256 is 1792 + 1 = 1793, cut to 1. A piece lost or sent twice therefore
// shows up in the comparison instead of matching its neighbour.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// What a target made of a run: how much it took, its status and reason, and
// what reached the file.
struct Outcome {
  // Bytes the target accepted before it stopped; the byte that failed is not counted.
  std::size_t taken = 0;
  std::uint8_t status = 0;
  std::string problem;
  std::string written;
};

// The run is held against the figures in the table, and the bytewise job against the run, so the
// two ways of sending cannot drift apart unnoticed. The size limit makes a write stop at a chosen
// byte of an ordinary file.
TEST(PrinterRuns, ARunTakesWhatAByteAtATimeTakesAndFailsAtTheSameByte) {
  const std::vector<std::uint8_t> job = Pattern(3000);
  struct Case {
    const char* name;
    std::string before;  // in the file already
    rlim_t size_limit;   // RLIM_INFINITY: none
    // Counted in bytes of the job, while the limit counts the whole file: with the 7 bytes of
    // "earlier" in place and a limit of 1000, only 1000 - 7 = 993 fit.
    std::size_t taken;
    std::uint8_t status;
    std::string problem_has;
  };
  // clang-format off
  const Case cases[] = {
      {"all of it",                    "",        RLIM_INFINITY, 3000, PrinterStatus::kReady,   ""},
      {"appended after a job",         "earlier", RLIM_INFINITY, 3000, PrinterStatus::kReady,   ""},
      {"short write inside the run",   "",        1234,          1234, PrinterStatus::kIoError, "File too large"},
      {"short write after a job",      "earlier", 1000,          993,  PrinterStatus::kIoError, "File too large"},
      {"the first byte fails",         "",        0,             0,    PrinterStatus::kIoError, "File too large"},
      {"the last byte fails",          "",        2999,          2999, PrinterStatus::kIoError, "File too large"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The same job once as a run and once a byte at a time, each to a file
    // of its own.
    auto send = [&](bool as_run) {
      TempDir tmp;
      const fs::path path = tmp / "labels.prn";
      // The earlier content is written before the limit is set, so the limit cannot cut it short.
      std::ofstream(path, std::ios::binary) << c.before;
      FilePrinter printer(path.string());
      Outcome out;
      {
        const test_support::FileSizeLimit limit(c.size_limit);
        // ASSERT_* would not compile here: it returns without a value, and this lambda returns an
        // Outcome.
        if (!limit.ok()) ADD_FAILURE() << "cannot set the file size limit case: " << c.name;
        if (as_run) {
          const platform::PrinterRun run = printer.SendBytes(job);
          out.taken = run.taken;
          out.status = run.status.bits;
        } else {
          out.status = PrinterStatus::kReady;
          for (const std::uint8_t byte : job) {
            out.status = printer.Send(byte).bits;
            // Leaves before the count goes up, so taken is also the index of the byte that failed,
            // as it is for a run.
            if (out.status != PrinterStatus::kReady) break;
            ++out.taken;
          }
        }
        // Read before Finish, so that it is the reason left by the failing byte and not anything
        // the ending might add.
        out.problem = printer.Problem();
        printer.Finish(platform::Ending::kNormal);
      }
      out.written = ReadFile(path);
      return out;
    };
    const Outcome run = send(true);
    const Outcome bytewise = send(false);
    EXPECT_EQ(run.taken, c.taken) << "case: " << c.name;
    EXPECT_EQ(run.status, c.status) << "case: " << c.name;
    // An empty problem_has is found in any text, so the cases that succeed check nothing about the
    // message here.
    EXPECT_NE(run.problem.find(c.problem_has), std::string::npos)
        << run.problem << " case: " << c.name;
    // The file must hold exactly the bytes reported as taken: a count too high or too low fails
    // here even when the status is right.
    EXPECT_EQ(run.written, c.before + std::string(job.begin(), job.begin() + c.taken))
        << "case: " << c.name;
    EXPECT_EQ(bytewise.taken, run.taken) << "case: " << c.name;
    EXPECT_EQ(bytewise.status, run.status) << "case: " << c.name;
    EXPECT_EQ(bytewise.written, run.written) << "case: " << c.name;
  }
}

// The device opens normally and refuses only the write, so the printer is ready first and then
// fails with nothing taken. Both classes must give the same status and the same wording.
TEST(PrinterRuns, ADeviceWithoutRoomRunsOutOfPaperAtTheFirstByteAsFileAndAsDevice) {
  TempDir tmp;
  const auto device = test_support::MakeCharDevice(tmp.path(), "full", test_support::kFullDevice);
  if (!device) GTEST_SKIP() << "cannot make a device node here";
  const std::vector<std::uint8_t> job = Pattern(500);
  struct Case {
    const char* name;
    // A factory, so that each printer is opened only when its own case runs.
    std::function<std::unique_ptr<PrinterTarget>()> open;
  };
  const Case cases[] = {
      {"file printer", [&] { return std::make_unique<FilePrinter>(*device); }},
      {"device printer", [&] { return std::make_unique<DevicePrinter>(*device); }},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<PrinterTarget> printer = c.open();
    ASSERT_TRUE(printer->Status().Ready()) << "case: " << c.name;
    const platform::PrinterRun run = printer->SendBytes(job);
    EXPECT_EQ(run.taken, 0u) << "case: " << c.name;
    EXPECT_EQ(run.status.bits, PrinterStatus::kOutOfPaper) << "case: " << c.name;
    EXPECT_EQ(printer->Problem(), *device + ": No space left on device") << "case: " << c.name;
  }
}

// A FIFO at the file printer's path, its reader kept by the test.
class Fifo {
 public:
  explicit Fifo(const fs::path& path) : path_(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    // Without O_NONBLOCK this open would wait for a writer, and the writer is only created later
    // by the same thread.
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // One page: the stall comes after 4 KiB rather than 64.
    if (reader_ >= 0) ::fcntl(reader_, F_SETPIPE_SZ, 4096);
  }
  ~Fifo() { CloseReader(); }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;
  bool ok() const { return reader_ >= 0; }
  std::string path() const { return path_.string(); }
  // Stops at end of file, when no writer is left, and also when the pipe is merely empty: the
  // non-blocking read then gives -1. It can thus be called while the printer still has its end
  // open.
  std::string Drain() {
    std::string out;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void CloseReader() {
    if (reader_ >= 0) ::close(reader_);
    // Marks the descriptor as closed, so that the destructor after an explicit call does not close
    // a number that may have been reused by then.
    reader_ = -1;
  }

 private:
  fs::path path_;
  int reader_ = -1;
};

TEST(PrinterRuns, AStreamThatStopsReadingStallsAtTheByteAByteAtATimeStallsAt) {
  ::setenv("QUENTARO_TEST_STALL_MS", "200", 1);
  // More than the one-page pipe holds and less than the usual 64 KiB: if the pipe could not be
  // shrunk, all 10000 bytes would fit and nothing would stall.
  const std::vector<std::uint8_t> job = Pattern(10000);
  auto send = [&](bool as_run) {
    TempDir tmp;
    // The reader has to be open before the printer is used, since a pipe without a reader is not
    // ready. Being declared first, it also outlives the printer.
    Fifo fifo(tmp / "labels.prn");
    EXPECT_TRUE(fifo.ok());
    FilePrinter printer(fifo.path());
    Outcome out;
    if (as_run) {
      const platform::PrinterRun run = printer.SendBytes(job);
      out.taken = run.taken;
      out.status = run.status.bits;
    } else {
      for (const std::uint8_t byte : job) {
        out.status = printer.Send(byte).bits;
        if (out.status != PrinterStatus::kReady) break;
        ++out.taken;
      }
    }
    out.problem = printer.Problem();
    // Nothing is read until the sending has given up; draining earlier would make room and the
    // stall would move or vanish.
    out.written = fifo.Drain();
    return out;
  };
  const Outcome run = send(true);
  const Outcome bytewise = send(false);
  ::unsetenv("QUENTARO_TEST_STALL_MS");
  EXPECT_EQ(run.status, PrinterStatus::kTimeOut);
  // Only bounds are checked, because the pipe's capacity decides the exact count; the bytewise job
  // must then stop at the same one.
  EXPECT_GT(run.taken, 0u);
  EXPECT_LT(run.taken, job.size());
  EXPECT_EQ(run.written, std::string(job.begin(), job.begin() + run.taken));
  EXPECT_NE(run.problem.find("no byte taken for 0.2 s"), std::string::npos) << run.problem;
  EXPECT_EQ(bytewise.taken, run.taken);
  EXPECT_EQ(bytewise.status, run.status);
}

TEST(PrinterRuns, AReaderThatGoesAwayMidJobFailsTheFirstByteAfterIt) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default would end the whole test
  // program; ignored, the write fails with EPIPE instead. The setting stays for the rest of the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir tmp;
  Fifo fifo(tmp / "labels.prn");
  ASSERT_TRUE(fifo.ok());
  FilePrinter printer(fifo.path());
  // Small enough to fit into the 4096-byte pipe, so the first run ends without anyone reading.
  const std::vector<std::uint8_t> job = Pattern(1500);
  const platform::PrinterRun first = printer.SendBytes(job);
  EXPECT_EQ(first.taken, job.size());
  EXPECT_EQ(fifo.Drain(), std::string(job.begin(), job.end()));
  fifo.CloseReader();
  const platform::PrinterRun second = printer.SendBytes(job);
  EXPECT_EQ(second.taken, 0u);
  EXPECT_EQ(second.status.bits, PrinterStatus::kIoError);
  // The reason is that of a failed write. Opening a pipe without a reader in non-blocking mode
  // would give a different error, ENXIO.
  EXPECT_EQ(printer.Problem(), fifo.path() + ": Broken pipe");
}

}  // namespace
}  // namespace quentaro::host
