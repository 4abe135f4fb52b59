// The cups: targets as the programs make them: which form a queue's jobs
// take (the ESC/P stream for a raw queue, rendered labels as PDF for a queue
// with a driver, or one forced by --cups-form), and the calls through which
// the CUPS printer (in the cups module, with libcups) has a rendered job's
// PDF drawn by the renderers (in the documents module, or linked into the
// program, with cairo). Neither module maps the other's libraries; the
// program hands the one to the other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/printers/cups_media.h"
#include "host/printers/printer_target.h"

namespace quentaro::host {

// --cups-form: kAuto asks the queue whether it has a driver.
enum class CupsForm { kAuto, kRaw, kRendered };

// "auto", "raw" or "rendered"; nothing for any other word.
std::optional<CupsForm> ParseCupsForm(const std::string& word);

// What draws a rendered job, owned by the CUPS printer once opened. Plain
// numbers both ways: 0 done, kModuleOutOfMemory, or kCupsRenderFailed.
struct CupsRenderCalls {
  void* renderer = nullptr;
  // Takes the bytes of one label job and says the size of the page its
  // labels lie on, unscaled (the label, or the sheet of labels), in points;
  // kCupsRenderNoLabel when the job made no label, kCupsRenderLimit when
  // the labels of the run reached their limit (those before it are kept).
  int (*take)(void* renderer, std::span<const std::uint8_t> job, double& width_pt,
              double& length_pt) = nullptr;
  // The PDF of the labels taken, drawn on page inside its imageable area.
  int (*render)(void* renderer, const CupsPage& page, std::string& pdf) = nullptr;
  void (*destroy)(void* renderer) = nullptr;
};
inline constexpr int kCupsRenderFailed = 1;
inline constexpr int kCupsRenderNoLabel = 2;
inline constexpr int kCupsRenderLimit = 3;

// Opens the renderer: 0 and the calls, or not 0 with why in error.
using CupsRendererOpener = int (*)(const void* context, CupsRenderCalls& calls, std::string& error);

struct CupsOptions {
  std::string queue;  // empty: the default destination
  CupsForm form = CupsForm::kAuto;
  // How rendered jobs are drawn; without an opener a queue with a driver
  // cannot be printed to but with --cups-form=raw.
  CupsRendererOpener open_renderer = nullptr;
  const void* renderer_context = nullptr;
  // The bound of every call to the scheduler (connect, ask, send, finish).
  int timeout_ms = 30000;
  // A signal that ends the program, or 0: a wait for the scheduler stops
  // at once when it is set.
  int (*stop_signal)() = nullptr;
};

// The cups: target of options, its code in the cups module (opened at the
// first status query or byte, as ModulePrinter does). options must outlive
// it where it names a renderer context.
std::unique_ptr<PrinterTarget> OpenCupsTarget(CupsOptions options);

// True when spec is a cups: target; queue is what follows the scheme.
bool IsCupsSpec(const std::string& spec, std::string* queue = nullptr);

// For the start-up check: whether the queue of a cups: target (empty: the
// default destination) is there, asked through the cups module. Nothing
// when it is, or when the scheduler cannot be asked now (that is a printer
// not ready, found when printing); else why not, for exit status 2.
std::optional<std::string> CheckCupsQueue(const std::string& queue, int timeout_ms = 30000);

}  // namespace quentaro::host
