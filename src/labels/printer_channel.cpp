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

void PrinterChannel::Send(std::string_view bytes, dos::ErrorPlace place) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  if (!pieces_.empty() && pieces_.back().place == place) {
    pieces_.back().end = pending_.size();
  } else {
    pieces_.push_back({pending_.size(), place});
  }
}

void PrinterChannel::Flush() {
  const std::string pending = std::move(pending_);
  const std::vector<Piece> pieces = std::move(pieces_);
  pending_.clear();
  pieces_.clear();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pending.data()),
                                            pending.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const platform::PrinterRun run = platform_.PrinterSendBytes(bytes.subspan(at));
    at += run.taken;
    if (at >= bytes.size()) break;
    if (const std::optional<dos::ErrorNumber> failure = SendFailure(run.status)) {
      for (const Piece& piece : pieces) {
        if (at < piece.end) throw dos::RunTimeError(*failure, piece.place);
      }
    }
    ++at;  // a run stops only at a failure; a status that is none lets the rest go on
  }
}

}  // namespace quentaro::labels
