// The ESC/P interpreter: any byte stream must be taken without a crash, put
// every character on its form and give the same forms fed at once or a byte
// at a time. The first byte picks the printer model.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/escp_stream_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto pins =
      (data[0] & 1) ? quentaro::escp::PinCount::kTwentyFour : quentaro::escp::PinCount::kNine;
  if (const char* fault = quentaro::test_support::CheckEscpStream({data + 1, size - 1}, pins)) {
    std::fprintf(stderr, "escp fuzz: %s\n", fault);
    std::abort();
  }
  return 0;
}
