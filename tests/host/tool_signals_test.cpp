// The last step before a tool is ended by a signal from outside its own
// flow: the hidden temporary of every unfinished document the process has
// open is removed, and nothing else (a finished document, a file being
// appended to, a stale temporary of another run, one only read).
#include "host/process/tool_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/output/output_file.h"
#include "support/drive_test_support.h"

namespace quentaro::host {
namespace {

using test_support::TempDir;

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(ToolSignals, OnlyTheTemporariesOfUnfinishedDocumentsAreRemoved) {
  TempDir dir;
  int error = 0;
  auto unfinished = OutputFile::Create(dir / "unfinished.pdf", error);
  ASSERT_NE(unfinished, nullptr) << error;
  ASSERT_EQ(unfinished->Write("%PDF-1.5 half"), 0);
  const std::string unfinished_temporary = unfinished->temporary_path();
  ASSERT_TRUE(Exists(unfinished_temporary));

  auto finished = OutputFile::Create(dir / "finished.pdf", error);
  ASSERT_NE(finished, nullptr) << error;
  ASSERT_EQ(finished->Write("%PDF-1.5 whole"), 0);
  ASSERT_EQ(finished->Commit(), 0);

  // A raw printer file being appended to, and temporaries that are not this
  // process's documents: one it only reads, one it has not even open.
  const int appended = ::open((dir / "labels.prn").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ASSERT_GE(appended, 0);
  const std::string stale = dir / NewTemporaryName();
  test_support::WriteText(stale, "left by a killed run");
  const std::string read_only = dir / NewTemporaryName();
  test_support::WriteText(read_only, "someone's");
  const int reading = ::open(read_only.c_str(), O_RDONLY);
  ASSERT_GE(reading, 0);

  RemoveUnfinishedDocuments();
  EXPECT_FALSE(Exists(unfinished_temporary));
  EXPECT_FALSE(Exists(dir / "unfinished.pdf"));
  EXPECT_TRUE(Exists(dir / "finished.pdf"));
  EXPECT_TRUE(Exists(dir / "labels.prn"));
  EXPECT_TRUE(Exists(stale));
  EXPECT_TRUE(Exists(read_only));
  ::close(appended);
  ::close(reading);
}

TEST(ToolSignals, TemporaryNamesAreKnownByTheirShape) {
  struct Case {
    const char* name;
    std::string file;
    bool temporary;
  };
  const Case cases[] = {
      {"a new one", NewTemporaryName(), true},
      {"one of a killed run", ".quentaro-0123456789abcdef.tmp", true},
      {"the document itself", "labels.pdf", false},
      {"another hidden file", ".quentaro-labels.tmp", false},
      {"a temporary's name with more", NewTemporaryName() + "x", false},
      {"capital digits", ".quentaro-0123456789ABCDEF.tmp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTemporaryName(c.file), c.temporary) << c.file << " case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::host
