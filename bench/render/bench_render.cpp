// Virtual printer benchmark. Whole processes: quentaro-render turning a
// captured printer stream of 4 and of 1000 label jobs (65 names each, one
// full label a job, as quentaro-label prints for a diskette) into a PDF and
// into 300 dpi PNG images, from start to exit, next to glabels-3-batch
// making the same number of labels from a CSV merge in the same run when it
// is installed (it writes PDF only: both our figures are set against its
// PDF). The goal: the PDF of 1000 labels at least ten times as fast as
// glabels-3-batch. Then, in this process, one label job of 224 names sent
// byte by byte to the pdf: and png: printer targets, as the interactive
// program sends it; the cost of the 1st, 2nd and 40th label job of one
// interactive-style run to pdf: (every job should cost the same); and the
// peak memory of quentaro-render on streams of a few kilobytes that ask
// for endless pages.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "escp/label_stream_fixture.h"
#include "render/document_printer.h"
#include "support/quiet_spawn.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kNamesPerLabel = 65;
constexpr int kInProcessNames = 224;
constexpr const char* kLabelName = "QUENTARO-LABELS";
constexpr std::int32_t kFreeBytes = 1457664;
constexpr double kGoalRatio = 10;

struct Timing {
  double median_ms = 0;
  double best_ms = 0;
  int runs = 0;
};

Timing Summarize(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), static_cast<int>(ms.size())};
}

// Runs a program to its end, output thrown away: its exit status, 127 when
// it cannot start, 128 when a signal ended it.
int Run(const std::vector<std::string>& argv) {
  const pid_t pid = quentaro::test_support::SpawnQuiet(argv);
  if (pid < 0) return 127;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The wall time of runs of a whole process; nothing, with its status, when
// one fails.
std::optional<Timing> TimeProcess(const std::vector<std::string>& argv, int runs, int& status) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    status = Run(argv);
    if (status != 0) return std::nullopt;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Summarize(ms);
}

// One label job through a rendered target; false when it failed.
bool PrintJob(const std::string& spec, const std::vector<std::uint8_t>& job) {
  auto printer = quentaro::render::OpenDocumentPrinter(spec, {});
  if (!printer || !printer->Status().Ready()) return false;
  for (const std::uint8_t byte : job) {
    if (!printer->Send(byte).Ready()) return false;
  }
  printer->Finish(quentaro::platform::Ending::kNormal);
  return true;
}

std::optional<Timing> TimeTarget(const std::string& spec, const std::vector<std::uint8_t>& job,
                                 int runs) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!PrintJob(spec, job)) return std::nullopt;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Summarize(ms);
}

// The printer stream of `labels` label jobs, as a file printer target
// captures it.
void WriteStream(const fs::path& path, int labels) {
  const auto job = quentaro::test_support::LabelJobStream(
      quentaro::test_support::LabelFileNames(kNamesPerLabel), kLabelName, kFreeBytes);
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < labels; ++i) {
    out.write(reinterpret_cast<const char*>(job.data()), static_cast<std::streamsize>(job.size()));
  }
}

// The same labels for gLabels: a CSV of one record a label (heading and 13
// rows of five names) merged into a 4 x 1.5 inch label on Avery 5159.
void WriteGlabelsJob(const fs::path& folder, int labels) {
  const auto names = quentaro::test_support::LabelFileNames(kNamesPerLabel);
  const fs::path csv_path = folder / ("labels-" + std::to_string(labels) + ".csv");
  std::ofstream csv(csv_path);
  csv << "heading";
  for (int row = 1; row <= 13; ++row) csv << ",row" << row;
  csv << "\n";
  for (int label = 0; label < labels; ++label) {
    csv << kLabelName << "    FREE : " << kFreeBytes;
    for (int row = 0; row < 13; ++row) {
      csv << ",";
      for (int column = 0; column < 5; ++column) {
        csv << (column ? "  " : "") << names[static_cast<std::size_t>(row * 5 + column)];
      }
    }
    csv << "\n";
  }

  std::string text = "<Field name=\"heading\"/><NL/>" + std::string(68, '-');
  for (int row = 1; row <= 13; ++row)
    text += "<NL/><Field name=\"row" + std::to_string(row) + "\"/>";
  std::ofstream doc(folder / ("labels-" + std::to_string(labels) + ".glabels"));
  doc << "<?xml version=\"1.0\"?>\n"
         "<Glabels-document xmlns=\"http://glabels.org/xmlns/3.0/\">\n"
         "  <Template brand=\"Avery\" part=\"5159\" size=\"US-Letter\" description=\"Labels\">\n"
         "    <Meta category=\"label\"/>\n"
         "    <Label-rectangle id=\"0\" width=\"4in\" height=\"1.5in\" round=\"0in\" "
         "waste=\"0in\">\n"
         "      <Layout nx=\"2\" ny=\"7\" x0=\"0.15625in\" y0=\"0.25in\" dx=\"4.1875in\" "
         "dy=\"1.5in\"/>\n"
         "    </Label-rectangle>\n"
         "  </Template>\n"
         "  <Objects id=\"0\" rotate=\"False\">\n"
         "    <Object-text x=\"0.2in\" y=\"0in\" w=\"3.6in\" h=\"1.5in\" justify=\"Left\" "
         "valign=\"Top\" auto_shrink=\"False\" a0=\"1\" a1=\"0\" a2=\"0\" a3=\"1\" a4=\"0\" "
         "a5=\"0\">\n"
         "      <Span font_family=\"DejaVu Sans Mono\" font_size=\"5.5\" font_weight=\"Regular\" "
         "font_italic=\"False\" color=\"0x000000ff\" line_spacing=\"1\">"
      << text
      << "</Span>\n"
         "    </Object-text>\n"
         "  </Objects>\n"
         "  <Merge type=\"Text/Comma/Line1Keys\" src=\""
      << csv_path.string()
      << "\"/>\n"
         "</Glabels-document>\n";
}

