// The JSON interface of a game: the state, waited for when the asker has
// seen it already, and the actions a seat's holder may take. Every action
// goes through the same model methods as the classic pages' requests.
#include "play.h"

#include <cctype>
#include <ostream>
#include <sstream>

#include "chess_capture_move.h"
#include "chess_display_board.h"
#include "event_loop.h"
#include "game.h"
#include "http_response.h"
#include "human_player.h"
#include "json.h"
#include "machine_player.h"
#include "page_parts.h"
#include "piece.h"
#include "player.h"
#include "request_head.h"
#include "request_number.h"
#include "url_ops.h"

namespace {

// Seat 0 is white. Any other number gives "black", so callers must rule out -1, meaning no seat or
// no winner, before asking.
const char* side_name(int p) { return p == 0 ? "white" : "black"; }

// Takes the file first, counted from 0: x = 4 and y = 1 give "e2". The board's fetch takes the
// rank first.
std::string square_name(int x, int y) {
  std::string t;
  t += static_cast<char>('a' + x);
  t += static_cast<char>('1' + y);
  return t;
}

// A move as the interface writes it: "e2-e4", or "e4xd5" for a capture.
std::string move_text(const chess_capture_move& m) {
  chess_display_board::path p = m.get_path();
  return square_name(p.x1, p.y1) +
         (m.get_piece_taken() == chess_display_board::none ? "-" : "x") +
         square_name(p.x2, p.y2);
}

// The message log holds HTML text (names escaped, now and then a tag); the
// interface gives it as plain text.
std::string plain_text(const string& html) {
  std::string in = std_of(html), out;
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == '<') {
      size_t close = in.find('>', i);
      // A "<" that is never closed ends the text; what follows it is dropped.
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
      // Each reference is decoded once and its result is not read again: "&amp;lt;" becomes
      // "&lt;", not "<". An "&" that begins none of the listed references is kept as it stands.
      bool known = false;
      for (const auto& r : refs) {
        std::string ref = r[0];
        if (in.compare(i, ref.size(), ref) == 0) {
          out += r[1];
          // Moves to the reference's last character; the loop's own step then goes past it.
          i += ref.size() - 1;
          known = true;
          break;
        }
      }
      if (known) continue;
    }
    out += in[i];
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

bool is_person(const game& g, int seat) {
  return dynamic_cast<human_player*>(g.get_player(seat)) != nullptr;
}

int creator_seat(const game& g) { return g.get_creator_is_white() ? 0 : 1; }

// Sets seat only when a computer is found, so the caller's initial value survives otherwise. White
// is looked at first.
machine_player* computer_of(const game& g, int& seat) {
  for (int s = 0; s < 2; s++)
    if (machine_player* m = dynamic_cast<machine_player*>(g.get_player(s))) {
      seat = s;
      return m;
    }
  return nullptr;
}

// Why the game ended, from what the game shows: the board's winner is the
// one who ran out of moves; otherwise the loser gave up or ran out of time.
const char* end_reason(game& g) {
  int w = g.winner();
  if (w < 0) return nullptr;
  // The order matters: the board is asked before the clock, so a win on the board is reported as
  // such even if the loser's time is gone as well. Resignation is what remains when neither
  // applies.
  if (g.get_board()->winner() == w) return "no moves left";
  if (g.get_player(1 - w)->get_time() <= 0) return "time";
  return "resignation";
}

chess_display_board* board_of(game& g) {
  return tag_cast<chess_display_board>(*g.get_board());
}

// The moves the seat may make now, as the server's rules give them.
array<chess_capture_move*>* legal_moves(game& g, int seat) {
  // Watchers, computers, a finished game and the other side's turn all give an empty list, never
  // null, so callers can loop without a test.
  array<chess_capture_move*>* list = new array<chess_capture_move*>();
  if (seat < 0 || g.winner() != -1 || !g.is_to_move(seat) ||
      !is_person(g, seat))
    return list;
  // The generator's moves are copied into the list, and moves of another type than
  // chess_capture_move are passed over.
  move_generator* all = g.get_board()->valid_moves(seat);
  move* m;
  while (all->get(m))
    if (chess_capture_move* c = tag_cast<chess_capture_move>(*m))
      list->append(static_cast<chess_capture_move*>(c->copy()));
  return list;
}

// Writes the whole state as one JSON object, with viewer -1 for a watcher. The clocks are settled
// before the first field, so the version, legal moves, times and result are all read after that.
void write_state(std::ostream& out, game& g, int viewer) {
  g.settle_clocks();
  chess_display_board* b = board_of(g);
  out << "{\"game\":" << json_quote(last_component(g.uri()))
      << ",\"version\":" << g.version() << ",\"seat\":";
  if (viewer >= 0)
    out << json_quote(std::string(side_name(viewer)));
  else
    out << "null";
  // One side is named even when the game is over: black whenever seat 0 is not to move.
  int mover = g.is_to_move(0) ? 0 : 1;
  out << ",\"to_move\":\"" << side_name(mover) << "\",\"ply\":"
      << g.number_moves() << ",\"board\":[";
  // Rank 8 comes first and file a leads each string, so the first character of the first string is
  // a8. Empty squares are written ".", and without a chess board every square is.
  for (int y = 7; y >= 0; y--) {
    std::string rank;
    for (int x = 0; x < 8; x++) {
      char c = b ? b->squaretoc(b->fetch(y, x)) : '-';
      rank += c == '-' ? '.' : c;
    }
    out << (y < 7 ? "," : "") << "\"" << rank << "\"";
  }
  out << "],\"legal\":[";
  array<chess_capture_move*>* legal = legal_moves(g, viewer);
  for (int i = 0; i < legal->length(); i++)
    out << (i ? "," : "") << "\"" << move_text(*(*legal)[i]) << "\"";
  out << "],\"moves\":[";
  move* last = nullptr;
  // A move of another type is written as "?" instead of being left out, so positions in "moves"
  // keep matching the ply. The loop's final move also serves for "last".
  for (int i = 0; i < g.number_moves(); i++) {
    move* m = nullptr;
    g.get_move(i, m);
    chess_capture_move* c = tag_cast<chess_capture_move>(*m);
    out << (i ? "," : "") << "\"" << (c ? move_text(*c) : "?") << "\"";
    last = m;
  }
  out << "],\"last\":";
  chess_capture_move* lc = last ? tag_cast<chess_capture_move>(*last) : nullptr;
  if (lc) {
    chess_display_board::path p = lc->get_path();
    out << "{\"from\":\"" << square_name(p.x1, p.y1) << "\",\"to\":\""
        << square_name(p.x2, p.y2) << "\"}";
  } else {
    out << "null";
  }
  out << ",\"clocks\":{";
  // Stays -1 when neither clock runs, which is written as null. "running" sits inside the "clocks"
  // object, whose brace is closed after it.
  int running = -1;
  for (int p = 0; p < 2; p++) {
    long ms = g.get_player(p)->get_time();
    // A clock that has run past its end shows 0 rather than a negative time.
    out << (p ? "," : "") << "\"" << side_name(p) << "\":" << (ms < 0 ? 0 : ms);
    if (g.get_player(p)->clock_running()) running = p;
  }
  out << ",\"running\":";
  if (running >= 0)
    out << "\"" << side_name(running) << "\"";
  else
    out << "null";
  out << "},\"players\":[";
  bool thinking = false, open = false;
  for (int p = 0; p < 2; p++) {
    player* pl = g.get_player(p);
    human_player* h = dynamic_cast<human_player*>(pl);
    machine_player* m = dynamic_cast<machine_player*>(pl);
    // A computer's seat counts as taken. A person's seat is taken while someone is attached, and
    // one that is not makes the game open.
    bool taken = h ? h->is_attached() : true;
    if (h && !taken) open = true;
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
  const array<string>& messages = g.get_messages();
  // Only the last five messages are given: of 8, those with index 3 to 7.
  int first = messages.length() > 5 ? messages.length() - 5 : 0;
  for (int i = first; i < messages.length(); i++)
    out << (i > first ? "," : "") << json_quote(plain_text(messages[i]));
  out << "],\"result\":";
  if (const char* reason = end_reason(g))
    out << "{\"winner\":\"" << side_name(g.winner()) << "\",\"reason\":\""
        << reason << "\"}";
  else
    out << "null";
  out << "}";
}

// An answer of the interface: JSON, never cached.
class json_response : public http_response {
 public:
  explicit json_response(int status) : status_(status) {}
  int code() override { return status_; }
  string content_type() override { return "application/json"; }
  void headers(std::ostream& out) override {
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
  void body(std::ostream& out) override {
    out << "{\"error\":" << json_quote(message_) << "}";
  }

 private:
  string message_;  // collector memory: a response's destructor never runs
};

// The game's state, read when the answer is written. With wait, the
// answer waits (see http_response::waiting) while the game is still at
// version `since`: at most state_wait_ms, and no longer than until the
// running clock of the side to move runs out, so that a watcher sees a
// loss on time when it happens. With an error, the answer is
// {"error": message, "state": state}.
class state_response : public json_response {
 public:
  state_response(game* g, map<string, string>* headers, int viewer)
      : json_response(status_ok), g_(g), headers_(headers), viewer_(viewer) {}

  // Sets the latest moment to answer. With 3000 ms left on a running clock that is 3020 ms from
  // now, if state_wait_ms is not shorter; the extra 20 ms put the answer after the clock's end,
  // when the loss can be seen.
  void wait_for_change_after(long since) {
    waits_ = true;
    since_ = since;
    deadline_ = monotonic_ms() + state_wait_ms;
    for (int p = 0; p < 2; p++) {
      player* pl = g_->get_player(p);
      if (g_->winner() == -1 && pl->clock_running()) {
        long long out = monotonic_ms() + pl->get_time() + 20;
        if (out < deadline_) deadline_ = out;
      }
    }
  }
  // Turns the answer into a refusal that still carries the state. A status of 0 means no override,
  // so a real status must be given.
  void refuse(int status, const std::string& message) {
    status_override_ = status;
    error_ = str_of(message);
  }

  int code() override {
    return status_override_ ? status_override_ : json_response::code();
  }
  bool waiting() override {
    // Checked anew at each call: if the game has already moved on from since_, the answer does not
    // wait at all.
    return waits_ && g_->version() == since_ && monotonic_ms() < deadline_;
  }
  long long wait_deadline_ms() override { return waits_ ? deadline_ : 0; }
  void body(std::ostream& out) override {
    if (status_override_)
      out << "{\"error\":" << json_quote(error_) << ",\"state\":";
    // The state is read here, not when the response was made, so changes made during a wait are
    // included.
    write_state(out, *g_, viewer_);
    if (status_override_) out << "}";
  }

 private:
  game* g_;
  map<string, string>* headers_;
  int viewer_;
  bool waits_ = false;
  long since_ = 0;
  long long deadline_ = 0;
  int status_override_ = 0;
  string error_;  // collector memory: a response's destructor never runs
};

// For requests turned down because of how the game stands: the client gets the current state with
// the message and need not ask again. Malformed requests and watchers get a json_error instead.
state_response* refusal(game& g, map<string, string>* h, int viewer,
                        int status, const std::string& message) {
  state_response* r = new state_response(&g, h, viewer);
  r->refuse(status, message);
  return r;
}

// Text safe to put into a request's query: every byte but letters and
// digits percent-encoded.
string query_text(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: with a signed char a byte such as 0xE9 would be negative, which
  // isalnum does not allow and which would index outside hex. Here it becomes "%E9", and a blank
  // "%20".
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return str_of(out);
}

}  // namespace

// Turns the HTML body of a classic page's answer into a plain message, so that do_join and
// do_leave can pass on the reason inside JSON.
std::string refusal_text(http_response* r) {
  std::ostringstream body;
  r->body(body);
  return plain_text(string(body.str().data(), static_cast<int>(body.str().size())));
}

namespace {

const char* const watchers_only_watch =
    "You do not hold a seat in this game: a watcher can only watch.";

// The name a request brings, or an error message.
bool name_field(map<string, string>* fields, string& name,
                std::string& problem) {
  // A missing name and an empty one get the same message. Otherwise name_fault decides, and its
  // empty text means the name is accepted.
  if (!fields->find("name", name) || name.length() == 0) {
    problem = "A name is needed.";
    return false;
  }
  problem = name_fault(name);
  return problem.empty();
}

// Why m, not among the legal moves, is refused.
std::string why_refused(game& g, int seat, const chess_capture_move& m,
                        array<chess_capture_move*>* legal) {
  chess_display_board* b = board_of(g);
  chess_display_board::path p = m.get_path();
  std::string from = square_name(p.x1, p.y1), to = square_name(p.x2, p.y2);
  chess_display_board::square s = b->fetch(p.y1, p.x1);
  // An empty square and a piece of the other color get the same answer, before any rule about
  // moves is considered.
  if (s.piece_type == chess_display_board::none ||
      s.piece_color != color_of(seat))
    return "There is no " + std::string(side_name(seat)) + " piece on " +
           from + ".";
  std::string captures;
  // Counts every legal capture, though only four are named. With six, the message lists four and
  // ends in ", ...".
  int shown = 0;
  for (int i = 0; i < legal->length(); i++) {
    chess_capture_move* c = (*legal)[i];
    if (c->get_piece_taken() == chess_display_board::none) continue;
    if (shown < 4) captures += (shown ? ", " : "") + move_text(*c);
    shown++;
  }
  bool quiet = b->fetch(p.y2, p.x2).piece_type == chess_display_board::none;
  // Blames the capture rule only if a capture exists and the move asked for goes to an empty
  // square. A wrong move onto an occupied square gets the general message below.
  if (shown > 0 && quiet)
    return "A capture is compulsory: " + captures + (shown > 4 ? ", ..." : "") +
           ".";
  return std::string("The ") + kind_of(s.piece_type).name + " on " + from +
         " cannot move to " + to + ".";
}

// Reads a move text: "e2-e4", "e2xe4" or "e2e4".
bool read_move(const string& t, int& x1, int& y1, int& x2, int& y2) {
  std::string s = std_of(t);
  // Drops the middle character whatever it is, so "e2-e4" and "e2xe4" both become "e2e4". A
  // capture need not be marked as one.
  if (s.size() == 5) s.erase(2, 1);
  if (s.size() != 4) return false;
  string from(s.substr(0, 2).c_str()), to(s.substr(2, 2).c_str());
  // parse_square fills in the rank before the file, hence y ahead of x.
  return parse_square(from, y1, x1) && parse_square(to, y2, x2);
}

http_response* do_move(game& g, map<string, string>* h, int seat,
                       map<string, string>* fields) {
  if (seat < 0) return new json_error(status_forbidden, watchers_only_watch);
  // The tests run from the general to the particular: seat, end of game, turn, and only then the
  // move's text. A player out of turn is told so even if the text is malformed.
  if (g.winner() != -1)
    return refusal(g, h, seat, status_conflict, "The game is over.");
  if (!g.is_to_move(seat))
    return refusal(g, h, seat, status_conflict, "It is not your turn.");
  string t;
  int x1, y1, x2, y2;
  if (!fields->find("move", t) || !read_move(t, x1, y1, x2, y2))
    return new json_error(status_bad_request,
                          "A move names two squares, like e2-e4.");
  chess_display_board* b = board_of(g);
  chess_capture_move m(x1, y1, x2, y2, b);
  // Looks the move up among the legal ones before applying it, so a refusal can be explained by
  // why_refused. Only the two squares are compared.
  array<chess_capture_move*>* legal = legal_moves(g, seat);
  bool allowed = false;
  for (int i = 0; i < legal->length() && !allowed; i++) {
    chess_display_board::path p = (*legal)[i]->get_path();
    allowed = p.x1 == x1 && p.y1 == y1 && p.x2 == x2 && p.y2 == y2;
  }
  if (!allowed)
    return refusal(g, h, seat, status_conflict, why_refused(g, seat, m, legal));
  // The game has the last word: it may still refuse a move that the list allowed.
  if (g.apply(m, seat) == move_refused)
    return refusal(g, h, seat, status_conflict, "The move was refused.");
  return new state_response(&g, h, seat);
}

http_response* do_resign(game& g, map<string, string>* h, int seat,
                         map<string, string>*) {
  if (seat < 0) return new json_error(status_forbidden, watchers_only_watch);
  if (g.winner() != -1)
    return refusal(g, h, seat, status_conflict, "The game is over.");
  // Sent as the classic "forfeit" request in the seat's name, so both interfaces resign in the
  // same way.
  g.act_for(seat, "forfeit", h);
  return new state_response(&g, h, seat);
}

http_response* do_computer(game& g, map<string, string>* h, int seat,
                           map<string, string>* fields) {
  int computer_seat = -1;
  machine_player* m = computer_of(g, computer_seat);
  if (!m)
    return new json_error(status_bad_request,
                          "This game has no computer player.");
  // The caller must hold a seat and also be allowed to act for the computer's seat; either one
  // alone is not enough.
  if (seat < 0 || !g.may_act_for(computer_seat, h))
    return new json_error(status_forbidden, watchers_only_watch);
  string value, level;
  bool has_go = fields->find("moves_by_itself", value);
  bool has_level = fields->find("level", level);
  // At least one setting must be present. The fields are held as text, so a JSON true arrives as
  // "true".
  if ((!has_go && !has_level) ||
      (has_go && value != "true" && value != "false"))
    return new json_error(status_bad_request,
                          "Say whether the computer moves by itself "
                          "(\"moves_by_itself\": true or false) or its "
                          "level (\"level\": 1 to 8).");
  // Exactly one character is allowed, so "10" and "08" are refused. All checks come before the
  // first change, so a bad request leaves both settings untouched.
  if (has_level && (level.length() != 1 || level[0] < '0' + min_level ||
                    level[0] > '0' + max_level))
    return new json_error(status_bad_request,
                          "A level is a number from 1 to 8.");
  // The level is set before try_move below, so a move made at once is played at the new level.
  if (has_level) m->set_level(level[0] - '0');
  if (has_go) m->set_can_go(value == "true");
  // Runs whichever setting was sent, because it may already be the computer's turn. A change of
  // level alone can thus lead to a move too.
  if (m->get_can_go()) m->try_move();
  return new state_response(&g, h, seat);
}

http_response* do_name(game& g, map<string, string>* h, int seat,
                       map<string, string>* fields) {
  // The end of the game is not tested, so a player may still change the name afterwards.
  if (seat < 0) return new json_error(status_forbidden, watchers_only_watch);
  string name;
  std::string problem;
  if (!name_field(fields, name, problem))
    return new json_error(status_bad_request, problem);
  g.get_player(seat)->set_name(name);
  return new state_response(&g, h, seat);
}

http_response* do_join(game& g, map<string, string>* h, int,
                       map<string, string>* fields) {
  int free_seat = -1;
  // Takes the first person's seat with nobody attached, white before black. free_seat stays -1 if
  // there is none.
  for (int s = 0; s < 2 && free_seat < 0; s++) {
    human_player* p = dynamic_cast<human_player*>(g.get_player(s));
    if (p && !p->is_attached()) free_seat = s;
  }
  if (free_seat < 0 || g.winner() != -1)
    return new json_error(status_conflict, "No seat is free in this game.");
  string name;
  std::string problem;
  if (!name_field(fields, name, problem))
    return new json_error(status_bad_request, problem);
  // Joins through the player's own "attach" request. The name is encoded because a "&" or "=" in
  // it would otherwise be read as part of the query.
  http_response* taken = g.get_player(free_seat)->get(
      string("attach?name=") + query_text(std_of(name)), h);
  if (taken->code() != status_ok)
    return new json_error(status_conflict, refusal_text(taken));
  // The state is written for the seat just taken, since the seat worked out from the request's
  // headers dates from before the join.
  state_response* r = new state_response(&g, h, free_seat);
  // The attach answer itself is never sent, so the cookies it set would be lost without this.
  r->take_cookies_from(taken);
  return r;
}

http_response* do_leave(game& g, map<string, string>* h, int seat,
                        map<string, string>*) {
  if (seat < 0) return new json_error(status_forbidden, watchers_only_watch);
  http_response* left = g.act_for(seat, "detach", h);
  if (left->code() != status_ok)
    return new json_error(status_conflict, refusal_text(left));
  // The viewer is -1 because the caller has given up the seat and now sees the game as a watcher.
  state_response* r = new state_response(&g, h, -1);
  r->take_cookies_from(left);
  return r;
}

// All actions share one signature so that game_api can call them through the table. seat is -1 for
// a watcher, and an action that needs a seat must test for it itself.
struct action {
  const char* word;
  http_response* (*act)(game& g, map<string, string>* h, int seat,
                        map<string, string>* fields);
};

// A new action needs a row here, and its word added to the "No such request" text in game_api,
// which is written out by hand.
const action actions[] = {
    {"move", do_move},   {"resign", do_resign}, {"computer", do_computer},
    {"name", do_name},   {"join", do_join},     {"leave", do_leave},
};

}  // namespace

int held_seat(game& g, map<string, string>* headers) {
  // The creator's seat is tried first, so a caller who may act for both seats is given that one.
  // Seats of computers are skipped and never count as held.
  int first = creator_seat(g);
  for (int s : {first, 1 - first})
    if (is_person(g, s) && g.may_act_for(s, headers)) return s;
  return -1;
}

// Gives the same text as the body of a state answer, for a caller that needs the JSON itself. It
// never waits.
std::string state_json(game& g, map<string, string>*, int viewer) {
  std::ostringstream out;
  write_state(out, g, viewer);
  return out.str();
}

http_response* game_api(game& g, string uri, map<string, string>* headers) {
  string word = first_component(extract_pathname(uri));
  string method;
  // The presence of ":method" alone marks the request as a POST; its value is not looked at.
  bool post = headers && headers->find(":method", method);
  int seat = held_seat(g, headers);
  if (word == "state") {
    if (post)
      return new json_error(status_method_not_allowed,
                            "The state is read with GET.");
    state_response* r = new state_response(&g, headers, seat);
    map<string, string>* q = parse_query(extract_query(uri));
    string since;
    // Without "since" the state is answered at once. With it the answer waits only while the game
    // is still at that version.
    if (q && q->find("since", since)) r->wait_for_change_after(leading_decimal(since));
    return r;
  }
  const action* chosen = nullptr;
  for (const action& a : actions)
    if (word == string(a.word)) chosen = &a;
  if (!chosen)
    return new json_error(status_not_found,
                          "No such request: the interface knows state, move, "
                          "resign, computer, name, join and leave.");
  // Past this test headers cannot be null, because post is true only with headers. The code below
  // relies on that.
  if (!post)
    return new json_error(status_method_not_allowed,
                          "Actions are sent with POST.");
  // Only a page of this site can send a JSON body with its cookies: another
  // site's form cannot choose this type, and its scripts are not let.
  string type;
  // Compares just the first 16 characters, so "application/json; charset=utf-8" passes as well.
  // The comparison is case-sensitive.
  if (!find_header(headers, "content-type", type) ||
      std_of(type).compare(0, 16, "application/json") != 0)
    return new json_error(status_unsupported_type,
                          "Actions are sent as application/json.");
  string body;
  headers->find(":body", body);
  map<string, string>* fields = parse_json_object(body);
  if (!fields)
    return new json_error(status_bad_request,
                          "The request body must be a JSON object of "
                          "strings, numbers and true or false.");
  string version;
  // The version is optional. When it is sent, an action chosen on an outdated screen is stopped
  // before it runs: a request made at version 7 of a game now at 8 gets a conflict together with
  // the current state.
  if (fields->find("version", version) && leading_decimal(version) != g.version())
    return refusal(g, headers, seat, status_conflict,
                   "The game has changed since your screen last showed it; "
                   "here is the game as it is now.");
  return chosen->act(g, headers, seat, fields);
}
