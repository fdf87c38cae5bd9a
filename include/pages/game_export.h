// A game's moves as plain text in the portable game notation of chess, as
// an answer (the text itself is the game layer's: game_notation.h).
#ifndef ANTICHESS_GAME_EXPORT_H
#define ANTICHESS_GAME_EXPORT_H

#include "game_notation.h"

class game;
class http_response;

// The answer to "game.pgn": the game's text at its version, made once for
// all who ask (kept_portable_notation), as text/plain in UTF-8.
http_response* portable_notation_response(game* g);

#endif
