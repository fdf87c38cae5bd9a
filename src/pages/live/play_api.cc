// The JSON interface of a game: the state, waited for when the asker has
// seen it already, and the actions a seat's holder may take. Every action
// goes through the same model methods as the classic pages' requests.
#include "play.h"

#include <cctype>
#include <sstream>

#include "byte_buffer.h"
#include "chess_capture_move.h"
#include "chess_display_board.h"
#include "event_loop.h"
#include "game_export.h"
#include "game.h"
#include "http_response.h"
#include "human_player.h"
#include "json.h"
#include "machine_player.h"
#include "node_words.h"
#include "live_opponent.h"
#include "page_parts.h"
#include "person_moves.h"
#include "piece.h"
#include "player.h"
#include "request.h"
#include "request_head.h"
#include "request_number.h"
#include "seat_cookies.h"
#include "top_node.h"
#include "url_ops.h"

namespace {

const char* side_name(int p) { return p == 0 ? "white" : "black"; }

// A move as the interface writes it: "e2-e4", or "e4xd5" for a capture.
std::string move_text(const chess_capture_move& m) {
  return move_text(m.get_path(),
                   m.get_piece_taken() != chess_display_board::none);
}

// The text of an entry of the message log read back from a journal, which
// holds it as the classic page shows it (names escaped; no tag since the
// first journals, but one is dropped all the same).
std::string plain_text(const string& html) {
  std::string in = std_of(html), out;
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '<') {
      size_t close = in.find('>', i);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    if (in[i] == '&') {
      static const char* const refs[][2] = {{"&amp;", "&"},
                                            {"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&quot;", "\""},
                                            {"&#39;", "'"}};
      bool known = false;
      for (const auto& r : refs) {
        std::string ref = r[0];
        if (in.compare(i, ref.size(), ref) == 0) {
          out += r[1];
          i += ref.size() - 1;
          known = true;
          break;
        }
      }
      if (known) continue;
    }
    out += in[i];
  }
  return out;
}

// An entry of the message log as the interface gives it: the name and the
// words as they are, without the line break that ends a named invalid move
// on the classic page (nor a blank before it).
std::string message_text(const game_message& m) {
  std::string out =
      m.html ? plain_text(m.words) : std_of(m.name) + std_of(m.words);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

bool is_person(const game& g, int seat) {
  return dynamic_cast<human_player*>(g.get_player(seat)) != nullptr;
}

// Why the game ended, in the interface's words.
const char* end_reason(game& g) {
  if (!g.finished()) return nullptr;
  switch (g.end_reason()) {
    case game::ending::aborted:
      return "aborted";
    case game::ending::no_moves:
      return "no moves left";
    case game::ending::time:
      return "time";
    default:
      return "resignation";
  }
}

chess_display_board* board_of(game& g) {
  return tag_cast<chess_display_board>(*g.get_board());
}

// The moves the seat may make now: those a person may send (the same the
// classic pages accept).
array<chess_capture_move*>* legal_moves(game& g, int seat) {
  chess_display_board* b = board_of(g);
  if (seat < 0 || g.finished() || !g.is_to_move(seat) ||
      !is_person(g, seat) || g.at_ply_limit() || awaits_opponent(g, seat) ||
      !b)
    return new array<chess_capture_move*>();
  return person_moves(*b, seat);
}

// The parts of a game's state that stay put while its version does, made
// once and shared by every answer at that version. The clocks' times run
// between versions, so they are never kept: an answer writes them fresh
// between the kept parts. A few things may change without a new version
// (a clock started or stopped, the computer's thinking, a result found by
// the clocks), so the kept parts also hold the signature of those they
// were made with, and are remade when it differs.
//
// The moves are kept apart: they are only ever appended, so their text
// grows by the new moves only, and an answer for a client that has the
// first P moves writes the text from where move P starts.
class state_parts : public gc_object {
 public:
  long version = -1;
  long signature = -1;
  // From "{" to "moves_from": for a watcher, white and black (viewer + 1);
  // empty until first asked for.
  string head[3];
  // From the end of "moves" to the clocks' first time, and from after the
  // clocks' times to the end.
  string middle;
  string tail;
  // The moves' JSON strings, comma-separated, and where each one starts;
  // the same for the moves in algebraic notation.
  array<char> moves;
  array<int> starts;
  array<char> sans;
  array<int> san_starts;
};

}  // namespace

