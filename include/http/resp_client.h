// A small client of a Redis server speaking its protocol (RESP) over one
// non-blocking TCP connection that the server's loop watches: no thread,
// no call that waits. Commands are queued and written as the socket takes
// them; each reply goes to the handler given with its command, in order.
// The connection is made without waiting (a connect in progress is looked
// at again a few milliseconds later); when it fails, closes, or leaves a
// reply unanswered for reply_timeout_ms, the client drops it (every
// pending command is answered with null) and tries again after a pause
// that doubles from 250 ms up to 8 s.
//
// With a password, every connection first sends AUTH with it and is
// ready only once Redis has taken it; one Redis refuses is dropped like a
// failed one. The password is never written anywhere.
//
// What comes back is read as it arrives, one element at a time, without
// recursion, within limits: a reply nests at most max_depth arrays, an
// array holds at most max_array_items, a bulk string or a line at most
// max_bulk_bytes, and a whole reply at most max_reply_values elements in
// max_reply_bytes. A reply beyond them, or bytes that are not a reply,
// drop the connection.
//
// The client also keeps its owner's time: owner->tick is called about
// every tick_ms, connected or not, from the loop.
#ifndef ANTICHESS_RESP_CLIENT_H
#define ANTICHESS_RESP_CLIENT_H

#include <sys/socket.h>

#include <string>

#include "event_loop.h"
#include "gc_object.h"
#include "str.h"
#include "template/array"

// A reply: a simple string, an error, a number, a bulk string (null when
// absent) or an array of replies.
struct resp_value : gc_object {
  enum kind_t { simple, error, integer, bulk, nil, list };
  kind_t kind = nil;
  string text;  // simple, error and bulk
  long long number = 0;
  array<resp_value*> items;  // list
};

// Reads replies from bytes as they come: what a call takes of a reply not
// yet whole is kept for the next call.
class resp_reader : public gc_object {
 public:
  enum outcome { more, whole, broken };
  // Reads at bytes[at..] and moves at past what it took: whole with the
  // reply, more when the bytes end first, broken for bytes that are not a
  // reply or a reply beyond the limits (the reader is then done with).
  // After more, the next call gets the same bytes from at on, with more
  // after them.
  outcome read(const std::string& bytes, size_t& at, resp_value*& reply);

  static const int max_depth = 8;
  static const long max_array_items = 100000;
  static const long max_bulk_bytes = 1 << 20;
  static const long max_reply_values = 200000;
  static const long max_reply_bytes = 16L << 20;

 private:
  array<resp_value*> lists_;  // the arrays under way, outermost first
  array<long long> left_;     // the items each still waits for
  long long bytes_ = 0;       // of the reply under way, read so far
  long values_ = 0;
  size_t searched_ = 0;  // bytes after at already searched for a line end
};

class resp_handler {
 public:
  // The reply to the command sent with tag; null when the connection was
  // lost before it came.
  virtual void reply(long tag, resp_value* value) = 0;
  // Called about every tick_ms, and when the connection is made or lost.
  virtual void tick(long long now_ms) = 0;

 protected:
  ~resp_handler() = default;
};

class resp_client : public gc_object, public loop_client {
 public:
  // address: "host:port" with host an IPv4 or IPv6 address (in brackets
  // with its port: "[::1]:6379") or localhost. No name is looked up: that
  // would wait. password: sent with AUTH on every connection; empty for
  // none.
  resp_client(event_loop* loop, const std::string& address,
              resp_handler* owner, long long tick_ms,
              const std::string& password = std::string());
  resp_client(const resp_client&) = delete;
  resp_client& operator=(const resp_client&) = delete;

  // Whether address could be read.
  bool valid() const { return address_length_ != 0; }
  // Connected (the connection is made, its password taken, and it has not
  // failed).
  bool ready() const { return state_ == connected && !authenticating_; }
  // Commands sent whose replies have not come.
  int pending() const { return handlers_.length(); }
  // Connections made, and lost, so far.
  long connections() const { return connections_; }
  long losses() const { return losses_; }

  // Sends a command (its words as bulk strings); its reply goes to the
  // owner with tag. False, sending nothing, when not ready.
  bool send(const array<string>& words, long tag);

  void readable(int fd) override;
  void timed_out(int fd) override;

  static const int reply_timeout_ms = 3000;
  static const int connect_timeout_ms = 2000;
  static const int first_pause_ms = 250;
  static const int longest_pause_ms = 8000;

  // Parses one reply at the start of bytes[at..]: the reply and at past
  // it, or null with at unchanged when more bytes are needed; a reply
  // that is not RESP, or is beyond resp_reader's limits, sets broken.
  static resp_value* parse(const std::string& bytes, size_t& at, bool& broken);

 private:
  enum state_t { idle, connecting, connected };
  void connect_now();
  void lose(const char* why);
  // The connection is made: the pause between attempts starts over, and
  // a loss reported before is said to be over.
  void now_connected();
  void write_out();
  // Queues a command whose reply goes to tag.
  void queue(const array<string>& words, long tag);
  // Hands the replies whole in in_ to their handlers.
  void take_replies();
  // The tag of the AUTH command's reply, which the client takes itself.
  static const long auth_tag = -0x7fffffffL;
  // Watches the socket (or, while idle, the timer) until the next thing
  // due: the tick, the connect check, the reply deadline, the reconnect.
  void rearm();
  void on_time(long long now);

  event_loop* loop_;
  resp_handler* owner_;
  long long tick_ms_;
  sockaddr_storage address_ = {};  // Redis's, once the address is read
  socklen_t address_length_ = 0;     // 0: no address
  state_t state_ = idle;
  int fd_ = -1;
  int timer_ = -1;      // an eventfd never written: the loop's timer
  int watched_ = -1;    // the descriptor the loop watches for us
  long long next_tick_ms_ = 0;
  long long connect_by_ms_ = 0;
  long long retry_at_ms_ = 0;
  int pause_ms_ = first_pause_ms;
  std::string password_;
  bool authenticating_ = false;
  std::string out_;
  std::string in_;
  resp_reader* reader_;
  array<long> handlers_;  // tags of the pending commands, oldest first
  array<long long> sent_at_;
  long connections_ = 0;
  long losses_ = 0;
  bool reported_ = false;  // a loss was told on the error output
};

#endif
