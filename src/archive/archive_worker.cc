// The archive's two database threads and the loop's side of them.
#include "archive_worker.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The store as a job sees it: every call goes to the lane's store, and the
// reason of the last one that failed is kept for the worker's last_error.
class recording_store : public archive_store {
 public:
  recording_store(archive_store& store, std::string& failed)
      : store_(store), failed_(failed) {}
  bool open(std::string& why) override {
    return note(store_.open(why), why);
  }
  bool put(const archived_game& g, std::string& why) override {
    return note(store_.put(g, why), why);
  }
  bool put_batch(const std::vector<archived_game>& games,
                 std::string& why) override {
    return note(store_.put_batch(games, why), why);
  }
  int find(const std::string& number, archived_game& out,
           std::string& why) override {
    int found = store_.find(number, out, why);
    note(found >= 0, why);
    return found;
  }
  bool list(const archive_filter& filter, int limit, archive_page& out,
            std::string& why) override {
    return note(store_.list(filter, limit, out, why), why);
  }
  bool export_batch(const archive_filter& filter, int limit,
                    const std::function<void(const archived_game&)>& each,
                    std::string& why) override {
    return note(store_.export_batch(filter, limit, each, why), why);
  }
  bool count(long long& games, std::string& why) override {
    return note(store_.count(games, why), why);
  }
  int schema_version() const override { return store_.schema_version(); }
  bool connected() const override { return store_.connected(); }

 private:
  bool note(bool ok, const std::string& why) {
    if (!ok) failed_ = why.empty() ? "the archive's database failed" : why;
    return ok;
  }
  archive_store& store_;
  std::string& failed_;
};

void signal_loop(int fd) {
  std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

// A lane: its store, its queue and its thread. Plain memory: the thread
// touches nothing else (never the worker, nor a reply).
struct archive_worker::lane_state {
  explicit lane_state(const std::string& where)
      : store(make_archive_store(where)) {}

  // Runs one job on the lane's store, opening it first when it is not
  // (its first job, or the one after a failure).
  void run_job(const std::function<bool(archive_store&)>& job) {
    std::string failed;
    if (!store_open) {
      std::string why;
      store_open = store->open(why);
      if (!store_open) failed = why;
    }
    recording_store seen(*store, failed);
    bool ok = false;
    try {
      ok = job(seen);
    } catch (const std::exception& e) {
      failed = std::string("an archive job failed: ") + e.what();
    }
    if (!ok) {
      // Opened again before the next job; a job that failed for want of
      // the store keeps the reason it could not be opened.
      store_open = false;
      if (failed.empty()) failed = "an archive job failed";
    }
    reachable = store->connected();
    std::lock_guard<std::mutex> lock(m);
    error = ok ? std::string() : failed;
  }

  void serve(int signal) {
    for (;;) {
      std::function<bool(archive_store&)> job;
      {
        std::unique_lock<std::mutex> lock(m);
        work.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      run_job(job);
      job = nullptr;
      finished++;
      signal_loop(signal);
    }
  }

  std::unique_ptr<archive_store> store;
  bool store_open = false;  // the store's user's (thread or loop) only
  std::mutex m;
  std::condition_variable work;
  std::deque<std::function<bool(archive_store&)>> queue;  // under m
  bool stopping = false;                                   // under m
  std::string error;                                       // under m
  std::thread thread;
  std::atomic<long> finished{0};  // jobs run, counted by the thread
  std::atomic<long> pending{0};   // jobs whose replies have not run
  std::atomic<bool> reachable{true};
};

archive_worker::archive_worker(event_loop* loop, const std::string& where)
    : loop_(loop), signal_(-1) {
  for (int l = 0; l < 2; l++) {
    lanes_[l] = new lane_state(where);
    waiting_[l] = new array<archive_reply*>();
    head_[l] = 0;
    delivered_[l] = 0;
  }
  if (!loop_) return;
  signal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (signal_ < 0) {
    std::perror("archive worker");
    loop_ = nullptr;  // jobs then run at once
    return;
  }
  for (int l = 0; l < 2; l++) {
    lane_state* s = lanes_[l];
    int signal = signal_;
    s->thread = std::thread([s, signal] { s->serve(signal); });
  }
  loop_->watch(signal_, 0, this);
}

void archive_worker::run(lane l, std::function<bool(archive_store&)> job,
                         archive_reply* reply) {
  lane_state* s = lanes_[l];
  if (!loop_) {
    run_here(l, job, reply);
    return;
  }
  s->pending++;
  waiting_[l]->append(reply);
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->queue.push_back(std::move(job));
  }
  s->work.notify_one();
}

void archive_worker::run_here(lane l,
                              const std::function<bool(archive_store&)>& job,
                              archive_reply* reply) {
  lanes_[l]->run_job(job);
  if (reply) reply->done();
}

long archive_worker::pending(lane l) const { return lanes_[l]->pending; }

bool archive_worker::reachable(lane l) const { return lanes_[l]->reachable; }

std::string archive_worker::last_error() const {
  for (lane_state* s : lanes_) {
    std::lock_guard<std::mutex> lock(s->m);
    if (!s->error.empty()) return s->error;
  }
  return "";
}

void archive_worker::deliver() {
  for (int l = 0; l < 2; l++) {
    lane_state* s = lanes_[l];
    while (delivered_[l] < s->finished) {
      archive_reply* reply = (*waiting_[l])[head_[l]];
      (*waiting_[l])[head_[l]] = nullptr;
      head_[l]++;
      delivered_[l]++;
      s->pending--;
      // The replies already run leave the array: all at once when none
      // waits, else once they are most of it.
      if (head_[l] == waiting_[l]->length()) {
        waiting_[l]->clear();
        head_[l] = 0;
      } else if (head_[l] >= 64 && head_[l] * 2 >= waiting_[l]->length()) {
        array<archive_reply*>* rest = new array<archive_reply*>();
        for (int i = head_[l]; i < waiting_[l]->length(); i++)
          rest->append((*waiting_[l])[i]);
        waiting_[l] = rest;
        head_[l] = 0;
      }
      if (reply) reply->done();
    }
  }
}

void archive_worker::readable(int fd) {
  std::uint64_t count;
  while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
  deliver();
}

void archive_worker::timed_out(int) {}

void archive_worker::stop() {
  if (!loop_) return;
  for (lane_state* s : lanes_) {
    {
      std::lock_guard<std::mutex> lock(s->m);
      s->stopping = true;
    }
    s->work.notify_all();
  }
  for (lane_state* s : lanes_)
    if (s->thread.joinable()) s->thread.join();
  loop_->unwatch(signal_);
  ::close(signal_);
  signal_ = -1;
  loop_ = nullptr;
  deliver();
}
