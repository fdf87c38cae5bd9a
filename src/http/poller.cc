// The kernel's table of watched descriptors (epoll).
#include "poller.h"

#include <errno.h>
#include <sys/epoll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What the last wait reported (the loop is single-threaded).
epoll_event ready_events[poller::max_events];

}  // namespace

poller::poller() : table(::epoll_create1(EPOLL_CLOEXEC)) {
  if (table < 0) {
    std::perror("create the loop's table of descriptors");
    std::exit(1);
  }
}

void poller::control(int fd, unsigned tag, unsigned events, bool registered) {
  epoll_event e;
  std::memset(&e, 0, sizeof e);
  e.events = events;
  e.data.u64 = (static_cast<unsigned long long>(tag) << 32) |
               static_cast<unsigned>(fd);
  int how = registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (::epoll_ctl(table, how, fd, &e) == 0) return;
  // The table knew better (a descriptor watched twice, or closed and
  // opened again).
  if (errno == EEXIST)
    ::epoll_ctl(table, EPOLL_CTL_MOD, fd, &e);
  else if (errno == ENOENT)
    ::epoll_ctl(table, EPOLL_CTL_ADD, fd, &e);
}

void poller::forget(int fd) { ::epoll_ctl(table, EPOLL_CTL_DEL, fd, nullptr); }

int poller::wait(int timeout_ms) {
  int n = ::epoll_wait(table, ready_events, max_events, timeout_ms);
  return n < 0 ? 0 : n;  // an interrupted wait is simply a short turn
}

unsigned poller::tag_of(int i) const {
  return static_cast<unsigned>(ready_events[i].data.u64 >> 32);
}

int poller::fd_of(int i) const {
  return static_cast<int>(ready_events[i].data.u64 & 0xffffffffu);
}

unsigned poller::events_of(int i) const { return ready_events[i].events; }