std::string Size(std::uintmax_t bytes) {
  char text[32];
  if (bytes >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(bytes) / (1024 * 1024));
  } else {
    std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1024);
  }
  return text;
}

// The figures of one number of labels.
void CompareWholeProcesses(const fs::path& folder, int labels, int runs, int glabels_runs) {
  const std::string count = std::to_string(labels);
  const fs::path stream = folder / ("labels-" + count + ".prn");
  WriteStream(stream, labels);
  const fs::path pdf = folder / ("ours-" + count + ".pdf");
  const fs::path png_folder = folder / ("png-" + count);
  fs::create_directory(png_folder);

  int status = 0;
  const auto ours_pdf =
      TimeProcess({QUENTARO_RENDER_TOOL, stream.string(), pdf.string()}, runs, status);
  const int pdf_status = status;
  const auto ours_png = TimeProcess({QUENTARO_RENDER_TOOL, "--format", "png", "--dpi", "300",
                                     stream.string(), (png_folder / "label.png").string()},
                                    runs, status);
  const int png_status = status;

  WriteGlabelsJob(folder, labels);
  const fs::path glabels_pdf = folder / ("glabels-" + count + ".pdf");
  int glabels_status = 0;
  const auto glabels = TimeProcess(
      {"glabels-3-batch", "-o", glabels_pdf.string(), (folder / ("labels-" + count + ".glabels"))},
      glabels_runs, glabels_status);

  std::string glabels_text;
  if (glabels) {
    glabels_text = "glabels-3-batch " + std::to_string(static_cast<long>(glabels->median_ms)) +
                   " ms (median of " + std::to_string(glabels->runs) + ")";
  } else if (glabels_status == 127) {
    glabels_text = "glabels-3-batch not installed";
  } else {
    glabels_text = "glabels-3-batch failed (status " + std::to_string(glabels_status) + ")";
  }

  // The goal stands for the PDF of 1000 labels.
  auto line = [&](const char* format_name, const std::optional<Timing>& ours, int our_status,
                  const std::string& size, bool goal) {
    if (!ours) {
      std::printf("  %s %5d labels   quentaro-render failed (status %d)\n", format_name, labels,
                  our_status);
      return;
    }
    std::printf("  %s %5d labels  %9.1f ms (median of %2d, best %.1f)%s   %s", format_name, labels,
                ours->median_ms, ours->runs, ours->best_ms, size.c_str(), glabels_text.c_str());
    if (glabels) {
      const double ratio = glabels->median_ms / ours->median_ms;
      std::printf("   %.1f x as fast", ratio);
      if (goal)
        std::printf(" (goal: %.0f x, %s)", kGoalRatio, ratio >= kGoalRatio ? "met" : "not met");
    }
    std::printf("\n");
  };
  std::error_code ignored;
  line("PDF", ours_pdf, pdf_status, ours_pdf ? ", " + Size(fs::file_size(pdf, ignored)) : "",
       labels == 1000);
  line("PNG", ours_png, png_status, "", false);
}

