// The program's numbered run-time errors (the classic list: 5 illegal function
// call, 9 subscript out of range, 24 device time-out, 27 out of paper, 57
// device I/O error). One exception type carries them from where they arise to
// the error trap, which shows the error window; nothing else is thrown across
// a layer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quentaro::dos {

enum class ErrorNumber : std::int16_t {
  kIllegalFunctionCall = 5,
  kOutOfMemory = 7,
  kSubscriptOutOfRange = 9,
  kDeviceTimeOut = 24,
  kOutOfPaper = 27,
  kDeviceIoError = 57,
};

// Where an error arose: a number per raising step, shown in the error window.
// Numbers are grouped by layer (2xxx screen, 4xxx directory, 5xxx labels and
// printing, 1xxx program flow tables) and never reused.
enum class ErrorPlace : std::int32_t {
  kSetColour = 2101,
  kDirNamesStore = 1101,
  kPrintListStore = 1102,
  kMarkListStore = 1103,
  kMenuItemsStore = 1104,
  kAnswerItemsStore = 1105,
  kTableStore = 1199,
  kPrinterByte = 5301,
  // The parts of a label's byte stream, so the window tells where a printer
  // failed: set-up, heading, free space line, rule and tab stops, a file row,
  // the gap to the next label, the form feed.
  kPrinterSetUp = 5302,
  kPrinterHeading = 5303,
  kPrinterFreeSpace = 5304,
  kPrinterRule = 5305,
  kPrinterRow = 5306,
  kPrinterLabelGap = 5307,
  kPrinterFormFeed = 5308,
  // The printer reset sent on the way out.
  kPrinterReset = 1401,
  // A failure of the run-time library itself (memory) in no particular step.
  kRunTimeLibrary = 1999,
};

class RunTimeError : public std::runtime_error {
 public:
  RunTimeError(ErrorNumber number, ErrorPlace place);

  ErrorNumber number() const { return number_; }
  ErrorPlace place() const { return place_; }

 private:
  ErrorNumber number_;
  ErrorPlace place_;
};

// "out of paper", "subscript out of range", ...: for the line on stderr.
std::string ErrorMeaning(ErrorNumber number);

}  // namespace quentaro::dos
