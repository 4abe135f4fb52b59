#include "bulk/batch_platform.h"

#include "dos/run_time_error.h"

namespace quentaro::bulk {

BatchPlatform::BatchPlatform(std::unique_ptr<host::PrinterTarget> printer)
    : printer_(std::move(printer)) {}

void BatchPlatform::SetDriveA(std::unique_ptr<host::DriveSource> source) {
  drives_ = host::DosDrives(std::move(source), std::unique_ptr<host::DriveSource>());
  prompted_status_.reset();
}

void BatchPlatform::WaitForInput() {
  prompted_status_ = last_status_;
  throw dos::RunTimeError(dos::ErrorNumber::kDeviceTimeOut, dos::ErrorPlace::kPrinterByte);
}

platform::PrinterStatus BatchPlatform::PrinterGetStatus() {
  last_status_ = printer_->Status();
  return last_status_;
}

void BatchPlatform::Shutdown(platform::Ending ending) {
  if (shut_down_) return;
  shut_down_ = true;
  printer_->Finish(ending);
}

}  // namespace quentaro::bulk
