// The lobby of several shards: each shard keeps its own open games in
// Redis, as the list antichess:open:I, newest first, one entry a game:
// "NUMBER WALL_MS SEAT[:CONTROL] NAME" (the game's number, when it was
// listed in ms since the epoch, the free seat, the time control, the
// waiting player's name). A shard writes its list whole about every second,
// expiring when it is not (a shard that is gone drops out of every lobby),
// and reads the others' first max_published entries as often. What is read
// is taken only when it is what a shard writes (see entry_of); anything
// else is dropped. Nothing waits on Redis inside a request: the lobby
// shows what was last read. When Redis cannot be reached, or answers a
// read with an error, the lobby lists what it has and says that the list
// may be incomplete. Only the listing crosses shards; a game stays where
// it was made, and the proxy routes /play/N to it.
#ifndef ANTICHESS_LOBBY_SHARE_H
#define ANTICHESS_LOBBY_SHARE_H

#include <string>

#include "gc_object.h"
#include "open_list.h"
#include "resp_client.h"
#include "shards.h"
#include "str.h"
#include "template/array"

class event_loop;
class top_node;

class lobby_share : public gc_object, public resp_handler {
 public:
  // An open game of another shard.
  struct entry : gc_object {
    string key;  // its number
    int pn;      // the free seat
    string name;  // the waiting player
    string control;  // its time control (time_control_text), or empty
    listing_place place;  // when it was listed, and its number
  };

  // address: Redis's host:port (see resp_client); password: sent with
  // AUTH on every connection (empty: none).
  lobby_share(event_loop* loop, top_node* site, const shard_place& place,
              const std::string& address,
              const std::string& password = std::string());
  lobby_share(const lobby_share&) = delete;
  lobby_share& operator=(const lobby_share&) = delete;

  bool valid() const { return client_->valid(); }
  // The other shards' open games, newest first (empty while Redis is out
  // of reach).
  const array<entry*>& others() const { return others_; }
  // Whether the listing holds every shard's games: Redis is reached and
  // every shard's list has been read since.
  bool complete() const { return client_->ready() && fresh_; }
  resp_client* client() const { return client_; }

  // The reply to a read of shard tag's list, or of this shard's writing
  // (tag_publish).
  void reply(long tag, resp_value* value) override;
  void tick(long long now_ms) override;

  // The entry of text, as shard writer (of writer.count) writes it, or
  // null when it is not one: the number is one of that shard's (n % N ==
  // i), the time a positive count of ms, the seat 0 or 1, the time control
  // one a lobby game has, the name one a player may have (name_refusal),
  // the whole at most max_entry_bytes.
  static entry* entry_of(const string& text, const shard_place& writer);

  // Milliseconds between refreshes, and how long a shard's list outlives
  // its last refresh.
  static const int refresh_ms = 1000;
  static const int expire_ms = 10000;
  // Open games a shard publishes at most (its newest), and reads of each
  // other shard.
  static const int max_published = 1000;
  static const int max_entry_bytes = 200;
  enum { tag_publish = -1 };

 private:
  // Takes shard's list into gathering_.
  void read_list(int shard, resp_value* value);

  top_node* site_;
  shard_place place_;
  resp_client* client_;
  bool fresh_ = false;
  bool in_flight_ = false;
  bool faulty_ = false;  // a reply of this round was an error
  int replies_due_ = 0;
  array<entry*> others_;
  array<entry*> gathering_;
};

#endif
