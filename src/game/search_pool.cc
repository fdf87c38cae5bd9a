// Searches in forked children, watched by the server's loop.
#include "search_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gc.h>

#include "antichess_board.h"
#include "engine_search.h"
#include "fd_io.h"
#include "game.h"
#include "machine_player.h"
#include "metrics.h"

namespace {

search_pool* installed = nullptr;

// The private writable mappings of this process, as [start, end) pairs.
std::vector<std::pair<uintptr_t, uintptr_t>> writable_mappings() {
  std::vector<std::pair<uintptr_t, uintptr_t>> found;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return found;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long start, end;
    char perms[8];
    if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) == 3 &&
        perms[1] == 'w' && perms[3] == 'p')
      found.emplace_back(start, end);
  }
  std::fclose(maps);
  return found;
}

// Gives the child's heap room for the tree a search of budget_ms is likely
// to build (at most the node cap), its pages filled in one call instead of
// one fault each: memory the child takes after the fork is fresh, and
// faulting it in page by page costs a large share of a search's time.
void prepare_heap(long budget_ms) {
  // Nodes a millisecond, a little above the fastest seen, and the bytes a
  // node takes with the collector's rounding.
  const long nodes_per_ms = 2000, node_bytes = 112;
  long budget = std::max(0L, budget_ms);
  long nodes = budget > tree_search::node_limit / nodes_per_ms
                   ? tree_search::node_limit
                   : budget * nodes_per_ms;
  const size_t room = static_cast<size_t>(nodes) * node_bytes;
  if (room < (8u << 20)) return;  // little to gain
  auto before = writable_mappings();
  if (!GC_expand_hp(room)) return;
  for (auto& m : writable_mappings()) {
    // Only the parts that are new: populating the parent's pages would
    // copy them.
    uintptr_t at = m.first;
    for (auto& old : before) {
      if (old.second <= at || old.first >= m.second) continue;
      if (old.first > at)
        ::madvise(reinterpret_cast<void*>(at), old.first - at,
                  MADV_POPULATE_WRITE);
      at = std::max(at, old.second);
    }
    if (at < m.second)
      ::madvise(reinterpret_cast<void*>(at), m.second - at,
                MADV_POPULATE_WRITE);
  }
}

// Reads one line (without its newline) from fd; false at the end of the
// stream or on an error.
bool read_line(int fd, std::string& line) {
  line.clear();
  char c;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (line.size() > 16384) return false;
    line += c;
  }
}

// Whether the last search built a tree (level 1), whose heap goes back to
// the system once the worker is idle.
bool tree_built = false;

// What the worker's searches at levels above 1 learn and keep while they
// search for the same computer (made at the first such search).
search_memory* kept_memory = nullptr;

// One search in the worker: the request "search SEAT MILLISECONDS LEVEL
// OWNER BUDGET N KEY... POSITION" answered with the chosen move's index, or
// -1; false when the request is garbled. OWNER names the computer searched
// for (machine_player::memory_owner); BUDGET is the search's time in
// milliseconds.
bool search_request(const std::string& line, int& index) {
  std::istringstream in(line);
  std::string word;
  int seat = -1, level = 0, count = -1;
  long time_left = -1, budget = -1;
  std::uint64_t owner = 0;
  in >> word >> seat >> time_left >> level >> owner >> budget >> count;
  if (!in || word != "search" || (seat != 0 && seat != 1) || time_left < 0 ||
      budget < 0 || count < 0 || count > 1000)
    return false;
  // The time left is kept in a clock's range.
  if (time_left < 1) time_left = 1;
  if (time_left > max_time_ms) time_left = max_time_ms;
  std::vector<std::uint64_t> earlier;
  for (int i = 0; i < count; i++) {
    std::uint64_t key;
    if (!(in >> std::hex >> key >> std::dec)) return false;
    earlier.push_back(key);
  }
  in >> std::ws;
  std::string position;
  std::getline(in, position);
  size_t squares_at = position.find(' ', 2);
  if (squares_at == std::string::npos) return false;
  std::istringstream squares(position.substr(squares_at + 1));
  antichess_board* b = new antichess_board(squares);
  if (!b->finish_from_position_line(position)) return false;
  if (level < min_level || level > max_level) return false;
  if (level > min_level && kept_memory == nullptr)
    kept_memory = new search_memory(search_memory::worker_table_bytes);
  // The search's clock shows the time left on the computer's and runs
  // from here, as its clock in the server does, the heap's growth below
  // included.
  running_clock clock(time_left);
  // Only the designed search (level 1) builds a tree; the others keep
  // their tables in buffers of their own. The heap is grown once; the
  // blocks given back after a search are taken again as the next needs
  // them.
  static bool heap_ready = false;
  if (level == min_level && !heap_ready) {
    prepare_heap(budget);
    heap_ready = true;
  }
  index = engine_search(*b, seat, level, budget, &earlier,
                        level > min_level ? kept_memory : nullptr, owner,
                        &clock);
  tree_built = level == 1;
  return true;
}

