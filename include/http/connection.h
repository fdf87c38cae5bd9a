// One client connection of the serving loop and its state: the phase it
// is in, a few facts beside the phase, and its places in the loop's lists.
#ifndef ANTICHESS_CONNECTION_H
#define ANTICHESS_CONNECTION_H

#include <string>

#include "byte_buffer.h"
#include "gc_object.h"
#include "poller.h"
#include "request_head.h"

class http_response;

// The lists a connection may give way from to a newcomer when the loop
// holds all it may (see shedding.cc); none for the rest.
enum class give_way {
  none = 0,
  silent,    // reading, and the peer has sent nothing yet
  draining,  // answered; the peer's input is taken in before closing
  parked     // a held long-poll, whose answer is as good now as later
};

// One client connection. Its bytes are plain memory; its parsed head and
// answer are collector objects, so the connection itself lives in the
// collector's heap, held by the server's list. A closed connection lets go
// of its bytes at once and is left to the collector.
struct connection : public gc_object {
  // Where the connection is on its way from accept to close. What the
  // loop watches its descriptor for, its deadline and the lists it is in
  // follow the phase (http_server::enter).
  enum phase {
    reading,   // taking in the request head (and body)
    waiting,   // the head is whole; its target is busy, so it waits
    answered,  // answered, but the target is busy: made when it is not
    parked,    // answered, but the answer waits for a change (waiting())
    made,      // the answer's bytes wait for a sync round to start
    in_round,  // they wait for the running round to end
    writing,   // they go out as the peer takes them
    // An answer in parts (http_response::in_parts) whose next part is not
    // ready: it waits for a change of its subject.
    between_parts,
    draining,  // written, our side ended; the peer's input is taken in
    closed
  };
  static const int phase_count = 10;
  static const char* const phase_names[phase_count];
  // Held: its head is served and its answer not yet written; it is in
  // the held answers' lists (held_answers) and its peer is watched.
  static bool held_phase(phase p) {
    return p == waiting || p == answered || p == parked ||
           p == between_parts;
  }

  int fd = -1;
  phase state = reading;

  // -- facts beside the phase --
  // The peer closed its side (or reset): no more input will come.
  bool input_ended = false;
  // Bytes arrived (or the input ended) since the last parse: it is in the
  // loop's list of connections to parse (fresh).
  bool unparsed = false;
  // Every byte the peer sent belonged to the request served: closing
  // cannot reset the connection under its answer.
  bool tidy = false;

  // -- the request --
  long order = 0;  // its place among arrivals
  long long accepted_ms = 0;
  long long served_ms = 0;  // when its head was served
  long long served_us = 0;  // the same in microseconds (answer durations)
  std::string peer;          // the client's address, as text
  std::string bytes;         // what the peer sent
  request_progress progress;  // how far the bytes make a request
  request_head head;          // once whole
  long id = 0;                // the request's number (event_loop::serving)

  // -- the answer --
  http_response* response = nullptr;  // for answered and parked
  // An answer in parts, from its head until its last part is written.
  http_response* stream = nullptr;
  byte_buffer out;    // the answer's bytes
  size_t sent = 0;    // bytes of the answer written (see probe_peer)
  int status = 0;     // the answer's code, once made
  bool json = false;  // the answer is JSON
  long long write_deadline_ms = 0;

  // -- the loop's bookkeeping --
  long long deadline_ms = 0;  // its timer now, 0 for none (deadline_heap)
  poll_interest interest;     // what the poller watches it for
  // Every held connection, oldest first.
  connection* older = nullptr;
  connection* newer = nullptr;
  // While held: the subject its answer (or its next part) waits for (null
  // for any change or a busy target) and its place in that subject's list
  // (held_answers).
  const void* subject = nullptr;
  connection* list_prev = nullptr;
  connection* list_next = nullptr;
  // Its place in the list of connections that may give way.
  give_way room = give_way::none;
  connection* room_prev = nullptr;
  connection* room_next = nullptr;
};

// A list through the connections, in the order they joined it, by one of
// the pairs of links a connection has (the template's arguments name it).
template <connection* connection::*prev, connection* connection::*next>
struct connection_list {
  connection* first = nullptr;
  connection* last = nullptr;

  void append(connection* c) {
    c->*prev = last;
    c->*next = nullptr;
    if (last)
      last->*next = c;
    else
      first = c;
    last = c;
  }
  void take_out(connection* c) {
    if (c->*prev)
      (c->*prev)->*next = c->*next;
    else
      first = c->*next;
    if (c->*next)
      (c->*next)->*prev = c->*prev;
    else
      last = c->*prev;
    c->*prev = c->*next = nullptr;
  }
};

using arrival_list = connection_list<&connection::older, &connection::newer>;
using subject_list =
    connection_list<&connection::list_prev, &connection::list_next>;
using room_list =
    connection_list<&connection::room_prev, &connection::room_next>;

#endif
