// Move text from requests: the fields of the board's move, select and dest
// words and of the game's move word, read from a query string and made on a
// board. The input is the query, or a board file, an empty line and the
// query (the board file defaults to the starting position). Checks: a move
// the board makes from text is one it lists, and taking it back restores
// the position.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "board_input.h"
#include "check.h"
#include "chess_capture_move.h"
#include "piece.h"
#include "request_number.h"
#include "url_ops.h"

namespace {

const char starting_position[] =
    "W\n0 0\n"
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

// Makes m for player p when p is to move, as the pages do, and checks it
// against the board's own list. The one move the rules allow beyond the
// list is a pawn's two-rank advance from a rank other than its starting
// one (see pawn_forward in piece.h).
void try_move(antichess_board* b, chess_capture_move& m, int p) {
  if (p != b->current_player()) return;
  std::string before = saved(*b);
  chess_display_board::path way = m.get_path();
  bool pawn_advance_beyond_list =
      b->fetch(way.from).piece_type == chess_display_board::pawn &&
      way.from.file() == way.to.file() &&
      way.to.rank() - way.from.rank() == 2 * pawn_forward(p) &&
      way.from.rank() != pawn_start_rank(p);
  bool listed = false;
  move_generator* moves = b->valid_moves(p);
  move* candidate;
  while (moves->get(candidate)) listed = listed || (*candidate == m);
  if (b->apply(m, p) != move_made) {
    CHECK(!listed, "a listed move is made");
    return;
  }
  CHECK(listed || pawn_advance_beyond_list,
        "a move made from text is a listed move");
  CHECK(b->unapply(m, p) == 1, "a made move is taken back");
  CHECK(saved(*b) == before, "taking a move back restores the position");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string board_text = starting_position;
  size_t blank = input.find("\n\n");
  if (blank != std::string::npos) {
    board_text = input.substr(0, blank + 1);
    input = input.substr(blank + 2);
  }
  std::istringstream in(board_text);
  antichess_board* b = read_board_file(in);
  if (b == nullptr) return 0;

  map<string, string>* q =
      parse_query(string(input.data(), static_cast<int>(input.size())));
  if (q == nullptr) return 0;
  string player_text;
  int p = q->find("player", player_text) ? leading_int(player_text) : 0;

  string text;
  chess_capture_move m;
  if (q->find("move", text) && stomove(text, m, b)) try_move(b, m, p);

  string from_text, to_text;
  square_at from, to;
  if (q->find("from", from_text) && q->find("to", to_text) &&
      square_at::from_text(std_of(from_text), from) &&
      square_at::from_text(std_of(to_text), to)) {
    chess_capture_move fm(from, to, b);
    try_move(b, fm, p);
  }

  // Any move text the interface would read names two squares on the board,
  // and writing them back gives the same squares.
  move_path way;
  if (q->find("move", text) && read_move_text(std_of(text), way)) {
    move_path again;
    CHECK(read_move_text(move_text(way, true), again) && again == way,
          "a move text read back is the same move");
  }

  string square_text;
  square_at at;
  if (q->find("square", square_text) &&
      square_at::from_text(std_of(square_text), at)) {
    CHECK(square_at::from_text(at.name(), at), "a square name reads back");
  }
  return 0;
}
