/*
 * Takes labels a byte at a time and brings them to a CUPS queue, either as the raw stream or drawn
 * as a PDF. Send gathers bytes in pending_ while a scanner looks for the form feed that ends a
 * label job. Raw bytes go into a job opened at the first byte and kept open on a connection of its
 * own; bytes to be rendered are held back whole, then drawn and submitted as one job. Queue
 * queries use a separate connection that is kept between calls. A failure leaves its text in
 * problem_, and once failed_ is set Send refuses further bytes.
 */
#include "host/printers/cups_printer.h"

#include <cups/cups.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "escp/form_feed_scanner.h"
#include "escp/interpreter.h"

namespace quentaro::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr platform::PrinterStatus kReady{platform::PrinterStatus::kReady};
constexpr platform::PrinterStatus kOffLine{0};
constexpr platform::PrinterStatus kIoError{platform::PrinterStatus::kIoError};
constexpr platform::PrinterStatus kOutOfPaper{platform::PrinterStatus::kOutOfPaper};

// Bytes kept before they are handed to the scheduler anyway; a whole job of
// four labels is far smaller.
constexpr std::size_t kHandOverBytes = 64 * 1024;
// How often a wait for the scheduler looks at the clock and the signals.
constexpr double kPollSeconds = 0.1;
// CUPS gives media sizes and margins in hundredths of a millimetre: 10160 of them are 101.6 mm, or
// 288 points.
constexpr double kPointsPerHundredthMm = 72.0 / 2540.0;
constexpr const char* kPdf = "application/pdf";

