// How long the computer may think about a move: the budget drawn from its
// clock, the caps of its levels, and the pace it keeps in games made from
// the live lobby. Functions of the level and the clocks alone.
#ifndef ANTICHESS_SEARCH_TIME_H
#define ANTICHESS_SEARCH_TIME_H

#include "board.h"

// The longest any one move may take, whatever the clocks say: a huge clock
// buys a stronger move, not an hour of a processor.
constexpr long move_time_cap_ms = 30000;
// The longest a move at level may take, at most move_time_cap_ms (a level
// out of range counts as the nearest one).
long level_time_cap_ms(int level);

// A classic game's budget: the share of the time left the board suggests
// (board::suggest_time), never above the level's cap.
long classic_budget_ms(const board& b, int level, long time_left_ms);

// In a game made from the live lobby the computer keeps the pace players
// expect: quick in short games, longer only as the clock allows. A search
// may take the blitz share of the time left (blitz_share_ms: a fortieth of
// it in a long game, less in a short one, and half the increment; a
// quarter more at the top level), never more than half the time left, nor
// the level's cap (two seconds at level 1); at levels 2 to 7 the move
// found is made no sooner than a share of that time which grows with the
// level, within a cap (level 1 is slow enough by itself, level 8's search
// spends its time). From a full clock, every level takes about 0.6 s at
// 1+0 and 3+0 (0.75 s at the top), 1.6 s at 5+0 and 1.6 s at 3+2 (2 s at
// the top), 14 s at 15+10 and more at longer clocks.
long blitz_share_ms(long time_left_ms, long increment_ms);
struct search_pace {
  long budget_ms;
  long least_ms;
};
search_pace lobby_pace(int level, long time_left_ms, long increment_ms);

#endif
