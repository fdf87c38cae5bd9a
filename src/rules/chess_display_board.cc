// The chess position: construction, the three basic edits with their
// checks, the character code of a square, and cloning.
#include "chess_display_board.h"

#include "check.h"
#include "piece.h"

// One value for the whole class, set at static initialization; both forms of force compare a
// caller's tag with it and answer null on a mismatch.
unsigned long chess_display_board::typeinfo = new_typeinfo();

chess_display_board::chess_display_board()
    : changed(true),
      white_pieces(0),
      black_pieces(0),
      starting_pieces_(0),
      player_to_move(0),
      squares(8),
      initialized(true),
      version(0) {
  // The outer index is the rank and the inner one the file, the reverse of the usual name: e4,
  // file 4 and rank 3, is squares[3][4].
  for (int y = 0; y < 8; y++) {
    array<square_content> row(8);
    for (int x = 0; x < 8; x++) {
      square_content s;
      s.square_color = square_shade(x, y);
      row.append(s);
    }
    squares.append(row);
  }
}

chess_display_board::~chess_display_board() {}

void* chess_display_board::force(unsigned long& tag) {
  return tag == typeinfo ? this : nullptr;
}

const void* chess_display_board::force(unsigned long& tag) const {
  return tag == typeinfo ? this : nullptr;
}

void chess_display_board::set_square(square_at at, color c, square_t t) {
  square_content& s = squares[at.rank()][at.file()];
  s.square_color = c;
  s.square_type = t;
  touch();
}

void chess_display_board::place_piece(square_at at, chess_piece p, color c) {
  square_content& s = squares[at.rank()][at.file()];
  // The target must be empty, since overwriting a piece would leave its colour's count one too
  // high.
  CHECK(s.piece_type == none, "place_piece: square isn't empty");
  if (c == white) white_pieces++;
  if (c == black) black_pieces++;
  s.piece_type = p;
  s.piece_color = c;
  touch();
}

void chess_display_board::remove_piece(square_at at) {
  square_content& s = squares[at.rank()][at.file()];
  CHECK(s.piece_type != none, "remove_piece: square is empty");
  // The count goes down before the square is cleared, because the colour stored there says whose
  // count it is.
  if (s.piece_color == white) white_pieces--;
  if (s.piece_color == black) black_pieces--;
  s.piece_type = none;
  s.piece_color = no_color;
  touch();
}

// Refuses only an empty source; the rules of movement and the turn are not looked at here, so the
// caller must have settled them first.
void chess_display_board::move_piece(path p) {
  square_content& from = squares[p.from.rank()][p.from.file()];
  CHECK(from.piece_type != none, "move_piece: source square is empty");
  square_content taken =
      move_between(from, squares[p.to.rank()][p.to.file()], p.to.rank());
  // What move_between returns is counted as captured; a colour that is neither white nor black
  // lowers no count.
  if (taken.piece_color == white) white_pieces--;
  if (taken.piece_color == black) black_pieces--;
  touch();
  player_to_move = (player_to_move == 0) ? 1 : 0;
}

int chess_display_board::pieces_remaining(int player) const {
  if (player == 0) return white_pieces;
  if (player == 1) return black_pieces;
  return -1;
}

chess_display_board::square_content chess_display_board::ctosquare(char c) const {
  square_content s;
  s.piece_type = invalid;
  for (int k = none; k <= king; k++) {
    char code = piece_kinds[k].code;
    color owner;
    if (c == code) {
      owner = k == none ? no_color : white;
    } else if (k != none && c == code - 'A' + 'a') {
      owner = black;
    } else {
      continue;
    }
    s.piece_type = static_cast<chess_piece>(k);
    s.piece_color = owner;
    break;
  }
  return s;
}

char piecetoc(chess_display_board::chess_piece p,
              chess_display_board::color c) {
  char code = kind_of(p).code;
  if (code != '-' && c == chess_display_board::black)
    return static_cast<char>(code - 'A' + 'a');
  return code;
}

char chess_display_board::squaretoc(square_content s) const {
  return piecetoc(s.piece_type, s.piece_color);
}

void chess_display_board::clone_part(chess_display_board& to) const {
  to.initialized = initialized;
  to.changed = changed;
  to.white_pieces = white_pieces;
  to.black_pieces = black_pieces;
  to.player_to_move = player_to_move;
  to.squares = squares;
  to.version = version;
}

// Whether nothing stands strictly between (x1, y1) and (x1 + n dx, y1 + n dy).
static bool line_clear(const array<array<chess_display_board::square_content>>& sq,
                       int x1, int y1, step s, int n) {
  // Both ends are left out: the mover stands on one and a piece to be taken may stand on the
  // other. With n = 1 the loop does not run, so a single step cannot be blocked.
  for (int i = 1; i < n; i++) {
    if (sq[y1 + i * s.dy][x1 + i * s.dx].piece_type !=
        chess_display_board::none)
      return false;
  }
  return true;
}

// How many times step s goes into (dx, dy): n >= 1 with (dx, dy) = n s, or 0.
static int steps_to(step s, int dx, int dy) {
  // Divides along an axis on which s moves, so s must not be (0, 0), then checks both axes. For s
  // = (1, 1), (3, 3) gives 3; (3, 2) also divides to 3 but fails on dy, and (-2, -2) gives a
  // negative n.
  int n = s.dx != 0 ? dx / s.dx : dy / s.dy;
  if (n <= 0 || n * s.dx != dx || n * s.dy != dy) return 0;
  return n;
}

int chess_display_board::move_validity(int player, const path& p,
                                       chess_piece taken) const {
  if (p.from == p.to) return 0;
  int x1 = p.from.file(), y1 = p.from.rank(), x2 = p.to.file(),
      y2 = p.to.rank();
  const square_content& from = squares[y1][x1];
  const square_content& to = squares[y2][x2];
  // taken has to name what stands on the target now, none for an empty square, so a move made for
  // another position fails here.
  if (from.piece_color != color_of(player) ||
      to.piece_color == color_of(player) || taken != to.piece_type)
    return 0;
  int dx = x2 - x1, dy = y2 - y1;
  if (from.piece_type == pawn) {
    int forward = pawn_forward(player);
    bool empty = to.piece_type == none;
    if (dx == 0 && dy == forward && empty) return 1;
    // The two-rank advance is allowed from any rank here.
    if (dx == 0 && dy == 2 * forward && empty &&
        squares[y1 + forward][x1].piece_type == none)
      return 1;
    // A pawn takes only onto an occupied square, and its advances need an empty one, so there is
    // no capture in passing.
    for (int file : pawn_capture_files)
      if (dx == file && dy == forward && !empty) return 1;
    return 0;
  }
  const piece_kind& kind = kind_of(from.piece_type);
  for (int i = 0; i < kind.step_count; i++) {
    step s = kind.steps[i];
    int n = steps_to(s, dx, dy);
    // The first step that fits decides, even when the line is blocked. A kind that does not slide
    // passes only with n = 1.
    if (n == 1 || (n > 1 && kind.slides))
      return line_clear(squares, x1, y1, s, n) ? 1 : 0;
  }
  return 0;
}
