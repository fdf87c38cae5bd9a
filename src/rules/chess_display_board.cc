// The chess position: construction, the three basic edits with their
// checks, the character code of a square, and cloning.
#include "chess_display_board.h"

#include "check.h"

unsigned long chess_display_board::typeinfo = new_typeinfo();

chess_display_board::chess_display_board()
    : changed(true),
      white_pieces(0),
      black_pieces(0),
      starting_pieces_(0),
      player_to_move(0),
      squares(8),
      initialized(true),
      selection_active(false),
      sel_x(0),
      sel_y(0),
      version(0) {
  for (int y = 0; y < 8; y++) {
    array<square> row(8);
    for (int x = 0; x < 8; x++) {
      square s;
      // Shaded as a loaded board is: a1 dark.
      s.square_color = ((x + y) % 2 == 0) ? black : white;
      row.append(s);
    }
    squares.append(row);
  }
}

chess_display_board::~chess_display_board() {}

void* chess_display_board::force(unsigned long& tag) {
  if (tag == typeinfo) return this;
  return 0;
}

void chess_display_board::set_square(int x, int y, color c, square_t t) {
  CHECK((x>=0) && (x<=7), "set_square: x out of range");
  CHECK((y>=0) && (y<=7), "set_square: y out of range");
  square& s = squares[y][x];
  s.square_color = c;
  s.square_type = t;
  touch();
}

void chess_display_board::place_piece(int x, int y, chess_piece p, color c) {
  CHECK(((x>=0) && (x<=7)), "place_piece: x out of range");
  CHECK(((y>=0) && (y<=7)), "place_piece: y out of range");
  square temp = squares[y][x];
  CHECK(temp.piece_type == none, "place_piece: square isn't empty");
  if (c == white) white_pieces++;
  if (c == black) black_pieces++;
  square& s = squares[y][x];
  s.piece_type = p;
  s.piece_color = c;
  touch();
}

void chess_display_board::remove_piece(int x, int y) {
  CHECK((x>=0) && (x<=7), "remove_piece: x out of range");
  CHECK((y>=0) && (y<=7), "remove_piece: y out of range");
  square temp = squares[y][x];
  CHECK(temp.piece_type != none, "remove_piece: square is empty");
  if (temp.piece_color == white) white_pieces--;
  if (temp.piece_color == black) black_pieces--;
  square& s = squares[y][x];
  s.piece_type = none;
  s.piece_color = no_color;
  touch();
}

void chess_display_board::move_piece(int x1, int y1, int x2, int y2) {
  CHECK((x1>=0) && (x1<=7), "move_piece: x out of range");
  CHECK((y1>=0) && (y1<=7), "move_piece: y out of range");
  CHECK((x2>=0) && (x2<=7), "move_piece: x out of range");
  CHECK((y2>=0) && (y2<=7), "move_piece: y out of range");
  square& sq1 = squares[y1][x1];
  CHECK(sq1.piece_type != none, "move_piece: source square is empty");
  chess_piece p = sq1.piece_type;
  color c = sq1.piece_color;
  sq1.piece_type = none;
  sq1.piece_color = no_color;
  square& sq2 = squares[y2][x2];
  if (sq2.piece_color == white) white_pieces--;
  if (sq2.piece_color == black) black_pieces--;
  // A pawn reaching either end row becomes a queen, whatever its colour.
  sq2.piece_type = ((y2 == 0 || y2 == 7) && p == pawn) ? queen : p;
  sq2.piece_color = c;
  touch();
  selection_active = false;
  player_to_move = (player_to_move == 0) ? 1 : 0;
}

int chess_display_board::pieces_remaining(int player) const {
  if (player == 0) return white_pieces;
  if (player == 1) return black_pieces;
  return -1;
}

chess_display_board::square chess_display_board::ctosquare(char c) const {
  square s;
  switch (c) {
    case '-':
      s.piece_type = none;
      s.piece_color = no_color;
      break;
    case 'P':
      s.piece_type = pawn;
      s.piece_color = white;
      break;
    case 'p':
      s.piece_type = pawn;
      s.piece_color = black;
      break;
    case 'R':
      s.piece_type = rook;
      s.piece_color = white;
      break;
    case 'r':
      s.piece_type = rook;
      s.piece_color = black;
      break;
    case 'N':
      s.piece_type = knight;
      s.piece_color = white;
      break;
    case 'n':
      s.piece_type = knight;
      s.piece_color = black;
      break;
    case 'B':
      s.piece_type = bishop;
      s.piece_color = white;
      break;
    case 'b':
      s.piece_type = bishop;
      s.piece_color = black;
      break;
    case 'Q':
      s.piece_type = queen;
      s.piece_color = white;
      break;
    case 'q':
      s.piece_type = queen;
      s.piece_color = black;
      break;
    case 'K':
      s.piece_type = king;
      s.piece_color = white;
      break;
    case 'k':
      s.piece_type = king;
      s.piece_color = black;
      break;
    default:
      s.piece_type = invalid;
      s.piece_color = no_color;
      break;
  }
  return s;
}

