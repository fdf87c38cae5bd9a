/*
 * Trades open games between shards through Redis lists. Each tick replaces this shard's own list
 * and asks for the lists of the others; the answers come back one by one to reply, which parses
 * them into gathering_. When the last answer due has arrived, the gathered entries are sorted and
 * take the place of others_ in one step. One refresh runs at a time: in_flight_ bars the next
 * until replies_due_ is down to zero.
 */
#include "lobby_share.h"

#include <algorithm>
#include <unordered_set>

#include "game.h"
#include "page_parts.h"
#include "player.h"
#include "top_node.h"

namespace {

string list_of(int shard) {
  return str_of("antichess:open:" + std::to_string(shard));
}

// A time control as an entry carries it: time_control_text's words, each
// blank written "_" (an entry's fields are separated by blanks), and back.
std::string control_field(std::string words) {
  for (char& c : words)
    if (c == ' ') c = '_';
  return words;
}
std::string control_words(std::string field) {
  for (char& c : field)
    if (c == '_') c = ' ';
  return field;
}

}  // namespace

lobby_share::lobby_share(event_loop* loop, top_node* site,
                         const shard_place& place, const std::string& address,
                         const std::string& password)
    : site_(site), place_(place), client_(nullptr) {
  client_ = new resp_client(loop, address, this, refresh_ms, password);
}

void lobby_share::tick(long long) {
  // Without a ready connection the others' games are dropped rather than kept stale. in_flight_ is
  // left alone, because reply is what clears it.
  if (!client_->ready()) {
    fresh_ = false;
    others_.clear();
    return;
  }
  if (in_flight_) return;  // the last refresh is still answered
  in_flight_ = true;
  faulty_ = false;
  replies_due_ = 0;
  gathering_.clear();
  bool ok = true;
  // After one failed send the rest are skipped, so replies_due_ counts just the commands the
  // client took. The tag comes back with the answer and tells reply which command it belongs to.
  auto send = [&](const array<string>& words, long tag) {
    if (!ok) return;
    ok = client_->send(words, tag);
    if (ok) replies_due_++;
  };
  // This shard's open games, newest first, replaced whole in one
  // transaction.
  string key = list_of(place_.index);
  array<string> multi;
  multi.append("MULTI");
  send(multi, tag_publish);
  array<string> del;
  del.append("DEL");
  del.append(key);
  send(del, tag_publish);
  array<string> push;
  push.append("RPUSH");
  push.append(key);
  int published = 0;
  for (open_list::entry* e =
           site_->open_listing()->newest_before(listing_place::top());
       e && published < max_published; e = e->next_older(), published++) {
    std::string control = control_field(time_control_text(*e->g));
    // An entry reads like "42 5000 1:5+3 Ann". The name is that of the other seat, 1 - pn, and
    // stands last because it may hold blanks itself.
    push.append(e->key + " " + str_of(std::to_string(e->place.wall_ms)) +
                " " + string_of(e->pn) +
                str_of(control.empty() ? "" : ":" + control) + " " +
                e->g->get_player(1 - e->pn)->get_name());
  }
  // RPUSH without values is an error that would abort the whole transaction. With no open games
  // the DEL alone empties the list.
  if (published > 0) send(push, tag_publish);
  array<string> expire;
  expire.append("PEXPIRE");
  expire.append(key);
  // Each refresh renews the expiry, so the list of a shard that stops refreshing disappears by
  // itself.
  expire.append(str_of(std::to_string(expire_ms)));
  send(expire, tag_publish);
  array<string> exec;
  exec.append("EXEC");
  send(exec, tag_publish);
  // The others' newest games.
  for (int j = 0; j < place_.count; j++) {
    if (j == place_.index) continue;
    array<string> read;
    read.append("LRANGE");
    read.append(list_of(j));
    read.append("0");
    // LRANGE includes its end index, hence the minus one.
    read.append(str_of(std::to_string(max_published - 1)));
    send(read, j);
  }
}