long unversioned_signature(game& g) {
  long s = g.winner() + 1;
  for (int p = 0; p < 2; p++) {
    s = s * 4 + (g.get_player(p)->clock_running() ? 1 : 0) +
        (g.get_player(p)->is_thinking() ? 2 : 0);
  }
  return s;
}

namespace {

// The position the game started from, as "start" gives it: 8 texts like
// "board"'s, the rows of the game's starting board file (empty squares for
// a game without one).
std::string start_rows(game& g) {
  std::istringstream in(std_of(g.starting_board()));
  std::string line, out = "[";
  std::getline(in, line);  // the side to move
  std::getline(in, line);  // the clocks
  for (int y = 0; y < 8; y++) {
    if (!std::getline(in, line) || line.size() != 8) line = "--------";
    for (char& c : line)
      if (c == '-') c = '.';
    out += (y ? ",\"" : "\"") + line + "\"";
  }
  return out + "]";
}

void write_head(byte_buffer& out, game& g, int viewer) {
  chess_display_board* b = board_of(g);
  out << "{\"game\":" << json_quote(last_component(g.uri()))
      << ",\"version\":" << g.version() << ",\"seat\":";
  if (viewer >= 0)
    out << json_quote(std::string(side_name(viewer)));
  else
    out << "null";
  int mover = g.is_to_move(0) ? 0 : 1;
  out << ",\"to_move\":\"" << side_name(mover) << "\",\"ply\":"
      << g.number_moves() << ",\"board\":[";
  for (int y = 7; y >= 0; y--) {
    std::string rank;
    for (int x = 0; x < 8; x++) {
      char c = b ? b->squaretoc(b->fetch(square_at(x, y))) : '-';
      rank += c == '-' ? '.' : c;
    }
    out << (y < 7 ? "," : "") << "\"" << rank << "\"";
  }
  out << "],\"start\":" << start_rows(g) << ",\"legal\":[";
  array<chess_capture_move*>* legal = legal_moves(g, viewer);
  for (int i = 0; i < legal->length(); i++)
    out << (i ? "," : "") << "\"" << move_text(*(*legal)[i]) << "\"";
  out << "]";
  // A lobby game's seated player may call it off until both sides have
  // moved, and sees the move it asked for in advance (never the other's).
  bool abortable = viewer >= 0 && g.is_live() && !g.finished() &&
                   (g.moves_by(0) == 0 || g.moves_by(1) == 0);
  out << ",\"can_abort\":" << (abortable ? "true" : "false")
      << ",\"premove\":";
  chess_display_board::path pre;
  if (g.pending_premove(viewer, pre))
    out << "\"" << move_text(pre, false) << "\"";
  else
    out << "null";
  out << ",\"moves_from\":";
}

void write_middle(byte_buffer& out, game& g) {
  out << "],\"last\":";
  move* last = nullptr;
  chess_capture_move* lc = nullptr;
  if (g.get_move(g.number_moves() - 1, last))
    lc = tag_cast<chess_capture_move>(*last);
  if (lc) {
    chess_display_board::path p = lc->get_path();
    out << "{\"from\":\"" << p.from.name() << "\",\"to\":\"" << p.to.name()
        << "\"}";
  } else {
    out << "null";
  }
  out << ",\"clocks\":{";
}

void write_tail(byte_buffer& out, game& g) {
  int running = -1;
  for (int p = 0; p < 2; p++)
    if (g.get_player(p)->clock_running()) running = p;
  out << ",\"running\":";
  if (running >= 0)
    out << "\"" << side_name(running) << "\"";
  else
    out << "null";
  out << "},\"increment_ms\":" << g.increment_ms()
      << ",\"control\":" << json_quote(time_control_text(g))
      << ",\"live\":" << (g.is_live() ? "true" : "false") << ",\"players\":[";
  bool thinking = false, open = false;
  for (int p = 0; p < 2; p++) {
    player* pl = g.get_player(p);
    human_player* h = dynamic_cast<human_player*>(pl);
    machine_player* m = dynamic_cast<machine_player*>(pl);
    bool taken = h ? h->is_attached() : true;
    // A seat is offered as joining would give it (game::seat_open).
    if (g.seat_open(p)) open = true;
    thinking |= pl->is_thinking();
    out << (p ? "," : "") << "{\"side\":\"" << side_name(p)
        << "\",\"name\":" << json_quote(pl->get_name()) << ",\"kind\":\""
        << (m ? "computer" : "person") << "\",\"taken\":"
        << (taken ? "true" : "false") << ",\"start_ms\":" << pl->starting_time();
    // The computer's setting and its level.
    if (m)
      out << ",\"computer\":{\"moves_by_itself\":"
          << (m->get_can_go() ? "true" : "false")
          << ",\"level\":" << m->get_level() << "}";
    out << "}";
  }
  out << "],\"thinking\":" << (thinking ? "true" : "false")
      << ",\"open\":" << (open ? "true" : "false") << ",\"messages\":[";
  const array<game_message*>& messages = g.get_messages();
  int first = messages.length() > 5 ? messages.length() - 5 : 0;
  for (int i = first; i < messages.length(); i++)
    out << (i > first ? "," : "") << json_quote(message_text(*messages[i]));
  out << "],\"result\":";
  if (const char* reason = end_reason(g))
    out << "{\"winner\":"
        << (g.winner() >= 0 ? "\"" + std::string(side_name(g.winner())) + "\""
                            : std::string("null"))
        << ",\"reason\":\"" << reason << "\"}";
  else
    out << "null";
  // A rematch between the two people: the offer waiting for an answer, and
  // the game made once it was accepted (both screens move there), its
  // number a string like "game"'s: numbers that large do not fit a
  // script's numbers.
  out << ",\"rematch_offer\":";
  if (g.rematch_offer() >= 0)
    out << "\"" << side_name(g.rematch_offer()) << "\"";
  else
    out << "null";
  out << ",\"rematch_declined\":" << (g.rematch_declined() ? "true" : "false")
      << ",\"next_game\":";
  if (g.next_game().length() > 0)
    out << json_quote(g.next_game());
  else
    out << "null";
  out << ",\"archived\":" << (kept_texts_of(g).archived ? "true" : "false")
      << "}";
}

// The game's kept parts, brought up to its version and signature.
state_parts& current_parts(game& g) {
  kept_texts& kept = kept_texts_of(g);
  if (!kept.state) kept.state = new state_parts();
  state_parts& parts = *static_cast<state_parts*>(kept.state);
  const array<string>* sans = nullptr;
  for (int i = parts.starts.length(); i < g.number_moves(); i++) {
    move* m = nullptr;
    g.get_move(i, m);
    chess_capture_move* c = tag_cast<chess_capture_move>(*m);
    std::string text = std::string(i ? "," : "") + "\"" +
                       (c ? move_text(*c) : "?") + "\"";
    parts.starts.append(parts.moves.length() + (i ? 1 : 0));
    for (char ch : text) parts.moves.append(ch);
    if (!sans) sans = &algebraic_moves(g);
    std::string san = std::string(i ? "," : "") +
                      json_quote(i < sans->length() ? std_of((*sans)[i])
                                                    : std::string("?"));
    parts.san_starts.append(parts.sans.length() + (i ? 1 : 0));
    for (char ch : san) parts.sans.append(ch);
  }
  long signature = unversioned_signature(g);
  if (parts.version != g.version() || parts.signature != signature) {
    parts.version = g.version();
    parts.signature = signature;
    for (string& h : parts.head) h = string();
    byte_buffer middle, tail;
    write_middle(middle, g);
    write_tail(tail, g);
    parts.middle = str_of(middle);
    parts.tail = str_of(tail);
  }
  return parts;
}

void write_state(byte_buffer& out, game& g, int viewer, long known_version) {
  state_parts& parts = current_parts(g);
  int kind = viewer + 1;
  if (parts.head[kind].length() == 0) {
    byte_buffer head;
    write_head(head, g, viewer);
    parts.head[kind] = str_of(head);
  }
  int from = known_version >= 0 && known_version <= g.version()
                 ? g.ply_at_version(known_version)
                 : 0;
  parts.head[kind].write_to(out);
  out << from << ",\"moves\":[";
  if (from < parts.starts.length()) {
    int at = parts.starts[from];
    out.append(parts.moves.data() + at,
               static_cast<size_t>(parts.moves.length() - at));
  }
  out << "],\"san\":[";
  if (from < parts.san_starts.length()) {
    int at = parts.san_starts[from];
    out.append(parts.sans.data() + at,
               static_cast<size_t>(parts.sans.length() - at));
  }
  parts.middle.write_to(out);
  for (int p = 0; p < 2; p++) {
    long ms = g.get_player(p)->get_time();
    out << (p ? "," : "") << "\"" << side_name(p) << "\":" << (ms < 0 ? 0 : ms);
  }
  parts.tail.write_to(out);
}

// An answer of the interface: JSON, never cached.
class json_response : public http_response {
 public:
  explicit json_response(int status) : status_(status) {}
  int code() override { return status_; }
  string content_type() override { return "application/json"; }
  void headers(byte_buffer& out) override {
    http_response::headers(out);
    out << "Cache-control: no-store\n";
  }

