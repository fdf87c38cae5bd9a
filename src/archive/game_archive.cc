// The archive of finished games on the loop's side: records held until
// their commit, written in batches on the writes lane, retried after
// growing pauses, and the journals of finished/ imported at the start.
#include "game_archive.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include "game.h"
#include "game_record.h"
#include "journal_shelf.h"

namespace {

const char* const journal_suffix = ".journal";

}  // namespace

// What a write came to, filled in by the writes lane's thread: plain
// memory, shared with the reply.
struct game_archive::outcome {
  std::vector<std::string> numbers;
  bool ok = false;
  std::string why;
};

class game_archive::reply : public archive_reply {
 public:
  reply(game_archive* owner, std::shared_ptr<outcome> out)
      : owner_(owner), out_(std::move(out)) {}
  void done() override {
    // A collector object is never destroyed: what it shares is let go
    // here.
    std::shared_ptr<outcome> out = std::move(out_);
    out_.reset();
    owner_->written(out->numbers, out->ok, out->why);
  }

 private:
  game_archive* owner_;
  std::shared_ptr<outcome> out_;
};

game_archive::game_archive(archive_worker* worker, journal_shelf* shelf,
                           const std::string& site, event_loop* loop)
    : worker_(worker), shelf_(shelf), site_(site), loop_(loop) {
  if (loop_) {
    timer_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer_ < 0) std::perror("the archive's timer");
  }
}

bool game_archive::read_text(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::cerr << "archive: cannot read the journal " << path << ": "
              << std::strerror(errno) << "\n";
    return false;
  }
  text.clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      std::cerr << "archive: cannot read the journal " << path << ": "
                << std::strerror(errno) << "\n";
      ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

void game_archive::hold(const std::string& number, archived_game record,
                        const std::string& journal, bool let_go,
                        bool imported) {
  waiting_game& w = games_[number];
  w.record = std::make_shared<const archived_game>(std::move(record));
  w.journal = journal;
  w.let_go = let_go;
  w.committed = false;
  w.sending = false;
  w.imported = imported;
  w.since_ms = monotonic_ms();
  order_.push_back(number);
  waiting_++;
}

void game_archive::finished(const std::string& number, game* g,
                            const std::string& journal) {
  if (games_.count(number)) return;  // held already, or committed
  // Enough wait in memory: it is made into its record when it is let go.
  if (waiting_ >= most_held_) return;
  std::string text;
  // Unread now, the game is made into its record when it is let go.
  if (!read_text(journal, text)) return;
  hold(number, make_archived_game(number, *g, text, 0), std::string(), false,
       false);
  pump(monotonic_ms());
}

void game_archive::let_go(const std::string& number, game* g,
                          const std::string& journal) {
  auto at = games_.find(number);
  if (at != games_.end()) {
    waiting_game& w = at->second;
    if (w.committed) {
      // Its record is in the archive already: the journal goes at once.
      forget_journal(journal);
      games_.erase(at);
      return;
    }
    // Its record waits (or is being written): the journal goes after it.
    w.let_go = true;
    w.journal = journal;
    return;
  }
  if (journal.empty()) return;  // nothing kept of it: nothing to archive
  // Enough wait in memory: its journal waits in finished/, read again when
  // there is room.
  std::string folder = shelf_->folder() + "/finished/";
  if (waiting_ >= most_held_ &&
      journal.compare(0, folder.size(), folder) == 0) {
    if (to_import_.size() == imported_next_) import_since_ms_ = monotonic_ms();
    to_import_.push_back(journal.substr(folder.size()));
    return;
  }
  std::string text;
  if (!read_text(journal, text)) {
    std::cerr << "archive: game " << number << " is left in " << journal
              << " for the next start\n";
    return;
  }
  hold(number, make_archived_game(number, *g, text, wall_clock_ms()), journal,
       true, false);
  pump(monotonic_ms());
}

long game_archive::import_finished() {
  std::string folder = shelf_->folder() + "/finished";
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      size_t n = std::strlen(journal_suffix);
      if (name.size() > n &&
          name.compare(name.size() - n, n, journal_suffix) == 0)
        names.push_back(name);
    }
    ::closedir(d);
  } else if (errno != ENOENT) {
    std::cerr << "archive: cannot read the folder " << folder << ": "
              << std::strerror(errno) << "\n";
  }
  std::sort(names.begin(), names.end());
  to_import_.insert(to_import_.end(), names.begin(), names.end());
  if (!names.empty()) {
    if (import_since_ms_ == 0) import_since_ms_ = monotonic_ms();
    std::cerr << "archive: " << names.size() << " finished journals in "
              << folder << " to write\n";
  }
  pump(monotonic_ms());
  return static_cast<long>(names.size());
}

