// The antichess rules on a chess position: legality with compulsory
// capture, making and taking back moves, the winner, cloning.
#include "antichess_board.h"

#include <iostream>

#include "debug.h"

unsigned long antichess_board::typeinfo = new_typeinfo();

antichess_board::antichess_board()
    : cached_evaluation(0), cached_player(-1), cached_version(0) {}

antichess_board::antichess_board(std::istream& in)
    : chess_display_board(in),
      cached_evaluation(0),
      cached_player(-1),
      cached_version(0) {}

antichess_board::~antichess_board() {}

int antichess_board::is_legal_move(move& m, int p) const {
  chess_capture_move* cm = tag_cast<chess_capture_move>(m);
  if (cm == nullptr) return 0;
  chess_display_board::path pth = cm->get_path();
  // Captures are compulsory: a quiet move is refused, silently, while the
  // player to move has a capture. (Only the player to move has moves.)
  if (cm->get_piece_taken() == none && p == current_player() &&
      capture_available(p))
    return 0;
  if (move_validity(p, pth, cm->get_piece_taken())) return 1;
  if (debug_output()) {
    std::cout << pth.from.file() << pth.from.rank() << pth.to.file()
              << pth.to.rank() << "\n"
              << "given invalid move\n";
    save(std::cout);
  }
  return 0;
}

move_result antichess_board::apply(move& m, int p) {
  chess_capture_move* cm = tag_cast<chess_capture_move>(m);
  if (cm == nullptr) return move_refused;
  if (is_legal_move(*cm, p) != 1) return move_refused;
  chess_display_board::path pth = cm->get_path();
  if (fetch(pth.from).piece_type == none) return move_refused;
  move_piece(pth);
  return move_made;
}

void antichess_board::apply_internal(chess_capture_move* m, int) {
  move_piece(m->get_path());
}

int antichess_board::unapply(move& m, int) {
  chess_capture_move* cm = tag_cast<chess_capture_move>(m);
  if (cm == nullptr) return 0;
  chess_display_board::path pth = cm->get_path();
  chess_piece moved = fetch(pth.to).piece_type;
  if (moved == none) return 0;
  // The piece that made the move: a pawn if the move promoted it, else the
  // piece standing on the destination. move_piece would turn a pawn going
  // back to an end row into a queen (a pawn may start on its own back
  // rank), so the origin is set to exactly this piece afterwards.
  if (cm->was_promotion()) moved = pawn;
  move_piece({pth.to, pth.from});
  squares[pth.from.rank()][pth.from.file()].piece_type = moved;
  place_piece(pth.to, cm->get_piece_taken(), cm->get_color_taken());
  return 1;
}

int antichess_board::winner() {
  if (!are_valid_move_available(0, false)) return 0;
  if (are_valid_move_available(1, false)) return -1;
  return 1;
}

bool antichess_board::valid_move_available(int p) const {
  return are_valid_move_available(p, true);
}

board* antichess_board::clone() const {
  antichess_board* b = new antichess_board();
  board::clone_part(*b);
  chess_display_board::clone_part(*b);
  clone_part(*b);
  return b;
}

void antichess_board::clone_part(antichess_board& to) const {
  to.cached_evaluation = cached_evaluation;
  to.cached_player = cached_player;
  to.cached_version = cached_version;
}

void* antichess_board::force(unsigned long& tag) {
  if (tag == typeinfo) return this;
  return chess_display_board::force(tag);
}

const void* antichess_board::force(unsigned long& tag) const {
  if (tag == typeinfo) return this;
  return chess_display_board::force(tag);
}