lobby_share::entry* lobby_share::entry_of(const string& text,
                                          const shard_place& writer) {
  if (text.length() > max_entry_bytes) return nullptr;
  // "NUMBER WALL_MS SEAT[:CONTROL] NAME"
  std::string t = std_of(text);
  // A failed find is passed on as npos, since npos + 1 would wrap to 0 and search from the start
  // again.
  size_t a = t.find(' ');
  size_t b = a == std::string::npos ? a : t.find(' ', a + 1);
  size_t c = b == std::string::npos ? b : t.find(' ', b + 1);
  if (c == std::string::npos) return nullptr;
  std::string number = t.substr(0, a);
  std::string wall = t.substr(a + 1, b - a - 1);
  std::string seat = t.substr(b + 1, c - b - 1);
  string name = str_of(t.substr(c + 1));
  listing_place place;
  // read wants "WALL-NUMBER", the reverse of the entry's order. The number must also belong to the
  // writer: of 3 shards, shard 1 may list 4 or 7, but not 6.
  if (!place.read(wall + "-" + number) || place.wall_ms <= 0 ||
      !decimal_digits(number, 20) || place.number == 0 ||
      place.number % static_cast<unsigned>(writer.count) !=
          static_cast<unsigned>(writer.index))
    return nullptr;
  size_t colon = seat.find(':');
  std::string control =
      colon == std::string::npos ? "" : control_words(seat.substr(colon + 1));
  seat = seat.substr(0, colon);
  if ((seat != "0" && seat != "1") ||
      (colon != std::string::npos && !time_control_words_valid(control)) ||
      !name_refusal(name).empty())
    return nullptr;
  entry* e = new entry();
  // Rebuilt from the parsed number instead of copied, so the key has the plain decimal spelling.
  e->key = str_of(std::to_string(place.number));
  e->place = place;
  e->pn = seat == "1" ? 1 : 0;
  e->control = str_of(control);
  e->name = name;
  return e;
}

void lobby_share::read_list(int shard, resp_value* value) {
  if (value->kind == resp_value::error) faulty_ = true;
  if (value->kind != resp_value::list) return;
  shard_place writer = place_;
  writer.index = shard;
  // Drops a number repeated within one list. Two shards cannot list the same number, as entry_of
  // checks the remainder.
  std::unordered_set<unsigned long long> seen;
  for (int i = 0; i < value->items.length() && i < max_published; i++) {
    resp_value* item = value->items[i];
    if (item->kind != resp_value::bulk) continue;
    entry* e = entry_of(item->text, writer);
    if (e && seen.insert(e->place.number).second) gathering_.append(e);
  }
}

void lobby_share::reply(long tag, resp_value* value) {
  if (replies_due_ > 0) replies_due_--;
  if (value == nullptr) {
    // The connection was lost: the lobby shows this shard's games only.
    fresh_ = false;
    others_.clear();
    gathering_.clear();
    // Cleared only with the last answer due, so a new refresh never mixes its count with the old
    // one.
    if (replies_due_ == 0) in_flight_ = false;
    return;
  }
  if (tag == tag_publish) {
    // A command the transaction refused answers an error in EXEC's list.
    if (value->kind == resp_value::error) faulty_ = true;
    for (int i = 0; i < value->items.length(); i++)
      if (value->items[i]->kind == resp_value::error) faulty_ = true;
  } else if (tag >= 0 && tag < place_.count && tag != place_.index) {
    read_list(static_cast<int>(tag), value);
  }
  // Until then others_ keeps the games of the previous refresh.
  if (replies_due_ > 0) return;
  in_flight_ = false;
  std::sort(gathering_.data(), gathering_.data() + gathering_.length(),
            [](entry* a, entry* b) { return b->place < a->place; });
  others_ = gathering_;
  gathering_.clear();
  // After an error the games gathered are still used, but are not marked fresh.
  fresh_ = !faulty_;
}
