// Finished games served again from the archive: the look-ups on the reads
// lane, the games rebuilt from their journals and kept (the most recently
// asked for first), and the node that shows such a game read-only.
#include "archived_games.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <utility>

#include "archived_game.h"
#include "game.h"
#include "game_record.h"
#include "game_node.h"
#include "html_escape.h"
#include "http_response.h"
#include "journal_shelf.h"
#include "kept_texts.h"
#include "node_words.h"
#include "play.h"
#include "player.h"
#include "request.h"
#include "top_node.h"
#include "url_ops.h"

const char* const archive_unreachable_text =
    "The archive of finished games cannot be reached now; try again in a "
    "moment.";
const char* const archived_unchanging_text =
    "This game is over and kept in the archive of finished games: it can be "
    "looked at, not changed.";

const char* const archive_arriving_text =
    "This game has just finished and is on its way to the archive of "
    "finished games; try again in a moment.";

namespace {

const char* const archived_broken_text =
    "This finished game is in the archive, but its record could not be read "
    "back into the game.";

// An answer that says when to ask again.
class retry_later_response : public fixed_response {
 public:
  retry_later_response(int status, string type, string bytes)
      : fixed_response(status, type, bytes, "no-store") {}
  void headers(byte_buffer& out) override {
    fixed_response::headers(out);
    out << "Retry-After: " << archived_games::retry_after_s << "\n";
  }
};

std::string json_text(const char* text) {
  std::string out = "{\"error\":\"";
  for (const char* c = text; *c; c++) {
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"}";
}

// The words a game kept in the archive answers as it would while being
// played: its pages and its moves as text. Any other changes the game, or
// would (a move, a seat, a name, a clock, a selection, a save).
bool reading_word(const string& word) {
  return word.length() == 0 || word == "display" || word == "show" ||
         word == "game.pgn";
}

// A game rebuilt from the archive, under its number: what reads the game
// goes to the node a game being played has; every change is refused.
class archived_game_node : public web_node {
 public:
  explicit archived_game_node(game* g)
      : game_(g), inner_(new game_node(g, nullptr)) {}

  http_response* get(string uri, request* req) override {
    string word;
    if (!first_word(uri, word))
      return new error_response(400,
                                "<strong> Your request is malformed.</strong>");
    if (word == "api") {
      // The state is read as ever; an action is refused with the state.
      if (req->is_post())
        return refuse_action(*game_, req, status_conflict,
                             archived_unchanging_text);
      return inner_->get(uri, req);
    }
    if (reading_word(word)) return inner_->get(uri, req);
    return new error_response(
        status_conflict,
        string("<html><head><title>Game over</title></head><body>\n"
               "<h1>This game can no longer be changed.</h1>\n<p>") +
            archived_unchanging_text + " <a href=\"" + game_->uri() +
            "show\">Its page</a>.</p>\n</body></html>\n");
  }
  // A rebuilt game never thinks: it is never busy.
  bool ready_for(string) override { return true; }

 private:
  game* game_;
  game_node* inner_;
};

bool too_long(long long now, long long until) { return now >= until; }

}  // namespace

// A rebuilt game among those kept, in the order they were last asked for.
struct archived_games::kept_game : public gc_object {
  string number;
  game* g = nullptr;
  web_node* node = nullptr;
  kept_game* newer = nullptr;
  kept_game* older = nullptr;
};

struct archived_games::lookup : public gc_object {
  string number;
  outcome state = outcome::pending;
  bool journal_waits = false;  // when it was asked
  // Pending: when it is late; else: until when the answer stands.
  long long until_ms = 0;
};

// What the reads lane found: plain values only, filled on its thread.
struct archived_games::found_record {
  int found = -1;  // as archive_store::find
  std::string why;
  archived_game record;
};

namespace {

// The end of a look-up, on the loop: the record found, handed over and let
// go (a collected reply runs no destructor).
class lookup_reply : public archive_reply {
 public:
  lookup_reply(archived_games* owner, archived_games::lookup* l,
               std::shared_ptr<archived_games::found_record> result)
      : owner_(owner), l_(l), result_(std::move(result)) {}
  void done() override {
    std::shared_ptr<archived_games::found_record> r;
    r.swap(result_);
    owner_->settle(l_, *r);
  }