 private:
  int status_;
};

// {"error": message}.
class json_error : public json_response {
 public:
  json_error(int status, const std::string& message)
      : json_response(status),
        message_(message.data(), static_cast<int>(message.size())) {}
  void body(byte_buffer& out) override {
    out << "{\"error\":" << json_quote(message_) << "}";
  }

 private:
  string message_;  // collector memory: a response's destructor never runs
};

// The answer carries seat's key of g's rematch, when the rematch has been
// made and the key not given yet (game::claim_next_seat).
void give_next_key(game& g, int seat, http_response* answer) {
  game* next = nullptr;
  int next_seat = 0;
  string key;
  if (g.claim_next_seat(seat, next, next_seat, key))
    hand_key(answer, *next, next_seat, key);
}

// The game's state, read when the answer is written. With wait, the
// answer waits (see http_response::waiting) while the game is still at
// version `since`: at most state_wait_ms, and until the running clock runs
// out, so that a watcher sees a loss on time when it happens; never less
// than state_min_wait_ms once that clock shows no time left. An answer for
// a client that has a version (since, or an action's "version") gives the
// moves made after it. With an error, the answer is
// {"error": message, "state": state}.
class state_response : public json_response {
 public:
  state_response(game* g, int viewer)
      : json_response(status_ok), g_(g), viewer_(viewer) {}

