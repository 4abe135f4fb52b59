#include "labels/printer_channel.h"

namespace quentaro::labels {

std::optional<dos::ErrorNumber> SendFailure(platform::PrinterStatus status) {
  if (status.OutOfPaper()) return dos::ErrorNumber::kOutOfPaper;
  if (status.IoError()) return dos::ErrorNumber::kDeviceIoError;
  if (status.TimeOut()) return dos::ErrorNumber::kDeviceTimeOut;
  return std::nullopt;
}

void SendPrinterByte(platform::Platform& platform, std::uint8_t byte, dos::ErrorPlace place) {
  if (const auto failure = SendFailure(platform.PrinterSend(byte))) {
    throw dos::RunTimeError(*failure, place);
  }
}

void SendPrinterBytes(platform::Platform& platform, std::string_view bytes, dos::ErrorPlace place) {
  for (const char c : bytes) SendPrinterByte(platform, static_cast<std::uint8_t>(c), place);
}

}  // namespace quentaro::labels
