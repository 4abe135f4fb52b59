// A short fuzz run of the ESC/P interpreter, so every test run (and CI under
// the sanitizers) feeds it streams no program would send: random bytes
// heavy in ESC and command letters, and the label stream cut at every byte.
// QUENTARO_FUZZ_STREAMS sets how many random streams (default 3000).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "escp/interpreter.h"
#include "escp/label_stream_fixture.h"
#include "fuzz/escp_stream_check.h"

namespace quentaro::test_support {
namespace {

// Ends the test program when the work under it does not finish in time: a
// hang in the interpreter must not stall the test run for ever.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "escp fuzz: no end after %lld s\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

std::vector<std::uint8_t> RandomStream(std::mt19937& rng) {
  static const std::string kLetters =
      "@0123456789<=>!#$%&'()*+-./:?ABCDEFGHIJKLMNOPQRSTUVWXYZ\\^abcdefghijklmnopqrstuvwxyz"
      "\x0e\x0f\x19";
  std::uniform_int_distribution<int> length(0, 600);
  std::uniform_int_distribution<int> kind(0, 99);
  std::uniform_int_distribution<int> any(0, 255);
  std::uniform_int_distribution<int> small(0, 15);
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(length(rng)));
  for (auto& byte : out) {
    const int k = kind(rng);
    int value;
    if (k < 20) {
      value = 0x1B;
    } else if (k < 45) {
      value = static_cast<unsigned char>(kLetters[letter(rng)]);
    } else if (k < 65) {
      value = small(rng);
    } else if (k < 80) {
      value = 'A' + small(rng);
    } else {
      value = any(rng);
    }
    byte = static_cast<std::uint8_t>(value);
  }
  return out;
}

TEST(EscpFuzzTest, RandomStreamsAreTakenSoundly) {
  int streams = 3000;
  if (const char* env = std::getenv("QUENTARO_FUZZ_STREAMS")) streams = std::atoi(env);
  const Watchdog watchdog(std::chrono::seconds(300));
  std::mt19937 rng(20240501);
  for (int i = 0; i < streams; ++i) {
    const auto stream = RandomStream(rng);
    for (const auto pins : {escp::PinCount::kNine, escp::PinCount::kTwentyFour}) {
      const char* fault = CheckEscpStream(stream, pins);
      ASSERT_EQ(fault, nullptr) << fault << " in stream " << i;
    }
  }
}

// A label job cut off after any byte prints what came before the cut and
// nothing else: its characters are the first ones of the whole job.
TEST(EscpFuzzTest, LabelStreamCutAnywhereEndsCleanly) {
  const Watchdog watchdog(std::chrono::seconds(300));
  const auto stream = LabelJobStream(LabelFileNames(66), "CUT ANYWHERE   ", 1024);
  std::vector<escp::Glyph> whole;
  for (const auto& form : escp::InterpretStream(stream)) {
    whole.insert(whole.end(), form.glyphs.begin(), form.glyphs.end());
  }
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    const std::span<const std::uint8_t> prefix(stream.data(), cut);
    ASSERT_EQ(CheckEscpStream(prefix, escp::PinCount::kNine), nullptr) << "cut at " << cut;
    std::size_t i = 0;
    for (const auto& form : escp::InterpretStream(prefix)) {
      for (const auto& g : form.glyphs) {
        ASSERT_LT(i, whole.size()) << "cut at " << cut;
        ASSERT_TRUE(SameGlyph(g, whole[i])) << "glyph " << i << " cut at " << cut;
        ++i;
      }
    }
  }
}

}  // namespace
}  // namespace quentaro::test_support
