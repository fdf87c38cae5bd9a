#include "lobby_share.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "byte_buffer.h"
#include "game.h"
#include "html_escape.h"
#include "page_parts.h"
#include "player.h"
#include "request_number.h"
#include "top_node.h"

namespace {

string hash_of(int shard) {
  return str_of("antichess:open:" + std::to_string(shard));
}

}  // namespace

lobby_share::lobby_share(event_loop* loop, top_node* site,
                         const shard_place& place, const std::string& address)
    : site_(site), place_(place), client_(nullptr) {
  client_ = new resp_client(loop, address, this, refresh_ms);
}

void lobby_share::tick(long long) {
  if (!client_->ready()) {
    fresh_ = false;
    others_.clear();
    return;
  }
  if (in_flight_) return;  // the last refresh is still answered
  in_flight_ = true;
  replies_due_ = 0;
  gathering_.clear();
  bool ok = true;
  auto send = [&](const array<string>& words, long tag) {
    if (!ok) return;
    ok = client_->send(words, tag);
    if (ok) replies_due_++;
  };
  // This shard's open games, replaced whole in one transaction.
  string key = hash_of(place_.index);
  array<string> multi;
  multi.append("MULTI");
  send(multi, tag_publish);
  array<string> del;
  del.append("DEL");
  del.append(key);
  send(del, tag_publish);
  array<string> hset;
  hset.append("HSET");
  hset.append(key);
  int published = 0;
  for (open_list::entry* e = site_->open_listing()->newest_before(
           static_cast<long>(~0UL >> 1));
       e && published < max_published; e = e->next_older(), published++) {
    top_node::open o;
    long long listed_ms = wall_clock_ms();
    if (site_->open_table()->find(e->key, o)) listed_ms = o.wall_ms;
    hset.append(e->key);
    std::string control = time_control_text(*e->g);
    hset.append(str_of(std::to_string(listed_ms) + " " +
                       std::to_string(e->pn) +
                       (control.empty() ? "" : ":" + control) + " ") +
                e->g->get_player(1 - e->pn)->get_name());
  }
  if (published > 0) send(hset, tag_publish);
  array<string> expire;
  expire.append("PEXPIRE");
  expire.append(key);
  expire.append(str_of(std::to_string(expire_ms)));
  send(expire, tag_publish);
  array<string> exec;
  exec.append("EXEC");
  send(exec, tag_publish);
  // The others' games.
  for (int j = 0; j < place_.count; j++) {
    if (j == place_.index) continue;
    array<string> get;
    get.append("HGETALL");
    get.append(hash_of(j));
    send(get, tag_read);
  }
}

void lobby_share::read_hash(resp_value* value, array<entry*>& into) {
  if (value->kind != resp_value::list) return;
  for (int i = 0; i + 1 < value->items.length(); i += 2) {
    std::string number = std_of(value->items[i]->text);
    std::string text = std_of(value->items[i + 1]->text);
    // "WALL_MS SEAT[:CONTROL] NAME"
    size_t a = text.find(' ');
    size_t b = a == std::string::npos ? a : text.find(' ', a + 1);
    if (b == std::string::npos || number.empty()) continue;
    std::string seat = text.substr(a + 1, b - a - 1);
    size_t colon = seat.find(':');
    entry* e = new entry();
    e->key = str_of(number);
    e->wall_ms = std::atoll(text.substr(0, a).c_str());
    e->pn = seat.substr(0, colon) == "1" ? 1 : 0;
    e->control =
        str_of(colon == std::string::npos ? "" : seat.substr(colon + 1));
    e->name = str_of(text.substr(b + 1));
    into.append(e);
  }
}

void lobby_share::reply(long tag, resp_value* value) {
  if (replies_due_ > 0) replies_due_--;
  if (value == nullptr) {
    // The connection was lost: the lobby shows this shard's games only.
    fresh_ = false;
    others_.clear();
    gathering_.clear();
    if (replies_due_ == 0) in_flight_ = false;
    return;
  }
  if (tag == tag_read) read_hash(value, gathering_);
  if (replies_due_ > 0) return;
  in_flight_ = false;
  std::sort(gathering_.data(), gathering_.data() + gathering_.length(),
            [](entry* a, entry* b) { return a->wall_ms > b->wall_ms; });
  others_ = gathering_;
  gathering_.clear();
  fresh_ = true;
}
