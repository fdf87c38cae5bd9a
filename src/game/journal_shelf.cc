// The games folder: its journals brought to the disk in rounds on helper
// threads, and the journals that failed or could not be read.
#include "journal_shelf.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "fd_io.h"
#include "game_journal.h"
#include "metrics.h"

const char* const journal_not_kept_text =
    "The game could not be saved; try again";

namespace {

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0775) != 0 && errno != EEXIST)
    std::cerr << "cannot make the folder " << path << ": "
              << std::strerror(errno) << "\n";
}

}  // namespace

// Threads that fdatasync a round's files at once, beside the loop; the
// last to finish writes a byte to a pipe the loop watches. They touch
// nothing but this object's plain members (descriptors and counters), never
// collector objects. The threads wait on the crew for ever, from stacks the
// collector does not see: the crew is never collected, even once its shelf
// is gone (a collected crew's mutex would be reused under its threads).
class sync_crew : public gc_object {
 public:
  static void* operator new(std::size_t n) {
    return GC_malloc_uncollectable(n);
  }
  sync_crew() {
    if (::pipe2(signal, O_CLOEXEC) != 0) signal[0] = signal[1] = -1;
  }
  // Starts syncing fds; answers the descriptor readable when all are done.
  int start(const std::vector<int>& fds, journal_files* with) {
    std::lock_guard<std::mutex> lock(m);
    queue = fds;
    files = with;
    results.assign(fds.size(), 0);
    taken = 0;
    finished = 0;
    size_t wanted = std::min<size_t>(fds.size(), 16);
    while (threads < wanted) {
      std::thread([this] { serve(); }).detach();
      threads++;
    }
    work.notify_all();
    return signal[0];
  }
  // After the descriptor became readable: each file's errno (0: synced).
  std::vector<int> finish() {
    char byte;
    while (::read(signal[0], &byte, 1) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(m);
    return results;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      work.wait(lock, [this] { return taken < queue.size(); });
      size_t i = taken++;
      int fd = queue[i];
      journal_files* syncing = files;
      lock.unlock();
      int error = syncing->sync(fd);
      lock.lock();
      results[i] = error;
      if (++finished == queue.size()) {
        char byte = 1;
        while (::write(signal[1], &byte, 1) < 0 && errno == EINTR) {
        }
      }
    }
  }

  int signal[2];
  std::mutex m;
  std::condition_variable work;
  std::vector<int> queue;
  std::vector<int> results;
  journal_files* files = nullptr;  // the running round's
  size_t taken = 0, finished = 0, threads = 0;
};

journal_shelf::journal_shelf(const std::string& folder, bool keep_finished,
                             journal_files* files)
    : folder_(folder),
      keep_finished_(keep_finished),
      files_(files),
      grouped_(false),
      folder_dirty_(false),
      syncs_(0),
      crew_(new sync_crew()),
      round_running_(false),
      round_folder_fd_(-1),
      round_signal_(-1) {
  make_folder(folder_);
}

std::string journal_shelf::path_of(const std::string& number) const {
  return folder_ + "/" + number + ".journal";
}

std::string journal_shelf::subfolder(const char* name) const {
  std::string path = folder_ + "/" + name;
  make_folder(path);
  return path;
}

void journal_shelf::sync_with(event_loop* loop) {
  grouped_ = loop != nullptr;
  if (loop) loop->add_barrier(this);
}

void journal_shelf::written(game_journal* j, bool made) {
  if (made) {
    made_.append(j);
    folder_dirty_ = true;
  }
  for (int i = 0; i < dirty_.length(); i++)
    if (dirty_[i] == j) return;
  dirty_.append(j);
}

void journal_shelf::failed(game_journal* j, const array<long>& requests) {
  failures_++;
  for (int i = 0; i < requests.length(); i++) {
    // A few refusals nobody came for (their peers went away) are dropped
    // once there are many.
    if (refused_.length() >= 4096) refused_.remove_at(0);
    refused_.append(requests[i]);
  }
  if (game* g = j->subject()) failed_.append(g);
}

const char* journal_shelf::refused(long request) {
  for (int i = 0; i < refused_.length(); i++)
    if (refused_[i] == request) {
      refused_.remove_at(i);
      return journal_not_kept_text;
    }
  return nullptr;
}

