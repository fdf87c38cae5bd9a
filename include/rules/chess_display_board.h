// An 8x8 chess position: squares, piece counts and the player to move.
// The base of antichess_board.
#ifndef ANTICHESS_CHESS_DISPLAY_BOARD_H
#define ANTICHESS_CHESS_DISPLAY_BOARD_H

#include <iosfwd>
#include <string>

#include "board.h"
#include "square_at.h"

class chess_display_board : public board {
 public:
  static unsigned long typeinfo;

  enum chess_piece {
    invalid = 0,
    none = 1,
    pawn = 2,
    rook = 3,
    knight = 4,
    bishop = 5,
    queen = 6,
    king = 7
  };
  enum color { no_color = 0, black = 1, white = 2 };
  enum square_t { plain = 0 };

  // What a square holds: a piece (piece_type none and piece_color no_color
  // when empty), and the square's shading, square_color (see square_shade
  // in piece.h).
  struct square_content {
    chess_piece piece_type;
    color piece_color;
    color square_color;
    square_t square_type;
    square_content()
        : piece_type(none),
          piece_color(no_color),
          square_color(no_color),
          square_type(plain) {}
  };

  // A move's way: the square it leaves and the one it goes to.
  typedef move_path path;

  chess_display_board();
  // Reads the position part of a board file.
  explicit chess_display_board(std::istream& in);
  ~chess_display_board() override;
  // A board belongs to at most one game; clone() makes a copy.
  chess_display_board(const chess_display_board&) = delete;
  chess_display_board& operator=(const chess_display_board&) = delete;

  void* force(unsigned long& tag) override;
  const void* force(unsigned long& tag) const override;
  virtual bool initialized_correctly() const { return initialized; }
  virtual int starting_pieces() const { return starting_pieces_; }

  // Sets the shading and type of square s.
  virtual void set_square(square_at s, color c, square_t t);
  // Puts a piece of kind p and colour c on the empty square s.
  void place_piece(square_at s, chess_piece p, color c);
  // Takes the piece off square s, which must hold one.
  void remove_piece(square_at s);
  // Moves the piece on p.from to p.to, taking whatever stands there and
  // promoting a pawn on an end rank; passes the turn.
  void move_piece(path p);

  // What stands on square s.
  square_content fetch(square_at s) const { return squares[s.rank()][s.file()]; }
  int pieces_remaining(int player) const;
  int current_player() const { return player_to_move; }
  // Sets the side to move (0 white, 1 black), as a board file's first line
  // gives it.
  void set_player_to_move(int p);
  // The board's position on one line: the side to move (W or B), the
  // pieces the game started with, and the 64 squares' board-file letters,
  // rank 8 first. Enough to rebuild the board in another process.
  std::string position_line() const;
  // Takes the side to move and the starting pieces from a board made of
  // position_line's squares; false when the line is not one.
  bool finish_from_position_line(const std::string& line);
  bool state_changed() const { return changed; }
  void update() { changed = false; }
  // Counts the changes of the position; unlike the changed flag nobody
  // clears it, so a cached value can tell whether it is still current.
  unsigned long position_version() const { return version; }

  // 1 when player's piece on p.from can go to p.to by the way it moves,
  // taking `taken` (none for an empty destination); 0 otherwise.
  int move_validity(int player, const path& p, chess_piece taken) const;

  // The square of a board-file letter (see piece_kinds); piece_type
  // invalid for any other character.
  square_content ctosquare(char c) const;
  // The board-file letter of the piece on s.
  char squaretoc(square_content s) const;

  // Writes the whole board file (side to move, both clocks, position).
  void save(std::ostream& out) const;

  void clone_part(chess_display_board& to) const;

 protected:
  bool changed;
  int white_pieces;
  int black_pieces;
  int starting_pieces_;
  int player_to_move;
  array<array<square_content>> squares;  // squares[y][x]
  bool initialized;
  unsigned long version;

  // Marks the position as changed (the flag and the version).
  void touch() {
    changed = true;
    version++;
  }
  // Rank y's squares (0 for rank 1), a file first, for scans that read
  // many squares in a row.
  const square_content* row_data(int y) const { return squares.data()[y].data(); }
};

// The board-file letter of a piece of kind p and colour c ('-' for none).
char piecetoc(chess_display_board::chess_piece p, chess_display_board::color c);

#endif
