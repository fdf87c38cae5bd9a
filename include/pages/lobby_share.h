// The lobby of several shards: each shard keeps its own open games in
// Redis, as the hash antichess:open:I (field: the game's number; value:
// when it was listed, in ms since the epoch, the free seat and the
// waiting player's name), written whole about every second and expiring
// when it is not (a shard that is gone drops out of every lobby), and
// reads the others' hashes as often. Nothing waits on Redis inside a
// request: the lobby shows what was last read. When Redis cannot be
// reached, the lobby lists this shard's own games and says that the list
// may be incomplete. Only the listing crosses shards; a game stays where
// it was made, and the proxy routes /play/N to it.
#ifndef ANTICHESS_LOBBY_SHARE_H
#define ANTICHESS_LOBBY_SHARE_H

#include <string>

#include "gc_object.h"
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
    long long wall_ms;  // when it was listed
  };

  // address: Redis's host:port (see resp_client).
  lobby_share(event_loop* loop, top_node* site, const shard_place& place,
              const std::string& address);
  lobby_share(const lobby_share&) = delete;
  lobby_share& operator=(const lobby_share&) = delete;

  bool valid() const { return client_->valid(); }
  // The other shards' open games, newest first (empty while Redis is out
  // of reach).
  const array<entry*>& others() const { return others_; }
  // Whether the listing holds every shard's games: Redis is reached and
  // has been read since.
  bool complete() const { return client_->ready() && fresh_; }
  resp_client* client() const { return client_; }

  void reply(long tag, resp_value* value) override;
  void tick(long long now_ms) override;

  // Milliseconds between refreshes, and how long a shard's hash outlives
  // its last refresh.
  static const int refresh_ms = 1000;
  static const int expire_ms = 10000;
  // Open games a shard publishes at most (its newest).
  static const int max_published = 1000;

 private:
  enum { tag_publish = 1, tag_read = 2 };
  void read_hash(resp_value* value, array<entry*>& into);

  top_node* site_;
  shard_place place_;
  resp_client* client_;
  bool fresh_ = false;
  bool in_flight_ = false;
  int replies_due_ = 0;
  array<entry*> others_;
  array<entry*> gathering_;
};

#endif
