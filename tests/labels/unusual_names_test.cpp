// Names with bytes no tool of ours would write (control codes, "+", "[",
// DEL, a leading blank) on a real FAT image: listed, sorted and shown like
// any file, and printed with every control code as "?", so that the name
// never reaches the printer as a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/directory_scan.h"
#include "directory/format_file_name.h"
#include "host/drives/fat_image_source.h"
#include "labels/label_job_fixture.h"
#include "labels/print_list.h"
#include "support/drive_test_support.h"

namespace quentaro::labels {
namespace {

using quentaro::test_support::TempDir;

TEST_F(LabelJobTest, UnusualNameBytesAreListedSortedShownAndPrintedAsQuestionMarks) {
  struct Case {
    std::string field;    // the 11 name bytes of the root entry
    std::string shown;    // the 12-character form, on the screen as the bytes stand
    std::string printed;  // what the printer receives for it
  };
  // clang-format off
  const std::vector<Case> in_directory_order = {
      {"A+B        ",      "A+B     .   ",      "A+B     .   "},
      {"[X]     TXT",      "[X]     .TXT",      "[X]     .TXT"},
      {"DEL\x7F    TXT",   "DEL\x7F    .TXT",   "DEL?    .TXT"},
      {"\x01SMILEY TXT",   "\x01SMILEY .TXT",   "?SMILEY .TXT"},
      {"ESC\x1B    TXT",   "ESC\x1B    .TXT",   "ESC?    .TXT"},
      {"FF\x0C     TXT",   "FF\x0C     .TXT",   "FF?     .TXT"},
      {" LEAD   TXT",      " LEAD   .TXT",      " LEAD   .TXT"},
      {"PLAIN   TXT",      "PLAIN   .TXT",      "PLAIN   .TXT"},
  };
  // Unsigned byte order: control codes, then the blank, then the rest.
  const std::vector<int> sorted_order = {3, 6, 0, 2, 4, 5, 7, 1};
  // clang-format on

  TempDir dir;
  const std::string image = dir / "odd.img";
  quentaro::test_support::MakeImage(image, "-F 12", 1440);
  quentaro::test_support::WriteText(dir / "x", "x");
  for (std::size_t i = 0; i < in_directory_order.size(); ++i) {
    // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    quentaro::test_support::Mcopy(image, dir / "x", "F" + std::to_string(i) + ".TXT");
#pragma GCC diagnostic pop
  }
  std::vector<std::uint8_t> bytes = quentaro::test_support::ReadBytes(image);
  for (std::size_t i = 0; i < in_directory_order.size(); ++i) {
    const std::size_t at = 19 * 512 + i * 32;  // root entry i of a 1.44 MB diskette
    ASSERT_EQ(bytes[at], 'F') << i;
    const std::string& field = in_directory_order[i].field;
    std::copy(field.begin(), field.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  }
  quentaro::test_support::WriteBytes(image, bytes);

  host::FatImageSource source(image);
  const auto entries = source.ReadDirectory();
  ASSERT_TRUE(entries);
  platform.SetDrive(1, *entries, 1457664);

  std::int16_t count = 0;
  directory::DirectoryScan(platform, "A:*.*", files.DirNames, count,
                           directory::ScanOrder::kAscending);
  ASSERT_EQ(count, static_cast<std::int16_t>(in_directory_order.size()));
  std::vector<std::string> printed;
  for (int i = 1; i <= count; ++i) {
    const Case& c = in_directory_order[static_cast<std::size_t>(sorted_order[i - 1])];
    const std::string formatted = directory::FormatFileName(files.DirNames[i]);
    EXPECT_EQ(formatted, c.shown) << "sorted place " << i;
    files.PrintList.Set(i, formatted);
    printed.push_back(c.printed);
  }
  files.PrintCount = count;

  // On the working screen every byte stands in its cell, for the terminal
  // to draw as its code page 437 glyph (as the picture shows it).
  ShowPrintList(screen, files, {0, 0, 0, 0}, 1, colours);
  // clang-format off
  const test_support::Picture list = {
      "                                FILES TO PRINT                                  ",
      "    ☺SMILEY .TXT   LEAD   .TXT  A+B     .     DEL⌂    .TXT  ESC←    .TXT        ",
      "    FF♀     .TXT  PLAIN   .TXT  [X]     .TXT                                    ",
      "                                                                                ",
  };
  // clang-format on
  test_support::ExpectPicture(platform.Chars({.row = 6, .col = 1, .height = 4, .width = 80}), list);

  OpenLabelNameWindow();
  PrintLabels(screen, keys, state);
  EXPECT_EQ(Printed(), ExpectedJob(printed, disk_label, 1457664));
}

TEST_F(LabelJobTest, ControlCodesInTheLabelNameNeverReachThePrinter) {
  // quentaro-label takes the label name from outside (a volume label, the
  // command line); the heading keeps its 15 places whatever it holds.
  disk_label =
      "A\x1B"
      "B\r\n\x7F"
      "C        ";
  platform.SetDrive(1, test_support::ScriptedPlatform::Files({}), 0);
  OpenLabelNameWindow();
  PrintLabels(screen, keys, state);
  EXPECT_EQ(Printed(), ExpectedJob({}, "A?B???C        ", 0));
}

}  // namespace
}  // namespace quentaro::labels
