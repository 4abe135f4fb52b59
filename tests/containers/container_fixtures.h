// Diskette images in every form the container reader knows, made in the
// test from one raw image (mkfs.fat + mcopy): dsktrans (libdsk-utils)
// writes the sector containers, zip, gzip, xz, bzip2, 7z and tar pack them,
// and teledisk_advanced.h makes the one form no tool writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "containers/teledisk_advanced.h"
#include "host/drives/diskette_container.h"
#include "support/drive_test_support.h"

namespace quentaro::test_support {

// The raw 1.44 MB diskette every container is made from.
inline const std::vector<std::string> kFixtureFiles = {"AUTOEXEC.BAT", "GAME.EXE", "TOOL.COM",
                                                       "README.TXT", "SETUP.ZIP"};

inline void MakeFixtureDisk(const TempDir& dir, const std::string& image, const std::string& label,
                            const std::vector<std::string>& files,
                            const std::string& options = "-F 12", int kib = 1440) {
  MakeImage(image, options + " -n " + label + " -i 12345678", kib);
  const std::string host = dir / ("host-" + label);
  ASSERT_TRUE(Run("mkdir -p " + Quote(host)));
  for (const std::string& name : files) {
    WriteText(host + "/" + name, "file " + name + " of " + label + "\n");
    Mcopy(image, host + "/" + name, name);
  }
}

// dsktrans -otype TYPE (imd, tele, copyqm, dsk, edsk).
inline void Dsktrans(const std::string& raw, const std::string& type, const std::string& out) {
  ASSERT_TRUE(Run("dsktrans -itype raw -otype " + type + " " + Quote(raw) + " " + Quote(out)))
      << "dsktrans " << type;
}

inline void MakeAdvancedTeleDisk(const std::string& normal, const std::string& out) {
  WriteBytes(out, ToAdvancedTeleDisk(ReadBytes(normal)));
}

// A shell command run in dir, which must succeed.
inline void InDir(const TempDir& dir, const std::string& command) {
  ASSERT_TRUE(Run("cd " + Quote(dir.path()) + " && (" + command + ")")) << command;
}

// In d: raw.img (label TESTDISK, kFixtureFiles) and other.img (OTHERDISK,
// one file); raw.imd, raw.td0, advanced.td0, raw.cqm, raw.dsk, raw.edsk made
// from raw.img; disk.zip (DISK.IMG and a text file), photo.jpg (a zip of
// GAME.IMD), disk.img.gz, raw.td0.xz, raw.cqm.bz2, disk.7z, disk.tar,
// game.tgz (GAME.IMD), two.zip (DISK.IMG, a text file, OTHER.IMG), and
// DISK.IMG in ppmd.7z (PPMd) and lzma.zip (LZMA, a method our zip reader
// leaves to libarchive).
inline void MakeEveryForm(const TempDir& d) {
  test_support::MakeFixtureDisk(d, d / "raw.img", "TESTDISK", test_support::kFixtureFiles);
  test_support::MakeFixtureDisk(d, d / "other.img", "OTHERDISK", {"OTHER.COM"});
  test_support::Dsktrans(d / "raw.img", "imd", d / "raw.imd");
  test_support::Dsktrans(d / "raw.img", "tele", d / "raw.td0");
  test_support::Dsktrans(d / "raw.img", "copyqm", d / "raw.cqm");
  test_support::Dsktrans(d / "raw.img", "dsk", d / "raw.dsk");
  test_support::Dsktrans(d / "raw.img", "edsk", d / "raw.edsk");
  test_support::MakeAdvancedTeleDisk(d / "raw.td0", d / "advanced.td0");
  InDir(d,
        "mkdir pack && cp raw.img pack/DISK.IMG && cp raw.imd pack/GAME.IMD && "
        "cp other.img pack/OTHER.IMG && echo hello > pack/README.TXT");
  InDir(d, "cd pack && zip -q ../disk.zip DISK.IMG README.TXT");
  InDir(d, "cd pack && zip -q ../photo.jpg GAME.IMD");
  InDir(d, "gzip -c raw.img > disk.img.gz");
  InDir(d, "xz -c raw.td0 > raw.td0.xz");
  InDir(d, "bzip2 -c raw.cqm > raw.cqm.bz2");
  InDir(d, "cd pack && 7z a -bd ../disk.7z README.TXT DISK.IMG");
  InDir(d, "cd pack && tar cf ../disk.tar DISK.IMG");
  InDir(d, "cd pack && tar czf ../game.tgz README.TXT GAME.IMD");
  InDir(d, "cd pack && zip -q ../two.zip DISK.IMG README.TXT OTHER.IMG");
  // Methods of their own: PPMd in 7z, LZMA in zip.
  InDir(d, "cd pack && 7z a -bd -m0=PPMd ../ppmd.7z DISK.IMG");
  InDir(d, "cd pack && 7z a -bd -tzip -mm=LZMA ../lzma.zip DISK.IMG");
}

// Data that compresses somewhat but not to nothing: runs of text and of
// scrambled bytes (seeded), larger than the readers' input chunk.
inline std::vector<std::uint8_t> SampleBytes(std::size_t size, std::uint32_t seed = 12345) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    bytes[i] = (i / 4096) % 2 == 0 ? static_cast<std::uint8_t>("diskette label "[i % 15])
                                   : static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// An image read from a container holds the raw image's size and its
// leading bytes (all that the FAT reader reads).
inline ::testing::AssertionResult HoldsImage(const host::DisketteImage& image,
                                             const std::vector<std::uint8_t>& raw) {
  if (image.size != raw.size()) {
    return ::testing::AssertionFailure() << "size " << image.size << ", not " << raw.size();
  }
  if (image.bytes.empty() || image.bytes.size() > raw.size() ||
      !std::equal(image.bytes.begin(), image.bytes.end(), raw.begin())) {
    return ::testing::AssertionFailure()
           << "its " << image.bytes.size() << " leading bytes differ from the raw image's";
  }
  return ::testing::AssertionSuccess();
}

inline std::string Checksum(const std::string& path) {
  return Capture("sha256sum " + Quote(path) + " | cut -d' ' -f1");
}

}  // namespace quentaro::test_support
