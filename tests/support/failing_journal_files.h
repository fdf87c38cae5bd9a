// The journals' file operations as a full or failing disk makes them, for
// tests: handed to a journal_shelf, they fail the writes and syncs asked
// for, and are the system's otherwise.
#ifndef ANTICHESS_FAILING_JOURNAL_FILES_H
#define ANTICHESS_FAILING_JOURNAL_FILES_H

#include <errno.h>

#include <atomic>

#include "journal_files.h"

class failing_journal_files : public journal_files {
 public:
  // The next `writes` writes (a record, or a journal's first lines) and
  // the next `syncs` syncs fail with error; the failing writes begin after
  // `after` whole ones, and each writes half its bytes before it fails.
  void fail(int writes, int syncs, int error, int after = 0) {
    writes_before_failing_ = after;
    failing_writes_ = writes;
    failing_syncs_ = syncs;
    error_ = error;
  }

  bool write(int fd, const char* data, size_t n) override {
    if (failing_writes_ > 0 && writes_before_failing_ > 0) {
      writes_before_failing_--;
    } else if (failing_writes_ > 0) {
      failing_writes_--;
      bool half = journal_files::write(fd, data, n / 2);  // cut short
      if (half) errno = error_;
      return false;
    }
    return journal_files::write(fd, data, n);
  }
  // Called from the shelf's syncing threads.
  int sync(int fd) override {
    if (failing_syncs_.load() > 0 && failing_syncs_.fetch_sub(1) > 0)
      return error_.load();
    return journal_files::sync(fd);
  }

 private:
  int failing_writes_ = 0;
  int writes_before_failing_ = 0;
  std::atomic<int> failing_syncs_{0};
  std::atomic<int> error_{EIO};
};

#endif
