// What the quentaro-label tests share: the tool run in the test's own
// process with its output caught, real diskette images made with mkfs.fat
// and mcopy, and the words of a PDF with their boxes as pdftotext -bbox
// reads them.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bulk/label_tool.h"
#include "support/drive_test_support.h"

namespace quentaro::bulk {

using test_support::Quote;
using test_support::TempDir;

struct ToolRun {
  int status = -1;
  std::string output;
  std::string error;
};

inline ToolRun RunTool(const std::vector<std::string>& args,
                       const ToolEnvironment& environment = {}) {
  std::ostringstream output;
  std::ostringstream error;
  ToolRun run;
  run.status = RunLabelTool(args, output, error, environment);
  run.output = output.str();
  run.error = error.str();
  return run;
}

// How often text occurs in haystack.
inline int Count(const std::string& haystack, const std::string& text) {
  int n = 0;
  for (std::size_t at = haystack.find(text); at != std::string::npos;
       at = haystack.find(text, at + text.size())) {
    ++n;
  }
  return n;
}

// An image (a 1.44 MB FAT12 diskette unless format and size say otherwise)
// with the volume label (none when empty) and the files, each a short host
// file copied under its DOS name.
inline void MakeDisk(const TempDir& dir, const std::string& image, const std::string& label,
                     const std::vector<std::string>& dos_names, const std::string& format = "-F 12",
                     int kib = 1440) {
  test_support::MakeImage(image, label.empty() ? format : format + " -n " + Quote(label), kib);
  if (dos_names.empty()) return;
  std::string command = "cd " + Quote(dir.path()) + " && mkdir -p host && cd host";
  for (const std::string& name : dos_names)
    command += " && echo " + Quote(name) + " > " + Quote(name);
  ASSERT_TRUE(test_support::Run(command));
  // One mcopy for all of them: a disk of a hundred files is made at once.
  std::string copy = "cd " + Quote(dir / "host") + " && mcopy -i " + Quote(image);
  // GCC 12 bug 105329: a literal put before a string cannot overlap the string's buffer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (const std::string& name : dos_names) copy += " " + Quote(name);
#pragma GCC diagnostic pop
  ASSERT_TRUE(test_support::Run(copy + " ::")) << copy;
  ASSERT_TRUE(test_support::Run("rm -rf " + Quote(dir / "host")));
}

struct PdfWord {
  int page = 0;  // from 1
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
};

struct PdfText {
  std::vector<std::pair<double, double>> page_sizes;  // width, height in points
  std::vector<PdfWord> words;
};

inline PdfText ReadPdfText(const std::string& pdf) {
  PdfText text;
  const std::string html = test_support::Capture("pdftotext -bbox " + Quote(pdf) + " -");
  static const std::regex kPage(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex kWord(
      R"re(<word xMin="(-?[0-9.]+)" yMin="(-?[0-9.]+)" xMax="(-?[0-9.]+)" yMax="(-?[0-9.]+)">([^<]*)</word>)re");
  std::istringstream lines(html);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, kPage)) {
      text.page_sizes.emplace_back(std::stod(m[1]), std::stod(m[2]));
    } else if (std::regex_search(line, m, kWord)) {
      text.words.push_back({static_cast<int>(text.page_sizes.size()), std::stod(m[1]),
                            std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
  }
  return text;
}

}  // namespace quentaro::bulk
