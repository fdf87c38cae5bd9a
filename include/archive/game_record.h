// The archive's record of a game (archived_game.h), made from the game and
// its journal's text: the one way a record is made, whether the game is
// still served, is let go, or is rebuilt from a journal left in the games
// folder's finished/ when the server starts.
#ifndef ANTICHESS_GAME_RECORD_H
#define ANTICHESS_GAME_RECORD_H

#include <string>

#include "archived_game.h"

class game;

// The record of game g, numbered number, whose journal's text is journal
// (whole records only). Its end is the time of the record that ended it
// (the last move, a resignation, a loss on time, the abort); a game that
// has no result is "abandoned", ended at let_go_ms (wall-clock
// milliseconds), or at its journal's last record when let_go_ms is 0.
archived_game make_archived_game(const std::string& number, const game& g,
                                 const std::string& journal,
                                 long long let_go_ms);

// The journal's text without its seat keys' records ("key"): the archive
// keeps no digest of a key. Replayed, it rebuilds the same game.
std::string journal_without_keys(const std::string& journal);

// The game of a journal's text, numbered number, rebuilt to be read and
// listed nowhere (its address under site, which ends in '/', its images
// under image_base), offering no seat, or null with why. A journal cut
// short or with a bad record is taken up to its last good record; kept is
// set to the text of the records replayed.
game* replay_for_record(const std::string& number, const std::string& text,
                        const std::string& site, std::string& kept,
                        std::string& why,
                        const std::string& image_base = std::string());

#endif
