// The archive's database threads: order, lanes, replies kept through
// collections, failures and reopening, and the synchronous mode.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive_worker.h"
#include "postgres_server.h"
#include "scratch_folder.h"
#include "template/array"

namespace {

// A loop that only watches: the test turns it, handing the watched
// descriptor to its client when it becomes readable.
class watching_loop : public event_loop {
 public:
  // Holds one descriptor at a time: a second watch replaces the first. The deadline is dropped, so
  // this loop calls no client for a timeout.
  void watch(int fd, long long, loop_client* client) override {
    fd_ = fd;
    client_ = client;
  }
  // An unwatch of some other descriptor leaves the current one in place. Setting fd_ to -1 is what
  // makes watching() false and turn_until() give up.
  void unwatch(int fd) override {
    if (fd == fd_) {
      fd_ = -1;
      client_ = nullptr;
    }
  }
  void changed() override {}
  void tick_every(long long, loop_ticker*) override {}
  void add_barrier(answer_barrier*) override {}

  bool watching() const { return fd_ >= 0; }
  // Turns until until() holds; false when a generous deadline passed.
  bool turn_until(const std::function<bool()>& until) {
    // Two minutes in milliseconds, long enough that a slow machine does not fail the test.
    long long give_up = monotonic_ms() + 120000;
    while (!until()) {
      // With nothing watched, no turn could change anything, so this fails at once instead of
      // spinning until the deadline. until() is looked at first, so a condition that already holds
      // passes even with nothing watched.
      if (fd_ < 0 || monotonic_ms() > give_up) return false;
      pollfd p{fd_, POLLIN, 0};
      // The wait is cut to 100 ms so that until() and the deadline are looked at again even when
      // the descriptor stays quiet. A timeout (0) or an error (-1) from poll just leads to another
      // turn.
      if (::poll(&p, 1, 100) > 0) client_->readable(fd_);
    }
    return true;
  }

 private:
  int fd_ = -1;
  loop_client* client_ = nullptr;
};

// A gate the first job of a lane waits at, so that the jobs after it queue.
struct gate {
  // Guards open, which the test's thread sets and a job's thread reads.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    // The predicate covers a gate opened before the job got here, and wakings without a notify.
    cv.wait(lock, [this] { return open; });
  }
  void let_through() {
    {
      // Set under the lock, so the change cannot fall between a waiter's check of open and its
      // going to sleep. The lock is dropped before the notify so that a woken waiter need not
      // block on it again. Nothing closes the gate afterwards.
      std::lock_guard<std::mutex> lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

// Added to a reply's id, this gives each reply its own payload pattern, so memory taken over by
// another reply shows up as well as memory filled with junk.
const long magic = 0x5EA5ED;

// Notes its number in a log when done, after checking the collector
// memory it holds is still its own.
class noted_reply : public archive_reply {
 public:
  // The payload is collector memory referred to only from this reply. If the collector lost sight
  // of the reply while its job waits, the payload could be reclaimed and overwritten, which done()
  // would notice.
  noted_reply(array<int>* log, int id) : log_(log), id_(id) {
    payload_ = new array<long>();
    for (int i = 0; i < 64; i++) payload_->append(magic + id);
  }
  void done() override {
    // The length is checked first, so that a spoiled array is not indexed past its end.
    bool intact = payload_->length() == 64;
    for (int i = 0; intact && i < 64; i++)
      intact = (*payload_)[i] == magic + id_;
    // A damaged reply logs a negative number: id 0 gives -1, id 5 gives -6. A plain minus sign
    // would leave 0 looking intact.
    log_->append(intact ? id_ : -1 - id_);
  }

 private:
  array<int>* log_;
  int id_;
  array<long>* payload_;
};

std::vector<int> to_vector(array<int>* log) {
  std::vector<int> v;
  for (int i = 0; i < log->length(); i++) v.push_back((*log)[i]);
  return v;
}

// The log expected when n replies ran in order: count_up(3) is 0, 1, 2.
std::vector<int> count_up(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; i++) v.push_back(i);
  return v;
}

// Only the number and the end time differ between games: game_of(7) has number "7" and ended_ms
// 1007.
archived_game game_of(int number) {
  archived_game g;
  g.number = std::to_string(number);
  g.white = "white";
  g.black = "black";
  g.result = "1-0";
  g.control = "3+2";
  g.ended_ms = 1000 + number;
  return g;
}

class ArchiveWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing_support::make_scratch_folder("archive_worker");
    where_ = folder_ + "/archive.sqlite";
  }
  void TearDown() override { testing_support::remove_folder(folder_); }
  std::string folder_, where_;
};

