// A square of the board by place (file and rank), a move's way as two
// squares, and their texts: the one place where squares and moves are
// written as text and read back.
#ifndef ANTICHESS_SQUARE_AT_H
#define ANTICHESS_SQUARE_AT_H

#include <string>
#include <string_view>

#include "check.h"

// A square: file 0 (a) to 7 (h) and rank 0 (rank 1) to 7 (rank 8), kept as
// one number, rank * 8 + file. Made only on the board: a square off it
// stops the process. Text from outside is read with from_text, which
// answers false instead.
//
// Like a plain number, a square made with no arguments holds nothing in
// particular (square_at{} is a1), so that long lists of moves cost nothing
// to set up.
class square_at {
 public:
  square_at() = default;
  square_at(int file, int rank) {
    CHECK(static_cast<unsigned>(file) <= 7 && static_cast<unsigned>(rank) <= 7,
          "square_at: file or rank off the board");
    index_ = static_cast<unsigned char>(rank * 8 + file);
  }
  // The square rank * 8 + file (0 for a1 to 63 for h8).
  static square_at at_index(int index) {
    CHECK(static_cast<unsigned>(index) <= 63,
          "square_at: index off the board");
    square_at s;
    s.index_ = static_cast<unsigned char>(index);
    return s;
  }
  // The square named by text ("e4"; the file letter in either case); false,
  // with out unchanged, for any other text.
  static bool from_text(std::string_view text, square_at& out);

  int file() const { return index_ & 7; }
  int rank() const { return index_ >> 3; }
  int index() const { return index_; }
  // 'a' to 'h'; '1' to '8'.
  char file_letter() const { return static_cast<char>('a' + file()); }
  char rank_digit() const { return static_cast<char>('1' + rank()); }
  // The square's name: "e4".
  std::string name() const { return {file_letter(), rank_digit()}; }

  friend bool operator==(square_at a, square_at b) {
    return a.index_ == b.index_;
  }
  friend bool operator!=(square_at a, square_at b) {
    return a.index_ != b.index_;
  }

 private:
  unsigned char index_;
};

// A move's way: the square it leaves and the square it goes to.
struct move_path {
  square_at from;
  square_at to;
  friend bool operator==(const move_path& a, const move_path& b) {
    return a.from == b.from && a.to == b.to;
  }
  friend bool operator!=(const move_path& a, const move_path& b) {
    return !(a == b);
  }
};

// A move as the interface and the journals write it: "e2-e4", or with
// capture "e4xd5".
std::string move_text(move_path p, bool capture = false);
// A move as the classic pages show it: "e2->e4".
std::string move_display_text(move_path p);
// Reads a move text: exactly five characters, two square names with one
// character of any kind between them ("e2-e4", "e2xe4", "e2 e4"); joined
// squares ("e2e4") are not a move text. False,
// with out unchanged, for any other text. The one reading of a move text:
// every face reads moves with it (stomove for the classic pages, the
// referee exchange and the journals).
bool read_move_text(std::string_view text, move_path& out);

#endif
