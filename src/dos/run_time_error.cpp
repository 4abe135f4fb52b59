/*
 * Composes the message of a run-time error once, at construction, so what() carries the number,
 * its meaning and the place.
 */
#include "dos/run_time_error.h"

namespace quentaro::dos {

std::string ErrorMeaning(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::kIllegalFunctionCall:
      return "illegal function call";
    case ErrorNumber::kOutOfMemory:
      return "out of memory";
    case ErrorNumber::kSubscriptOutOfRange:
      return "subscript out of range";
    case ErrorNumber::kDeviceTimeOut:
      return "device time-out";
    case ErrorNumber::kOutOfPaper:
      return "out of paper";
    case ErrorNumber::kDeviceIoError:
      return "device I/O error";
  }
  // The switch has no default, so a compiler can warn about an enumerator that lacks a text.
  return "error";
}

// kOutOfPaper at kPrinterRow gives "run-time error 27 (out of paper) at 5306".
RunTimeError::RunTimeError(ErrorNumber number, ErrorPlace place)
    : std::runtime_error("run-time error " + std::to_string(static_cast<int>(number)) + " (" +
                         ErrorMeaning(number) + ") at " +
                         std::to_string(static_cast<std::int32_t>(place))),
      number_(number),
      place_(place) {}

}  // namespace quentaro::dos
