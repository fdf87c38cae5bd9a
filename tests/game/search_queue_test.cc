// The search pool's queue under a loop the test drives: searches wait
// earliest budget end first; a waiting computer out of time loses on time,
// one whose budget has passed makes its one-move choice; a thinking computer
// out of time loses on time and its worker is killed, reaped and replaced
// for the next search.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "antichess_board.h"
#include "event_loop.h"
#include "game.h"
#include "machine_player.h"
#include "search_pool.h"

namespace {

// A loop that only records what it is asked to watch; the test fires the
// deadlines itself, as the server's loop would (the watch ends first).
class fake_loop : public gc_object, public event_loop {
 public:
  struct entry : public gc_object {
    int fd;
    long long deadline_ms;
    loop_client* client;
  };
  void watch(int fd, long long deadline_ms, loop_client* client) override {
    entry* e = new entry();
    e->fd = fd;
    e->deadline_ms = deadline_ms;
    e->client = client;
    watches.append(e);
  }
  void unwatch(int fd) override {
    for (int i = 0; i < watches.length(); i++)
      if (watches[i]->fd == fd) watches.remove_at(i--);
  }
  void changed() override {}
  void tick_every(long long, loop_ticker*) override {}
  void add_barrier(answer_barrier*) override {}

  // The deadline of fd's watch; 0 when it has none, -1 when not watched.
  long long deadline_of(int fd) const {
    for (int i = 0; i < watches.length(); i++)
      if (watches[i]->fd == fd) return watches[i]->deadline_ms;
    return -1;
  }
  // The watched descriptors other than except.
  std::vector<int> watched_but(int except) const {
    std::vector<int> out;
    for (int i = 0; i < watches.length(); i++)
      if (watches[i]->fd != except) out.push_back(watches[i]->fd);
    return out;
  }
  void fire(int fd) {
    for (int i = 0; i < watches.length(); i++)
      if (watches[i]->fd == fd) {
        loop_client* c = watches[i]->client;
        watches.remove_at(i);
        c->timed_out(fd);
        return;
      }
    ADD_FAILURE() << "fd " << fd << " is not watched";
  }

