// Helpers for the drive tests: real FAT images made with mkfs.fat and filled
// with mcopy, and mtools' own view of an image (mdir -a) to check the drive
// sources against; the scratch folders are support/temp_dir.h.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quentaro::test_support {

inline std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a shell command quietly; true when it exits with status 0. mtools is
// told not to insist on track geometry, which the small formats do not meet.
inline bool Run(const std::string& command) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return status == 0;
}

inline std::string Capture(const std::string& command) {
  ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// mkfs.fat -C with its arguments (size in KiB last), e.g. "-F 12 -n LABEL", 1440.
inline void MakeImage(const std::string& image, const std::string& options, int kib) {
  std::filesystem::remove(image);
  ASSERT_TRUE(Run("mkfs.fat -C " + options + " " + Quote(image) + " " + std::to_string(kib)))
      << "mkfs.fat " << options << " " << kib;
}

// Copies a host file onto the image's root under dos_name ("" keeps its name).
inline void Mcopy(const std::string& image, const std::string& host, const std::string& dos_name) {
  ASSERT_TRUE(Run("mcopy -i " + Quote(image) + " " + Quote(host) + " " + Quote("::" + dos_name)))
      << "mcopy " << host;
}

inline void Mtool(const std::string& tool, const std::string& image, const std::string& args) {
  ASSERT_TRUE(Run(tool + " -i " + Quote(image) + " " + args)) << tool << " " << args;
}

// One line of `mdir -a`: short name as "NAME.EXT", and what it shows.
struct MdirEntry {
  std::string name;
  bool directory = false;
  std::uint32_t size = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

struct MdirView {
  std::vector<MdirEntry> entries;
  std::uint64_t free_bytes = 0;
  bool free_seen = false;
};

// mdir -a lists hidden and system files and folders too, in stored order,
// short names in the first twelve columns; it groups the digits of its totals
// with blanks ("1 457 664 bytes free").
inline MdirView Mdir(const std::string& image) {
  MdirView view;
  const std::string text = Capture("mdir -a -i " + Quote(image) + " ::");
  static const std::regex kEntry(
      R"(^(.{8}) (.{3}) +(<DIR>|[0-9]+) +([0-9]{4})-([0-9]{2})-([0-9]{2}) +([0-9]+):([0-9]{2}).*$)");
  static const std::regex kFree(R"(^ *([0-9 ]+) bytes free *$)");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (std::regex_match(line, m, kEntry)) {
      auto trim = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
      MdirEntry e;
      e.name = trim(m[1]);
      const std::string ext = trim(m[2]);
      if (!ext.empty()) e.name += "." + ext;
      e.directory = m[3] == "<DIR>";
      if (!e.directory) e.size = static_cast<std::uint32_t>(std::stoul(m[3]));
      e.year = std::stoi(m[4]);
      e.month = std::stoi(m[5]);
      e.day = std::stoi(m[6]);
      e.hour = std::stoi(m[7]);
      e.minute = std::stoi(m[8]);
      view.entries.push_back(e);
    } else if (std::regex_match(line, m, kFree)) {
      std::string digits;
      for (char c : m[1].str()) {
        if (c != ' ') digits += c;
      }
      view.free_bytes = std::stoull(digits);
      view.free_seen = true;
    }
  }
  return view;
}

// The number minfo prints after "label:" (e.g. "sectors per fat: 9"), or -1.
inline long MinfoNumber(const std::string& minfo, const std::string& label) {
  const std::size_t at = minfo.find("\n" + label + ": ");
  if (at == std::string::npos) return -1;
  return std::stol(minfo.substr(at + label.size() + 3));
}

inline std::string Minfo(const std::string& image) {
  return Capture("minfo -i " + Quote(image) + " ::");
}

}  // namespace quentaro::test_support