// The destination for queue (empty: the default), or null when there is none.
struct DestDeleter {
  void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

// Holds answers only. A request belongs to cupsDoRequest, which frees it whatever comes of it.
struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

struct InfoDeleter {
  void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoDeleter>;

std::string Text(ipp_t* ipp, const char* name) {
  ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  const char* value = a ? ippGetString(a, 0, nullptr) : nullptr;
  return value ? value : "";
}

// Joins all the values with commas for a message; an attribute that is absent gives an empty text.
std::string Keywords(ipp_t* ipp, const char* name) {
  ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  std::string out;
  for (int i = 0; a && i < ippGetCount(a); ++i) {
    const char* value = ippGetString(a, i, nullptr);
    if (!value) continue;
    if (!out.empty()) out += ", ";
    out += value;
  }
  return out;
}

bool Supports(ipp_t* ipp, const char* name, const char* value) {
  ipp_attribute_t* a = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  for (int i = 0; a && i < ippGetCount(a); ++i) {
    const char* v = ippGetString(a, i, nullptr);
    if (v && std::strcmp(v, value) == 0) return true;
  }
  return false;
}

// A dimension of media-size-supported: one value or a range, in points.
void Dimension(ipp_t* size, const char* name, double& low, double& high) {
  ipp_attribute_t* a = ippFindAttribute(size, name, IPP_TAG_ZERO);
  // An absent dimension leaves low and high as the caller set them. A range of 2540 to 10160 gives
  // 72 to 288 points; a single value gives the same number twice, a range of one width.
  if (!a) return;
  if (ippGetValueTag(a) == IPP_TAG_RANGE) {
    int upper = 0;
    low = ippGetRange(a, 0, &upper) * kPointsPerHundredthMm;
    high = upper * kPointsPerHundredthMm;
  } else {
    low = high = ippGetInteger(a, 0) * kPointsPerHundredthMm;
  }
}

double LargestMargin(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* name) {
  ipp_attribute_t* a = cupsFindDestSupported(http, dest, info, name);
  int largest = 0;
  // The values are compared as whole hundredths and turned into points once at the end. A queue
  // that names no margin gives 0.
  for (int i = 0; a && i < ippGetCount(a); ++i) largest = std::max(largest, ippGetInteger(a, i));
  return largest * kPointsPerHundredthMm;
}

// The media of the queue's driver: its sizes with their margins, and the
// ranges of custom sizes (media-size-supported values that are ranges).
QueueMedia MediaOf(http_t* http, cups_dest_t* dest, cups_dinfo_t* info) {
  QueueMedia media;
  const int count = cupsGetDestMediaCount(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
  for (int i = 0; i < count; ++i) {
    cups_size_t size{};
    if (!cupsGetDestMediaByIndex(http, dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size)) continue;
    media.sizes.push_back(MediaSize{
        size.media, size.width * kPointsPerHundredthMm, size.length * kPointsPerHundredthMm,
        MediaMargins{size.left * kPointsPerHundredthMm, size.bottom * kPointsPerHundredthMm,
                     size.right * kPointsPerHundredthMm, size.top * kPointsPerHundredthMm}});
  }
  ipp_attribute_t* sizes = cupsFindDestSupported(http, dest, info, "media-size");
  for (int i = 0; sizes && i < ippGetCount(sizes); ++i) {
    ipp_t* size = ippGetCollection(sizes, i);
    ipp_attribute_t* x = ippFindAttribute(size, "x-dimension", IPP_TAG_ZERO);
    ipp_attribute_t* y = ippFindAttribute(size, "y-dimension", IPP_TAG_ZERO);
    // Fixed sizes were gathered above, so only an entry with a range in at least one direction
    // counts as custom. A roll of fixed width may have x 10160 and y 1000 to 30000: its width
    // range is then 288 to 288 points.
    if (!x || !y || (ippGetValueTag(x) != IPP_TAG_RANGE && ippGetValueTag(y) != IPP_TAG_RANGE)) {
      continue;
    }
    MediaRange range;
    Dimension(size, "x-dimension", range.min_width_pt, range.max_width_pt);
    Dimension(size, "y-dimension", range.min_length_pt, range.max_length_pt);
    media.custom.push_back(range);
  }
  // A custom size keeps clear of the widest margin any of the driver's
  // sizes has at each edge: never more than the printer can reach.
  media.custom_margins = MediaMargins{LargestMargin(http, dest, info, "media-left-margin"),
                                      LargestMargin(http, dest, info, "media-bottom-margin"),
                                      LargestMargin(http, dest, info, "media-right-margin"),
                                      LargestMargin(http, dest, info, "media-top-margin")};
  return media;
}

}  // namespace

// A connection to the scheduler whose every wait is bounded: the time-out
// callback is asked every kPollSeconds, and gives up at the deadline or
// when a signal that ends the program has come.
struct CupsPrinter::Connection {
  http_t* http = nullptr;
  Clock::time_point deadline;
  int (*stop_signal)() = nullptr;
  // These two record why KeepWaiting gave up, for CallError to read. Arm clears them, so they
  // speak of the last armed call only.
  bool timed_out = false;
  bool stopped = false;

