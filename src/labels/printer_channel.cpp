#include "labels/printer_channel.h"

namespace quentaro::labels {

std::optional<platform::ErrorNumber> SendFailure(platform::PrinterStatus status) {
  if (status.OutOfPaper()) return platform::ErrorNumber::kOutOfPaper;
  if (status.IoError()) return platform::ErrorNumber::kDeviceIoError;
  if (status.TimeOut()) return platform::ErrorNumber::kDeviceTimeOut;
  return std::nullopt;
}

void SendPrinterByte(platform::Platform& platform, std::uint8_t byte, platform::ErrorPlace place) {
  if (const auto failure = SendFailure(platform.PrinterSend(byte))) {
    throw platform::RunTimeError(*failure, place);
  }
}

void SendPrinterBytes(platform::Platform& platform, std::string_view bytes,
                      platform::ErrorPlace place) {
  for (const char c : bytes) SendPrinterByte(platform, static_cast<std::uint8_t>(c), place);
}

}  // namespace quentaro::labels