// One run of 40 label jobs through one pdf: target, as the interactive
// program prints them; the milliseconds of each job, or nothing.
std::optional<std::vector<double>> TimeJobsOfOneRun(const std::string& spec,
                                                    const std::vector<std::uint8_t>& job,
                                                    int jobs) {
  auto printer = quentaro::render::OpenDocumentPrinter(spec, {});
  if (!printer || !printer->Status().Ready()) return std::nullopt;
  std::vector<double> ms;
  for (int j = 0; j < jobs; ++j) {
    const auto start = Clock::now();
    for (const std::uint8_t byte : job) {
      if (!printer->Send(byte).Ready()) return std::nullopt;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  printer->Finish(quentaro::platform::Ending::kNormal);
  return ms;
}

struct ToolRun {
  int status = -1;
  double peak_mib = 0;
  double seconds = 0;
};

// quentaro-render IN OUT as a process of its own: its exit status, its peak
// resident memory and its time.
ToolRun RunRenderTool(const fs::path& in, const fs::path& out) {
  ToolRun run;
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    // Its message of the page limit is no figure.
    const std::string log = (in.parent_path() / "render.log").string();
    std::FILE* sink = std::fopen(log.c_str(), "w");
    if (sink != nullptr) ::dup2(fileno(sink), STDERR_FILENO);
    ::execl(QUENTARO_RENDER_TOOL, QUENTARO_RENDER_TOOL, in.c_str(), out.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

std::string PageCount(const fs::path& pdf) {
  const std::string command = "pdfinfo '" + pdf.string() + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "?";
  char line[256];
  std::string pages = "?";
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const std::string text = line;
    if (text.starts_with("Pages:")) pages = text.substr(text.find_first_not_of(" ", 6));
  }
  ::pclose(pipe);
  if (!pages.empty() && pages.back() == '\n') pages.pop_back();
  return pages;
}

void BenchInteractiveRun(const fs::path& folder, const std::vector<std::uint8_t>& job) {
  constexpr int kJobs = 40;
  constexpr int kRuns = 5;
  std::vector<std::vector<double>> runs;
  for (int r = 0; r < kRuns; ++r) {
    const auto ms = TimeJobsOfOneRun("pdf:" + (folder / "run.pdf").string(), job, kJobs);
    if (!ms) {
      std::printf("  the pdf: target failed\n");
      return;
    }
    runs.push_back(*ms);
  }
  auto median_of_job = [&](int j) {
    std::vector<double> ms;
    for (const auto& run : runs) ms.push_back(run[static_cast<std::size_t>(j)]);
    return Summarize(ms).median_ms;
  };
  const double first = median_of_job(0);
  const double second = median_of_job(1);
  const double last = median_of_job(kJobs - 1);
  std::printf("One interactive run of %d label jobs (4 labels each) to pdf:, median of %d runs\n",
              kJobs, kRuns);
  std::printf(
      "  job 1   %8.2f ms\n  job 2   %8.2f ms\n  job %d  %8.2f ms  (%.2f x job 2; goal: "
      "the same)\n",
      first, second, kJobs, last, last / second);
  std::printf("  the document: %s pages, %.1f KiB\n", PageCount(folder / "run.pdf").c_str(),
              static_cast<double>(fs::file_size(folder / "run.pdf")) / 1024.0);
}

void BenchAmplifyingStreams(const fs::path& folder) {
  struct Stream {
    const char* name;
    std::string bytes;
  };
  const Stream streams[] = {
      {"10 KB: one-line form, ESC A 255, line feeds", std::string("\x1b"
                                                                  "C\x01\x1b"
                                                                  "A\xff") +
                                                          std::string(10240, '\n')},
      {"100,000 form feeds", std::string(100000, '\f')},
  };
  std::printf("quentaro-render on streams that ask for endless pages (limit 10,000)\n");
  for (const Stream& stream : streams) {
    const fs::path in = folder / "amplify.prn";
    std::ofstream(in, std::ios::binary) << stream.bytes;
    const fs::path out = folder / "amplify.pdf";
    const ToolRun run = RunRenderTool(in, out);
    if (run.status == 127) {
      std::printf("  %s: quentaro-render cannot be started\n", stream.name);
      continue;
    }
    const double kib = fs::exists(out) ? static_cast<double>(fs::file_size(out)) / 1024.0 : 0;
    std::printf("  %-46s %s pages, %.0f KiB, peak RSS %.1f MiB, %.2f s (exit %d)\n", stream.name,
                PageCount(out).c_str(), kib, run.peak_mib, run.seconds, run.status);
  }
}

}  // namespace

int main() {
  char pattern[] = "/tmp/quentaro-bench-render-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path folder = pattern;

  std::printf(
      "Virtual printer, whole processes: quentaro-render on a captured stream of label\n"
      "jobs of %d names (one label each) to a PDF and to PNG images at 300 dpi, next to\n"
      "glabels-3-batch merging a CSV of as many labels into a PDF of Avery 5159 sheets\n",
      kNamesPerLabel);
  CompareWholeProcesses(folder, 4, 21, 3);
  CompareWholeProcesses(folder, 1000, 5, 3);

  const auto job = quentaro::test_support::LabelJobStream(
      quentaro::test_support::LabelFileNames(kInProcessNames), kLabelName, kFreeBytes);
  std::printf(
      "In this process: one label job of %d names (4 labels, %zu bytes) sent byte by\n"
      "byte to the printer target until the document is on disk\n",
      kInProcessNames, job.size());
  const auto pdf = TimeTarget("pdf:" + (folder / "labels.pdf").string(), job, 20);
  const auto png = TimeTarget("png:" + (folder / "labels.png").string(), job, 10);
  if (!pdf || !png) {
    std::printf("  the rendered targets failed (no font? no room in %s?)\n", pattern);
    fs::remove_all(folder);
    return 1;
  }
  std::printf("  pdf:  one PDF of 4 pages      %8.2f ms  (median of %d, best %.2f ms)\n",
              pdf->median_ms, pdf->runs, pdf->best_ms);
  std::printf("  png:  4 images at 300 dpi     %8.2f ms  (median of %d, best %.2f ms)\n",
              png->median_ms, png->runs, png->best_ms);
  BenchInteractiveRun(folder, job);
  BenchAmplifyingStreams(folder);
  fs::remove_all(folder);
  return 0;
}