  ~Connection() {
    if (http != nullptr) httpClose(http);
  }
  // Starts the bound of one call.
  void Arm(int timeout_ms) {
    // Arm has to come before a call that may wait: with a deadline already past, the first
    // time-out callback would end the new call at once. Calls made after one Arm share its bound.
    deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    timed_out = false;
    stopped = false;
  }
  static int KeepWaiting(http_t*, void* data) {
    auto* self = static_cast<Connection*>(data);
    // The signal is looked at before the clock, so when both hold the call is reported as stopped.
    // Returning 0 makes libcups give up; 1 lets it wait another kPollSeconds.
    if (self->stop_signal != nullptr && self->stop_signal() != 0) {
      self->stopped = true;
      return 0;
    }
    if (Clock::now() >= self->deadline) {
      self->timed_out = true;
      return 0;
    }
    return 1;
  }
};

// An open raw job: its own connection to the scheduler (the status queries
// use another, as this one is busy with the document), the queue it went
// to, its id, and where the stream stands: the form feed that ends the
// label job ends the job.
struct CupsPrinter::Job {
  // Null for labels to be rendered: such a Job serves only for its scanner, and its id stays 0.
  std::unique_ptr<Connection> connection;
  int id = 0;
  escp::FormFeedScanner scanner;
};

CupsPrinter::CupsPrinter(CupsOptions options)
    : options_(std::move(options)), queue_(options_.queue) {}

CupsPrinter::~CupsPrinter() {
  // A job that never reached its form feed is abandoned, not printed half.
  if (job_ && job_->id != 0) CancelJob();
  // The renderer is destroyed only if OpenRenderer succeeded, since renderer_ is not known to be
  // filled before that.
  if (renderer_open_ && renderer_.destroy) renderer_.destroy(renderer_.renderer);
}

// Gives a connection with its time-out callback set, or null with the reason in problem_.
std::unique_ptr<CupsPrinter::Connection> CupsPrinter::Connect() {
  auto connection = std::make_unique<Connection>();
  connection->stop_signal = options_.stop_signal;
  // httpConnect2 bounds the connection itself; a signal stops it through
  // its cancel flag only between its tries, so the bound is kept short.
  int cancel = 0;
  connection->http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                  options_.timeout_ms, &cancel);
  if (connection->http == nullptr) {
    problem_ = std::string("the CUPS scheduler at ") + cupsServer() +
               " cannot be reached: " + cupsLastErrorString();
    return nullptr;
  }
  // libcups keeps this pointer for as long as the connection lives, so a Connection must not
  // change its address. It is held by unique_ptr for that: passing it on moves the pointer, not
  // the object.
  httpSetTimeout(connection->http, kPollSeconds, &Connection::KeepWaiting, connection.get());
  return connection;
}

std::string CupsPrinter::CallError(const Connection& connection) const {
  // The flags come before libcups' own text, which would not tell that a signal or our deadline
  // ended the wait. Callers ask before they close the connection or make another CUPS call, as
  // either could lose the reason.
  if (connection.stopped) return "stopped by a signal";
  if (connection.timed_out) {
    return "the CUPS scheduler did not answer within " +
           std::to_string(options_.timeout_ms / 1000) + " s";
  }
  return cupsLastErrorString();
}

// True only when the queue exists, is not stopped and accepts jobs; otherwise problem_ says which
// of these failed. The connection is opened on first use and kept while it answers.
bool CupsPrinter::AskQueue() {
  if (!status_connection_) status_connection_ = Connect();
  if (!status_connection_) return false;
  Connection& c = *status_connection_;
  if (queue_.empty()) {
    c.Arm(options_.timeout_ms);
    const DestPtr dest(cupsGetNamedDest(c.http, nullptr, nullptr));
    if (!dest) {
      problem_ =
          "there is no default CUPS destination (" + CallError(c) + "); lpstat -e lists the queues";
      status_connection_.reset();
      return false;
    }
    // The default is looked up once and its name kept, so that later queries and jobs go to the
    // same queue even if the default changes meanwhile.
    queue_ = dest->name;
  }
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  // The queue's name is escaped as the URI is put together, so a character with a meaning in URIs
  // does not alter the path. The request travels over c.http, whatever host the URI names.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", queue_.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const kAttributes[] = {"printer-state", "printer-state-message",
                                            "printer-state-reasons", "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  c.Arm(options_.timeout_ms);
  const IppPtr response(cupsDoRequest(c.http, request, "/"));
  // IPP success codes run up to IPP_STATUS_OK_EVENTS_COMPLETE; anything above it is a refusal or
  // an error, even when a response came back.
  if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    // Not found is a proper answer from the scheduler, so here the connection is kept for the next
    // query.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      problem_ = "the CUPS queue " + queue_ + " does not exist (lpstat -e lists the queues)";
    } else {
      problem_ = "the CUPS scheduler did not answer for the queue " + queue_ + ": " + CallError(c);
      // A connection the answer did not come back on cannot be trusted.
      status_connection_.reset();
    }
    return false;
  }
  const std::string message = Text(response.get(), "printer-state-message");
  const std::string why =
      message.empty() ? Keywords(response.get(), "printer-state-reasons") : message;
  ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
  // Only a stopped queue is refused. One that is busy printing passes, as its jobs wait their turn
  // in the scheduler.
  if (state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED) {
    problem_ = "the CUPS queue " + queue_ + " is stopped" + (why.empty() ? "" : ": " + why) +
               " (cupsenable " + queue_ + " starts it)";
    return false;
  }
  ipp_attribute_t* accepting =
      ippFindAttribute(response.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  // An answer without this attribute is taken as not accepting, so labels are not sent on a guess.
  if (!accepting || !ippGetBoolean(accepting, 0)) {
    problem_ = "the CUPS queue " + queue_ + " is not accepting jobs" +
               (why.empty() ? "" : ": " + why) + " (cupsaccept " + queue_ + ")";
    return false;
  }
  return true;
}

