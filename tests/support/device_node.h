// Character device nodes of a test's own, made inside a folder the test
// created: a program under test that wrongly treated one as a file could only
// ever damage that node, never the machine's /dev (a document once written
// "to /dev/null" replaced the real one).
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quentaro::test_support {

struct DeviceNumber {
  unsigned major;
  unsigned minor;
};

// The kernel's memory devices (Documentation/admin-guide/devices.txt).
inline constexpr DeviceNumber kNullDevice{1, 3};  // takes every byte
inline constexpr DeviceNumber kFullDevice{1, 7};  // every write fails with ENOSPC

// The node's path, or nothing when it cannot be made (mknod needs root, or
// the folder's file system is mounted nodev).
inline std::optional<std::string> MakeCharDevice(const std::filesystem::path& folder,
                                                 const std::string& name, DeviceNumber number) {
  const std::filesystem::path path = folder / name;
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(number.major, number.minor)) != 0) {
    return std::nullopt;
  }
  return path.string();
}

}  // namespace quentaro::test_support
