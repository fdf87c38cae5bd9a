// A game's moves as plain text in the portable game notation of chess: a
// header of tags (the event, the site, the date, the players, the result,
// the variant), then the moves in standard algebraic notation, numbered,
// and the result.
#ifndef ANTICHESS_GAME_EXPORT_H
#define ANTICHESS_GAME_EXPORT_H

#include <string>

class game;
class http_response;

// The text of g's moves; the date is the game's start (UTC).
std::string portable_notation(const game& g);
// The answer to "game.pgn": that text, as text/plain in UTF-8.
http_response* portable_notation_response(game* g);

#endif
