/*
 * Writes a move in algebraic notation and a position as FEN text, and turns such a text back into
 * the board text of a game. A move is written from the board before it is made, because the moving
 * piece and the capture are read from its two squares. Reading checks all the fields given but
 * carries over only the placement and the side to move.
 */
#include "move_notation.h"

#include <sstream>
#include <vector>

#include "piece.h"

namespace {

typedef chess_display_board cdb;

// 0 for a white piece's letter, 1 for a black one's, else -1.
int piece_side(char c) {
  for (int k = cdb::pawn; k <= cdb::king; k++) {
    char code = piece_kinds[k].code;
    if (c == code) return 0;
    if (c == code - 'A' + 'a') return 1;
  }
  return -1;
}

// The fields of a text separated by blanks.
std::vector<std::string> fields_of(std::string_view text) {
  std::vector<std::string> out;
  std::string field;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!field.empty()) out.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) out.push_back(field);
  return out;
}

}  // namespace

std::string move_notation(const chess_display_board& before,
                          const chess_capture_move& m,
                          const array<chess_capture_move*>& allowed) {
  cdb::path path = m.get_path();
  cdb::chess_piece piece = before.fetch(path.from).piece_type;
  bool capture = before.fetch(path.to).piece_type != cdb::none;
  std::string out;
  if (piece == cdb::pawn) {
    if (capture) out += path.from.file_letter();
  } else {
    out += kind_of(piece).code;
    bool others = false, same_file = false, same_rank = false;
    for (int i = 0; i < allowed.length(); i++) {
      cdb::path q = allowed[i]->get_path();
      // Only a different piece that can reach the same square makes the move ambiguous; moves from
      // path.from are the moving piece's own.
      if (q.to != path.to || q.from == path.from) continue;
      if (before.fetch(q.from).piece_type != piece) continue;
      others = true;
      same_file |= q.from.file() == path.from.file();
      same_rank |= q.from.rank() == path.from.rank();
    }
    if (others) {
      // The file alone is enough unless a rival shares it, then the rank, then both. Rooks on a1
      // and h1 that can both reach d1 give Rad1; rooks on a1 and a5 that can both reach a3 give
      // R1a3.
      if (!same_file)
        out += path.from.file_letter();
      else if (!same_rank)
        out += path.from.rank_digit();
      else
        out += path.from.name();
    }
  }
  if (capture) out += 'x';
  out += path.to.name();
  if (m.was_promotion()) {
    out += '=';
    out += kind_of(promotion_piece).code;
  }
  return out;
}

std::string position_notation(const chess_display_board& b) {
  std::string out;
  for (int y = 7; y >= 0; y--) {
    int empty = 0;
    for (int x = 0; x < 8; x++) {
      cdb::square_content s = b.fetch(square_at(x, y));
      if (s.piece_type == cdb::none) {
        empty++;
        continue;
      }
      // A run of empty squares is written when a piece ends it, and after the loop when it reaches
      // the h-file: a lone white pawn on e2 makes its rank 4P3.
      if (empty) out += static_cast<char>('0' + empty);
      empty = 0;
      out += piecetoc(s.piece_type, s.piece_color);
    }
    if (empty) out += static_cast<char>('0' + empty);
    if (y > 0) out += '/';
  }
  // Only the side to move comes from b; the other four fields are fixed text.
  out += b.current_player() == 0 ? " w - - 0 1" : " b - - 0 1";
  return out;
}

bool board_text_of_position(std::string_view notation, std::string& text,
                            std::string& why) {
  std::vector<std::string> f = fields_of(notation);
  if (f.empty()) {
    why = "The position is empty: paste a position such as "
          "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1.";
    return false;
  }
  if (f.size() > 6) {
    why = "The position has more than six fields.";
    return false;
  }
  // The placement: 8 ranks, rank 8 first, each of 8 squares.
  std::string rows[8];
  int rank = 0;
  const std::string placement = f[0];
  for (size_t i = 0; i <= placement.size(); i++) {
    // One turn past the end acts as a closing slash, so the last rank goes through the same check
    // as the others.
    char c = i < placement.size() ? placement[i] : '/';
    if (c == '/') {
      // rank must reach 8 exactly on that added slash. With 8/8 it is only 2 there, which is
      // refused; a slash after the eighth rank brings it to 8 too early, so rows[8] is never
      // touched.
      if (rows[rank].size() != 8 || (++rank == 8) != (i == placement.size())) {
        why = "The placement needs 8 ranks of 8 squares each, rank 8 "
              "first, separated by /.";
        return false;
      }
    } else if (c >= '1' && c <= '8') {
      // Digits become dashes, the board text's empty squares: 3p4 is stored as ---p----.
      rows[rank].append(static_cast<size_t>(c - '0'), '-');
    } else {
      int side = piece_side(c);
      if (side < 0) {
        why = std::string("The placement has '") + c +
              "', which is no piece: the pieces are K Q R B N P for white "
              "and k q r b n p for black, and digits count empty squares.";
        return false;
      }
      rows[rank] += c;
    }
  }
  char side = 'W';
  if (f.size() > 1) {
    if (f[1] == "w" || f[1] == "W") {
      side = 'W';
    } else if (f[1] == "b" || f[1] == "B") {
      side = 'B';
    } else {
      why = "The side to move is w or b, not " + f[1] + ".";
      return false;
    }
  }
  if (f.size() > 2 && f[2] != "-") {
    for (char c : f[2])
      if (c != 'K' && c != 'Q' && c != 'k' && c != 'q') {
        why = "The castling field is - or letters of KQkq (this game has "
              "no castling), not " + f[2] + ".";
        return false;
      }
  }
  // Only the form of the square is checked; its value is dropped.
  square_at ignored;
  if (f.size() > 3 && f[3] != "-" &&
      !(f[3].size() == 2 && square_at::from_text(f[3], ignored))) {
    why = "The field of a capture in passing is - or a square, not " + f[3] +
          ".";
    return false;
  }
  for (size_t i = 4; i < f.size(); i++)
    if (!decimal_digits(f[i], 9)) {
      why = "The move counters are whole numbers, not " + f[i] + ".";
      return false;
    }
  std::ostringstream out;
  out << side << "\n0 0\n";
  for (const std::string& row : rows) out << row << "\n";
  // text is set only after every field has passed, so a refused position leaves it as it was and
  // fills why instead.
  text = out.str();
  return true;
}