// Settles once whether labels go raw or rendered, and keeps the answer in form_known_. A failed
// query leaves it unset, so the next call asks again.
bool CupsPrinter::ChooseForm() {
  if (form_known_) return true;
  if (options_.form != CupsForm::kAuto) {
    rendered_ = options_.form == CupsForm::kRendered;
    form_known_ = true;
    return true;
  }
  // A status connection that is still open means queue_ has its name, because AskQueue drops the
  // connection when it finds no default. Only without one must the queue be asked first.
  if (!status_connection_ && !AskQueue()) return false;
  Connection& c = *status_connection_;
  // A queue with a driver has a PPD and takes PDF; a raw queue (no driver)
  // has none and passes the job through unchanged; a queue whose driver
  // takes only raw bytes is a raw queue for the labels.
  // The PPD is only looked at, not kept: into memory it goes.
  const int ppd = ::memfd_create("quentaro-ppd", MFD_CLOEXEC);
  if (ppd < 0) {
    problem_ =
        std::string("the driver of the CUPS queue cannot be asked for: ") + std::strerror(errno);
    return false;
  }
  c.Arm(options_.timeout_ms);
  const http_status_t got = cupsGetFd(c.http, ("/printers/" + queue_ + ".ppd").c_str(), ppd);
  ::close(ppd);
  // OK means there is a PPD, NOT_FOUND that there is none. Any other status settles nothing and
  // must not pass for a raw queue, or a printer with a driver could be sent the ESC/P stream.
  if (got != HTTP_STATUS_OK && got != HTTP_STATUS_NOT_FOUND) {
    problem_ = "the CUPS scheduler did not say whether the queue " + queue_ +
               " has a driver: " + CallError(c);
    status_connection_.reset();
    return false;
  }
  bool takes_pdf = false;
  // A PPD alone is not enough: the queue must list application/pdf too. So no PPD gives raw, a PPD
  // with PDF gives rendered, and a PPD without PDF gives raw.
  if (got == HTTP_STATUS_OK) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", queue_.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "document-format-supported");
    c.Arm(options_.timeout_ms);
    const IppPtr response(cupsDoRequest(c.http, request, "/"));
    if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
      problem_ =
          "the CUPS scheduler did not say what the queue " + queue_ + " takes: " + CallError(c);
      status_connection_.reset();
      return false;
    }
    takes_pdf = Supports(response.get(), "document-format-supported", kPdf);
  }
  rendered_ = takes_pdf;
  form_known_ = true;
  return true;
}

platform::PrinterStatus CupsPrinter::Status() {
  // Bytes waiting in an open raw job are pushed out here, so a short run of labels need not wait
  // for a form feed or for 64 KB to gather. If that fails, the next Send reports it. For rendered
  // labels HandOver does nothing.
  if (job_ && !failed_ && !HandOver()) failed_ = true;
  if (!AskQueue()) return kOffLine;
  if (!ChooseForm()) return kOffLine;
  // The renderer is opened ahead of the first byte, so that one that cannot be had shows as a
  // printer off line rather than as a failure after the labels were taken.
  if (rendered_ && !OpenRenderer()) return kOffLine;
  return kReady;
}