char piecetoc(chess_display_board::chess_piece p,
              chess_display_board::color c) {
  char ch;
  switch (p) {
    case chess_display_board::pawn:
      ch = 'P';
      break;
    case chess_display_board::rook:
      ch = 'R';
      break;
    case chess_display_board::knight:
      ch = 'N';
      break;
    case chess_display_board::bishop:
      ch = 'B';
      break;
    case chess_display_board::queen:
      ch = 'Q';
      break;
    case chess_display_board::king:
      ch = 'K';
      break;
    default:
      return '-';
  }
  if (c == chess_display_board::black) ch = ch - 'A' + 'a';
  return ch;
}

char chess_display_board::squaretoc(square s) const {
  return piecetoc(s.piece_type, s.piece_color);
}

void chess_display_board::clone_part(chess_display_board& to) const {
  to.initialized = initialized;
  to.changed = changed;
  to.selection_active = selection_active;
  to.sel_x = sel_x;
  to.sel_y = sel_y;
  to.white_pieces = white_pieces;
  to.black_pieces = black_pieces;
  to.player_to_move = player_to_move;
  to.squares = squares;
  to.version = version;
}

void chess_display_board::select(int x, int y) {
  selection_active = true;
  sel_x = x;
  sel_y = y;
}

// Whether nothing stands strictly between (x1, y1) and (x1 + n sx, y1 + n sy).
static bool line_clear(const array<array<chess_display_board::square>>& sq,
                       int x1, int y1, int sx, int sy, int n) {
  for (int i = 1; i < n; i++) {
    if (sq[y1 + i * sy][x1 + i * sx].piece_type != chess_display_board::none)
      return false;
  }
  return true;
}

int chess_display_board::move_validity(int player, path& p,
                                       chess_piece taken) const {
  int x1 = p.x1, y1 = p.y1, x2 = p.x2, y2 = p.y2;
  if (x1 < 0 || x1 > 7 || y1 < 0 || y1 > 7 || x2 < 0 || x2 > 7 || y2 < 0 ||
      y2 > 7)
    return 0;
  if (x1 == x2 && y1 == y2) return 0;
  color own = (player == 0) ? white : black;
  int dir = (player == 0) ? 1 : -1;
  const square& from = squares[y1][x1];
  const square& to = squares[y2][x2];
  if (from.piece_color != own || to.piece_color == own ||
      taken != to.piece_type)
    return 0;
  int dx = x2 - x1, dy = y2 - y1;
  int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  switch (from.piece_type) {
    case pawn:
      if (dx == 0 && y2 == y1 + dir && to.piece_type == none) return 1;
      // The two-step advance is allowed from any rank here.
      if (dx == 0 && y2 == y1 + 2 * dir && to.piece_type == none &&
          squares[y1 + dir][x1].piece_type == none)
        return 1;
      if (adx == 1 && y2 == y1 + dir && to.piece_type != none) return 1;
      return 0;
    case knight:
      return (adx == 1 && ady == 2) || (adx == 2 && ady == 1);
    case bishop:
      if (adx != ady) return 0;
      return line_clear(squares, x1, y1, sx, sy, ady) ? 1 : 0;
    case rook:
      if ((dx == 0) == (dy == 0)) return 0;
      if (dy == 0) return line_clear(squares, x1, y1, sx, 0, adx) ? 1 : 0;
      return line_clear(squares, x1, y1, 0, sy, ady) ? 1 : 0;
    case queen:
      if (adx == ady) return line_clear(squares, x1, y1, sx, sy, ady) ? 1 : 0;
      if ((dx == 0) == (dy == 0)) return 0;
      if (dy == 0) return line_clear(squares, x1, y1, sx, 0, adx) ? 1 : 0;
      return line_clear(squares, x1, y1, 0, sy, ady) ? 1 : 0;
    case king:
      return (adx <= 1 && ady <= 1) ? 1 : 0;
    default:
      return 0;
  }
}