  array<entry*> watches;
};

// The process ids of this process's children (the pool's workers).
std::vector<int> children() {
  std::ifstream in("/proc/self/task/" + std::to_string(::getpid()) +
                   "/children");
  std::vector<int> out;
  int child;
  while (in >> child) out.push_back(child);
  return out;
}

// Waits for done() (a hang limit of a minute, not a timing).
template <class F>
bool wait_for(F done) {
  for (int i = 0; i < 60000 && !done(); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// Hands the pool its worker's answer on fd once there is one; false when
// none came.
bool take_answer(search_pool* pool, int fd) {
  if (!wait_for([&] {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
      }))
    return false;
  pool->readable(fd);
  return true;
}

// A game from the start position whose white computer, with clock_ms on
// its clock, moves on request; its opponent is a computer that never moves.
machine_player* computer(long clock_ms) {
  std::istringstream rows(
      "rnbqkbnr\npppppppp\n--------\n--------\n"
      "--------\n--------\nPPPPPPPP\nRNBQKBNR\n");
  machine_player* m = new machine_player(clock_ms, false);
  new game(new antichess_board(rows), m, new machine_player(600000, false),
           "http://q/1/", "", true);
  return m;
}

TEST(SearchQueue, LateComputersLoseOnTimeOrMoveAndTheWorkerPassesOn) {
  fake_loop* loop = new fake_loop();
  search_pool* pool = new search_pool(loop, 1);
  search_pool::set_current(pool);
  ASSERT_TRUE(children().empty());

  // The one worker takes a's search; its watch ends when a's clock does.
  machine_player* a = computer(300);
  a->try_move();
  ASSERT_EQ(pool->running(), 1);
  ASSERT_EQ(children().size(), 1u);
  int first_worker = children()[0];
  ASSERT_EQ(loop->watches.length(), 1);
  int a_fd = loop->watches[0]->fd;
  EXPECT_LE(loop->deadline_of(a_fd), monotonic_ms() + 300 + 1);

  // The rest wait, in the order their budgets end: b (100 ms clock), q
  // (30 s: one second), c (10 minutes: 20 s), e (3 hours: the cap).
  machine_player* e = computer(3 * 3600000L);
  machine_player* c = computer(600000);
  machine_player* q = computer(30000);
  machine_player* b = computer(100);
  for (machine_player* m : {e, c, q, b}) m->try_move();
  EXPECT_EQ(pool->queued(), 4);
  EXPECT_EQ(pool->running(), 1);
  std::vector<int> timers = loop->watched_but(a_fd);
  ASSERT_EQ(timers.size(), 1u);
  int timer = timers[0];

  // b's clock runs out while it waits: it loses on time without a move.
  ASSERT_TRUE(wait_for([&] { return b->out_of_time(); }));
  loop->fire(timer);
  EXPECT_EQ(b->get_game()->winner(), 1);
  EXPECT_EQ(b->get_game()->number_moves(), 0);
  EXPECT_FALSE(b->is_thinking());
  EXPECT_FALSE(b->clock_running());

  // q's budget passes while it waits: it makes its one-move choice here,
  // with time left on its clock.
  if (q->is_thinking()) {
    EXPECT_EQ(pool->queued(), 3);
    long long due = loop->deadline_of(timer);
    ASSERT_GT(due, 0);
    ASSERT_TRUE(wait_for([&] { return monotonic_ms() >= due; }));
    loop->fire(timer);
  }
  EXPECT_EQ(q->get_game()->number_moves(), 1);
  EXPECT_EQ(q->get_game()->winner(), -1);
  EXPECT_FALSE(q->is_thinking());
  EXPECT_FALSE(q->clock_running());
  EXPECT_GT(q->get_time(), 0);
  EXPECT_EQ(pool->queued(), 2);
  EXPECT_GT(loop->deadline_of(timer), monotonic_ms() + 10000) << "c's budget";

  // a's clock runs out while its worker searches (the test's loop never
  // reads the answer): a loses on time, its worker is killed and reaped,
  // and c, whose budget ends before e's, gets a new one.
  ASSERT_TRUE(wait_for([&] { return a->out_of_time(); }));
  loop->fire(a_fd);
  EXPECT_EQ(a->get_game()->winner(), 1);
  EXPECT_EQ(a->get_game()->number_moves(), 0);
  EXPECT_FALSE(a->is_thinking());
  EXPECT_EQ(pool->running(), 1);
  EXPECT_EQ(pool->queued(), 1);
  EXPECT_TRUE(c->is_thinking());
  EXPECT_TRUE(e->is_thinking());
  std::vector<int> now = children();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0], first_worker);

  // A computer whose clock is already out when its turn comes loses at
  // once, taking no place in the queue.
  machine_player* d = computer(1000);
  d->set_time(0);
  d->try_move();
  EXPECT_EQ(d->get_game()->winner(), 1);
  EXPECT_FALSE(d->is_thinking());
  EXPECT_EQ(pool->queued(), 1);

  pool->cancel(e);
  pool->cancel(c);
  EXPECT_TRUE(children().empty());
  search_pool::set_current(nullptr);
}

// The memory the worker pid holds of its own (pages it does not share with
// the process it was forked from), in MiB, once it waits for its next
// request: reading its request pipe (descriptor 3) means that what it does
// after a search is done.
long worker_private_mib(int pid) {
  std::string at = "/proc/" + std::to_string(pid);
  EXPECT_TRUE(wait_for([&] {
    std::ifstream in(at + "/syscall");
    std::string line;
    std::getline(in, line);
    return line.rfind("0 0x3 ", 0) == 0;  // read(3, ...)
  }));
  std::ifstream in(at + "/smaps_rollup");
  std::string name;
  long kib, sum = 0;
  while (in >> name) {
    if ((name == "Private_Clean:" || name == "Private_Dirty:") && in >> kib)
      sum += kib;
  }
  return sum / 1024;
}

// After a search at any level a worker holds at most 64 MiB of its own:
// the table the levels above 1 keep included, the heap a level-1 search
// grows given back.
TEST(SearchWorker, HoldsLittleMemoryAfterASearchAtAnyLevel) {
  fake_loop* loop = new fake_loop();
  search_pool* pool = new search_pool(loop, 1);
  search_pool::set_current(pool);
  for (int level : {1, 2, 3, 4, 5, 6, 7, 8, 1}) {
    SCOPED_TRACE("level " + std::to_string(level));
    machine_player* m = computer(15000);  // half a second from the start
    ASSERT_TRUE(m->set_level(level));
    m->try_move();
    ASSERT_EQ(pool->running(), 1);
    ASSERT_EQ(loop->watches.length(), 1);
    int fd = loop->watches[0]->fd;
    ASSERT_TRUE(take_answer(pool, fd));
    EXPECT_EQ(m->get_game()->number_moves(), 1);
    ASSERT_EQ(children().size(), 1u);
    long mib = worker_private_mib(children()[0]);
    EXPECT_LE(mib, 64);
    RecordProperty("level" + std::to_string(level) + "_MiB", mib);
  }
  // A search called off takes its worker with it.
  machine_player* last = computer(15000);
  last->try_move();
  pool->cancel(last);
  EXPECT_TRUE(children().empty());
  search_pool::set_current(nullptr);
}

// In a lobby game a level below the top keeps a player's pace: a move its
// worker finds sooner rests, the worker free for the next search, until
// the level's least time has passed; a forced move and a classic game's
// move are made as soon as they are found.
TEST(SearchQueue, LobbyMovesFoundEarlyRestUntilTheirTime) {
  fake_loop* loop = new fake_loop();
  search_pool* pool = new search_pool(loop, 1);
  search_pool::set_current(pool);

  machine_player* classic = computer(300000);
  ASSERT_TRUE(classic->set_level(3));
  EXPECT_EQ(classic->least_think_ms(), 0);

  machine_player* m = computer(300000);
  ASSERT_TRUE(m->set_level(3));
  m->get_game()->mark_live(0);
  long least = m->least_think_ms();
  EXPECT_EQ(least, machine_player::lobby_pace(3, 300000, 0).least_ms);
  ASSERT_GT(least, 0);
  long long asked = monotonic_ms();
  m->try_move();
  ASSERT_EQ(loop->watches.length(), 1);
  int fd = loop->watches[0]->fd;
  ASSERT_TRUE(take_answer(pool, fd));
  if (monotonic_ms() < asked + least) {
    // Found early: no move yet, the computer still thinks, the worker is
    // idle, and the pool's timer wakes it at the move's time.
    EXPECT_EQ(m->get_game()->number_moves(), 0);
    EXPECT_TRUE(m->is_thinking());
    EXPECT_EQ(pool->running(), 0);
    std::vector<int> timers = loop->watched_but(fd);
    ASSERT_EQ(timers.size(), 1u);
    long long due = loop->deadline_of(timers[0]);
    EXPECT_GE(due, asked + least);
    // Another request for the same computer changes nothing.
    pool->request(m);
    EXPECT_EQ(pool->queued(), 0);
    ASSERT_TRUE(wait_for([&] { return monotonic_ms() >= due; }));
    loop->fire(timers[0]);
  }
  EXPECT_EQ(m->get_game()->number_moves(), 1);
  EXPECT_FALSE(m->is_thinking());
  EXPECT_GE(monotonic_ms(), asked + least);

  // A resting move called off is never made.
  machine_player* gone = computer(300000);
  ASSERT_TRUE(gone->set_level(2));
  gone->get_game()->mark_live(0);
  gone->try_move();
  int gone_fd = loop->watches[0]->fd;
  ASSERT_TRUE(take_answer(pool, gone_fd));
  pool->cancel(gone);
  for (int t : loop->watched_but(gone_fd)) loop->fire(t);
  EXPECT_EQ(gone->get_game()->number_moves(), 0);

  // Only one move allowed (the capture e4xd5): made at once.
  std::istringstream rows(
      "-------k\n--------\n--------\n---p----\n"
      "----P---\n--------\n--------\n--------\n");
  machine_player* forced = new machine_player(300000, false);
  game* g = new game(new antichess_board(rows), forced,
                     new machine_player(300000, false), "http://q/2/", "",
                     true);
  ASSERT_TRUE(forced->set_level(5));
  g->mark_live(0);
  EXPECT_EQ(forced->least_think_ms(), 0);
  pool->stop_all();
  search_pool::set_current(nullptr);
}

}  // namespace
