// 64-bit keys of positions, for tables that remember searched positions:
// each piece on each square and the side to move have a fixed random key,
// and a position's key is the exclusive-or of those that hold in it. Two
// different positions share a key only by a chance of about 2^-64.
#ifndef ANTICHESS_POSITION_HASH_H
#define ANTICHESS_POSITION_HASH_H

#include <cstdint>

#include "antichess_board.h"

// The key of the whole position of b: its pieces and its side to move.
std::uint64_t position_hash(const chess_display_board& b);

// The key of the position that making m (one of b's listed moves for the
// side to move) would lead to, from h, the key of b as it is now; worked
// out from the squares m changes, before m is made.
std::uint64_t hash_after(std::uint64_t h, const chess_display_board& b,
                         const listed_move& m);

// The parts keys are made of, for boards of other shapes that keep the
// same keys: a piece of kind k (chess_display_board::chess_piece) and
// colour c (chess_display_board::color) on square index s (0 for an empty
// square), and black to move.
std::uint64_t piece_key(int k, int c, int s);
std::uint64_t black_to_move_key();

#endif