// Overwrites the stack below the caller's frame, where the frames of the
// search just ended still hold pointers into its tree: the collection that
// follows runs its own frames there, and whatever they leave unwritten
// would be scanned as if alive.
__attribute__((noinline)) void clear_stack() {
  char area[256 * 1024];
  std::memset(area, 0, sizeof area);
  // Kept: the compiler may not drop the writes as unread.
  asm volatile("" : : "r"(area) : "memory");
}

// The worker's whole life: a search per request line, until the server
// closes the request pipe. Only its pipes and the standard streams stay
// open, so that no client connection of the server is held open by a
// worker.
[[noreturn]] void run_worker(int in, int out) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) ::_exit(0);  // the server is already gone
  // Requests on 3, answers on 4, nothing else above the standard streams.
  int moved_in = ::fcntl(in, F_DUPFD_CLOEXEC, 10);
  int moved_out = ::fcntl(out, F_DUPFD_CLOEXEC, 10);
  if (moved_in < 0 || moved_out < 0 || ::dup2(moved_in, 3) < 0 ||
      ::dup2(moved_out, 4) < 0)
    ::_exit(1);
  ::close_range(5, ~0U, 0);
  ::signal(SIGPIPE, SIG_IGN);
  // Nothing in here answers requests or starts other searches.
  search_pool::set_current(nullptr);
  // A search keeps its whole tree until it ends: collecting during it
  // would only cost time. The tree is collected between searches.
  GC_disable();
  std::string line;
  while (read_line(3, line)) {
    int index = -1;
    if (!search_request(line, index)) ::_exit(1);
    char answer[32];
    int n = index >= 0
                ? std::snprintf(answer, sizeof answer, "move %d\n", index)
                : std::snprintf(answer, sizeof answer, "none\n");
    if (!write_all(4, answer, static_cast<size_t>(n))) ::_exit(1);
    // Idle now: a tree's heap (a level-1 search grows it by up to a few
    // hundred MiB) is collected and its free blocks given back, as is the
    // memory the request took; the other levels' table is kept (what it
    // holds serves the next decision).
    GC_enable();
    if (tree_built) {
      clear_stack();
      // Each collection gives back a part of the free blocks (those freed
      // by an earlier one first): a few until little is left.
      for (int i = 0; i < 4 && (i == 0 || GC_get_free_bytes() > (4u << 20));
           i++)
        GC_gcollect_and_unmap();
    } else
      GC_gcollect();
    GC_disable();
    ::malloc_trim(0);
  }
  ::_exit(0);
}

// The move index in a worker's answer line; -1 for "none" or garbage.
int parse_answer(const char* text, int n, bool& valid) {
  valid = false;
  if (n == 5 && std::memcmp(text, "none\n", 5) == 0) {
    valid = true;
    return -1;
  }
  if (n < 7 || std::memcmp(text, "move ", 5) != 0 || text[n - 1] != '\n')
    return -1;
  long v = 0;
  for (int i = 5; i < n - 1; i++) {
    if (text[i] < '0' || text[i] > '9' || v > 100000) return -1;
    v = v * 10 + (text[i] - '0');
  }
  valid = true;
  return static_cast<int>(v);
}

}  // namespace

search_pool::search_pool(event_loop* l, int max_running)
    : loop(l), limit(max_running < 1 ? 1 : max_running) {}

search_pool* search_pool::current() { return installed; }

void search_pool::set_current(search_pool* pool) { installed = pool; }

