// The CUPS printer against a real scheduler of the test's own.
#include "host/printers/cups_printer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "cups/throwaway_cupsd.h"
#include "host/printers/printer_target.h"

namespace quentaro::host {
namespace {

using test_support::ThrowawayCupsd;

class CupsPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cupsd_ = new ThrowawayCupsd();
    if (cupsd_->running() && !cupsd_->AddQueue("Q")) {
      ADD_FAILURE() << "lpadmin could not add the queue Q";
    }
  }
  static void TearDownTestSuite() {
    delete cupsd_;
    cupsd_ = nullptr;
  }
  void SetUp() override {
    if (!cupsd_->running()) {
      if (test_support::CupsRequired())
        FAIL() << "no CUPS scheduler for the test: " << cupsd_->error();
      GTEST_SKIP() << "no CUPS scheduler: " << cupsd_->error();
    }
  }

  // The state of the newest job of queue Q.
  static ipp_jstate_t LastJobState() {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "Q", 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    int newest = 0;
    for (int i = 0; i < n; ++i) {
      if (jobs[i].id > newest) {
        newest = jobs[i].id;
        state = jobs[i].state;
      }
    }
    cupsFreeJobs(n, jobs);
    return state;
  }

  static ThrowawayCupsd* cupsd_;
};

ThrowawayCupsd* CupsPrinterTest::cupsd_ = nullptr;

std::string Send(PrinterTarget& printer, const std::string& bytes) {
  for (const char c : bytes) {
    const platform::PrinterStatus s = printer.Send(static_cast<std::uint8_t>(c));
    if (s.bits != platform::PrinterStatus::kReady) return "status " + std::to_string(s.bits);
  }
  return "ok";
}

TEST_F(CupsPrinterTest, TwoLabelsTravelAsOneRawJobUnchanged) {
  // Every byte value but the form feed (which ends a label job), so that any
  // filter or conversion on the way would show.
  std::string label1;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x0C) label1 += static_cast<char>(b);
  }
  const std::string gap = "\r\n\r\n\r\n";
  const std::string label2 = "\x1B@PAGE 2 0F LABEL\r\n";
  const auto before = cupsd_->JobFiles("Q").size();

  auto printer = OpenPrinterTarget("cups:Q");
  ASSERT_EQ(printer->Status().bits, platform::PrinterStatus::kReady);
  ASSERT_EQ(Send(*printer, label1 + gap), "ok");
  // The readiness test before the next label hands the first one over: the
  // scheduler holds it (in the file it receives the document into) before
  // the job ends.
  ASSERT_EQ(printer->Status().bits, platform::PrinterStatus::kReady);
  EXPECT_TRUE(ThrowawayCupsd::WaitFor([&] {
    for (const auto& e : std::filesystem::directory_iterator(cupsd_->spool())) {
      if (e.is_regular_file() && e.file_size() == label1.size() + gap.size()) return true;
    }
    return false;
  })) << "the first label did not reach the scheduler before the second began";
  ASSERT_EQ(Send(*printer, label2 + "\f"), "ok");
  printer->Finish(platform::Ending::kNormal);

  ASSERT_TRUE(ThrowawayCupsd::WaitFor([&] { return cupsd_->JobFiles("Q").size() > before; }))
      << "the job never reached the backend";
  const auto files = cupsd_->JobFiles("Q");
  ASSERT_EQ(files.size(), before + 1) << "the label job was split";
  EXPECT_EQ(ThrowawayCupsd::ReadFile(files.back()), label1 + gap + label2 + "\f");
}

TEST_F(CupsPrinterTest, StoppedRejectingOrUnknownQueueIsNotReady) {
  auto printer = OpenPrinterTarget("cups:Q");
  ASSERT_EQ(printer->Status().bits, platform::PrinterStatus::kReady);

  ASSERT_TRUE(cupsd_->Run({"/usr/sbin/cupsdisable", "Q"}));
  EXPECT_EQ(printer->Status().bits, 0) << "stopped queue";
  ASSERT_TRUE(cupsd_->Run({"/usr/sbin/cupsenable", "Q"}));
  EXPECT_EQ(printer->Status().bits, platform::PrinterStatus::kReady) << "enabled again";

  ASSERT_TRUE(cupsd_->Run({"/usr/sbin/cupsreject", "Q"}));
  EXPECT_EQ(printer->Status().bits, 0) << "queue not accepting jobs";
  ASSERT_TRUE(cupsd_->Run({"/usr/sbin/cupsaccept", "Q"}));
  EXPECT_EQ(printer->Status().bits, platform::PrinterStatus::kReady) << "accepting again";

  auto unknown = OpenPrinterTarget("cups:NoSuchQueue");
  EXPECT_EQ(unknown->Status().bits, 0) << "unknown queue";
  // No job can be made there: an I/O error, for the first byte and after.
  EXPECT_EQ(unknown->Send(0x1B).bits, platform::PrinterStatus::kIoError);
  EXPECT_EQ(unknown->Send(0x40).bits, platform::PrinterStatus::kIoError);
}

TEST_F(CupsPrinterTest, JobOpenWhenTheProgramEndsAfterAnErrorIsCancelled) {
  const auto before = cupsd_->JobFiles("Q").size();
  auto printer = OpenPrinterTarget("cups:Q");
  ASSERT_EQ(Send(*printer,
                 "\x1B@\x1B"
                 "0half a label"),
            "ok");
  ASSERT_EQ(printer->Status().bits, platform::PrinterStatus::kReady);
  printer->Finish(platform::Ending::kAfterError);
  EXPECT_TRUE(ThrowawayCupsd::WaitFor([] { return LastJobState() == IPP_JSTATE_CANCELED; }))
      << "job state " << LastJobState();
  EXPECT_EQ(cupsd_->JobFiles("Q").size(), before) << "a cancelled job was printed";
}

// The scheduler stopped (SIGSTOP) answers nothing: a status query gives up
// at its time-out and says so, and a signal that ends the program ends the
// wait at once, whatever the time-out.
TEST_F(CupsPrinterTest, AStoppedSchedulerIsNotReadyAtTheTimeOutAndASignalEndsTheWait) {
  static int pending_signal = 0;
  struct Case {
    const char* name;
    int timeout_ms;
    int signal;
    std::chrono::milliseconds at_most;
    const char* problem;
  };
  const Case cases[] = {
      {"time-out", 1000, 0, std::chrono::milliseconds(4000), "did not answer within 1 s"},
      {"signal", 60000, SIGTERM, std::chrono::milliseconds(2000), "stopped by a signal"},
  };
  for (const Case& c : cases) {
    CupsOptions options;
    options.queue = "Q";
    options.timeout_ms = c.timeout_ms;
    options.stop_signal = [] { return pending_signal; };
    pending_signal = 0;
    CupsPrinter printer(options);
    ASSERT_EQ(printer.Status().bits, platform::PrinterStatus::kReady) << "case: " << c.name;
    ASSERT_EQ(::kill(cupsd_->pid(), SIGSTOP), 0);
    pending_signal = c.signal;
    const auto start = std::chrono::steady_clock::now();
    const auto status = printer.Status();
    const auto took = std::chrono::steady_clock::now() - start;
    ::kill(cupsd_->pid(), SIGCONT);
    EXPECT_EQ(status.bits, 0) << "case: " << c.name;
    EXPECT_LT(took, c.at_most) << "case: " << c.name;
    EXPECT_NE(printer.Problem().find(c.problem), std::string::npos)
        << printer.Problem() << " case: " << c.name;
  }
}

}  // namespace
}  // namespace quentaro::host
