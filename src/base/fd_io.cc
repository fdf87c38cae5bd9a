/*
 * Writes a whole buffer to a descriptor, going on after interrupted and partial writes; on false,
 * part may already be written.
 */
#include "fd_io.h"

#include <errno.h>
#include <unistd.h>

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno, so the caller is given one.
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
