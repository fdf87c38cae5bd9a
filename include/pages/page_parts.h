// Pieces shared by the pages: the foot every page ends with, and the frame
// of a player's panel on the game page.
#ifndef ANTICHESS_PAGE_PARTS_H
#define ANTICHESS_PAGE_PARTS_H

#include "byte_buffer.h"
#include <functional>
#include <string>

#include "game_notation.h"
#include "gc_object.h"
#include "str.h"
#include "template/array"

class game;
class move;
class http_response;
class player;
class request;
class top_node;

// How a page writes its tags: the game page in upper case, the welcome and
// incomplete-games pages in lower case.
enum class tag_case { lower, upper };

// The foot of a page: a rule, then the maintainers' contact address.
//   lower: <hr>\n<address>EMAIL</address>\n
//   upper: <HR><ADDRESS>EMAIL</ADDRESS>\n
void page_footer(byte_buffer& out, tag_case tags);

// The URI prefix of player n's requests in g at its current move number,
// ending in '/': ".../GAME/MOVE/player/N/".
string player_uri(const game& g, int n);

// Whether a panel's heading holds the form that sets the player's clock,
// and whether a line break follows the form.
enum class time_form { none, inline_form, form_then_break };

// The heading of a player's panel: the name, the side in parentheses when
// known, the time left, the set-time form as `form` says (sent to
// `requests`, the player's player_uri), then the end of the heading.
void panel_heading(byte_buffer& out, const player& p, const string& requests,
                   time_form form);

// The time control's words are the game layer's (game_notation.h:
// time_control_text, time_control_words, clock_start_text). Whether text
// is one that time_control_words writes (a shard's entry read from Redis
// is kept only then).
bool time_control_words_valid(const std::string& text);

// The end of a player's panel: a rule.
void panel_end(byte_buffer& out);

// Player p's time left in milliseconds, as the panels write it; a hole
// while a kept_page is made.
void write_time_left(byte_buffer& out, const player& p);

// A page's bytes made once and written again for later answers, with the
// clocks' readings left out: each reading (write_time_left) is a hole that
// every answer fills with the time as it is then, so a running clock shows
// what it would have shown had the page been made anew.
class kept_page : public gc_object {
 public:
  // The page that write makes, with its holes.
  static kept_page* make(const std::function<void(byte_buffer&)>& write);
  // The page, each hole filled with its player's time left in g now.
  void write(byte_buffer& out, const game& g) const;

 private:
  friend void write_time_left(byte_buffer& out, const player& p);

  const char* text_ = nullptr;  // collector memory, pointer-free
  int length_ = 0;
  array<int> at_;    // where each hole is in text_, ascending
  array<int> seat_;  // whose time fills it
};

// Every request of the classic pages that names a player asks here first:
// null when the name is taken, else the 400 page that says why.
http_response* refuse_bad_name(const string& name);

// The classic pages' words that act for a seat, answered the same whether
// they come as the seat's own request (GAME/MOVE/player/N/WORD) or as the
// game's word for it (attach, yield, detach, opponent_move). Each calls
// the game's operation and words the outcome as the classic pages do; a
// seat whose player does not take the word answers as for an unknown word.
// attach: query holds the name.
http_response* classic_attach(game& g, int seat, string query, request* req);
// detach and forfeit send the player to the site's welcome page.
http_response* classic_detach(game& g, int seat, request* req, top_node* site);
http_response* classic_forfeit(game& g, int seat, request* req,
                               top_node* site);
// The computer in seat makes its move now (the site is not needed: the
// word takes it as the other seat words do).
http_response* classic_make_move(game& g, int seat, request* req,
                                 top_node* site);
// A player's answer to a word it does not know.
http_response* unknown_player_word();

// The classic pages' log line for a move the rules refused: "Invalid move: "
// and the move as the pages write it.
void log_invalid_move(game* g, move& m);

#endif
