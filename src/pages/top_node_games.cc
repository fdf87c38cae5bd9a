// Starting games: from the welcome page's forms (new_game) and for an
// outside referee program (ref_new_game).
#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>

#include "antichess_board.h"
#include "board_file.h"
#include "game.h"
#include "game_journal.h"
#include "game_node.h"
#include "http_response.h"
#include "human_player.h"
#include "machine_player.h"
#include "metrics.h"
#include "page_parts.h"
#include "random_source.h"
#include "request_number.h"
#include "seat_cookies.h"
#include "top_node.h"
#include "url_ops.h"

namespace {

// First character of a non-empty field, upper-cased.
char first_upper(const string& s) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
}

// A field's whole seconds in milliseconds; beyond the 32-bit range the
// answer is one step outside it, with the field's sign.
long field_ms(const string& field) {
  long seconds = leading_decimal(field);
  long ms;
  if (seconds_to_ms(seconds, ms)) return ms;
  return seconds < 0 ? min_time_ms - 1 : max_time_ms + 1;
}

// The classic refusal of a game that may not be made now.
http_response* classic_refusal(int status, const std::string& why) {
  const char* title = top_node::creation_refusal_title(status);
  byte_buffer page;
  page << "<title>" << title << "</title>\n<h1>" << title << "</h1>\n"
       << why << "\n";
  page_footer(page, tag_case::lower);
  return new error_response(status, str_of(page));
}


}  // namespace

std::string top_node::fresh_number() {
  // 64 bits from the system's random source, in decimal: a game cannot be
  // found from another's number. A number a live game has is drawn again.
  // A shard takes the nearest number of its own.
  char number[32];
  do {
    std::snprintf(number, sizeof number, "%llu",
                  shard_.number_from(
                      static_cast<unsigned long long>(random_u64())));
  } while (children->contains(number));
  return number;
}

string top_node::address_of(const std::string& number) {
  return base_uri() + number.c_str() + "/";
}

void top_node::serve_game(const std::string& number, game* g) {
  CHECK(add(number.c_str(), new game_node(g, this)),
        "Aargh!  I'm confused trying to add a game; I'm going to waste disk space.");
}

void top_node::let_go(const std::string& number) {
  remove(number.c_str());
  unlist(number.c_str());
}

http_response* top_node::new_game(string query, request* req) {
  // A request without a query string is refused like a malformed one.
  map<string, string>* q = query.length() > 0 ? parse_query(query) : nullptr;
  if (!q) return new error_response(400, "Improperly formatted query string");
  std::string why;
  if (int status = creation_refused(req, why))
    return classic_refusal(status, why);
  game_order order;
  if (!q->find("name", order.name))
    return new error_response(
        400, "<strong> Request contained no player name.</strong>");
  if (http_response* refusal = refuse_bad_name(order.name)) return refusal;
  // A file that cannot be read (missing, a link, not a plain file) reads
  // as empty.
  string load;
  order.board_file = q->find("load", load) ? safeify_filename(load)
                                           : string(initial_board_file);
  string opponent;
  if (!q->find("opponent", opponent) || opponent.length() == 0)
    return new error_response(
        400, "<strong> Request contained no opponent specification.</strong>");
  if (first_upper(opponent) == 'H')
    order.person_opponent = true;
  else if (first_upper(opponent) != 'C')
    return new error_response(
        400, "<strong> Request contained invalid opponent.</string>");
  string side;
  if (!q->find("side", side) || side.length() == 0)
    return new error_response(400,
                              "<strong> Request contained missing or invalid "
                              "side specification.</strong>");
  if (first_upper(side) == 'B')
    order.creator_white = false;
  else if (first_upper(side) != 'W')
    return new error_response(
        400, "<strong> Invalid player side specified.</strong>");
  // A field's seconds replace the file's time; a product beyond 32 bits
  // is kept out of range (never wrapped) and refused by make_game.
  string value;
  if ((order.white_time_given = q->find("wtime", value)))
    order.white_ms = field_ms(value);
  if ((order.black_time_given = q->find("btime", value)))
    order.black_ms = field_ms(value);
  game* g = nullptr;
  switch (make_game(order, g)) {
    case creation_refusal::none:
      break;
    case creation_refusal::no_side_to_move:
      return new error_response(400, "Unable to load active color from board.");
    case creation_refusal::unreadable_times:
      return new error_response(500, "Unable to read times from board file.");
    case creation_refusal::times_not_positive:
      return new error_response(400, times_not_positive_text);
    case creation_refusal::times_too_large:
      return new error_response(400, times_too_large_text);
    default:  // bad_board (the name and level were judged above)
      return new error_response(500,
                                "<strong>  The initial board position file is "
                                "in an invalid format. </strong>");
  }
  note_creation(req);
  int seat = order.creator_white ? 0 : 1;
  http_response* r = game_page(*g, req, seat);
  // The creator holds the new seat, and the free seat of a game between two
  // people too (playing both sides from one browser) until someone takes it.
  hand_key(r, *g, seat, g->grant_seat(seat));
  if (order.person_opponent) hand_key(r, *g, 1 - seat, g->grant_seat(1 - seat));
  return r;
}

const char* const times_not_positive_text =
    "Starting times must be greater than zero.";
const char* const times_too_large_text =
    "Starting times must fit in 2147483647 milliseconds (2147483 seconds).";

creation_refusal top_node::make_game(const game_order& order, game*& made) {
  return registry_->make(order, made);
}

http_response* top_node::ref_new_game(string query, request* req) {
  // The referee reads plain text: a refusal for a full server or too many
  // games is a line of it.
  std::string why;
  if (int status = creation_refused(req, why))
    return new fixed_response(status, "text/plain; charset=utf-8",
                              str_of(why + "\n"), "no-store");
  map<string, string>* q = parse_query(query);
  if (!q) return new error_response(500, "bad ref");
  string name, side, value;
  if (!q->find("name", name) || name.length() == 0)
    return new error_response(500, "bad ref");
  if (http_response* refusal = refuse_bad_name(name)) return refusal;
  if (!q->find("side", side) || side.length() == 0)
    return new error_response(500, "bad ref");
  bool ref_white;
  if (first_upper(side) == 'W')
    ref_white = true;
  else if (first_upper(side) == 'B')
    ref_white = false;
  else
    return new error_response(500, "bad ref");
  // Times of 0 (a negative value counts as 0) or too large for the clock
  // are refused like every other fault of the referee's request.
  if (!q->find("wtime", value)) return new error_response(500, "bad ref");
  long wtime = field_ms(value);
  if (wtime < 0) wtime = 0;
  if (wtime == 0 || !ms_in_range(wtime))
    return new error_response(500, "bad ref");
  if (!q->find("btime", value)) return new error_response(500, "bad ref");
  long btime = field_ms(value);
  if (btime < 0) btime = 0;
  if (btime == 0 || !ms_in_range(btime))
    return new error_response(500, "bad ref");

  // The computer's level: 1 (the designed search) unless the optional
  // field names another, a single digit from min_level to max_level.
  int level = 1;
  if (q->find("level", value) && !read_level(std_of(value), level))
    return new error_response(500, "bad ref");

  // Made the way every game is made, from the starting board file.
  game_order order;
  order.name = name;
  order.creator_white = ref_white;
  order.board_file = initial_board_file;
  order.white_time_given = order.black_time_given = true;
  order.white_ms = wtime;
  order.black_ms = btime;
  order.level = level;
  order.refereed = true;
  game* g = nullptr;
  if (make_game(order, g) != creation_refusal::none)
    return new error_response(500, "bad ref");
  note_creation(req);
  return ref_display(*g, req);
}