// Queues n jobs with replies behind a closed gate, keeping no pointer to
// the replies here (only the worker holds them).
__attribute__((noinline)) void queue_behind(archive_worker* w,
                                            archive_worker::lane l,
                                            std::shared_ptr<gate> g,
                                            array<int>* log, int n) {
  // The job holds its own share of the gate, so the gate lives as long as the job. Ids follow the
  // order of queueing, with 0 at the gate, so a log equal to count_up(n) proves both order and
  // completeness.
  w->run(l, [g](archive_store&) { g->wait(); return true; },
         new noted_reply(log, 0));
  for (int i = 1; i < n; i++)
    w->run(l, [](archive_store& s) { return s.connected(); },
           new noted_reply(log, i));
}

// Fills the collector's free memory with other objects.
__attribute__((noinline)) void churn() {
  // The arrays are built just like the replies' payloads, so they are likely to land in any
  // payload memory wrongly freed. Their -1 matches no payload value.
  for (int i = 0; i < 20000; i++) {
    array<long>* junk = new array<long>();
    for (int k = 0; k < 64; k++) junk->append(-1);
  }
}

TEST_F(ArchiveWorker, RepliesOutliveCollectionsWhileTheirJobsWait) {
  watching_loop loop;
  archive_worker* w = new archive_worker(&loop, where_);
  array<int>* log = new array<int>();
  auto closed = std::make_shared<gate>();
  const int n = 300;
  queue_behind(w, archive_worker::writes, closed, log, n);
  // The job standing at the gate counts as pending too: 1 there and 299 behind it.
  EXPECT_EQ(n, w->pending(archive_worker::writes));
  // Collecting and refilling by turns gives a payload freed in one round the chance to be
  // overwritten before its reply checks it.
  for (int round = 0; round < 3; round++) {
    GC_gcollect();
    churn();
  }
  GC_gcollect();
  closed->let_through();
  ASSERT_TRUE(loop.turn_until([&] { return log->length() == n; }));
  EXPECT_EQ(count_up(n), to_vector(log));
  EXPECT_EQ(0, w->pending(archive_worker::writes));
  EXPECT_TRUE(w->reachable(archive_worker::writes));
  w->stop();
}

TEST_F(ArchiveWorker, KeepsEachLanesOrderAndTheLanesApart) {
  watching_loop loop;
  archive_worker* w = new archive_worker(&loop, where_);
  array<int>* written = new array<int>();
  array<int>* read = new array<int>();
  auto closed = std::make_shared<gate>();
  // Jobs see the lane's store, and what one lane wrote the other reads.
  auto ran = std::make_shared<std::vector<int>>();
  w->run(archive_worker::writes,
         [closed](archive_store&) { closed->wait(); return true; },
         new noted_reply(written, 0));
  for (int i = 1; i < 50; i++)
    w->run(archive_worker::writes,
           [ran, i](archive_store& s) {
             // The test reads the vector only after the last write's reply is logged, so it needs
             // no lock.
             ran->push_back(i);  // this lane's thread only
             std::string why;
             return s.put(game_of(i), why);
           },
           new noted_reply(written, i));
  // The reads lane is not held back by the writes behind the gate.
  auto found = std::make_shared<int>(-2);
  w->run(archive_worker::reads,
         [found](archive_store& s) {
           archived_game g;
           std::string why;
           *found = s.find("1", g, why);
           // Not finding the game (0) is still a success for the lane; only a negative answer is
           // reported as a failure.
           return *found >= 0;
         },
         new noted_reply(read, 0));
  ASSERT_TRUE(loop.turn_until([&] { return read->length() == 1; }));
  // Game 1 is not there yet, since its write is still queued behind the gate.
  EXPECT_EQ(0, *found);
  EXPECT_EQ(50, w->pending(archive_worker::writes));
  EXPECT_EQ(0, w->pending(archive_worker::reads));
  EXPECT_EQ(0, written->length());
  closed->let_through();
  ASSERT_TRUE(loop.turn_until([&] { return written->length() == 50; }));
  EXPECT_EQ(count_up(50), to_vector(written));
  // Job 0 only waited and noted nothing in ran, so the jobs that stored a game are 1 to 49. The
  // count of 49 rows below follows from the same.
  std::vector<int> from_one = count_up(50);
  from_one.erase(from_one.begin());
  EXPECT_EQ(from_one, *ran);
  auto counted = std::make_shared<long long>(0);
  w->run(archive_worker::reads,
         [counted](archive_store& s) {
           std::string why;
           return s.count(*counted, why);
         },
         new noted_reply(read, 1));
  ASSERT_TRUE(loop.turn_until([&] { return read->length() == 2; }));
  EXPECT_EQ(49, *counted);
  w->stop();
}