int search_pool::running() const {
  int n = 0;
  for (int i = 0; i < workers.length(); i++)
    if (workers[i]->who != nullptr) n++;
  return n;
}

array<int> search_pool::worker_pids() const {
  array<int> pids;
  for (int i = 0; i < workers.length(); i++) pids.append(workers[i]->pid);
  return pids;
}

// A search asked for at queued_us leaves the queue: how long it waited.
static void observe_wait(long long queued_us) {
  metrics::observe("antichess_search_queue_wait_seconds", "",
                   static_cast<double>(monotonic_us() - queued_us) / 1e6);
}

// A worker is killed for why (a label of antichess_search_workers_killed).
static void count_kill(const char* why) {
  std::string labels = std::string("reason=\"") + why + "\"";
  metrics::count("antichess_search_workers_killed_total", labels.c_str());
}

void search_pool::stop_all() {
  waiting.clear();
  resting.clear();
  while (workers.length() > 0) drop(workers[workers.length() - 1]);
}

void search_pool::request(machine_player* m) {
  for (int i = 0; i < waiting.length(); i++)
    if (waiting[i]->who == m) return;
  for (int i = 0; i < workers.length(); i++)
    if (workers[i]->who == m) return;
  for (int i = 0; i < resting.length(); i++)
    if (resting[i]->who == m) return;
  waiter* w = new waiter();
  w->who = m;
  long long now = monotonic_ms();
  w->budget_end_ms = now + std::max(0L, m->search_budget());
  w->show_at_ms = now + m->least_think_ms();
  w->queued_us = monotonic_us();
  // After every search that ends no later: equal ends keep arrival order.
  int at = waiting.length();
  while (at > 0 && waiting[at - 1]->budget_end_ms > w->budget_end_ms) at--;
  waiting.append(w);
  for (int i = waiting.length() - 1; i > at; i--)
    waiting.store(i, waiting[i - 1]);
  waiting.store(at, w);
  start_next();
}

void search_pool::cancel(machine_player* m) {
  for (int i = 0; i < resting.length(); i++)
    if (resting[i]->who == m) {
      resting.remove_at(i);
      arm_timer();
      return;
    }
  for (int i = 0; i < waiting.length(); i++)
    if (waiting[i]->who == m) {
      waiting.remove_at(i);
      arm_timer();
      return;
    }
  for (int i = 0; i < workers.length(); i++)
    if (workers[i]->who == m) {
      // A search cannot be called off: its worker goes with it.
      count_kill("cancelled");
      drop(workers[i]);
      start_next();
      return;
    }
}

void search_pool::start_next() {
  // A search whose time is over gets no worker.
  settle_waiting();
  while (waiting.length() > 0) {
    waiter* x = waiting[0];
    worker* w = free_worker(x->who);
    // No worker to be had: wait for a running one, or, with none running
    // (none could be started), make the one-move choice.
    if (w == nullptr && running() > 0) break;
    waiting.remove_at(0);
    observe_wait(x->queued_us);
    if (w == nullptr || !assign(w, x)) {
      metrics::count("antichess_search_fallbacks_total");
      x->who->search_finished(-1);
    }
  }
  arm_timer();
}

void search_pool::settle_waiting() {
  long long now = monotonic_ms();
  // Taken off the queue first: the moves made below may queue searches.
  array<machine_player*> lost, late;
  for (int i = 0; i < waiting.length();) {
    machine_player* m = waiting[i]->who;
    if (m->out_of_time()) {
      lost.append(m);
    } else if (waiting[i]->budget_end_ms <= now) {
      late.append(m);
      metrics::count("antichess_searches_late_total", "stage=\"queued\"");
    } else {
      i++;
      continue;
    }
    observe_wait(waiting[i]->queued_us);
    waiting.remove_at(i);
  }
  for (int i = 0; i < lost.length(); i++) {
    lost[i]->lose_on_time();
    loop->subject_changed(lost[i]->get_game());
  }
  for (int i = 0; i < late.length(); i++) conclude(late[i], -1);
}

// When m's clock runs out, in monotonic milliseconds (rounded up).
static long long clock_end_ms(machine_player* m) {
  long long left = m->micros_left();
  if (left < 0) left = 0;
  return (monotonic_us() + left + 999) / 1000;
}

