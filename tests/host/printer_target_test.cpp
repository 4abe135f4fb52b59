// The -p TARGET forms and the file printer.
#include "host/printers/printer_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/printers/file_printer.h"
#include "support/device_node.h"
#include "support/temp_dir.h"

namespace quentaro::host {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Gives an empty string for a missing file too, so a check that a file was not made needs
// fs::exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// CheckPrinterSpec answers with the reason for a refusal, or with nothing when the form is
// accepted. Acceptance does not promise a working printer: a path in a missing folder passes here,
// and the file printer for it is then not ready. A colon after a leading word is read as a scheme,
// so "lpt:1" is refused while "./lpt:1" is a path.
TEST(CheckPrinterSpec, AcceptsTheTargetFormsAndSaysWhyNot) {
  TempDir tmp;
  const fs::path existing = tmp / "labels.prn";
  std::ofstream(existing) << "old";
  const fs::path fifo = tmp / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::string spec;
    bool accepted;
    // A part of the expected reason, looked for only when there is one; accepted cases leave it
    // empty.
    std::string reason_has;
  };
  // clang-format off
  const Case cases[] = {
      {"existing file",       existing.string(),                    true,  ""},
      {"new file",            tmp / "new.prn",                      true,  ""},
      {"missing folder",      "/no/such/dir/x.prn",                 true,  ""},
      {"character device",    "/dev/null",                          true,  ""},
      {"odd name as path",    "./lpt:1",                            true,  ""},
      {"default destination", "cups:",                              true,  ""},
      {"queue",               "cups:Office_Dot-Matrix",             true,  ""},
      {"directory",           tmp.path(),                           false, "directory"},
      {"fifo",                fifo.string(),                        false, "neither"},
      {"empty",               "",                                   false, "empty"},
      {"unknown scheme",      "lpt:1",                              false, "lpt:"},
      {"drive-like scheme",   "C:LABELS.PRN",                       false, "C:"},
      {"queue with a blank",  "cups:my queue",                      false, "queue"},
      {"queue with a slash",  "cups:a/b",                           false, "queue"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::optional<std::string> reason = CheckPrinterSpec(c.spec);
    EXPECT_EQ(!reason.has_value(), c.accepted) << "case: " << c.name;
    if (reason) {
      EXPECT_NE(reason->find(c.reason_has), std::string::npos) << *reason << " case: " << c.name;
    }
  }
  // Checked after the whole table has run, so it covers both accepted paths in the folder: the one
  // that exists and the one that does not.
  EXPECT_EQ(ReadFile(existing), "old") << "checking must not touch the file";
  EXPECT_FALSE(fs::exists(tmp / "new.prn")) << "checking must not create the file";
}

// On POSIX systems a removed file still takes writes through an open descriptor, and those bytes
// would be lost without an error. The printer has to notice that the name is gone and create the
// file again; "A" went with the old file, so only "B" is left.
TEST(FilePrinter, AFileRemovedBetweenLabelsIsMadeAnew) {
  TempDir tmp;
  const fs::path path = tmp / "labels.prn";
  auto printer = OpenPrinterTarget(path.string());
  ASSERT_EQ(printer->Status().bits, platform::PrinterStatus::kReady);
  ASSERT_EQ(printer->Send('A').bits, platform::PrinterStatus::kReady);
  fs::remove(path);
  // Status is asked between the removal and the next byte, as before a new label; sending straight
  // after the removal is not covered here.
  ASSERT_EQ(printer->Status().bits, platform::PrinterStatus::kReady);
  ASSERT_EQ(printer->Send('B').bits, platform::PrinterStatus::kReady);
  printer->Finish(platform::Ending::kNormal);
  EXPECT_EQ(ReadFile(path), "B");
}

TEST(FilePrinter, KeepsWhatWasThereAndAppends) {
  TempDir tmp;
  const fs::path path = tmp / "labels.prn";
  std::ofstream(path, std::ios::binary) << "earlier job";
  FilePrinter printer(path.string());
  std::string bytes;
  // Every byte value once, among them NUL, line ends and 0x1A, so that any text translation or
  // early stop on the way would change the result.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  // The ready status is compared as the raw value 0x90, so a change to the constant itself would
  // fail here.
  for (const char c : bytes) ASSERT_EQ(printer.Send(static_cast<std::uint8_t>(c)).bits, 0x90);
  printer.Finish(platform::Ending::kNormal);
  EXPECT_EQ(ReadFile(path), "earlier job" + bytes);
}

TEST(FilePrinter, FailuresAnswerThePcStatusOfTheirKind) {
  // No room: out of paper. A folder that is not there: a printer that is not
  // ready, and a byte sent anyway is an I/O error.
  TempDir tmp;
  const auto device = test_support::MakeCharDevice(tmp.path(), "full", test_support::kFullDevice);
  // Making a device node usually needs root. The skip leaves the whole test, including the missing
  // folder below, which needs no device.
  if (!device) GTEST_SKIP() << "cannot make a device node here";
  FilePrinter full(*device);
  // Lack of room shows only when a byte is written, so the status before it is still ready.
  EXPECT_EQ(full.Status().bits, platform::PrinterStatus::kReady);
  EXPECT_EQ(full.Send(0x1B).bits, platform::PrinterStatus::kOutOfPaper);

  FilePrinter nowhere("/no/such/dir/x.prn");
  EXPECT_FALSE(nowhere.Status().Ready());
  EXPECT_EQ(nowhere.Send(0x1B).bits, platform::PrinterStatus::kIoError);
}

// Opening a pipe for writing normally blocks until a reader comes, so a printer that did so would
// hang this test, not fail it.
TEST(FilePrinter, APathThatBecameAPipeWithoutReaderIsNotReadyInsteadOfHanging) {
  TempDir tmp;
  const fs::path path = tmp / "labels.prn";
  FilePrinter printer(path.string());
  // mkfifo fails if the name is taken, so this also relies on the constructor not creating the
  // file.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(printer.Status().Ready());
}

// Goes through OpenPrinterTarget, which chooses the kind of printer from the path, where the test
// above builds a FilePrinter directly.
TEST(OpenPrinterTarget, TheFullDeviceIsADeviceThatRunsOutOfPaper) {
  TempDir tmp;
  const auto device = test_support::MakeCharDevice(tmp.path(), "full", test_support::kFullDevice);
  if (!device) GTEST_SKIP() << "cannot make a device node here";
  auto printer = OpenPrinterTarget(*device);
  // The full device does not answer LPGETSTATUS, so it is ready as a file is.
  EXPECT_EQ(printer->Status().bits, platform::PrinterStatus::kReady);
  EXPECT_EQ(printer->Send(0x1B).bits, platform::PrinterStatus::kOutOfPaper);
}

}  // namespace
}  // namespace quentaro::host