 private:
  archived_games* owner_;
  archived_games::lookup* l_;
  std::shared_ptr<archived_games::found_record> result_;
};

}  // namespace

archived_games::archived_games(top_node* site, archive_worker* worker)
    : site_(site),
      worker_(worker),
      games_(new map<string, kept_game*>(64)),
      known_(new map<string, lookup*>(64)) {}

bool archived_games::ready_for(const std::string& number) {
  string key = str_of(number);
  kept_game* k = nullptr;
  if (games_->find(key, k)) return true;
  long long now = monotonic_ms();
  lookup* l = nullptr;
  if (known_->find(key, l)) {
    if (l->state == outcome::pending) return too_long(now, l->until_ms);
    if (now < l->until_ms) return true;
    known_->remove(key, l);
  }
  // Too many under way, or remembered: answered at once (503).
  if (busy(now)) return true;
  l = new lookup();
  l->number = key;
  start(number, l);
  return l->state != outcome::pending;
}

archived_games::outcome archived_games::look(const std::string& number,
                                             game*& g, web_node*& node) {
  string key = str_of(number);
  kept_game* k = nullptr;
  if (games_->find(key, k)) {
    use(k);
    g = k->g;
    node = k->node;
    return outcome::found;
  }
  long long now = monotonic_ms();
  lookup* l = nullptr;
  if (known_->find(key, l)) {
    if (l->state == outcome::pending || now < l->until_ms) return l->state;
    known_->remove(key, l);
  }
  if (busy(now)) return outcome::pending;
  l = new lookup();
  l->number = key;
  start(number, l);
  if (l->state == outcome::pending) return outcome::pending;
  // Answered at once (no loop): as it came.
  if (l->state != outcome::found) return l->state;
  if (!games_->find(key, k)) return outcome::pending;
  g = k->g;
  node = k->node;
  return outcome::found;
}

void archived_games::start(const std::string& number, lookup* l) {
  long long now = monotonic_ms();
  l->journal_waits = journal_waits(number);
  l->state = outcome::pending;
  l->until_ms = now + lookup_wait_ms;
  known_->store(l->number, l);
  known_->allowAutoResize();
  running_++;
  lookups_++;
  auto result = std::make_shared<found_record>();
  // The job holds plain values only: it runs on the lane's thread.
  std::string wanted = number;
  worker_->run(
      archive_worker::reads,
      [result, wanted](archive_store& store) {
        result->found = store.find(wanted, result->record, result->why);
        return result->found >= 0;
      },
      new lookup_reply(this, l, result));
  if (l->state == outcome::pending) arm(l->until_ms);
}

void archived_games::settle(lookup* l, found_record& result) {
  running_--;
  long long now = monotonic_ms();
  if (result.found > 0) {
    kept_game* k = nullptr;
    if (!games_->find(l->number, k)) {
      game* g = rebuild(std_of(l->number), result.record.journal);
      if (g) {
        k = new kept_game();
        k->number = l->number;
        k->g = g;
        k->node = new archived_game_node(g);
        keep(k);
      }
    }
    l->state = k ? outcome::found : outcome::broken;
    l->until_ms = now + unknown_ms;
  } else if (result.found == 0 && l->journal_waits) {
    l->state = outcome::arriving;
    l->until_ms = now + failure_ms;
  } else if (result.found == 0) {
    l->state = outcome::none;
    l->until_ms = now + unknown_ms;
  } else {
    l->state = outcome::unreachable;
    l->until_ms = now + failure_ms;
  }
  // A kept game answers for itself; the look-up is no longer needed.
  lookup* now_known = nullptr;
  if (l->state == outcome::found && known_->find(l->number, now_known) &&
      now_known == l)
    known_->remove(l->number, now_known);
  // The requests held for the number are looked at again.
  if (event_loop* loop = event_loop::current()) loop->subject_changed(this);
}

bool archived_games::journal_waits(const std::string& number) const {
  journal_shelf* shelf = site_->shelf();
  if (!shelf) return false;
  std::string path = shelf->folder() + "/finished/" + number + ".journal";
  return ::access(path.c_str(), F_OK) == 0;
}

game* archived_games::rebuild(const std::string& number,
                              const std::string& journal) {
  std::string kept, why;
  game* g = replay_for_record(number, journal, std_of(site_->base_uri()),
                              kept, why, std_of(site_->image_base()));
  if (!g) {
    std::cerr << "archived game " << number
              << ": its journal does not rebuild it: " << why << "\n";
    return nullptr;
  }
  rebuilt_++;
  // Shown as it ended: no clock runs, nobody loses on time by reading it,
  // no key acts for a seat, no seat is offered.
  g->set_replaying(true);
  for (int p = 0; p < 2; p++) {
    player* pl = g->get_player(p);
    long long left = pl->micros_left();
    pl->stop_clock();
    pl->restore_time_us(left);
    g->restore_key(p, string());
  }
  kept_texts_of(*g).archived = true;
  return g;
}

void archived_games::keep(kept_game* k) {
  games_->store(k->number, k);
  games_->allowAutoResize();
  k->older = newest_;
  k->newer = nullptr;
  if (newest_) newest_->newer = k;
  newest_ = k;
  if (!oldest_) oldest_ = k;
  kept_++;
  // The least recently asked for makes room.
  while (kept_ > cache_size && oldest_) {
    kept_game* gone = oldest_;
    unlink(gone);
    games_->remove(gone->number, gone);
    games_->allowAutoResize();
    kept_--;
  }
}

void archived_games::unlink(kept_game* k) {
  if (k->newer)
    k->newer->older = k->older;
  else
    newest_ = k->older;
  if (k->older)
    k->older->newer = k->newer;
  else
    oldest_ = k->newer;
  k->newer = k->older = nullptr;
}

void archived_games::use(kept_game* k) {
  if (newest_ == k) return;
  unlink(k);
  k->older = newest_;
  if (newest_) newest_->newer = k;
  newest_ = k;
  if (!oldest_) oldest_ = k;
}

bool archived_games::busy(long long now) {
  if (running_ >= most_lookups) return true;
  if (known_->count() < most_known) return false;
  // The answers whose time is over are forgotten, at most once a second
  // (a walk of the table); while it stays full, numbers wait their turn.
  if (now >= next_prune_ms_) {
    next_prune_ms_ = now + 1000;
    prune(now);
  }
  return known_->count() >= most_known;
}

void archived_games::prune(long long now) {
  array<string> over;
  mapping_generator<string, lookup*>* all = known_->mappings();
  string number;
  while (all->get(number)) {
    lookup* l = all->value();
    if (l->state != outcome::pending && now >= l->until_ms) over.append(number);
  }
  GC_free(all);
  for (int i = 0; i < over.length(); i++) {
    lookup* gone = nullptr;
    known_->remove(over[i], gone);
  }
  known_->allowAutoResize();
}

void archived_games::arm(long long deadline) {
  event_loop* loop = event_loop::current();
  if (!loop) return;
  if (timer_ < 0) {
    timer_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer_ < 0) return;  // the connections' own deadline then ends the wait
  }
  // Deadlines come in the order look-ups start: one watched is enough.
  if (timer_at_ != 0) return;
  timer_at_ = deadline;
  loop->watch(timer_, deadline, this);
}

