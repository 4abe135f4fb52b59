#include "host/drives/folder_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "dos/short_name.h"
#include "platform/platform.h"

namespace quentaro::host {

namespace {

struct HostFile {
  std::string name;
  struct stat st {};
};

// The DOS date and time words of a modification time, in local time as DOS
// keeps them; outside the years 1980-2107 that DOS can store, the nearest end.
void SetStamps(dos::DirEntry& entry, std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
    entry.date = (0 << 9) | (1 << 5) | 1;
    entry.time = 0;
    return;
  }
  if (local.tm_year > 207) {
    entry.date = (127 << 9) | (12 << 5) | 31;
    entry.time = (23 << 11) | (59 << 5) | 29;
    return;
  }
  entry.date = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                          local.tm_mday);
  entry.time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 |
                                          std::min(local.tm_sec, 59) / 2);
}

dos::DirEntry MakeEntry(std::string short_name, const HostFile& file) {
  dos::DirEntry entry;
  entry.name = std::move(short_name);
  entry.attribute = dos::kAttrArchive;
  if ((file.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) entry.attribute |= dos::kAttrReadOnly;
  if (file.name.starts_with('.')) entry.attribute |= dos::kAttrHidden;
  // The size field of a DOS entry holds 32 bits; a larger file shows the
  // largest size it can hold.
  constexpr auto kMaxSize = std::numeric_limits<std::uint32_t>::max();
  entry.size = file.st.st_size > static_cast<off_t>(kMaxSize)
                   ? kMaxSize
                   : static_cast<std::uint32_t>(file.st.st_size);
  SetStamps(entry, file.st.st_mtime);
  return entry;
}

// What an entry of the listing is: a regular file (a symbolic link to one
// counts), something else (a link to nothing, a folder, a pipe, a device, a
// name gone since the listing), or nothing we may look at.
enum class EntryKind { kFile, kOther, kUnreadable };

// The entry itself must be there to look at: a folder that can be listed but
// not entered (no search permission) answers every look with EACCES, and
// such a folder cannot be read, not empty. Where a link leads is the link's
// business: one we may not follow is no file.
EntryKind LookAt(int dir_fd, HostFile& file) {
  if (::fstatat(dir_fd, file.name.c_str(), &file.st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? EntryKind::kOther : EntryKind::kUnreadable;
  }
  if (S_ISLNK(file.st.st_mode) && ::fstatat(dir_fd, file.name.c_str(), &file.st, 0) != 0) {
    return EntryKind::kOther;
  }
  return S_ISREG(file.st.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

// The attributes the FAT itself keeps for a file on a vfat mount (hidden,
// system, read-only, archive), so such a diskette answers as DOS would show
// it. Opened read-only, and only for regular files, which never block.
std::optional<std::uint8_t> FatAttributes(int dir_fd, const std::string& name) {
  const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  __u32 attributes = 0;
  const int result = ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &attributes);
  ::close(fd);
  if (result != 0) return std::nullopt;
  return static_cast<std::uint8_t>(
      attributes & (dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive));
}

enum class VfatAnswer { kNotVfat, kRead, kFailed };

// VFAT_IOCTL_READDIR_BOTH hands out each entry's short name (slot 0) and long
// name (slot 1, length 0 when there is none) in the directory's own order,
// one entry a call, 0 at the end; on anything but FAT it fails with ENOTTY
// before it has moved the directory position.
VfatAnswer ReadVfat(int dir_fd, std::vector<dos::DirEntry>& entries) {
  bool first = true;
  for (;;) {
    struct __fat_dirent both[2] = {};
    const int result = ::ioctl(dir_fd, VFAT_IOCTL_READDIR_BOTH, both);
    if (result < 0) {
      if (first) return VfatAnswer::kNotVfat;
      return VfatAnswer::kFailed;
    }
    first = false;
    if (result == 0) return VfatAnswer::kRead;
    const std::size_t short_length = std::min<std::size_t>(both[0].d_reclen, sizeof both[0].d_name);
    const std::string reported(both[0].d_name, short_length);
    const std::size_t long_length = std::min<std::size_t>(both[1].d_reclen, sizeof both[1].d_name);
    std::string host = long_length != 0 ? std::string(both[1].d_name, long_length) : reported;
    if (host == "." || host == "..") continue;
    HostFile file{std::move(host), {}};
    const EntryKind kind = LookAt(dir_fd, file);
    if (kind == EntryKind::kUnreadable) return VfatAnswer::kFailed;
    if (kind != EntryKind::kFile) continue;
    std::optional<std::string> short_name = dos::ShortNameFromKernel(reported);
    if (!short_name) continue;
    dos::DirEntry entry = MakeEntry(std::move(*short_name), file);
    if (const std::optional<std::uint8_t> fat = FatAttributes(dir_fd, file.name)) {
      entry.attribute = static_cast<std::uint8_t>(*fat | (entry.attribute & dos::kAttrHidden));
    }
    entries.push_back(std::move(entry));
  }
}

std::optional<std::vector<dos::DirEntry>> ReadAnyFolder(int dir_fd) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return std::nullopt;
  }
  std::vector<HostFile> files;
  bool read_all = true;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (d == nullptr) {
      read_all = errno == 0;
      break;
    }
    HostFile file{d->d_name, {}};
    if (file.name == "." || file.name == "..") continue;
    const EntryKind kind = LookAt(::dirfd(dir), file);
    if (kind == EntryKind::kUnreadable) {
      read_all = false;
      break;
    }
    if (kind == EntryKind::kFile) files.push_back(std::move(file));
  }
  ::closedir(dir);
  if (!read_all) return std::nullopt;

  std::sort(files.begin(), files.end(),
            [](const HostFile& a, const HostFile& b) { return a.name < b.name; });
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const HostFile& f : files) names.push_back(f.name);
  std::vector<std::optional<std::string>> short_names = dos::AssignShortNames(names);
  std::vector<dos::DirEntry> entries;
  entries.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (short_names[i]) entries.push_back(MakeEntry(std::move(*short_names[i]), files[i]));
  }
  return entries;
}

}  // namespace

std::optional<std::vector<dos::DirEntry>> FolderSource::ReadDirectory() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<dos::DirEntry> entries;
  switch (ReadVfat(fd, entries)) {
    case VfatAnswer::kRead:
      ::close(fd);
      return entries;
    case VfatAnswer::kFailed:
      ::close(fd);
      return std::nullopt;
    case VfatAnswer::kNotVfat:
      break;
  }
  return ReadAnyFolder(fd);
}

std::optional<std::uint64_t> FolderSource::FreeBytes() {
  struct statvfs vfs {};
  if (::statvfs(path_.c_str(), &vfs) != 0) return std::nullopt;
  return std::uint64_t{vfs.f_bavail} * std::uint64_t{vfs.f_frsize};
}

}  // namespace quentaro::host
