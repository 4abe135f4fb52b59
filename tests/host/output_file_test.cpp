// A document replaced whole: after the rename the folder is synced too, and
// a folder that cannot be synced is a failure that says the new document is
// in place.
#include "host/output/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quentaro::host {
namespace {

// What the sync in place saw, and what it answers for a folder.
int g_folder_syncs = 0;
int g_folder_error = 0;

int RecordingSync(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ++g_folder_syncs;
    if (g_folder_error != 0) {
      errno = g_folder_error;
      return -1;
    }
  }
  return ::fsync(fd);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

TEST(OutputFile, CommitSyncsTheFolderAfterTheRename) {
  struct Case {
    const char* name;
    int folder_error;
    int commit_result;
  };
  const Case cases[] = {
      {"folder synced", 0, 0},
      {"folder sync fails", EIO, EIO},
      {"file system without a folder sync", EINVAL, 0},
  };
  for (const Case& c : cases) {
    char folder_template[] = "/tmp/quentaro-output-XXXXXX";
    ASSERT_NE(::mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template;
    const std::string path = folder + "/labels.pdf";
    { std::ofstream(path) << "old document"; }

    g_folder_syncs = 0;
    g_folder_error = c.folder_error;
    const SyncFunction before = SetOutputSyncFunction(&RecordingSync);
    int error = 0;
    std::unique_ptr<OutputFile> file = OutputFile::Create(path, error);
    ASSERT_NE(file, nullptr) << c.name;
    EXPECT_EQ(file->Write("new document"), 0) << c.name;
    EXPECT_EQ(file->Commit(), c.commit_result) << c.name;
    const std::string error_text = file->ErrorText();
    file.reset();
    SetOutputSyncFunction(before);

    EXPECT_EQ(g_folder_syncs, 1) << c.name;
    // The rename happened in every case: the new document stands alone.
    EXPECT_EQ(ReadFile(path), "new document") << c.name;
    EXPECT_EQ(Names(folder), std::vector<std::string>{"labels.pdf"}) << c.name;
    if (c.commit_result != 0) {
      EXPECT_NE(error_text.find("the new document is in place"), std::string::npos)
          << c.name << ": " << error_text;
    } else {
      EXPECT_EQ(error_text, "") << c.name;
    }
    ::unlink(path.c_str());
    ::rmdir(folder.c_str());
  }
}

}  // namespace
}  // namespace quentaro::host
