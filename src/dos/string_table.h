// A string table with a fixed index range, as the program's lists are kept:
// storing outside the range is run-time error 9 (subscript out of range),
// which ends in the error window. Reading outside it is the same error.
#pragma once

#include <string>
#include <vector>

#include "dos/run_time_error.h"

namespace quentaro::dos {

class StringTable {
 public:
  // Elements first..last, all empty.
  StringTable(int first, int last, ErrorPlace place)
      : first_(first),
        last_(last),
        place_(place),
        items_(static_cast<std::size_t>(last - first + 1)) {}

  const std::string& operator[](int index) const { return items_[Slot(index)]; }
  std::string& operator[](int index) { return items_[Slot(index)]; }

  // Stores text at index (error 9 outside the range).
  void Set(int index, std::string text) { items_[Slot(index)] = std::move(text); }

  // Every element becomes the empty string.
  void Clear() {
    for (auto& item : items_) item.clear();
  }

 private:
  std::size_t Slot(int index) const {
    if (index < first_ || index > last_) {
      throw RunTimeError(ErrorNumber::kSubscriptOutOfRange, place_);
    }
    return static_cast<std::size_t>(index - first_);
  }

  int first_;
  int last_;
  ErrorPlace place_;
  std::vector<std::string> items_;
};

}  // namespace quentaro::dos