array<game*> journal_shelf::take_failed() {
  array<game*> games = failed_;
  failed_.clear();
  return games;
}

int journal_shelf::start_round() {
  std::vector<int> fds;
  round_journals_.clear();
  for (int i = 0; i < dirty_.length(); i++) {
    int fd = dirty_[i]->round_file();
    if (fd < 0) continue;
    fds.push_back(fd);
    round_journals_.append(dirty_[i]);
  }
  dirty_.clear();
  round_made_ = made_;
  made_.clear();
  // A new journal's name reaches the disk with its folder.
  round_folder_fd_ = -1;
  if (folder_dirty_)
    round_folder_fd_ =
        ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder_dirty_ = false;
  if (round_folder_fd_ >= 0) fds.push_back(round_folder_fd_);
  if (fds.empty()) return -1;
  round_fds_ = fds;
  round_running_ = true;
  round_started_us_ = monotonic_us();
  round_signal_ = crew_->start(fds, files_);
  return round_signal_;
}

void journal_shelf::finish_round() {
  if (!round_running_) return;
  round_running_ = false;
  std::vector<int> errors = crew_->finish();
  int folder_error = 0;
  if (round_folder_fd_ >= 0) {
    folder_error = errors.back();
    ::close(round_folder_fd_);
    round_folder_fd_ = -1;
    if (folder_error != 0)
      std::cerr << "cannot bring the games folder to the disk: "
                << std::strerror(folder_error) << "\n";
  }
  for (int i = 0; i < round_journals_.length(); i++) {
    int error = errors[static_cast<size_t>(i)];
    // The name of a journal made in the round is kept with the folder.
    if (error == 0 && folder_error != 0)
      for (int k = 0; k < round_made_.length(); k++)
        if (round_made_[k] == round_journals_[i]) error = folder_error;
    round_journals_[i]->round_done(error);
  }
  syncs_ += round_journals_.length();
  rounds_++;
  long long took_us = monotonic_us() - round_started_us_;
  round_us_ += took_us;
  metrics::observe("antichess_journal_round_seconds", "",
                   static_cast<double>(took_us) / 1e6);
  round_journals_.clear();
  round_made_.clear();
  round_fds_.clear();
}

void journal_shelf::sync() {
  if (round_running_) {
    // The running round first; the loop will find nothing to finish.
    pollfd p{round_signal_, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    finish_round();
  }
  int fd = start_round();
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  finish_round();
}

void journal_shelf::set_aside(const std::string& file, const std::string& why,
                              const std::string& in) {
  std::string aside = subfolder("damaged");
  std::string from = folder_ + "/" + (in.empty() ? "" : in + "/") + file;
  std::string to = aside + "/" + file;
  if (::rename(from.c_str(), to.c_str()) != 0)
    std::cerr << "journal " << from << " cannot be read (" << why
              << ") nor moved to " << aside << ": " << std::strerror(errno)
              << "\n";
  else
    std::cerr << "journal " << from << " cannot be read (" << why
              << "); moved to " << to << "\n";
}

void journal_shelf::cut_back(const std::string& file, long long keep,
                             const std::string& why) {
  std::string aside = subfolder("damaged");
  std::string from = folder_ + "/" + file;
  std::string to = aside + "/" + file + ".rest";
  // The rest is copied first: should copying fail, nothing is cut.
  std::string text;
  bool copied = false;
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<size_t>(n));
    ::close(in);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     0664);
    if (out >= 0 && static_cast<long long>(text.size()) >= keep) {
      copied = write_all(out, text.data() + keep,
                         text.size() - static_cast<size_t>(keep)) &&
               ::fdatasync(out) == 0;
    }
    if (out >= 0) ::close(out);
  }
  if (!copied) {
    std::cerr << "journal " << from << " has a bad record (" << why
              << ") and its rest cannot be kept in " << to << ": "
              << std::strerror(errno) << "; served up to the record before "
              << "it, the file left whole\n";
    return;
  }
  if (::truncate(from.c_str(), keep) != 0)
    std::cerr << "journal " << from << " has a bad record (" << why
              << "); its rest is copied to " << to << " but the file "
              << "cannot be cut: " << std::strerror(errno) << "\n";
  else
    std::cerr << "journal " << from << " has a bad record (" << why
              << "); recovered up to the record before it, the rest moved "
              << "to " << to << "\n";
}
