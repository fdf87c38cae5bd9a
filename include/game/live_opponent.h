// A game between people made from the live lobby is played by two: until
// the second seat is taken, the live face takes no move from the first
// (and offers none). The classic pages keep their own rules.
#ifndef ANTICHESS_LIVE_OPPONENT_H
#define ANTICHESS_LIVE_OPPONENT_H

class game;

// True when seat may not move yet: g is a lobby game, undecided, whose
// other seat is a person's that nobody holds.
bool awaits_opponent(const game& g, int seat);

#endif
