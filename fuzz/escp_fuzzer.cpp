// libFuzzer entry for the ESC/P interpreter (configure with
// -DQUENTARO_FUZZ=ON and clang): the first byte picks the printer model.

#include <cstdio>
#include <cstdlib>

#include "escp/fuzz/escp_fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto pins =
      (data[0] & 1) ? quentaro::escp::PinCount::kTwentyFour : quentaro::escp::PinCount::kNine;
  if (const char* fault = quentaro::testing::CheckEscpStream({data + 1, size - 1}, pins)) {
    std::fprintf(stderr, "escp fuzz: %s\n", fault);
    std::abort();
  }
  return 0;
}
