// Writing to a file descriptor.
#ifndef ANTICHESS_FD_IO_H
#define ANTICHESS_FD_IO_H

#include <cstddef>

// Writes all n bytes of data to fd, retrying interrupted and partial
// writes. False when a write fails (errno tells why; EIO when the
// descriptor took nothing).
bool write_all(int fd, const char* data, std::size_t n);

#endif
