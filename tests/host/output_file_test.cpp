// A document replaced whole: after the rename the folder is synced too, and
// a folder that cannot be synced is a failure that says the new document is
// in place. Written as root into a folder others may write: a link someone
// else planted there is not followed, and a temporary's name cannot be
// taken beforehand.
#include "host/output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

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

// Users a test gives files to: nobody, and one more that is neither root
// nor nobody.
constexpr uid_t kNobody = 65534;
constexpr uid_t kSomeoneElse = 65533;

// A whole document written to path: 0, or the errno of the step that failed.
int WriteDocument(const std::string& path, const std::string& text) {
  int error = 0;
  std::unique_ptr<OutputFile> file = OutputFile::Create(path, error);
  if (!file) return error;
  if (file->Write(text) != 0) return file->error();
  return file->Commit();
}

std::string Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

// In a sticky folder everyone may write (as /tmp), root follows a link to
// its 0600 file elsewhere only when the link is root's own or the folder
// owner's; a planted one is refused with a message that says why, the file
// untouched. Every link on the way counts, in the folders as at the end.
TEST(OutputFile, LinksInASharedFolderAreFollowedOnlyWhenTheirOwnerMayBeTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving links away needs root";
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    // How the document is named: "labels.pdf" a link to the file, "via"
    // a root-owned link to a second link, "dir" a link to the file's folder.
    const char* through;
    bool followed;
  };
  // clang-format off
  const Case cases[] = {
      {"someone else's link",            01777, 0,        kNobody,      "labels.pdf", false},
      {"the follower's own link",        01777, 0,        0,            "labels.pdf", true},
      {"the folder owner's link",        01777, kNobody,  kNobody,      "labels.pdf", true},
      {"a link of neither",              01777, kNobody,  kSomeoneElse, "labels.pdf", false},
      {"a folder without the sticky bit", 0777, 0,        kNobody,      "labels.pdf", true},
      {"a sticky folder only some write", 01775, 0,       kNobody,      "labels.pdf", true},
      {"someone else's second link",     01777, 0,        kNobody,      "via",        false},
      {"someone else's folder link",     01777, 0,        kNobody,      "dir",        false},
  };
  // clang-format on
  for (const Case& c : cases) {
    test_support::TempDir shared("shared");
    test_support::TempDir own("own");
    const std::string secret = own / "secret.pdf";
    { std::ofstream(secret) << "root's own"; }
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(shared.path().c_str(), c.folder_mode), 0);
    ASSERT_EQ(::chown(shared.path().c_str(), c.folder_owner, c.folder_owner), 0);

    std::string path = shared / "labels.pdf";
    std::string planted = path;
    if (std::string(c.through) == "via") {
      planted = shared / "second";
      ASSERT_EQ(::symlink(planted.c_str(), path.c_str()), 0);
    }
    if (std::string(c.through) == "dir") {
      planted = shared / "dir";
      ASSERT_EQ(::symlink(own.path().c_str(), planted.c_str()), 0);
      path = planted + "/secret.pdf";
    } else {
      ASSERT_EQ(::symlink(secret.c_str(), planted.c_str()), 0);
    }
    ASSERT_EQ(::lchown(planted.c_str(), c.link_owner, c.link_owner), 0);

    const OutputExamination examined = ExamineOutput(path);
    const int result = WriteDocument(path, "the new document");
    if (c.followed) {
      EXPECT_TRUE(examined.place.has_value()) << examined.refusal << " case: " << c.name;
      EXPECT_EQ(result, 0) << "case: " << c.name;
      EXPECT_EQ(ReadFile(secret), "the new document") << "case: " << c.name;
    } else {
      EXPECT_FALSE(examined.place.has_value()) << "case: " << c.name;
      EXPECT_NE(examined.refusal.find("a symbolic link in a shared folder (sticky, writable by "
                                      "all) that belongs to someone else; not followed"),
                std::string::npos)
          << examined.refusal << " case: " << c.name;
      EXPECT_EQ(result, EACCES) << "case: " << c.name;
      EXPECT_NE(CreateErrorText(path, EACCES).find("not followed"), std::string::npos)
          << CreateErrorText(path, EACCES) << " case: " << c.name;
      EXPECT_EQ(ReadFile(secret), "root's own") << "case: " << c.name;
    }
    EXPECT_EQ(Mode(secret), "0600") << "case: " << c.name;
    struct stat link {};
    EXPECT_EQ(::lstat(planted.c_str(), &link), 0) << "case: " << c.name;
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link; case: " << c.name;
    EXPECT_EQ(Names(own.path()), std::vector<std::string>{"secret.pdf"}) << "case: " << c.name;
  }
}

// The name runs gave their temporaries before: a hash of the document's
// name, which anybody could work out and take first.
std::string PredictableTemporaryName(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char ch : name) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ull;
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(".quentaro-") + digits + ".tmp";
}