  void wait_for_change_after(long since) {
    waits_ = true;
    since_ = since;
    known_version_ = since;
    long long now = monotonic_ms();
    deadline_ = now + state_wait_ms;
    for (int p = 0; p < 2; p++) {
      player* pl = g_->get_player(p);
      if (!g_->finished() && pl->clock_running()) {
        long left = pl->get_time();
        long long out = now + (left > 0 ? left + 20 : state_min_wait_ms);
        if (out < deadline_) deadline_ = out;
      }
    }
  }
  // The client has the game as it was at version v.
  void knows(long v) { known_version_ = v; }
  // The answer, when written, carries the viewer's key of the rematch
  // (game::claim_next_seat).
  void claim_next_seat() { claims_next_ = true; }
  void headers(byte_buffer& out) override {
    if (claims_next_) give_next_key(*g_, viewer_, this);
    json_response::headers(out);
  }
  void refuse(int status, const std::string& message) {
    status_override_ = status;
    error_ = str_of(message);
  }

  int code() override {
    return status_override_ ? status_override_ : json_response::code();
  }
  // The held answer reaches the game again when its wait ends, for a change
  // or at its deadline: the clocks are settled then, so that a loss on time
  // the deadline was set for is in the state written.
  bool waiting() override {
    if (!waits_) return false;
    if (g_->version() == since_ && monotonic_ms() < deadline_) return true;
    g_->settle_clocks();
    return false;
  }
  long long wait_deadline_ms() override { return waits_ ? deadline_ : 0; }
  const void* subject() override { return g_; }
  void body(byte_buffer& out) override {
    if (status_override_)
      out << "{\"error\":" << json_quote(error_) << ",\"state\":";
    write_state(out, *g_, viewer_, known_version_);
    if (status_override_) out << "}";
  }

