// The system's file operations for the journals.
#include "journal_files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "fd_io.h"

// Thin wrappers over the POSIX file calls, reached through one shared object made at the first
// call of system().
journal_files* journal_files::system() {
  static journal_files the_system;
  return &the_system;
}

int journal_files::open(const std::string& path, bool make) {
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  // O_EXCL makes the open fail when the path already exists, so making never appends to an earlier
  // journal.
  if (make) flags |= O_CREAT | O_EXCL;
  return ::open(path.c_str(), flags, 0664);
}

bool journal_files::write(int fd, const char* data, size_t n) {
  return write_all(fd, data, n);
}

int journal_files::sync(int fd) {
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

bool journal_files::truncate(int fd, long long length) {
  return ::ftruncate(fd, length) == 0;
}

void journal_files::close(int fd) { ::close(fd); }