// What stands in the folder beside the document when a run begins: a
// squatter's folder at the old predictable name blocks nothing; a stale
// temporary of this user's that no run holds is removed, and nothing else
// is: not one a live run holds, not another user's, and nothing under a
// temporary's name that is not a plain file, which is never followed.
TEST(OutputFile, TemporariesCannotBeTakenBeforehandAndOnlyStaleOnesOfOursAreRemoved) {
  // How a test puts an entry at path (elsewhere: a file outside the folder);
  // false when it cannot be made here.
  using Maker = std::function<bool(const std::string& path, const std::string& elsewhere)>;
  int held = -1;
  const Maker folder = [](const std::string& path, const std::string&) {
    return ::mkdir(path.c_str(), 0755) == 0;
  };
  const Maker stale = [](const std::string& path, const std::string&) {
    std::ofstream(path) << "half a document";
    return true;
  };
  const Maker live = [&held](const std::string& path, const std::string&) {
    held = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    return held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0;
  };
  const Maker other_users = [](const std::string& path, const std::string&) {
    std::ofstream(path) << "someone's";
    return ::geteuid() == 0 && ::chown(path.c_str(), kNobody, kNobody) == 0;
  };
  const Maker link = [](const std::string& path, const std::string& elsewhere) {
    return ::symlink(elsewhere.c_str(), path.c_str()) == 0;
  };
  const Maker fifo = [](const std::string& path, const std::string&) {
    return ::mkfifo(path.c_str(), 0600) == 0;
  };
  struct Case {
    const char* name;
    const Maker& make;
    bool at_old_name;  // the old name of this very document, else a new one
    bool removed;
  };
  // clang-format off
  const Case cases[] = {
      {"a folder at the old predictable name", folder,      true,  false},
      {"a stale temporary of ours",            stale,       true,  true},
      {"a stale one under a new name",         stale,       false, true},
      {"a temporary a live run holds",         live,        false, false},
      {"another user's temporary",             other_users, false, false},
      {"a link under a temporary's name",      link,        false, false},
      {"a FIFO under a temporary's name",      fifo,        false, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    test_support::TempDir dir("squatted");
    test_support::TempDir other("other");
    const std::string elsewhere = other / "kept.txt";
    { std::ofstream(elsewhere) << "kept"; }
    const std::string path = dir / "labels.pdf";
    const std::string planted =
        dir / (c.at_old_name ? PredictableTemporaryName("labels.pdf") : NewTemporaryName());
    held = -1;
    if (!c.make(planted, elsewhere)) {
      if (held >= 0) ::close(held);
      std::printf("skipped (cannot make it here): %s\n", c.name);
      continue;
    }
    EXPECT_EQ(WriteDocument(path, "new document"), 0) << "case: " << c.name;
    EXPECT_EQ(ReadFile(path), "new document") << "case: " << c.name;
    struct stat st {};
    EXPECT_EQ(::lstat(planted.c_str(), &st) != 0, c.removed) << "case: " << c.name;
    EXPECT_EQ(ReadFile(elsewhere), "kept") << "case: " << c.name;
    std::vector<std::string> expected = {"labels.pdf"};
    if (!c.removed) expected.push_back(planted.substr(planted.rfind('/') + 1));
    std::vector<std::string> names = Names(dir.path());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << "case: " << c.name;
    if (held >= 0) ::close(held);
  }
}

// Each document is written into a temporary of its own, under a name no run
// can foresee, kept only until it is put in place.
TEST(OutputFile, EveryDocumentGetsATemporaryOfItsOwn) {
  test_support::TempDir folder("temporaries");
  const std::string path = folder / "labels.pdf";
  int error = 0;
  std::unique_ptr<OutputFile> first = OutputFile::Create(path, error);
  ASSERT_NE(first, nullptr) << error;
  std::unique_ptr<OutputFile> second = OutputFile::Create(path, error);
  ASSERT_NE(second, nullptr) << error;
  const std::string first_name = first->temporary_path().substr(folder.path().size() + 1);
  const std::string second_name = second->temporary_path().substr(folder.path().size() + 1);
  EXPECT_TRUE(IsTemporaryName(first_name)) << first_name;
  EXPECT_TRUE(IsTemporaryName(second_name)) << second_name;
  EXPECT_NE(first_name, second_name);
  EXPECT_NE(first_name, PredictableTemporaryName("labels.pdf"));
  // The one written first stays held while the other is written and put in
  // place: the other's run does not take it for a stale one.
  ASSERT_EQ(second->Write("second"), 0);
  ASSERT_EQ(second->Commit(), 0);
  ASSERT_EQ(first->Write("first"), 0);
  ASSERT_EQ(first->Commit(), 0);
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(second->temporary_path(), "");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"labels.pdf"});
}

}  // namespace
}  // namespace quentaro::host
