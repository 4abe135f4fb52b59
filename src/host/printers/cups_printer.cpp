#include "host/printers/cups_printer.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cstring>

#include "escp/form_feed_scanner.h"

namespace quentaro::host {

namespace {

constexpr platform::PrinterStatus kReady{platform::PrinterStatus::kReady};
constexpr platform::PrinterStatus kOffLine{0};
constexpr platform::PrinterStatus kIoError{platform::PrinterStatus::kIoError};

// Bytes kept before they are handed to the scheduler anyway; a whole job of
// four labels is far smaller.
constexpr std::size_t kHandOverBytes = 64 * 1024;
constexpr int kConnectTimeoutMs = 30000;
// IPP printer-state 5: stopped.
constexpr const char* kStateStopped = "5";

// The destination for queue (empty: the default), or null when there is none.
struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

DestPtr FindDest(const std::string& queue) {
  return DestPtr(
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr));
}

bool DestReady(const cups_dest_t& dest) {
  const char* state = cupsGetOption("printer-state", dest.num_options, dest.options);
  const char* accepting =
      cupsGetOption("printer-is-accepting-jobs", dest.num_options, dest.options);
  if (state != nullptr && std::strcmp(state, kStateStopped) == 0) return false;
  return accepting != nullptr && std::strcmp(accepting, "true") == 0;
}

}  // namespace

// An open job: its own connection to the scheduler (the status queries use
// libcups' default one, as this one is busy with the document), the queue it
// went to, its id, and where the stream stands: the form feed that ends the
// label job ends the job.
struct CupsPrinter::Job {
  http_t* http = nullptr;
  std::string queue;
  int id = 0;
  escp::FormFeedScanner scanner;
  ~Job() {
    if (http != nullptr) httpClose(http);
  }
};

CupsPrinter::CupsPrinter(std::string queue) : queue_(std::move(queue)) {}

CupsPrinter::~CupsPrinter() {
  // A job that never reached its form feed is abandoned, not printed half.
  if (job_) CancelJob();
}

platform::PrinterStatus CupsPrinter::Status() {
  if (job_ && !failed_ && !HandOver()) failed_ = true;
  const DestPtr dest = FindDest(queue_);
  if (!dest || !DestReady(*dest)) return kOffLine;
  return kReady;
}

platform::PrinterStatus CupsPrinter::Send(std::uint8_t byte) {
  if (failed_) return kIoError;
  if (!job_ && !StartJob()) {
    failed_ = true;
    return kIoError;
  }
  pending_.push_back(byte);
  bool ok = true;
  if (job_->scanner.Feed(byte)) {
    ok = EndJob();
  } else if (pending_.size() >= kHandOverBytes) {
    ok = HandOver();
  }
  if (!ok) {
    failed_ = true;
    return kIoError;
  }
  return kReady;
}

void CupsPrinter::Finish(platform::Ending ending) {
  if (!job_) return;
  if (ending == platform::Ending::kNormal && !failed_) {
    EndJob();
  } else {
    CancelJob();
  }
}

bool CupsPrinter::StartJob() {
  const DestPtr dest = FindDest(queue_);
  if (!dest) return false;
  auto job = std::make_unique<Job>();
  job->queue = dest->name;
  job->http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           kConnectTimeoutMs, nullptr);
  if (job->http == nullptr) return false;
  job->id = cupsCreateJob(job->http, job->queue.c_str(), "Quentaro labels", 0, nullptr);
  if (job->id == 0) return false;
  job_ = std::move(job);
  // Raw: the ESC/P bytes go to the printer untouched by any filter.
  if (cupsStartDocument(job_->http, job_->queue.c_str(), job_->id, "labels", CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    CancelJob();
    return false;
  }
  return true;
}

bool CupsPrinter::HandOver() {
  if (!pending_.empty()) {
    const http_status_t sent = cupsWriteRequestData(
        job_->http, reinterpret_cast<const char*>(pending_.data()), pending_.size());
    pending_.clear();
    if (sent != HTTP_STATUS_CONTINUE) return false;
  }
  return httpFlushWrite(job_->http) >= 0;
}

bool CupsPrinter::EndJob() {
  const bool handed_over = HandOver();
  const bool finished =
      handed_over && cupsFinishDocument(job_->http, job_->queue.c_str()) == IPP_STATUS_OK;
  if (!finished) {
    CancelJob();
    return false;
  }
  job_.reset();
  return true;
}

void CupsPrinter::CancelJob() {
  pending_.clear();
  std::unique_ptr<Job> job = std::move(job_);
  // Closing the job's connection first ends the unfinished document; the
  // cancel then goes over the default connection.
  httpClose(job->http);
  job->http = nullptr;
  if (job->id != 0) cupsCancelJob2(CUPS_HTTP_DEFAULT, job->queue.c_str(), job->id, 0);
}

}  // namespace quentaro::host
