// Helpers for the renderer tests: a temporary folder of the test's own, the
// poppler tools run without a shell, and PNG files read back.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quentaro::test_support {

// A tmpfs of a few kilobytes mounted on a new folder in folder, where the
// test may mount one (root); unmounted however the test ends.
class SmallTmpfs {
 public:
  SmallTmpfs(const TempDir& folder, const std::string& size) : path_(folder / "small") {
    std::filesystem::create_directory(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount(path_.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Runs a program with its arguments and collects what it writes to stdout;
// nothing when it cannot be started or does not exit with 0.
inline std::optional<std::string> RunProgram(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// pdfinfo's answer for a field ("Pages", "Page size"), or "" without it.
inline std::string PdfInfo(const std::string& pdf, const std::string& field) {
  const auto out = RunProgram({"pdfinfo", pdf});
  if (!out) return "";
  const std::regex line("(^|\n)" + field + ":\\s*([^\n]*)");
  std::smatch m;
  return std::regex_search(*out, m, line) ? m[2].str() : "";
}

inline std::string PdfText(const std::string& pdf) {
  return RunProgram({"pdftotext", "-layout", pdf, "-"}).value_or("");
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Width and height from a PNG's IHDR chunk; nothing when it is no PNG.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
inline std::optional<PngSize> ReadPngSize(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  static const std::string kSignature = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0) return std::nullopt;
  if (bytes.compare(12, 4, "IHDR") != 0) return std::nullopt;
  auto big_endian = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
  };
  return PngSize{big_endian(16), big_endian(20)};
}

// A PNG decoded to 8-bit grey, and the box around its ink (pixels darker
// than mid-grey): what a test can say about where the printer printed.
struct GrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};
inline std::optional<GrayImage> DecodePng(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  image.format = PNG_FORMAT_GRAY;
  GrayImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return std::nullopt;
  return out;
}

struct InkBox {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive pixels
  bool any = false;
};
inline InkBox FindInk(const GrayImage& image) {
  InkBox box;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (image.pixels[y * image.width + x] >= 128) continue;
      if (!box.any) box = {x, y, x, y, true};
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

}  // namespace quentaro::test_support
