// A game in writing: its time control as players write it, its moves in
// standard algebraic notation, and the whole game as plain text in the
// portable game notation of chess: a header of tags (the event, the site,
// the date, the players, the result, the variant), then the moves,
// numbered, and the result. The pages answer with these texts, and the
// archive keeps them with every finished game.
#ifndef ANTICHESS_GAME_NOTATION_H
#define ANTICHESS_GAME_NOTATION_H

#include <string>

#include "str.h"
#include "template/array"

class game;

// A lobby game's time control as players write it, the same in the lobby,
// on the game screen (the state's "control") and in the moves as text: the
// time each side starts with, "+", the increment's seconds ("5+0", "3+2",
// "1/2+0", "1/4+0", "20 s+0", "1.5+2", "2:10+0"), and both sides' when
// they differ ("white 20 s+0, black 25 s+0"); empty for a game made
// elsewhere, whose clocks are the classic ones.
std::string time_control_text(const game& g);
// The same words from the start times and the increment, and a start time
// alone ("3", "1/2", "20 s").
std::string time_control_words(long white_ms, long black_ms,
                               long increment_ms);
std::string clock_start_text(long ms);

// The text of g's moves in the portable game notation; the date is the
// game's start (UTC), the site its address.
std::string portable_notation(const game& g);
// The same text, made once for each version of g and kept with it
// (game::notation_texts) for every later request at that version.
const string& kept_portable_notation(game& g);
// g's moves in standard algebraic notation, one a move, as far as they
// can be written (a move of another kind ends them). Kept with the game
// and extended as it moves on, by the same replay as the text above.
const array<string>& algebraic_moves(game& g);

#endif
