// The games' journals: writing records as events happen, bringing them to
// the disk in rounds, retiring them, and reading them back.
#include "game_journal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "event_loop.h"
#include "fd_io.h"
#include "game.h"
#include "human_player.h"
#include "machine_player.h"
#include "metrics.h"
#include "player.h"

const char* const journal_version_line = "antichess-journal 1";
const char* const journal_not_kept_text =
    "The game could not be saved; try again";

namespace {

// Failures tests ask for (game_journal::fail_for_tests); the syncs' count
// is taken by the syncing threads too.
int failing_writes = 0;
int writes_before_failing = 0;  // whole writes before failing_writes begin
std::atomic<int> failing_syncs{0};
std::atomic<int> failing_error{EIO};

// fdatasync, or the failure a test asked for: errno, 0 when synced.
int synced(int fd) {
  if (failing_syncs.load() > 0 && failing_syncs.fetch_sub(1) > 0)
    return failing_error.load();
  return ::fdatasync(fd) == 0 ? 0 : errno;
}

// The requests the journals' records are counted for: the one being
// served, 0 when none is.
long serving_now() {
  event_loop* loop = event_loop::current();
  return loop ? loop->serving() : 0;
}

void add_once(array<long>& requests, long request) {
  if (request == 0) return;
  for (int i = 0; i < requests.length(); i++)
    if (requests[i] == request) return;
  requests.append(request);
}

void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0775) != 0 && errno != EEXIST)
    std::cerr << "cannot make the folder " << path << ": "
              << std::strerror(errno) << "\n";
}

// Each known keyword and its number of fields.
struct keyword_shape {
  const char* keyword;
  int fields;
};
const keyword_shape shapes[] = {
    {"create", 10}, {"referee", 0}, {"key", 2},     {"move", 2},
    {"think", 1},   {"forfeit", 1}, {"name", 2},    {"time", 1},
    {"attach", 2},  {"detach", 1},  {"setting", 2}, {"message", 1},
    {"decided", 1}, {"level", 2},   {"live", 1},    {"abort", 1},
    {"versions", 1}, {"rematch", 3}, {"claimed", 1},
};

int fields_of(const std::string& keyword) {
  for (const keyword_shape& s : shapes)
    if (keyword == s.keyword) return s.fields;
  return -1;
}

// A decimal number, perhaps negative, that fits a long long.
bool parse_number(const std::string& text, long long& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    i++;
  }
  if (i == text.size() || text.size() - i > 18) return false;
  long long v = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// One whole line as a record; false when it is not one.
bool parse_line(const std::string& line, journal_record* r,
                std::string& why) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  int expected = words.empty() ? -1 : fields_of(words[0]);
  if (expected < 0) {
    why = "unknown record \"" + words[0].substr(0, 20) + "\"";
    return false;
  }
  if (static_cast<int>(words.size()) != 4 + expected) {
    why = words[0] + " record with " + std::to_string(words.size()) +
          " fields";
    return false;
  }
  r->keyword = string(words[0].data(), static_cast<int>(words[0].size()));
  if (!parse_number(words[1], r->wall_ms) ||
      !parse_number(words[2], r->clocks[0]) ||
      !parse_number(words[3], r->clocks[1])) {
    why = words[0] + " record with a bad time or clock";
    return false;
  }
  for (size_t i = 4; i < words.size(); i++) {
    string field;
    if (!journal_unescape(words[i], field)) {
      why = words[0] + " record with a badly escaped field";
      return false;
    }
    r->fields.append(field);
  }
  return true;
}

}  // namespace