void game_archive::import_some() {
  std::string folder = shelf_->folder() + "/finished";
  int done = 0;
  while (imported_next_ < to_import_.size() && done < import_batch &&
         waiting_ < most_held_) {
    const std::string name = to_import_[imported_next_++];
    done++;
    std::string number =
        name.substr(0, name.size() - std::strlen(journal_suffix));
    std::string path = folder + "/" + name;
    if (!decimal_digits(number, 20)) {
      shelf_->set_aside(name, "its name is not a game's number", "finished");
      continue;
    }
    if (games_.count(number)) continue;  // let go here meanwhile
    std::string text;
    if (!read_text(path, text)) continue;  // left for the next start
    std::string kept, why;
    game* g = replay_for_record(number, text, site_, kept, why);
    if (!g) {
      shelf_->set_aside(name, why, "finished");
      continue;
    }
    hold(number, make_archived_game(number, *g, kept, 0), path, true, true);
  }
  if (imported_next_ >= to_import_.size()) {
    to_import_.clear();
    imported_next_ = 0;
    import_since_ms_ = 0;
  }
}

void game_archive::send_some(long long now_ms) {
  if (in_flight_ || now_ms < retry_ms_) return;
  auto out = std::make_shared<outcome>();
  if (order_.empty()) {
    if (probed_ && last_ok_) return;
    // Nothing to write: is the database there? The lane opens its store
    // before the job, which only asks whether that went.
    probed_ = true;
    in_flight_ = true;
    worker_->run(
        archive_worker::writes,
        [out](archive_store& store) {
          out->ok = store.connected();
          return out->ok;
        },
        new reply(this, out));
    return;
  }
  std::vector<std::shared_ptr<const archived_game>> batch;
  while (!order_.empty() && static_cast<int>(batch.size()) < next_batch_) {
    std::string number = order_.front();
    order_.pop_front();
    auto at = games_.find(number);
    if (at == games_.end() || at->second.committed || at->second.sending)
      continue;
    at->second.sending = true;
    batch.push_back(at->second.record);
    out->numbers.push_back(number);
  }
  if (batch.empty()) return;
  in_flight_ = true;
  // The job holds plain values only: the records (shared, never changed)
  // and the outcome it fills in.
  worker_->run(
      archive_worker::writes,
      [batch, out](archive_store& store) {
        std::vector<archived_game> games;
        games.reserve(batch.size());
        for (const auto& g : batch) games.push_back(*g);
        std::string why;
        out->ok = store.put_batch(games, why);
        if (!out->ok) out->why = why.empty() ? "the write failed" : why;
        return out->ok;
      },
      new reply(this, out));
}

void game_archive::written(const std::vector<std::string>& numbers, bool ok,
                           const std::string& given) {
  in_flight_ = false;
  long long now = monotonic_ms();
  probed_ = true;
  std::string why = given;
  if (!ok && why.empty()) why = worker_->last_error();
  if (!ok && why.empty()) why = "the archive's database cannot be reached";
  if (ok) {
    last_ok_ = true;
    pause_ms_ = 0;
    retry_ms_ = 0;
    next_batch_ = batch_size;
    for (const std::string& number : numbers) {
      auto at = games_.find(number);
      if (at == games_.end()) continue;
      waiting_game& w = at->second;
      w.sending = false;
      if (w.committed) continue;
      w.committed = true;
      waiting_--;
      written_++;
      if (w.imported) imported_++;
      w.record.reset();
      // Deleted on the loop, where the game's state is: the game may be
      // let go while its write is on the lane. A kill between the commit
      // and this leaves the journal, which the next start writes again
      // (as the same row) and deletes.
      if (w.let_go) {
        forget_journal(w.journal);
        games_.erase(at);
      }
    }
  } else {
    failures_++;
    last_ok_ = false;
    last_error_ = why;
    pause_ms_ = pause_ms_ == 0 ? first_pause_ms
                               : std::min(pause_ms_ * 2, longest_pause_ms);
    retry_ms_ = now + pause_ms_;
    if (numbers.empty())
      std::cerr << "archive: the database cannot be reached (" << why
                << "); trying again in " << pause_ms_ / 1000 << " s\n";
    else
      std::cerr << "archive: " << numbers.size()
                << (numbers.size() == 1 ? " game" : " games")
                << " not written (" << why << "); trying again in "
                << pause_ms_ / 1000 << " s\n";
    // Tried again one at a time until a write goes through, the one that
    // failed alone after the others: a game the database refuses holds up
    // no other.
    std::vector<std::string> back;
    for (const std::string& number : numbers) {
      auto at = games_.find(number);
      if (at == games_.end()) continue;
      at->second.sending = false;
      back.push_back(number);
    }
    if (next_batch_ == 1) {
      for (const std::string& number : back) order_.push_back(number);
    } else {
      for (auto it = back.rbegin(); it != back.rend(); ++it)
        order_.push_front(*it);
    }
    next_batch_ = 1;
  }
  pump(now);
}