TEST_F(ArchiveWorker, ReopensAfterAFailureAndSaysWhy) {
  watching_loop loop;
  std::string missing = folder_ + "/later";
  archive_worker* w = new archive_worker(&loop, missing + "/archive.sqlite");
  array<int>* log = new array<int>();
  auto answers = std::make_shared<std::vector<bool>>();
  // Makes a job that stores one game and notes whether that worked, so answers has one entry for
  // each run of a job.
  auto put = [answers](int number) {
    return [answers, number](archive_store& s) {
      std::string why;
      bool ok = s.put(game_of(number), why);
      answers->push_back(ok);
      return ok;
    };
  };
  w->run(archive_worker::writes, put(1), new noted_reply(log, 0));
  ASSERT_TRUE(loop.turn_until([&] { return log->length() == 1; }));
  // The job ran although the database could not be opened: its put failed and noted false, rather
  // than the job being skipped.
  EXPECT_EQ(std::vector<bool>{false}, *answers);
  EXPECT_FALSE(w->reachable(archive_worker::writes));
  EXPECT_TRUE(w->reachable(archive_worker::reads));  // not tried yet
  EXPECT_NE(std::string::npos, w->last_error().find(missing))
      << w->last_error();

  // Making the folder is the only repair; the next job by itself gets the lane to open the
  // database again.
  ASSERT_EQ(0, ::mkdir(missing.c_str(), 0700));
  w->run(archive_worker::writes, put(2), new noted_reply(log, 1));
  ASSERT_TRUE(loop.turn_until([&] { return log->length() == 2; }));
  // Two entries, not three: the failed job is not repeated once the database opens. A caller that
  // wants the game stored must queue it again.
  EXPECT_EQ((std::vector<bool>{false, true}), *answers);
  EXPECT_TRUE(w->reachable(archive_worker::writes));
  EXPECT_EQ("", w->last_error());
  w->stop();
}

TEST(ArchiveWorkerPostgres, ReconnectsWhenTheServerComesBack) {
  auto& server = testing_support::shared_postgres();
  // The process id keeps the database's name apart from those of other test processes running at
  // the same time.
  std::string where =
      server.create_database("worker_" + std::to_string(::getpid()));
  watching_loop loop;
  archive_worker* w = new archive_worker(&loop, where);
  array<int>* log = new array<int>();
  auto answers = std::make_shared<std::vector<bool>>();
  auto put = [answers](int number) {
    return [answers, number](archive_store& s) {
      std::string why;
      bool ok = s.put(game_of(number), why);
      answers->push_back(ok);
      return ok;
    };
  };
  // A first write that succeeds gives the lane a working connection, so the stop below breaks one
  // in use rather than preventing the first.
  w->run(archive_worker::writes, put(1), new noted_reply(log, 0));
  ASSERT_TRUE(loop.turn_until([&] { return log->length() == 1; }));
  server.stop();
  w->run(archive_worker::writes, put(2), new noted_reply(log, 1));
  ASSERT_TRUE(loop.turn_until([&] { return log->length() == 2; }));
  EXPECT_FALSE(w->reachable(archive_worker::writes));
  EXPECT_NE("", w->last_error());
  server.start();
  // Game 2 is queued afresh, as its first job failed for good; hence true, false, true below.
  w->run(archive_worker::writes, put(2), new noted_reply(log, 2));
  ASSERT_TRUE(loop.turn_until([&] { return log->length() == 3; }));
  EXPECT_EQ((std::vector<bool>{true, false, true}), *answers);
  EXPECT_TRUE(w->reachable(archive_worker::writes));
  EXPECT_EQ("", w->last_error());
  w->stop();
}

TEST_F(ArchiveWorker, StopFinishesTheQueueAndRunsTheReplies) {
  watching_loop loop;
  archive_worker* w = new archive_worker(&loop, where_);
  array<int>* log = new array<int>();
  auto closed = std::make_shared<gate>();
  queue_behind(w, archive_worker::writes, closed, log, 20);
  // The gate must open before stop(), which finishes the queued jobs: with the first still
  // waiting, it could not return.
  closed->let_through();
  w->stop();
  // The loop was not turned once here, so stop() itself ran all 20 replies, in order.
  EXPECT_EQ(count_up(20), to_vector(log));
  EXPECT_FALSE(loop.watching());
  // Jobs after the stop run at once.
  w->run(archive_worker::reads, [](archive_store& s) { return s.connected(); },
         new noted_reply(log, 20));
  EXPECT_EQ(count_up(21), to_vector(log));
}

TEST_F(ArchiveWorker, WithoutALoopJobsRunAtOnce) {
  // With no loop to bring replies back, the job and its reply are both done when run() returns, so
  // the results are checked without turning anything.
  archive_worker* w = new archive_worker(nullptr, where_);
  array<int>* log = new array<int>();
  auto kept = std::make_shared<bool>(false);
  w->run(archive_worker::writes,
         [kept](archive_store& s) {
           std::string why;
           // Assigns and returns in one step: the test sees the same outcome as the worker.
           return *kept = s.put(game_of(7), why);
         },
         new noted_reply(log, 0));
  EXPECT_TRUE(*kept);
  EXPECT_EQ(count_up(1), to_vector(log));
  EXPECT_EQ(0, w->pending(archive_worker::writes));
  // A job may come without a reply; its result still counts for the lane's state.
  w->run(archive_worker::reads, [](archive_store&) { return true; }, nullptr);
  EXPECT_TRUE(w->reachable(archive_worker::reads));
}

}  // namespace