std::string journal_escape(const string& field) {
  if (field.length() == 0) return "%";
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  char* chars = field.get_chars();
  for (int i = 0; i < field.length(); i++) {
    unsigned char c = static_cast<unsigned char>(chars[i]);
    if (c <= 0x20 || c == '%' || c == 0x7f) {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool journal_unescape(const std::string& text, string& field) {
  if (text == "%") {
    field = string();
    return true;
  }
  if (text.empty()) return false;
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    if (c != '%') {
      out += static_cast<char>(c);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  field = str_of(out);
  return true;
}

journal_reading* read_journal(const std::string& text) {
  journal_reading* r = new journal_reading();
  if (text.empty()) {
    r->why = "empty journal";
    return r;
  }
  size_t end = text.find('\n');
  if (end == std::string::npos) {
    r->why = "no whole version line";
    return r;
  }
  std::string version = text.substr(0, end);
  if (version != journal_version_line) {
    r->why = str_of(version.compare(0, 18, "antichess-journal ") == 0
                        ? "unknown version \"" + version.substr(0, 40) + "\""
                        : std::string("not a journal (no version line)"));
    return r;
  }
  size_t at = end + 1;
  r->whole_bytes = static_cast<long long>(at);
  bool torn = false;
  std::string bad;  // what is wrong with the line that ends the reading
  while (at < text.size()) {
    size_t line_end = text.find('\n', at);
    if (line_end == std::string::npos) {
      torn = true;  // the process died while writing this line
      break;
    }
    journal_record* rec = new journal_record();
    std::string why;
    if (!parse_line(text.substr(at, line_end - at), rec, why)) {
      bad = "line " + std::to_string(r->records.length() + 2) + ": " + why;
      break;
    }
    if (r->records.length() == 0 && !(rec->keyword == "create")) {
      r->why = "the first record does not create the game";
      return r;
    }
    if (r->records.length() > 0 && rec->keyword == "create") {
      bad = "line " + std::to_string(r->records.length() + 2) +
            ": a second creation record";
      break;
    }
    at = line_end + 1;
    rec->end = static_cast<long long>(at);
    r->records.append(rec);
    r->whole_bytes = static_cast<long long>(at);
  }
  if (r->records.length() == 0) {
    r->why = str_of(bad.empty() ? std::string("no whole creation record")
                                : "no whole creation record (" + bad + ")");
    return r;
  }
  if (!bad.empty()) {
    r->result = journal_reading::broken;
    r->why = str_of(bad);
    return r;
  }
  r->result = torn ? journal_reading::torn : journal_reading::whole;
  return r;
}

// ---- syncing side by side ----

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
  int start(const std::vector<int>& fds) {
    std::lock_guard<std::mutex> lock(m);
    queue = fds;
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
      lock.unlock();
      int error = synced(fd);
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
  size_t taken = 0, finished = 0, threads = 0;
};

// ---- the shelf ----

journal_shelf::journal_shelf(const std::string& folder, bool keep_finished)
    : folder_(folder),
      keep_finished_(keep_finished),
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
  round_signal_ = crew_->start(fds);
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

void journal_shelf::set_aside(const std::string& file,
                              const std::string& why) {
  std::string aside = folder_ + "/damaged";
  make_folder(aside);
  std::string from = folder_ + "/" + file;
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
  std::string aside = folder_ + "/damaged";
  make_folder(aside);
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

// ---- the journal ----

game_journal::game_journal(journal_shelf* shelf, const std::string& number,
                           game* g)
    : shelf_(shelf),
      number_(str_of(number)),
      game_(g),
      fd_(-1),
      retired_(false),
      failed_(false),
      in_round_(false),
      close_after_round_(-1),
      bytes_(0),
      round_bytes_(0),
      synced_bytes_(0) {}

void game_journal::fail_for_tests(int writes, int syncs, int error,
                                  int after) {
  writes_before_failing = after;
  failing_writes = writes;
  failing_syncs = syncs;
  failing_error = error;
}

game_journal* game_journal::create(journal_shelf* shelf,
                                   const std::string& number, game* g) {
  game_journal* j = new game_journal(shelf, number, g);
  string go = "0";
  array<string> f;
  f.append(str_of(number));
  f.append(g->get_creator_is_white() ? "w" : "b");
  f.append(g->starting_board());
  for (int p = 0; p < 2; p++) {
    player* who = g->get_player(p);
    human_player* h = dynamic_cast<human_player*>(who);
    machine_player* m = dynamic_cast<machine_player*>(who);
    f.append(h ? "human" : "computer");
    f.append(who->get_name());
    f.append(h && !h->is_attached() ? "0" : "1");
    if (m && m->get_can_go()) go = "1";
  }
  f.append(go);
  std::string line = std::string(journal_version_line) + "\n";
  // The version line and the creation record go in one write: a journal
  // is never only the one without the other, but perhaps empty.
  long long clocks[2] = {g->get_player(0)->micros_left(),
                         g->get_player(1)->micros_left()};
  line += "create " + std::to_string(g->started_at()) + " " +
          std::to_string(clocks[0]) + " " + std::to_string(clocks[1]);
  for (int i = 0; i < f.length(); i++) line += " " + journal_escape(f[i]);
  line += "\n";
  // A computer's level other than the designed search's, chosen before the
  // game was made, goes in the same write.
  for (int p = 0; p < 2; p++) {
    machine_player* m = dynamic_cast<machine_player*>(g->get_player(p));
    if (m == nullptr || m->get_level() == 1) continue;
    line += "level " + std::to_string(wall_clock_ms()) + " " +
            std::to_string(clocks[0]) + " " + std::to_string(clocks[1]) +
            " " + std::to_string(p) + " " + std::to_string(m->get_level()) +
            "\n";
  }
  if (!j->append(line, true)) {
    j->failed_ = true;
    array<long> refused;
    add_once(refused, serving_now());
    shelf->failed(j, refused);
  }
  return j;
}

game_journal* game_journal::reopen(journal_shelf* shelf,
                                   const std::string& number, game* g) {
  game_journal* j = new game_journal(shelf, number, g);
  // Should the file not open now (no descriptor to be had, a read-only
  // folder), the first record tries again and is refused when it cannot.
  j->open_file(false);
  return j;
}

bool game_journal::open_file(bool make) {
  std::string path = shelf_->path_of(number());
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  if (make) flags |= O_CREAT | O_EXCL;
  fd_ = ::open(path.c_str(), flags, 0664);
  if (fd_ < 0) return false;
  struct stat st;
  bytes_ = ::fstat(fd_, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  // What is in the file when it is opened has been synced or read back.
  synced_bytes_ = round_bytes_ = bytes_;
  return true;
}

void game_journal::close_file() {
  if (fd_ < 0) return;
  if (in_round_)
    close_after_round_ = fd_;  // a syncing thread holds it
  else
    ::close(fd_);
  fd_ = -1;
}

bool game_journal::record(const char* keyword, const array<string>& fields) {
  if (retired_) return true;  // the game is gone: nothing to keep
  if (failed_) return false;
  std::string line = keyword;
  line += " " + std::to_string(wall_clock_ms());
  for (int p = 0; p < 2; p++)
    line += " " + std::to_string(game_->get_player(p)->micros_left());
  for (int i = 0; i < fields.length(); i++)
    line += " " + journal_escape(fields[i]);
  line += "\n";
  return append(line, false);
}

bool game_journal::append(const std::string& line, bool make) {
  long now = serving_now();
  add_once(requests_, now);
  // A request's changes are kept whole or not at all: where its records
  // begin, the journal is cut back to should one of them fail.
  if (now != request_) {
    request_ = now;
    request_start_ = bytes_;
  }
  long long undo_to = now != 0 ? request_start_ : bytes_;
  if (fd_ < 0 && !open_file(make)) {
    std::string why = std::string("cannot open it: ") + std::strerror(errno);
    if (!make) {
      fail(undo_to, why, now != 0);
      return false;
    }
    // Nothing of the game: create refuses it.
    std::cerr << "game " << number() << " cannot be started: its journal "
              << shelf_->path_of(number()) << " " << why << "\n";
    return false;
  }
  bool ok;
  if (failing_writes > 0 && writes_before_failing > 0) {
    writes_before_failing--;
    ok = write_all(fd_, line.data(), line.size());
  } else if (failing_writes > 0) {
    failing_writes--;
    ok = write_all(fd_, line.data(), line.size() / 2);  // cut short
    if (ok) errno = failing_error;
    ok = false;
  } else {
    ok = write_all(fd_, line.data(), line.size());
  }
  if (!ok) {
    int error = errno;
    if (make) {
      // Nothing was kept of the game: its file goes.
      std::cerr << "game " << number() << " cannot be started: its journal "
                << shelf_->path_of(number())
                << " cannot be written: " << std::strerror(error) << "\n";
      ::close(fd_);
      fd_ = -1;
      ::unlink(shelf_->path_of(number()).c_str());
      return false;
    }
    fail(undo_to, std::strerror(error), now != 0);
    return false;
  }
  bytes_ += static_cast<long long>(line.size());
  if (shelf_->grouped()) shelf_->written(this, make);
  return true;
}

void game_journal::fail(long long length, const std::string& why,
                        bool this_request) {
  if (failed_) return;
  failed_ = true;
  std::string path = shelf_->path_of(number());
  // No part of a record that was not kept stays, and the file holds only
  // what was.
  int fd = fd_ >= 0 ? fd_ : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  bool cut = fd >= 0 && ::ftruncate(fd, length) == 0;
  if (fd >= 0 && fd != fd_) ::close(fd);
  // A journal that kept nothing of its game was never one.
  if (cut && length == 0) ::unlink(path.c_str());
  std::cerr << "game " << number() << ": a change could not be kept in its "
            << "journal (" << why << "); "
            << (cut ? "the game goes back to its journal"
                    : "the journal cannot be cut back either (" +
                          std::string(std::strerror(errno)) + ")")
            << "\n";
  array<long> refused;
  // The request being served is refused; without one (a search's move),
  // so are the requests whose answers still wait for the records.
  long now = serving_now();
  if (this_request) {
    refused.append(now);
  } else {
    for (int i = 0; i < round_requests_.length(); i++)
      add_once(refused, round_requests_[i]);
    for (int i = 0; i < requests_.length(); i++)
      add_once(refused, requests_[i]);
    add_once(refused, now);
  }
  round_requests_.clear();
  requests_.clear();
  close_file();
  shelf_->failed(this, refused);
}

void game_journal::sync() {
  if (fd_ < 0 || failed_) return;
  int error = synced(fd_);
  if (error != 0) {
    fail(synced_bytes_,
         std::string("cannot bring it to the disk: ") + std::strerror(error),
         false);
    return;
  }
  synced_bytes_ = round_bytes_ = bytes_;
  round_requests_.clear();
  requests_.clear();
}

int game_journal::round_file() {
  if (fd_ < 0 || failed_) return -1;
  in_round_ = true;
  round_bytes_ = bytes_;
  for (int i = 0; i < requests_.length(); i++)
    add_once(round_requests_, requests_[i]);
  requests_.clear();
  return fd_;
}

void game_journal::round_done(int error) {
  in_round_ = false;
  if (close_after_round_ >= 0) {
    ::close(close_after_round_);
    close_after_round_ = -1;
  }
  if (failed_) return;
  if (error != 0) {
    // What the failed round held, and what came after it, goes.
    fail(synced_bytes_,
         std::string("cannot bring it to the disk: ") + std::strerror(error),
         false);
    return;
  }
  synced_bytes_ = round_bytes_;
  round_requests_.clear();
}

void game_journal::discard() {
  failed_ = true;
  close_file();
}

void game_journal::retire() {
  if (retired_) return;
  sync();
  close_file();
  retired_ = true;
  std::string path = shelf_->path_of(number());
  if (shelf_->keep_finished()) {
    std::string finished = shelf_->folder() + "/finished";
    make_folder(finished);
    std::string to = finished + "/" + number() + ".journal";
    if (::rename(path.c_str(), to.c_str()) != 0)
      std::cerr << "cannot move the journal " << path << " to " << finished
                << ": " << std::strerror(errno) << "\n";
  } else if (::unlink(path.c_str()) != 0) {
    std::cerr << "cannot delete the journal " << path << ": "
              << std::strerror(errno) << "\n";
  }
}