platform::PrinterStatus CupsPrinter::Send(std::uint8_t byte) {
  if (failed_) return out_of_paper_ ? kOutOfPaper : kIoError;
  // The form must be known before the first byte is stored, since raw and rendered bytes take
  // different ways from here on.
  if (!form_known_ && !ChooseForm()) {
    failed_ = true;
    return kIoError;
  }
  if (rendered_) {
    pending_.push_back(byte);
    if (!job_) job_ = std::make_unique<Job>();
    // Nothing leaves the program until the scanner sees the form feed that ends the label job; up
    // to then each byte is answered as ready.
    if (!job_->scanner.Feed(byte)) return kReady;
    return SendRendered();
  }
  // A raw job ends at its form feed and clears job_, so the byte after it opens a new one: each
  // label job becomes a CUPS job of its own.
  if (!job_ && !StartRawJob()) {
    failed_ = true;
    return kIoError;
  }
  // The byte is stored before the scanner is asked, so the closing form feed itself still goes out
  // with the job.
  pending_.push_back(byte);
  bool ok = true;
  if (job_->scanner.Feed(byte)) {
    ok = EndRawJob();
  } else if (pending_.size() >= kHandOverBytes) {
    // The 65536th waiting byte sends the block on, but the document stays open. Should this fail,
    // job_ is kept, and Finish or the destructor cancels it.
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
  if (rendered_) {
    // A rendered job is only sent whole, at its form feed: what came after
    // the last one is no label job.
    job_.reset();
    pending_.clear();
    return;
  }
  // A normal ending closes a raw job even without its form feed. After any other ending, or an
  // earlier failure, the job is cancelled so that part of the labels is not printed.
  if (ending == platform::Ending::kNormal && !failed_) {
    EndRawJob();
  } else {
    CancelJob();
  }
}

bool CupsPrinter::StartRawJob() {
  if (queue_.empty() && !AskQueue()) return false;
  // Held in a local until CUPS has given an id: if connecting or creating fails, the connection
  // closes with it and job_ stays null.
  auto job = std::make_unique<Job>();
  job->connection = Connect();
  if (!job->connection) return false;
  Connection& c = *job->connection;
  c.Arm(options_.timeout_ms);
  job->id = cupsCreateJob(c.http, queue_.c_str(), "Quentaro labels", 0, nullptr);
  if (job->id == 0) {
    problem_ = "CUPS refused the job for the queue " + queue_ + ": " + CallError(c);
    return false;
  }
  // job_ takes the job before the document is started, because CancelJob finds the id there. The
  // reference c stays good, as only the pointers to the connection's owner move.
  job_ = std::move(job);
  // Raw: the ESC/P bytes go to the printer untouched by any filter.
  c.Arm(options_.timeout_ms);
  // CONTINUE means the scheduler now waits for the document's bytes on this connection. It stays
  // busy until the document is finished, so no query can share it.
  if (cupsStartDocument(c.http, queue_.c_str(), job_->id, "labels", CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    // The message is put together before CancelJob, which destroys the connection that c refers
    // to.
    problem_ = "CUPS refused the labels of job " + std::to_string(job_->id) + " for the queue " +
               queue_ + ": " + CallError(c);
    CancelJob();
    return false;
  }
  return true;
}

// Needs an open job; for a raw one its connection must be there as well. The write and the flush
// below share one time bound.
bool CupsPrinter::HandOver() {
  if (rendered_) return true;
  Connection& c = *job_->connection;
  c.Arm(options_.timeout_ms);
  if (!pending_.empty()) {
    const http_status_t sent = cupsWriteRequestData(
        c.http, reinterpret_cast<const char*>(pending_.data()), pending_.size());
    // Cleared whether or not the write went through: after a failure it is not known how much
    // arrived, and sending the block again could print labels twice.
    pending_.clear();
    if (sent != HTTP_STATUS_CONTINUE) {
      problem_ = "the labels could not be sent to the queue " + queue_ + ": " + CallError(c);
      return false;
    }
  }
  // libcups gathers small writes in a buffer of its own; without the flush the last bytes could
  // stay there while the printer waits.
  if (httpFlushWrite(c.http) < 0) {
    problem_ = "the labels could not be sent to the queue " + queue_ + ": " + CallError(c);
    return false;
  }
  return true;
}

// Sends what is left, closes the document and waits for the scheduler's answer. On success and on
// failure alike job_ is null afterwards, so no second ending can reach the same job.
bool CupsPrinter::EndRawJob() {
  const bool handed_over = HandOver();
  bool finished = false;
  if (handed_over) {
    Connection& c = *job_->connection;
    c.Arm(options_.timeout_ms);
    finished = cupsFinishDocument(c.http, queue_.c_str()) == IPP_STATUS_OK;
    if (!finished) {
      problem_ = "CUPS did not take job " + std::to_string(job_->id) + " for the queue " + queue_ +
                 ": " + CallError(c);
    }
  }
  if (!finished) {
    CancelJob();
    return false;
  }
  job_.reset();
  return true;
}

// Needs job_ to be set. It is moved out first, so the printer has no open job any more, whatever
// becomes of the cancel.
void CupsPrinter::CancelJob() {
  pending_.clear();
  std::unique_ptr<Job> job = std::move(job_);
  // Closing the job's connection first ends the unfinished document; the
  // cancel then goes over a connection of its own.
  job->connection.reset();
  // An id of 0 means CUPS never created the job, so there is nothing to cancel.
  if (job->id == 0) return;
  if (auto connection = Connect()) {
    connection->Arm(options_.timeout_ms);
    cupsCancelJob2(connection->http, queue_.c_str(), job->id, 0);
  }
}

bool CupsPrinter::OpenRenderer() {
  if (renderer_open_) return true;
  if (options_.open_renderer == nullptr) {
    problem_ = "the CUPS queue " + queue_ +
               " has a driver and this program cannot render labels for it "
               "(--cups-form=raw sends the ESC/P stream)";
    return false;
  }
  std::string error;
  if (options_.open_renderer(options_.renderer_context, renderer_, error) != 0) {
    problem_ = "the labels for the CUPS queue " + queue_ + " cannot be rendered: " + error;
    return false;
  }
  renderer_open_ = true;
  return true;
}

platform::PrinterStatus CupsPrinter::SendRendered() {
  // Bytes and scanner are given up before anything can fail, so the next label job starts empty
  // and with a fresh scanner.
  std::vector<std::uint8_t> bytes = std::move(pending_);
  pending_.clear();
  job_.reset();
  auto fail = [this](const std::string& why) {
    problem_ = why;
    failed_ = true;
    return kIoError;
  };
  if (!OpenRenderer()) return fail(problem_);
  double width_pt = 0;
  double length_pt = 0;
  const int taken =
      CheckModuleResult(renderer_.take(renderer_.renderer, bytes, width_pt, length_pt));
  // The bytes held no label to print, so no job is made and the printer stays ready.
  if (taken == kCupsRenderNoLabel) return kReady;
  // At the limit the labels already taken are still rendered and submitted; only then is the
  // printer reported as out of paper.
  const bool limit = taken == kCupsRenderLimit;
  if (taken != 0 && !limit) return fail("the labels could not be rendered");

  auto connection = Connect();
  if (!connection) return fail(problem_);
  Connection& c = *connection;
  // The lambda sets the deadline just before the query, so the lookup has the whole time-out to
  // itself.
  const DestPtr dest([&] {
    c.Arm(options_.timeout_ms);
    return cupsGetNamedDest(c.http, queue_.c_str(), nullptr);
  }());
  if (!dest) return fail("the CUPS queue " + queue_ + " cannot be asked: " + CallError(c));
  c.Arm(options_.timeout_ms);
  const InfoPtr info(cupsCopyDestInfo(c.http, dest.get()));
  if (!info) {
    return fail("the CUPS queue " + queue_ + " did not say its media: " + CallError(c));
  }
  const QueueMedia queue_media = MediaOf(c.http, dest.get(), info.get());
  // A queue that names no media (a raw queue the PDF is forced on) takes
  // the labels' own page as it is.
  const MediaChoice choice =
      queue_media.sizes.empty() && queue_media.custom.empty()
          ? MediaChoice{CupsPage{width_pt, length_pt, {}, false}, "", false, ""}
          : ChooseMedia(queue_media, width_pt, length_pt);
  if (!choice.page) {
    return fail("the labels (" + MillimetreSize(width_pt, length_pt) +
                ") do not fit the CUPS queue " + queue_ + ": " + choice.error);
  }
  std::string media = choice.media;
  std::string page_size;
  if (choice.custom) {
    char name[128];
    // Points go back to the hundredths of a millimetre that the name is built from: 288 points are
    // 10160. Rounding matters, as a result a hair below would otherwise be cut to 10159.
    pwgFormatSizeName(name, sizeof name, "custom", nullptr,
                      static_cast<int>(std::lround(choice.page->width_pt / kPointsPerHundredthMm)),
                      static_cast<int>(std::lround(choice.page->length_pt / kPointsPerHundredthMm)),
                      nullptr);
    media = name;
    char custom[64];
    // The same size in points for a PPD driver's PageSize option: 288 x 108 points give
    // Custom.288.00x108.00. A turned page has its two measures swapped already, and a listed size
    // needs only its media name.
    std::snprintf(custom, sizeof custom, "Custom.%.2fx%.2f", choice.page->width_pt,
                  choice.page->length_pt);
    page_size = custom;
  }
  std::string pdf;
  // The page carries the margins and the quarter turn with it, so the renderer draws for the
  // chosen media and not for the labels' own measures.
  if (CheckModuleResult(renderer_.render(renderer_.renderer, *choice.page, pdf)) != 0) {
    return fail("the labels could not be rendered");
  }
  if (!SubmitPdf(pdf, media, page_size)) {
    failed_ = true;
    return kIoError;
  }
  if (limit) {
    problem_ = escp::FormLimitText(escp::kDefaultMaxForms);
    failed_ = true;
    // Kept apart from failed_ so that later bytes are answered with out of paper too, and not with
    // a plain I/O error.
    out_of_paper_ = true;
    return kOutOfPaper;
  }
  return kReady;
}

// Creates a job, sends the PDF as its only document and finishes it. True means the scheduler took
// the job, not that it has been printed.
bool CupsPrinter::SubmitPdf(const std::string& pdf, const std::string& media,
                            const std::string& page_size) {
  auto connection = Connect();
  if (!connection) return false;
  Connection& c = *connection;
  cups_option_t* job_options = nullptr;
  int count = 0;
  if (!media.empty()) count = cupsAddOption("media", media.c_str(), count, &job_options);
  if (!page_size.empty()) count = cupsAddOption("PageSize", page_size.c_str(), count, &job_options);
  // The page is drawn to the media's size already: no filter may scale it.
  count = cupsAddOption("fit-to-page", "false", count, &job_options);
  c.Arm(options_.timeout_ms);
  const int id = cupsCreateJob(c.http, queue_.c_str(), "Quentaro labels", count, job_options);
  // The options are freed before the id is looked at, so a refused job does not leak them.
  cupsFreeOptions(count, job_options);
  if (id == 0) {
    problem_ = "CUPS refused the job for the queue " + queue_ + ": " + CallError(c);
    return false;
  }
  c.Arm(options_.timeout_ms);
  bool ok =
      cupsStartDocument(c.http, queue_.c_str(), id, "labels", kPdf, 1) == HTTP_STATUS_CONTINUE;
  if (ok) {
    c.Arm(options_.timeout_ms);
    // The PDF goes out in one call, so a single time-out bounds the sending of all of it.
    ok = cupsWriteRequestData(c.http, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
  }
  if (ok) {
    c.Arm(options_.timeout_ms);
    ok = cupsFinishDocument(c.http, queue_.c_str()) == IPP_STATUS_OK;
  }
  if (!ok) {
    problem_ = "CUPS did not take job " + std::to_string(id) + " for the queue " + queue_ + ": " +
               CallError(c);
    // The connection is closed first, which ends the half-sent document; the cancel then needs one
    // of its own. From here c refers to nothing, which is why the message is made above.
    connection.reset();
    if (auto cancel = Connect()) {
      cancel->Arm(options_.timeout_ms);
      cupsCancelJob2(cancel->http, queue_.c_str(), id, 0);
    }
  }
  return ok;
}

}  // namespace quentaro::host
