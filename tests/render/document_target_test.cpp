// What a document target does to what stands at its path, for every writer
// (quentaro-render, the interactive pdf: target, the streamed PDF of
// quentaro-label): files replaced whole keeping their mode, links written
// through, devices, FIFOs and standard output streamed into, folders,
// sockets and block devices refused; every failed write reported with the
// earlier document intact and no temporary left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include "escp/label_stream_fixture.h"
#include "host/output/output_file.h"
#include "render/document_printer.h"
#include "render/render_test_support.h"
#include "render/render_tool.h"
#include "render/sheet_layout.h"

namespace quentaro::test_support {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Job(int names) {
  return LabelJobStream(LabelFileNames(names), "TARGET TEST", 1457664);
}

std::string JobText(int names) {
  const auto bytes = Job(names);
  return std::string(bytes.begin(), bytes.end());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Written {
  int status = 0;  // the tool's exit status; 0 or 1 for the others
  std::string error;
};

// The three ways a document is written, each given one label job of
// `names` names to the target path.
struct Writer {
  const char* name;
  std::function<Written(const TempDir& folder, const std::string& path, int names)> write;
};

Written RenderTool(const TempDir& folder, const std::string& path, int names,
                   std::vector<std::string> options = {}) {
  const std::string in = folder / "in.prn";
  WriteFile(in, JobText(names));
  options.push_back(in);
  options.push_back(path);
  std::istringstream input;
  std::ostringstream output;
  std::ostringstream error;
  const int status = render::RunRenderTool(options, input, output, error);
  return {status, error.str()};
}

Written Interactive(const TempDir&, const std::string& path, int names) {
  auto printer = render::OpenDocumentPrinter("pdf:" + path, {});
  if (!printer) return {2, "refused"};
  Written written;
  for (const std::uint8_t byte : Job(names)) {
    const auto status = printer->Send(byte);
    if (!status.Ready()) {
      written = {1, status.OutOfPaper() ? "out of paper" : "not ready"};
      break;
    }
  }
  printer->Finish(platform::Ending::kNormal);
  return written;
}

Written Streamed(const TempDir&, const std::string& path, int names) {
  int error = 0;
  auto stream = render::PdfStream::Open(path, std::nullopt, error);
  if (!stream) return {2, std::strerror(error)};
  for (const auto& form : escp::InterpretStream(Job(names))) {
    if (stream->Add(form) != 0) return {1, stream->error_text()};
  }
  if (stream->Finish() != 0) return {1, stream->error_text()};
  return {};
}

const Writer kWriters[] = {
    {"quentaro-render",
     [](const TempDir& f, const std::string& p, int n) { return RenderTool(f, p, n); }},
    {"interactive pdf:", Interactive},
    {"streamed pdf (quentaro-label)", Streamed},
};

bool HasTemporary(const TempDir& folder) {
  for (const std::string& name : folder.Names()) {
    if (name.starts_with(".quentaro-")) return true;
  }
  return false;
}

// The read end of a FIFO, drained by a thread until every writer is gone.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    read_fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A writer of our own, so the reader sees no end before the document
    // is through; closed in Take.
    hold_fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(read_fd_, F_SETFL, 0);
    thread_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~FifoReader() { Take(); }

  std::string Take() {
    if (hold_fd_ >= 0) ::close(hold_fd_);
    hold_fd_ = -1;
    if (thread_.joinable()) thread_.join();
    if (read_fd_ >= 0) ::close(read_fd_);
    read_fd_ = -1;
    return bytes_;
  }

 private:
  int read_fd_ = -1;
  int hold_fd_ = -1;
  std::thread thread_;
  std::string bytes_;
};

// Standard output sent to a file for the time the object lives.
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

bool IsPdf(const std::string& bytes) {
  return bytes.starts_with("%PDF-") && bytes.find("%%EOF") != std::string::npos;
}

TEST(DocumentTargetTest, WhatStandsAtTheTargetKeepsItsKind) {
  enum class Kind { kFile, kSymlink, kDanglingSymlink, kCharDevice, kFifo, kStdout, kLongName };
  struct Case {
    const char* name;
    Kind kind;
  };
  // clang-format off
  const Case cases[] = {
      {"a file with its own mode",         Kind::kFile},
      {"a link to a file",                 Kind::kSymlink},
      {"a link to a name not yet taken",   Kind::kDanglingSymlink},
      {"a character device",               Kind::kCharDevice},
      {"a FIFO",                           Kind::kFifo},
      {"- (standard output)",              Kind::kStdout},
      {"a file name of 244 bytes",         Kind::kLongName},
  };
  // clang-format on
  for (const Writer& writer : kWriters) {
    for (const auto& c : cases) {
      const std::string label = std::string(writer.name) + ", case: " + c.name;
      TempDir folder;
      std::string target = folder / "labels.pdf";
      const std::string real = folder / "real.pdf";
      const std::string captured = folder / "captured.out";
      std::optional<FifoReader> reader;
      std::optional<CapturedStdout> out;
      switch (c.kind) {
        case Kind::kFile:
          WriteFile(target, "an earlier document");
          ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
          // Someone else's file, where the test may give it away.
          if (::geteuid() == 0) {
            ASSERT_EQ(::chown(target.c_str(), 1234, 4321), 0);
          }
          break;
        case Kind::kSymlink:
          WriteFile(real, "an earlier document");
          fs::create_symlink("real.pdf", target);
          break;
        case Kind::kDanglingSymlink:
          fs::create_symlink("real.pdf", target);
          break;
        case Kind::kCharDevice:
          // The null device, made here: writes vanish, the node must stay.
          if (::mknod(target.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
            GTEST_SKIP() << "mknod needs root";
          }
          break;
        case Kind::kFifo:
          ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
          reader.emplace(target);
          break;
        case Kind::kStdout:
          target = "-";
          out.emplace(captured);
          break;
        case Kind::kLongName:
          target = folder / (std::string(240, 'n') + ".pdf");
          break;
      }
      const Written written = writer.write(folder, target, 66);
      out.reset();
      EXPECT_EQ(written.status, 0) << written.error << " " << label;

      struct stat st {};
      const std::string at = target == "-" ? captured : target;
      ASSERT_EQ(::lstat(at.c_str(), &st), 0) << label;
      switch (c.kind) {
        case Kind::kFile:
        case Kind::kLongName:
          EXPECT_TRUE(S_ISREG(st.st_mode)) << label;
          if (c.kind == Kind::kFile) {
            EXPECT_EQ(st.st_mode & 07777, 0640u) << label;
            if (::geteuid() == 0) {
              EXPECT_EQ(st.st_uid, 1234u) << label;
              EXPECT_EQ(st.st_gid, 4321u) << label;
            }
          }
          EXPECT_EQ(PdfInfo(target, "Pages"), "2") << label;
          break;
        case Kind::kSymlink:
        case Kind::kDanglingSymlink:
          EXPECT_TRUE(S_ISLNK(st.st_mode)) << label;
          EXPECT_EQ(PdfInfo(real, "Pages"), "2") << label;
          break;
        case Kind::kCharDevice:
          EXPECT_TRUE(S_ISCHR(st.st_mode)) << label;
          break;
        case Kind::kFifo: {
          EXPECT_TRUE(S_ISFIFO(st.st_mode)) << label;
          const std::string bytes = reader->Take();
          EXPECT_TRUE(IsPdf(bytes)) << label;
          WriteFile(folder / "from-fifo.pdf", bytes);
          EXPECT_EQ(PdfInfo(folder / "from-fifo.pdf", "Pages"), "2") << label;
          break;
        }
        case Kind::kStdout:
          EXPECT_EQ(PdfInfo(captured, "Pages"), "2") << label;
          break;
      }
      EXPECT_FALSE(HasTemporary(folder)) << label;
    }
  }
}

// The interactive target keeps a FIFO open for the run: what comes out is
// one PDF, each job added to it, whole after the last.
TEST(DocumentTargetTest, InteractiveJobsGoIntoAFifoAsOneGrowingPdf) {
  TempDir folder;
  const std::string fifo = folder / "labels.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto printer = render::OpenDocumentPrinter("pdf:" + fifo, {});
  ASSERT_NE(printer, nullptr);
  // Nobody reads it yet: a printer off line, not a run that hangs.
  EXPECT_FALSE(printer->Status().Ready());
  FifoReader reader(fifo);
  ASSERT_TRUE(printer->Status().Ready());
  for (const int names : {66, 1, 130}) {
    for (const std::uint8_t byte : Job(names)) ASSERT_TRUE(printer->Send(byte).Ready());
  }
  printer->Finish(platform::Ending::kNormal);
  printer.reset();
  const std::string bytes = reader.Take();
  WriteFile(folder / "read.pdf", bytes);
  EXPECT_EQ(PdfInfo(folder / "read.pdf", "Pages"), "5");
  EXPECT_TRUE(RunProgram({"qpdf", "--check", folder / "read.pdf"}).has_value());
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A reader that goes away is a failed write (an I/O error for the printer,
// a message and exit 1 for the tool), not a program killed by SIGPIPE.
TEST(DocumentTargetTest, AReaderThatGoesAwayIsAWriteError) {
  TempDir folder;
  const std::string fifo = folder / "labels.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto printer = render::OpenDocumentPrinter("pdf:" + fifo, {});
  ASSERT_NE(printer, nullptr);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(printer->Status().Ready());
  ::close(reader);
  platform::PrinterStatus status{platform::PrinterStatus::kReady};
  for (const std::uint8_t byte : Job(1)) {
    status = printer->Send(byte);
    if (!status.Ready()) break;
  }
  EXPECT_TRUE(status.IoError());
}

TEST(DocumentTargetTest, PngAndSvgStreamEveryFormIntoADeviceOrFifo) {
  for (const char* format : {"png", "svg"}) {
    TempDir folder;
    const std::string fifo = folder / "labels";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo);
    const Written written = RenderTool(folder, fifo, 66, {"--format", format, "--dpi", "50"});
    EXPECT_EQ(written.status, 0) << written.error << " " << format;
    const std::string bytes = reader.Take();
    const std::string start = format == std::string("png") ? "\x89PNG" : "<?xml";
    int count = 0;
    for (std::size_t at = bytes.find(start); at != std::string::npos;
         at = bytes.find(start, at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, 2) << format;
    EXPECT_TRUE(bytes.starts_with(start)) << format;
    // Nothing beside the FIFO: no numbered file, no temporary.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.prn", "labels"})) << format;
  }
}

TEST(DocumentTargetTest, FoldersSocketsAndBlockDevicesAreRefusedAtTheStart) {
  enum class Kind { kFolder, kSocket, kBlockDevice };
  struct Case {
    const char* name;
    Kind kind;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"a folder",         Kind::kFolder,      "is a directory"},
      {"a socket",         Kind::kSocket,      "is a socket"},
      {"a block device",   Kind::kBlockDevice, "is a block device"},
  };
  // clang-format on
  for (const auto& c : cases) {
    TempDir folder;
    const std::string target = folder / "labels.pdf";
    int socket_fd = -1;
    switch (c.kind) {
      case Kind::kFolder:
        fs::create_directory(target);
        break;
      case Kind::kSocket: {
        socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(target.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, target.c_str());
        ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        break;
      }
      case Kind::kBlockDevice:
        // A loop device's numbers; never opened.
        if (::mknod(target.c_str(), S_IFBLK | 0600, ::makedev(7, 200)) != 0) {
          GTEST_SKIP() << "mknod needs root";
        }
        break;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(target.c_str(), &before), 0);

    const auto why = render::CheckDocumentSpec("pdf:" + target);
    ASSERT_TRUE(why.has_value()) << "case: " << c.name;
    EXPECT_NE(why->find(c.message), std::string::npos) << *why << " case: " << c.name;
    EXPECT_EQ(render::OpenDocumentPrinter("pdf:" + target, {}), nullptr) << "case: " << c.name;
    const Written tool = RenderTool(folder, target, 1);
    EXPECT_EQ(tool.status, render::kToolUsage) << "case: " << c.name;
    EXPECT_NE(tool.error.find(c.message), std::string::npos) << tool.error << " case: " << c.name;
    EXPECT_EQ(Streamed(folder, target, 1).status, 2) << "case: " << c.name;

    struct stat after {};
    ASSERT_EQ(::lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "case: " << c.name;
    EXPECT_FALSE(HasTemporary(folder)) << "case: " << c.name;
    if (socket_fd >= 0) ::close(socket_fd);
  }
}

TEST(DocumentTargetTest, TemporaryLeftByAKilledRunIsRemovedByTheNext) {
  for (const Writer& writer : kWriters) {
    TempDir folder;
    const std::string target = folder / "labels.pdf";
    // A temporary of this user's that no run holds: a killed run's.
    const std::string stale = folder / host::NewTemporaryName();
    WriteFile(stale, "half a document from a run that was killed");
    ASSERT_EQ(::chmod(stale.c_str(), 0400), 0);
    const Written written = writer.write(folder, target, 1);
    EXPECT_EQ(written.status, 0) << written.error << " " << writer.name;
    EXPECT_EQ(PdfInfo(target, "Pages"), "1") << writer.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(stale))) << writer.name;
    EXPECT_FALSE(HasTemporary(folder)) << writer.name;
  }
}

// A write(2) that takes `budget` bytes and then finds no room.
std::size_t g_budget = 0;
ssize_t WriteWithBudget(int fd, const void* data, std::size_t size) {
  if (g_budget == 0) {
    errno = ENOSPC;
    return -1;
  }
  const std::size_t n = std::min(size, g_budget);
  g_budget -= n;
  return ::write(fd, data, n);
}

TEST(DocumentTargetTest, NoRoomForAWriteLeavesTheEarlierDocumentAndSaysSo) {
  // The budget as a share of the whole document: none, half, all but the
  // last byte (what cairo writes as it ends the document).
  struct Case {
    const char* name;
    double share;
  };
  // clang-format off
  const Case cases[] = {
      {"the first write",           0},
      {"in the middle",             0.5},
      {"the last byte",             1},
  };
  // clang-format on
  for (const Writer& writer : kWriters) {
    // The interactive program has no message of its own: it shows the
    // printer out of paper.
    const bool interactive = &writer == &kWriters[1];
    TempDir whole;
    ASSERT_EQ(writer.write(whole, whole / "whole.pdf", 224).status, 0) << writer.name;
    const std::size_t size = ReadWholeFile(whole / "whole.pdf").size();
    ASSERT_GT(size, 1000u) << writer.name;
    for (const auto& c : cases) {
      const std::string label = std::string(writer.name) + ", case: " + c.name;
      TempDir folder;
      const std::string target = folder / "labels.pdf";
      WriteFile(target, "an earlier document");
      g_budget = c.share >= 1 ? size - 1 : static_cast<std::size_t>(c.share * double(size));
      const auto before = host::SetOutputWriteFunction(&WriteWithBudget);
      const Written written = writer.write(folder, target, 224);
      host::SetOutputWriteFunction(before);
      EXPECT_EQ(written.status, 1) << label;
      const std::string says = interactive ? "out of paper" : "write: No space left on device";
      EXPECT_NE(written.error.find(says), std::string::npos) << written.error << " " << label;
      EXPECT_EQ(ReadWholeFile(target), "an earlier document") << label;
      EXPECT_FALSE(HasTemporary(folder)) << label;
    }
  }
}

TEST(DocumentTargetTest, AFullFileSystemLeavesTheEarlierDocument) {
  TempDir folder;
  const SmallTmpfs small(folder, "64k");
  if (!small.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string target = small / "labels.pdf";
  ASSERT_EQ(RenderTool(folder, target, 1).status, 0);
  const std::string earlier = ReadWholeFile(target);
  ASSERT_TRUE(IsPdf(earlier));
  {
    // What room is left taken up, but a few hundred bytes.
    std::ofstream filler(small / "filler", std::ios::binary);
    const std::string block(512, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  const Written written = RenderTool(folder, target, 224);
  EXPECT_EQ(written.status, 1);
  EXPECT_NE(written.error.find("No space left on device"), std::string::npos) << written.error;
  EXPECT_EQ(ReadWholeFile(target), earlier);
  EXPECT_EQ(small.Names(), (std::vector<std::string>{"filler", "labels.pdf"}));
}

}  // namespace
}  // namespace quentaro::test_support
