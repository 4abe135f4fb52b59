/*
 * Fills a buffer with repeated pread calls, which leave the descriptor's own position alone.
 */
#include "host/drives/file_read.h"

#include <unistd.h>

#include <cerrno>

namespace quentaro::host {

bool ReadFileAt(int fd, std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file has ended; carrying on would loop forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quentaro::host
