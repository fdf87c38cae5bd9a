// The file operations the journals and their shelf make on a journal's
// file: the system's by default (journal_files::system()); a test hands
// the shelf others, that fail as a full or failing disk would.
#ifndef ANTICHESS_JOURNAL_FILES_H
#define ANTICHESS_JOURNAL_FILES_H

#include <cstddef>
#include <string>

class journal_files {
 public:
  // The operations of the system itself.
  static journal_files* system();

  // Opens the journal at path to append to it, making it when make (and
  // refusing when it is there already). The descriptor, or -1 with errno.
  virtual int open(const std::string& path, bool make);
  // Writes all n bytes; false with errno when they were not all written
  // (some may have been).
  virtual bool write(int fd, const char* data, size_t n);
  // fdatasync: errno, or 0 when the file's data reached the disk. Called
  // from the shelf's syncing threads, several at once.
  virtual int sync(int fd);
  // The file is cut to length bytes; false with errno when it is not.
  virtual bool truncate(int fd, long long length);
  virtual void close(int fd);

  virtual ~journal_files() = default;
};

#endif