void search_pool::settle_resting() {
  long long now = monotonic_ms();
  array<resting_move*> due;
  for (int i = 0; i < resting.length();) {
    if (resting[i]->show_at_ms <= now || resting[i]->who->out_of_time()) {
      due.append(resting[i]);
      resting.remove_at(i);
    } else {
      i++;
    }
  }
  for (int i = 0; i < due.length(); i++) conclude(due[i]->who, due[i]->index);
}

void search_pool::arm_timer() {
  long long next = 0;
  for (int i = 0; i < waiting.length(); i++) {
    long long end = std::min(waiting[i]->budget_end_ms,
                             clock_end_ms(waiting[i]->who));
    if (next == 0 || end < next) next = end;
  }
  for (int i = 0; i < resting.length(); i++) {
    long long end = std::min(resting[i]->show_at_ms,
                             clock_end_ms(resting[i]->who));
    if (next == 0 || end < next) next = end;
  }
  if (next == timer_ms) return;
  if (timer < 0) timer = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (timer < 0) {
    std::perror("search timer");
    return;  // waiting searches then wait for a worker
  }
  if (timer_ms != 0) loop->unwatch(timer);
  timer_ms = next;
  if (next != 0) loop->watch(timer, std::max(1LL, next), this);
}

long long search_pool::deadline_of(worker* w) const {
  return std::min(w->give_up_ms, clock_end_ms(w->who));
}

void search_pool::conclude(machine_player* m, int index) {
  if (m->out_of_time()) {
    m->lose_on_time();
  } else {
    if (index < 0) metrics::count("antichess_search_fallbacks_total");
    m->search_finished(index);
  }
  // Requests wait for a thinking computer's game: it no longer thinks.
  loop->subject_changed(m->get_game());
}

search_pool::worker* search_pool::free_worker(machine_player* m) {
  // The worker that last searched for m first: it keeps what it learned.
  for (int i = 0; i < workers.length(); i++)
    if (workers[i]->who == nullptr &&
        workers[i]->last_owner == m->memory_owner())
      return workers[i];
  for (int i = 0; i < workers.length(); i++)
    if (workers[i]->who == nullptr) return workers[i];
  return workers.length() < limit ? spawn() : nullptr;
}

