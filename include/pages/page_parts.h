// Pieces shared by the pages: the foot every page ends with, and the frame
// of a player's panel on the game page.
#ifndef ANTICHESS_PAGE_PARTS_H
#define ANTICHESS_PAGE_PARTS_H

#include <iosfwd>
#include <string>

#include "str.h"

class game;
class move;
class http_response;
class player;

// How a page writes its tags: the game page in upper case, the welcome and
// incomplete-games pages in lower case.
enum class tag_case { lower, upper };

// The foot of a page: a rule, then the maintainers' contact address.
//   lower: <hr>\n<address>EMAIL</address>\n
//   upper: <HR><ADDRESS>EMAIL</ADDRESS>\n
void page_footer(std::ostream& out, tag_case tags);

// The URI prefix of player n's requests in g at its current move number,
// ending in '/': ".../GAME/MOVE/player/N/".
string player_uri(const game& g, int n);

// Whether a panel's heading holds the form that sets the player's clock,
// and whether a line break follows the form.
enum class time_form { none, inline_form, form_then_break };

// The heading of a player's panel: the name, the side in parentheses when
// known, the time left, the set-time form as `form` says (sent to
// `requests`, the player's player_uri), then the end of the heading.
void panel_heading(std::ostream& out, const player& p, const string& requests,
                   time_form form);

// The end of a player's panel: a rule.
void panel_end(std::ostream& out);

// Why a player's name is refused, empty when it is not: a name is at most
// max_name_length bytes of UTF-8 text without control characters (C0, DEL,
// C1). Every way of naming a player, on both faces, asks here.
std::string name_fault(const string& name);

// Every request of the classic pages that names a player asks here first:
// null when the name is taken, else the 400 page that says why.
http_response* refuse_bad_name(const string& name);

// The classic pages' log line for a move the rules refused: "Invalid move: "
// and the move as the pages write it.
void log_invalid_move(game* g, move& m);

#endif
