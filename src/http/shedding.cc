// Newcomers and shedding: taking connections from the listening socket,
// and, when the loop holds all it may, choosing who gives way to a
// newcomer (see http_server::max_connections).
#include <errno.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "http_server.h"

// A connection that may give way to a newcomer: one that has sent nothing,
// else a long-poll, whose answer (the state as it is) is as good now as
// later; never one that has sent part of its request. Only one long-poll
// gives way at a time, and the newcomer waits until its answer is out.
connection* http_server::room_maker() const {
  connection* silent = rooms[static_cast<int>(give_way::silent)].first;
  connection* draining = rooms[static_cast<int>(give_way::draining)].first;
  if (silent && draining)
    return silent->order < draining->order ? silent : draining;
  if (silent || draining) return silent ? silent : draining;
  return giving_way ? nullptr
                    : rooms[static_cast<int>(give_way::parked)].first;
}

void http_server::room_join(connection* c, give_way kind) {
  room_leave(c);
  rooms[static_cast<int>(kind)].append(c);
  c->room = kind;
}

void http_server::room_leave(connection* c) {
  if (c->room == give_way::none) return;
  rooms[static_cast<int>(c->room)].take_out(c);
  c->room = give_way::none;
}

bool http_server::make_room() {
  if (held < connection_limit) return true;
  connection* c = room_maker();
  if (c == nullptr) return false;
  if (c->state == connection::reading || c->state == connection::draining) {
    close_connection(c, c->state == connection::draining);
    return true;
  }
  giving_way = c;
  answer(c, c->response, c->head.full);
  return false;
}

void http_server::accept_some(int batch) {
  // The wait said a newcomer waits: room is made for it. After it, more
  // may or may not wait, so only free room is filled: a connection taken
  // a moment ago, whose request is on its way, is not closed for one that
  // may not be there.
  accept_filled = false;
  for (int i = 0; i < batch; i++) {
    // Newcomers without room wait in the listening queue.
    if (i == 0 ? !make_room() : held >= connection_limit) return;
    std::string peer;
    int fd = listener->accept_pending(&peer);
    if (fd == server::accept_failed) accept_failed(errno);
    if (fd < 0) return;
    if (i == batch - 1 && batch > 1) accept_filled = true;
    accept_pause = 0;
    connection* c = new connection();
    c->fd = fd;
    c->order = ++arrivals;
    c->accepted_ms = monotonic_ms();
    c->peer = peer;
    everyone.append(c);
    held++;
    while (by_fd.length() <= fd) by_fd.append(nullptr);
    by_fd[fd] = c;
    enter(c, connection::reading);
    // A new connection's request has often arrived with it already.
    read_from(c);
  }
}

void http_server::accept_failed(int error) {
  long long now = monotonic_ms();
  accept_pause =
      accept_pause == 0
          ? accept_pause_ms
          : std::min(2 * accept_pause, static_cast<int>(max_accept_pause_ms));
  accept_paused_until_ms = now + accept_pause;
  accept_failures++;
  if (now < next_accept_report_ms) return;
  std::cerr << "Cannot take new connections: " << std::strerror(error) << " ("
            << accept_failures << (accept_failures == 1 ? " time" : " times")
            << " since the last such line)\n";
  accept_failures = 0;
  next_accept_report_ms = now + accept_report_ms;
}

bool http_server::listening(long long now) const {
  return listener->file_descriptor() >= 0 && now >= accept_paused_until_ms &&
         (held < connection_limit || room_maker() != nullptr);
}

