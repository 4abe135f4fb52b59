#include "platform/run_time_error.h"

namespace quentaro::platform {

std::string ErrorMeaning(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::IllegalFunctionCall:
      return "illegal function call";
    case ErrorNumber::OutOfMemory:
      return "out of memory";
    case ErrorNumber::SubscriptOutOfRange:
      return "subscript out of range";
    case ErrorNumber::DeviceTimeOut:
      return "device time-out";
    case ErrorNumber::OutOfPaper:
      return "out of paper";
    case ErrorNumber::DeviceIoError:
      return "device I/O error";
  }
  return "error";
}

RunTimeError::RunTimeError(ErrorNumber number, ErrorPlace place)
    : std::runtime_error("run-time error " + std::to_string(static_cast<int>(number)) + " (" +
                         ErrorMeaning(number) + ") at " +
                         std::to_string(static_cast<std::int32_t>(place))),
      number_(number),
      place_(place) {}

}  // namespace quentaro::platform