 private:
  game* g_;
  int viewer_;
  bool waits_ = false;
  long since_ = 0;
  long known_version_ = -1;
  long long deadline_ = 0;
  int status_override_ = 0;
  bool claims_next_ = false;
  string error_;  // collector memory: a response's destructor never runs
};

state_response* refusal(game& g, int viewer, int status,
                        const std::string& message) {
  state_response* r = new state_response(&g, viewer);
  r->refuse(status, message);
  return r;
}

const char* const opponent_not_joined_text =
    "Your opponent has not joined yet: the game starts when they do.";

const char* const watchers_only_watch =
    "You do not hold a seat in this game: a watcher can only watch.";

// What an action works with: the game, the request, the seat whose key
// the request holds (-1: none) and the fields of its JSON body.
// The game an interface request is for, and the site it is served under.
struct api_target {
  game& g;
  top_node* site;
};

struct action_call {
  game& g;
  request* req;
  int seat;
  map<string, string>* fields;
  top_node* site;
};

// An action only a seated player may take: a watcher is refused.
template <http_response* (*act)(const action_call&)>
http_response* seated(const action_call& c) {
  if (c.seat < 0) return new json_error(status_forbidden, watchers_only_watch);
  return act(c);
}

// Tells the game's screens what the seated player did ("Ann resigned.").
void tell(const action_call& c, const char* did) {
  c.g.message(c.g.get_player(c.seat)->get_name(), did);
}

// The interface's words for a refusal of the game's operations: the
// status and the text of {"error": ...}. Moves have their own words for
// an illegal move (why_refused).
int refusal_status(game::refusal why) {
  switch (why) {
    case game::refusal::bad_name:
    case game::refusal::no_computer:
    case game::refusal::bad_level:
    case game::refusal::negative_time:
    case game::refusal::time_too_large:
      return status_bad_request;
    default:
      return status_conflict;
  }
}

std::string refusal_words(game::refusal why, const string& name) {
  switch (why) {
    case game::refusal::game_over:
    case game::refusal::already_won:
      return "The game is over.";
    case game::refusal::not_your_turn:
      return "It is not your turn.";
    case game::refusal::move_limit:
      return game::ply_limit_text;
    case game::refusal::illegal:
      return "The rules do not allow that move.";
    case game::refusal::seat_taken:
      return "No seat is free in this game.";
    case game::refusal::seat_free:
      return "You do not hold a seat here.";
    case game::refusal::not_open:
      return "This game is no longer open for joining.";
    case game::refusal::bad_name:
      return name_refusal(name);
    case game::refusal::no_computer:
      return "This game has no computer player.";
    case game::refusal::bad_level:
      return "A level is a number from " + std::to_string(min_level) +
             " to " + std::to_string(max_level) + ".";
    case game::refusal::negative_time:
      return "A clock cannot be set below zero.";
    case game::refusal::time_too_large:
      return "A clock holds at most " + std::to_string(max_time_ms) +
             " milliseconds.";
    case game::refusal::too_late:
      return "Both sides have moved: the game can no longer be aborted.";
    case game::refusal::not_seated:
      return "You do not hold a seat here.";
    case game::refusal::your_turn:
      return "It is your turn: make the move itself.";
    case game::refusal::not_live:
      return "Only games started from the lobby can do that.";
    case game::refusal::not_over:
      return "The game is still being played.";
    case game::refusal::no_offer:
      return "Your opponent has not offered a rematch.";
    case game::refusal::rematched:
      return "The rematch has been made already.";
    default:
      return "";
  }
}

// The answer to an operation's outcome: the new state, or the refusal
// in the interface's words (with the state when the game refused).
http_response* outcome(const action_call& c, game::refusal why,
                       const string& name = string()) {
  if (why == game::refusal::none) return new state_response(&c.g, c.seat);
  std::string words = refusal_words(why, name);
  int status = refusal_status(why);
  if (status == status_bad_request) return new json_error(status, words);
  return refusal(c.g, c.seat, status, words);
}

// Why m, not among the legal moves, is refused.
std::string why_refused(game& g, int seat, const chess_capture_move& m,
                        array<chess_capture_move*>* legal) {
  chess_display_board* b = board_of(g);
  chess_display_board::path p = m.get_path();
  std::string from = p.from.name(), to = p.to.name();
  chess_display_board::square_content s = b->fetch(p.from);
  if (s.piece_type == chess_display_board::none ||
      s.piece_color != color_of(seat))
    return "There is no " + std::string(side_name(seat)) + " piece on " +
           from + ".";
  std::string captures;
  int shown = 0;
  for (int i = 0; i < legal->length(); i++) {
    chess_capture_move* c = (*legal)[i];
    if (c->get_piece_taken() == chess_display_board::none) continue;
    if (shown < 4) captures += (shown ? ", " : "") + move_text(*c);
    shown++;
  }
  bool quiet = b->fetch(p.to).piece_type == chess_display_board::none;
  if (shown > 0 && quiet)
    return "A capture is compulsory: " + captures + (shown > 4 ? ", ..." : "") +
           ".";
  return std::string("The ") + kind_of(s.piece_type).name + " on " + from +
         " cannot move to " + to + ".";
}

http_response* do_move(const action_call& c) {
  string t;
  chess_display_board::path wanted;
  if (!c.fields->find("move", t) || !read_move_text(std_of(t), wanted))
    return new json_error(status_bad_request,
                          "A move names two squares, like e2-e4.");
  // A lobby game between people starts when the second has sat down.
  if (awaits_opponent(c.g, c.seat) && c.g.is_to_move(c.seat))
    return refusal(c.g, c.seat, status_conflict, opponent_not_joined_text);
  chess_capture_move m(wanted.from, wanted.to, board_of(c.g));
  game::refusal why = c.g.person_move(c.seat, m);
  if (why == game::refusal::illegal)
    return refusal(c.g, c.seat, status_conflict,
                   why_refused(c.g, c.seat, m, legal_moves(c.g, c.seat)));
  return outcome(c, why);
}

http_response* do_resign(const action_call& c) {
  game::refusal why = c.g.resign(c.seat);
  if (why == game::refusal::none)
    tell(c, " resigned.");
  return outcome(c, why);
}

http_response* do_abort(const action_call& c) {
  game::refusal why = c.g.abort(c.seat);
  if (why == game::refusal::none)
    tell(c, " aborted the game.");
  return outcome(c, why);
}

http_response* do_premove(const action_call& c) {
  string t;
  chess_display_board::path wanted;
  if (!c.fields->find("move", t) ||
      (t.length() > 0 && !read_move_text(std_of(t), wanted)))
    return new json_error(status_bad_request,
                          "A premove names two squares, like e2-e4, or is "
                          "empty to take it back.");
  return outcome(c, c.g.premove(c.seat, t.length() > 0 ? &wanted : nullptr));
}

http_response* do_computer(const action_call& c) {
  int computer_seat = -1;
  if (!c.g.computer(&computer_seat))
    return outcome(c, game::refusal::no_computer);
  if (c.seat < 0 || !may_act(c.g, computer_seat, c.req))
    return new json_error(status_forbidden, watchers_only_watch);
  string value, level;
  bool has_go = c.fields->find("moves_by_itself", value);
  bool has_level = c.fields->find("level", level);
  if ((!has_go && !has_level) ||
      (has_go && value != "true" && value != "false"))
    return new json_error(status_bad_request,
                          "Say whether the computer moves by itself "
                          "(\"moves_by_itself\": true or false) or its "
                          "level (\"level\": " +
                              std::to_string(min_level) + " to " +
                              std::to_string(max_level) + ").");
  if (has_level) {
    int chosen = 0;  // a text that is no level asks for none in range
    if (!read_level(std_of(level), chosen)) chosen = 0;
    game::refusal why = c.g.set_computer_level(chosen);
    if (why != game::refusal::none) return outcome(c, why);
  }
  if (has_go) return outcome(c, c.g.set_computer_moves(value == "true"));
  return outcome(c, game::refusal::none);
}

http_response* do_name(const action_call& c) {
  string name;
  c.fields->find("name", name);
  return outcome(c, c.g.rename(c.seat, name), name);
}

http_response* do_join(const action_call& c) {
  int free_seat = -1;
  for (int s = 0; s < 2 && free_seat < 0; s++)
    if (c.g.seat_free(s)) free_seat = s;
  if (free_seat < 0)
    return new json_error(refusal_status(game::refusal::seat_taken),
                          refusal_words(game::refusal::seat_taken, string()));
  string name;
  c.fields->find("name", name);
  state_response* r = new state_response(&c.g, free_seat);
  string key;
  game::refusal why = c.g.take_seat(free_seat, name, key);
  if (why == game::refusal::none) {
    hand_key(r, c.g, free_seat, key);
    return r;
  }
  std::string words = refusal_words(why, name);
  return new json_error(refusal_status(why), words);
}

http_response* do_leave(const action_call& c) {
  state_response* r = new state_response(&c.g, -1);
  game::refusal why = c.g.leave_seat(c.seat);
  if (why != game::refusal::none)
    return new json_error(refusal_status(why), refusal_words(why, string()));
  hand_key(r, c.g, c.seat, string());
  return r;
}

// A seated player of a finished lobby game between two people offers a
// rematch, or accepts the other's offer: the new game has the same clocks
// and start, the colours swapped and both seats taken by the same two
// people. The accepter's answer carries its new key; the offerer's browser
// gets its own with its next state of this game (game::claim_next_seat).
http_response* do_rematch(const action_call& c) {
  if (!is_person(c.g, 1 - c.seat))
    return refusal(c.g, c.seat, status_conflict,
                   "A rematch against the computer is started from the "
                   "lobby.");
  if (c.g.seat_free(1 - c.seat))
    return refusal(c.g, c.seat, status_conflict,
                   "Your opponent has left the game.");
  game::refusal why = c.g.may_rematch(c.seat);
  if (why != game::refusal::none || c.g.rematch_offer() != 1 - c.seat) {
    if (why == game::refusal::none && c.g.rematch_offer() != c.seat) {
      why = c.g.offer_rematch(c.seat);
      tell(c, " offers a rematch.");
    }
    return outcome(c, why);
  }
  human_player* me = dynamic_cast<human_player*>(c.g.get_player(c.seat));
  top_node* top = c.site;
  if (!top) return outcome(c, game::refusal::not_live);
  std::string busy;
  if (int status = top->creation_refused(c.req, busy))
    return new json_error(status, busy);
  game_order order;
  int offerer = 1 - c.seat;
  order.name = me->get_name();
  order.person_opponent = true;
  order.creator_white = c.seat == 1;  // the colours swap
  order.board_text_given = true;
  order.board_text = std_of(c.g.starting_board());
  // Each person keeps the time they had: white's is the old black's.
  order.white_time_given = order.black_time_given = true;
  order.white_ms = c.g.get_player(1)->starting_time();
  order.black_ms = c.g.get_player(0)->starting_time();
  order.live = true;
  order.increment_ms = c.g.increment_ms();
  game* next = nullptr;
  if (top->make_game(order, next) != creation_refusal::none)
    return refusal(c.g, c.seat, status_conflict,
                   "The rematch could not be started.");
  top->note_creation(c.req);
  // The offerer's seat is taken now; its key goes to its own browser
  // later, so this grant's key is never sent.
  string unsent;
  next->take_seat(c.seat, c.g.get_player(offerer)->get_name(), unsent);
  const int seats[2] = {1, 0};
  c.g.rematch_made(last_component(next->uri()), seats);
  tell(c, " accepted the rematch.");
  state_response* r = new state_response(&c.g, c.seat);
  give_next_key(c.g, c.seat, r);
  return r;
}

http_response* do_decline_rematch(const action_call& c) {
  game::refusal why = c.g.decline_rematch(c.seat);
  if (why == game::refusal::none)
    tell(c, " declined the rematch.");
  return outcome(c, why);
}

// The state, at once or (with ?since=V) once the game has moved past V.
http_response* read_state(api_target& t, string uri, request* req) {
  game& g = t.g;
  int seat = held_seat(g, req);
  state_response* r = new state_response(&g, seat);
  // A player of a rematched game gets its key of the new game, even when
  // the rematch is made while the answer waits.
  r->claim_next_seat();
  map<string, string>* q = parse_query(extract_query(uri));
  string since;
  if (q && q->find("since", since))
    r->wait_for_change_after(leading_decimal(since));
  return r;
}

// An action: the checks every action shares (its body's type and form, the
// version its screen showed), then the action itself.
template <http_response* (*act)(const action_call&)>
http_response* posted(api_target& t, string, request* req) {
  game& g = t.g;
  // Only a page of this site can send a JSON body with its cookies: another
  // site's form cannot choose this type, and its scripts are not let.
  string type;
  if (!find_header(req->headers(), "content-type", type) ||
      std_of(type).compare(0, 16, "application/json") != 0)
    return new json_error(status_unsupported_type,
                          "Actions are sent as application/json.");
  map<string, string>* fields = parse_json_object(req->body());
  if (!fields)
    return new json_error(status_bad_request,
                          "The request body must be a JSON object of "
                          "strings, numbers and true or false.");
  int seat = held_seat(g, req);
  string version;
  bool has_version = fields->find("version", version);
  long known = has_version ? leading_decimal(version) : -1;
  http_response* answer;
  if (has_version && known != g.version())
    answer = refusal(g, seat, status_conflict,
                     "The game has changed since your screen last showed "
                     "it; here is the game as it is now.");
  else
    answer = act(action_call{g, req, seat, fields, t.site});
  // The client has the moves up to its version: the answer gives the rest.
  if (state_response* s = dynamic_cast<state_response*>(answer))
    s->knows(known);
  return answer;
}

http_response* wrong_method(api_target&, const node_word<api_target>& entry) {
  return new json_error(status_method_not_allowed,
                        entry.methods == word_methods::get_only
                            ? "The state is read with GET."
                            : "Actions are sent with POST.");
}

const node_word<api_target> api_words[] = {
    {"state", read_state, word_methods::get_only},
    {"move", posted<seated<do_move>>, word_methods::post_only},
    {"resign", posted<seated<do_resign>>, word_methods::post_only},
    {"abort", posted<seated<do_abort>>, word_methods::post_only},
    {"premove", posted<seated<do_premove>>, word_methods::post_only},
    {"computer", posted<do_computer>, word_methods::post_only},
    {"name", posted<seated<do_name>>, word_methods::post_only},
    {"join", posted<do_join>, word_methods::post_only},
    {"leave", posted<seated<do_leave>>, word_methods::post_only},
    {"rematch", posted<seated<do_rematch>>, word_methods::post_only},
    {"decline_rematch", posted<seated<do_decline_rematch>>, word_methods::post_only},
};

}  // namespace

int held_seat(game& g, request* req) {
  int first = g.creator_seat();
  for (int s : {first, 1 - first})
    if (is_person(g, s) && may_act(g, s, req)) return s;
  return -1;
}

std::string state_json(game& g, int viewer, long known_version) {
  byte_buffer out;
  write_state(out, g, viewer, known_version);
  return out.str();
}


http_response* refuse_action(game& g, request* req, int status,
                             const std::string& why) {
  return refusal(g, held_seat(g, req), status, why);
}

http_response* game_api(game& g, string uri, request* req, top_node* site) {
  string word = first_component(extract_pathname(uri));
  api_target target{g, site};
  if (http_response* r =
          answer_word(target, api_words, word, uri, req, wrong_method))
    return r;
  return new json_error(status_not_found,
                        "No such request: the interface knows state, move, "
                        "resign, abort, premove, computer, name, join, "
                        "leave, rematch and decline_rematch.");
}
