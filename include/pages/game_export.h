// A game's moves as plain text in the portable game notation of chess: a
// header of tags (the event, the site, the date, the players, the result,
// the variant), then the moves in standard algebraic notation, numbered,
// and the result.
#ifndef ANTICHESS_GAME_EXPORT_H
#define ANTICHESS_GAME_EXPORT_H

#include <string>

#include "str.h"
#include "template/array"

class game;
class http_response;

// The text of g's moves; the date is the game's start (UTC).
std::string portable_notation(const game& g);
// g's moves in standard algebraic notation, one a move, as far as they
// can be written (a move of another kind ends them). Kept with the game
// and extended as it moves on, by the same replay as the text above.
const array<string>& algebraic_moves(game& g);
// The answer to "game.pgn": that text, as text/plain in UTF-8.
http_response* portable_notation_response(game* g);

#endif