void game_archive::forget_journal(const std::string& path) {
  if (path.empty()) return;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    std::cerr << "archive: cannot delete the journal " << path
              << " of a game written: " << std::strerror(errno) << "\n";
}

void game_archive::tick(long long now_ms) { pump(now_ms); }

void game_archive::pump(long long now_ms) {
  // Replies run here at once when the worker has no loop: their pump is
  // this one's next round.
  if (stopping_) return;
  if (pumping_) {
    again_ = true;
    return;
  }
  pumping_ = true;
  do {
    again_ = false;
    if (imported_next_ < to_import_.size() && waiting_ < most_held_) {
      import_some();
      // The next batch comes on a later turn, so that the loop serves in
      // between (at once here without one).
      if (!loop_ && imported_next_ < to_import_.size()) again_ = true;
    }
    send_some(now_ms);
    if (!loop_) now_ms = std::max(now_ms, monotonic_ms());
  } while (again_);
  pumping_ = false;
  if (!loop_ || timer_ < 0) return;
  long long when = 0;
  if (imported_next_ < to_import_.size() && waiting_ < most_held_)
    when = now_ms;  // the next batch of the import, next turn
  if (!in_flight_ && (!order_.empty() || !last_ok_) && retry_ms_ > 0 &&
      (when == 0 || retry_ms_ < when))
    when = retry_ms_;
  wake_at(when);
}

void game_archive::wake_at(long long when_ms) {
  if (when_ms == armed_ms_) return;
  if (armed_ms_ != 0) loop_->unwatch(timer_);
  armed_ms_ = when_ms;
  if (when_ms != 0) loop_->watch(timer_, std::max(when_ms, 1LL), this);
}

void game_archive::readable(int) {}

void game_archive::timed_out(int) {
  armed_ms_ = 0;  // the loop no longer watches the timer
  pump(monotonic_ms());
}

game_archive::status game_archive::report(long long now_ms) const {
  status s;
  long to_import = static_cast<long>(to_import_.size() - imported_next_);
  s.waiting = waiting_ + to_import;
  long long oldest = 0;
  for (const auto& entry : games_)
    if (!entry.second.committed &&
        (oldest == 0 || entry.second.since_ms < oldest))
      oldest = entry.second.since_ms;
  if (to_import > 0 && (oldest == 0 || import_since_ms_ < oldest))
    oldest = import_since_ms_;
  s.oldest_wait_ms = oldest == 0 ? 0 : std::max(0LL, now_ms - oldest);
  s.reachable = last_ok_ && worker_->reachable(archive_worker::writes);
  s.last_error = last_ok_ ? std::string() : last_error_;
  s.written = written_;
  s.failures = failures_;
  s.imported = imported_;
  s.pause_ms = pause_ms_;
  s.held = waiting_;
  return s;
}

std::string game_archive::trouble(long long now_ms) const {
  status s = report(now_ms);
  std::string words;
  if (!s.reachable) words = "the archive's database is out of reach";
  if (s.oldest_wait_ms > behind_ms) {
    if (!words.empty()) words += "; ";
    words += "the archive is behind: " + std::to_string(s.waiting) +
             (s.waiting == 1 ? " game waits" : " games wait") +
             ", the oldest for " + std::to_string(s.oldest_wait_ms / 1000) +
             " s";
  }
  if (!words.empty() && !s.last_error.empty())
    words += " (" + s.last_error + ")";
  return words;
}