void archived_games::readable(int) {}

void archived_games::timed_out(int) {
  // The loop stopped watching the timer as it fired.
  timer_at_ = 0;
  expire(monotonic_ms());
}

void archived_games::expire(long long now) {
  long long next = 0;
  bool late = false;
  mapping_generator<string, lookup*>* all = known_->mappings();
  string number;
  while (all->get(number)) {
    lookup* l = all->value();
    if (l->state != outcome::pending) continue;
    if (now >= l->until_ms)
      late = true;
    else if (next == 0 || l->until_ms < next)
      next = l->until_ms;
  }
  GC_free(all);
  if (next != 0) arm(next);
  // The requests held for a late look-up are answered now (503).
  if (late)
    if (event_loop* loop = event_loop::current()) loop->subject_changed(this);
}

http_response* archived_games::serve(const std::string& number, string uri,
                                     request* req) {
  game* g = nullptr;
  web_node* node = nullptr;
  outcome o = look(number, g, node);
  if (o == outcome::found) return node->get(uri, req);
  if (o == outcome::none)
    return new error_response(
        status_not_found,
        string("Component not found: ") + html_escape(str_of(number)));
  bool json = first_component(extract_pathname(uri)) == "api";
  return not_now(o, json);
}

http_response* archived_games::not_now(outcome why, bool json) {
  bool broken = why == outcome::broken;
  const char* text = broken                       ? archived_broken_text
                     : why == outcome::arriving ? archive_arriving_text
                                                : archive_unreachable_text;
  int status = broken ? status_internal_error : status_service_unavailable;
  if (json)
    return new retry_later_response(status, "application/json",
                                    str_of(json_text(text)));
  std::string title = broken                       ? "Archived game unreadable"
                      : why == outcome::arriving ? "Not archived yet"
                                                 : "Archive out of reach";
  std::string heading = broken ? "This game cannot be shown."
                        : why == outcome::arriving
                            ? "This game is not in the archive yet."
                            : "The archive cannot be reached.";
  return new retry_later_response(
      status, "text/html",
      str_of("<html><head><title>" + title + "</title></head><body>\n<h1>" +
             heading + "</h1>\n<p>" + text + "</p>\n</body></html>\n"));
}