search_pool::worker* search_pool::spawn() {
  int requests[2], answers[2];
  if (::pipe2(requests, O_CLOEXEC) != 0) {
    std::perror("search pipe");
    return nullptr;
  }
  if (::pipe2(answers, O_CLOEXEC) != 0) {
    std::perror("search pipe");
    ::close(requests[0]);
    ::close(requests[1]);
    return nullptr;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  int pid = ::fork();
  if (pid < 0) {
    std::perror("search fork");
    for (int fd : {requests[0], requests[1], answers[0], answers[1]})
      ::close(fd);
    return nullptr;
  }
  if (pid == 0) run_worker(requests[0], answers[1]);
  ::close(requests[0]);
  ::close(answers[1]);
  ::fcntl(answers[0], F_SETFL, ::fcntl(answers[0], F_GETFL) | O_NONBLOCK);
  worker* w = new worker();
  w->pid = pid;
  w->to = requests[1];
  w->from = answers[0];
  w->who = nullptr;
  w->last_owner = 0;
  w->got = 0;
  w->show_at_ms = 0;
  workers.append(w);
  loop->watch(w->from, 0, this);
  metrics::count("antichess_search_workers_started_total");
  return w;
}

bool search_pool::assign(worker* w, waiter* x) {
  machine_player* m = x->who;
  const chess_display_board* b =
      tag_cast<chess_display_board>(*m->get_game()->get_board());
  if (b == nullptr) {
    // Only chess positions travel to workers; any other board is searched
    // here.
    m->search_finished(m->choose_move_index());
    return true;
  }
  long budget = m->search_budget();
  std::ostringstream request;
  request << "search " << m->get_number() << " " << m->get_time() << " "
          << m->get_level() << " " << m->memory_owner() << " "
          << std::max(0L, budget);
  std::vector<std::uint64_t> earlier;
  if (m->get_level() > 1) earlier = m->earlier_positions();
  request << " " << earlier.size() << std::hex;
  for (std::uint64_t key : earlier) request << " " << key;
  request << " " << b->position_line() << "\n";
  std::string line = request.str();
  // An idle worker's request pipe is empty, so the line fits at once.
  if (!write_all(w->to, line.data(), line.size())) {
    count_kill("gone");
    drop(w);  // it had died
    return false;
  }
  w->who = m;
  w->last_owner = m->memory_owner();
  w->got = 0;
  w->give_up_ms = monotonic_ms() + std::max(0L, budget) + grace_ms;
  w->show_at_ms = x->show_at_ms;
  loop->unwatch(w->from);
  loop->watch(w->from, deadline_of(w), this);
  return true;
}

void search_pool::wait_idle(worker* w) {
  loop->unwatch(w->from);
  loop->watch(w->from, monotonic_ms() + idle_ms, this);
}

search_pool::worker* search_pool::find(int fd) const {
  for (int i = 0; i < workers.length(); i++)
    if (workers[i]->from == fd) return workers[i];
  return nullptr;
}

void search_pool::drop(worker* w) {
  ::kill(w->pid, SIGKILL);
  loop->unwatch(w->from);
  ::close(w->from);
  ::close(w->to);
  while (::waitpid(w->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  for (int i = 0; i < workers.length(); i++)
    if (workers[i] == w) {
      workers.remove_at(i);
      break;
    }
}

void search_pool::readable(int fd) {
  worker* w = find(fd);
  if (w == nullptr) return;
  for (;;) {
    int room = static_cast<int>(sizeof w->answer) - w->got;
    if (room <= 0) break;  // far longer than any answer: garbage
    ssize_t n = ::read(fd, w->answer + w->got, static_cast<size_t>(room));
    if (n > 0) {
      w->got += static_cast<int>(n);
      if (w->answer[w->got - 1] == '\n') break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    break;  // the worker is gone
  }
  bool valid = false;
  int index = -1;
  if (w->who != nullptr && w->got > 0 && w->answer[w->got - 1] == '\n')
    index = parse_answer(w->answer, w->got, valid);
  if (!valid) {
    // Gone, garbled, or speaking out of turn: the worker is let go.
    machine_player* m = w->who;
    count_kill("gone");
    drop(w);
    if (m != nullptr) {
      start_next();
      conclude(m, -1);
    }
    return;
  }
  finish(w, index);
}

void search_pool::timed_out(int fd) {
  if (fd == timer) {
    timer_ms = 0;  // the loop no longer watches it
    settle_resting();
    start_next();
    return;
  }
  worker* w = find(fd);
  if (w == nullptr) return;
  machine_player* m = w->who;
  if (m != nullptr && m->out_of_time()) {
    // The computer's clock ran out while it thought: it loses on time as
    // anyone would, and its worker, busy with a search nobody wants, is
    // killed so that the next search gets a worker.
    count_kill("clock");
    drop(w);
    m->lose_on_time();
    loop->subject_changed(m->get_game());
    start_next();
    return;
  }
  if (m != nullptr && monotonic_ms() < w->give_up_ms) {
    // Woken a little before the clock's end: look again then.
    loop->watch(fd, deadline_of(w), this);
    return;
  }
  if (m != nullptr) {
    std::fprintf(stderr, "search %d ran past its time and was stopped\n",
                 w->pid);
    metrics::count("antichess_searches_late_total", "stage=\"running\"");
  }
  count_kill(m != nullptr ? "late" : "idle");
  drop(w);  // an idle worker's time is up too: its memory goes back
  if (m != nullptr) {
    start_next();
    conclude(m, -1);
  }
}

void search_pool::finish(worker* w, int index) {
  machine_player* m = w->who;
  long long show_at = w->show_at_ms;
  w->who = nullptr;
  w->got = 0;
  wait_idle(w);
  bool early = index >= 0 && monotonic_ms() < show_at;
  if (early) {
    // Found before its time: the move rests, and the worker is free.
    resting_move* r = new resting_move();
    r->who = m;
    r->index = index;
    r->show_at_ms = show_at;
    resting.append(r);
  }
  // Another search may start before this one's move is made: the move can
  // queue a search of its own (an opponent computer).
  start_next();
  if (early) return;
  conclude(m, index);
}
