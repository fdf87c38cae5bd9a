// Searches in forked children, watched by the server's loop.
#include "search_pool.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <gc.h>

#include "fd_io.h"
#include "machine_player.h"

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

// Gives the child's heap room for the tree its search is likely to build
// (at most the node cap), its pages filled in one call instead of one fault
// each: memory the child takes after the fork is fresh, and faulting it in
// page by page costs a large share of a search's time.
void prepare_heap(machine_player* player) {
  // Nodes a millisecond, a little above the fastest seen, and the bytes a
  // node takes with the collector's rounding.
  const long nodes_per_ms = 2000, node_bytes = 112;
  long budget = std::max(0L, player->search_budget());
  long nodes = budget > machine_player::node_limit / nodes_per_ms
                   ? machine_player::node_limit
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

// The child's whole life: search, answer, exit. Only the pipe and the
// standard streams stay open, so that no client connection of the server
// is held open by a child.
[[noreturn]] void run_child(machine_player* m, int fd) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (fd > 3) ::close_range(3, static_cast<unsigned>(fd - 1), 0);
  ::close_range(static_cast<unsigned>(fd + 1), ~0U, 0);
  ::signal(SIGPIPE, SIG_IGN);
  // The search keeps its whole tree until it ends, and the child ends with
  // it: collecting would only cost time.
  GC_disable();
  // Only the designed search (level 1) builds a tree; the others keep
  // their tables in buffers of their own.
  if (m->get_level() == 1) prepare_heap(m);
  int index = m->choose_move_index();
  char line[32];
  int n = index >= 0 ? std::snprintf(line, sizeof line, "move %d\n", index)
                     : std::snprintf(line, sizeof line, "none\n");
  write_all(fd, line, static_cast<size_t>(n));
  ::_exit(0);
}

// The move index in a child's whole answer; -1 for "none" or garbage.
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

void search_pool::request(machine_player* m) {
  for (int i = 0; i < waiting.length(); i++)
    if (waiting[i] == m) return;
  for (int i = 0; i < jobs.length(); i++)
    if (jobs[i]->who == m) return;
  waiting.append(m);
  start_next();
}

void search_pool::cancel(machine_player* m) {
  for (int i = 0; i < waiting.length(); i++)
    if (waiting[i] == m) {
      waiting.remove_at(i);
      return;
    }
  for (int i = 0; i < jobs.length(); i++)
    if (jobs[i]->who == m) {
      ::kill(jobs[i]->pid, SIGKILL);
      job* j = jobs[i];
      loop->unwatch(j->fd);
      ::close(j->fd);
      while (::waitpid(j->pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      jobs.remove_at(i);
      start_next();
      return;
    }
}

void search_pool::start_next() {
  while (jobs.length() < limit && waiting.length() > 0) {
    machine_player* m = waiting[0];
    waiting.remove_at(0);
    start(m);
  }
}

void search_pool::start(machine_player* m) {
  long budget = m->search_budget();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    std::perror("search pipe");
    m->search_finished(-1);
    return;
  }
  std::fflush(nullptr);  // nothing buffered is written twice
  int pid = ::fork();
  if (pid < 0) {
    std::perror("search fork");
    ::close(fds[0]);
    ::close(fds[1]);
    m->search_finished(-1);
    return;
  }
  if (pid == 0) {
    ::close(fds[0]);
    run_child(m, fds[1]);
  }
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  job* j = new job();
  j->who = m;
  j->pid = pid;
  j->fd = fds[0];
  j->got = 0;
  jobs.append(j);
  loop->watch(j->fd, monotonic_ms() + budget + grace_ms, this);
}

int search_pool::find(int fd) const {
  for (int i = 0; i < jobs.length(); i++)
    if (jobs[i]->fd == fd) return i;
  return -1;
}

void search_pool::readable(int fd) {
  int i = find(fd);
  if (i < 0) return;
  job* j = jobs[i];
  for (;;) {
    int room = static_cast<int>(sizeof j->answer) - j->got;
    if (room <= 0) {  // far longer than any answer: garbage
      ::kill(j->pid, SIGKILL);
      finish(i, -1);
      return;
    }
    ssize_t n = ::read(fd, j->answer + j->got, static_cast<size_t>(room));
    if (n > 0) {
      j->got += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    break;  // the child closed its end: the answer is whole
  }
  bool valid;
  int index = parse_answer(j->answer, j->got, valid);
  finish(i, valid ? index : -1);
}

void search_pool::timed_out(int fd) {
  int i = find(fd);
  if (i < 0) return;
  std::fprintf(stderr, "search %d ran past its time and was stopped\n",
               jobs[i]->pid);
  ::kill(jobs[i]->pid, SIGKILL);
  finish(i, -1);
}

void search_pool::finish(int i, int index) {
  job* j = jobs[i];
  loop->unwatch(j->fd);
  ::close(j->fd);
  int status = 0;
  while (::waitpid(j->pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) index = -1;
  jobs.remove_at(i);
  machine_player* m = j->who;
  delete j;
  // Another search may start before this one's move is made: the move can
  // queue a search of its own (an opponent computer).
  start_next();
  m->search_finished(index);
  loop->changed();
}
