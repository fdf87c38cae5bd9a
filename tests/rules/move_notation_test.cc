// Moves in algebraic notation and positions in the one-line position
// notation: a table of positions and moves with the words players read,
// and positions read into board files, good and refused.
#include "move_notation.h"

#include <gtest/gtest.h>

#include <sstream>

#include "person_moves.h"
#include "rules_support.h"

namespace {

// Tables of cases drive the code that turns moves and positions into the notation players use, and
// back. A move is read from plain text, checked against the list of allowed moves, and written
// with that list deciding how much of its origin square is named. A position goes the other way
// round: notation becomes board file text, the text becomes a board, and the board is written as
// notation again. Bad positions must be refused with a reason and without touching the output.
struct notation_case {
  const char* what;
  std::initializer_list<const char*> rows;  // rank 8 first
  int to_move;
  const char* move;
  const char* expected;
};

// One rank without pieces, spelled as board_of expects it, so that the rows in the tables stay
// readable.
const char* const empty_row = "--------";

TEST(MoveNotation, WritesEachMoveAsPlayersReadIt) {
  // In the three-queens case a1, a3 and c1 all reach b2. The file is shared with a3 and the rank
  // with c1, so only the full square tells them apart: Qa1b2. No check sign is expected either:
  // after b7-b8 the new queen faces the king on g8 along an open rank, yet the text is just b8=Q.
  const notation_case cases[] = {
      {"pawn step", {"rnbqkbnr", "pppppppp", empty_row, empty_row, empty_row,
                     empty_row, "PPPPPPPP", "RNBQKBNR"}, 0, "e2-e4", "e4"},
      {"knight", {"rnbqkbnr", "pppppppp", empty_row, empty_row, empty_row,
                  empty_row, "PPPPPPPP", "RNBQKBNR"}, 0, "g1-f3", "Nf3"},
      {"black pawn", {"rnbqkbnr", "pppppppp", empty_row, empty_row, empty_row,
                      empty_row, "PPPPPPPP", "RNBQKBNR"}, 1, "e7-e5", "e5"},
      {"pawn capture names its file",
       {"----k---", empty_row, empty_row, "---p----", "----P---", empty_row,
        empty_row, "----K---"}, 0, "e4-d5", "exd5"},
      {"promotion", {"------k-", "-P------", empty_row, empty_row, empty_row,
                     empty_row, empty_row, "----K---"}, 0, "b7-b8", "b8=Q"},
      {"black promotes on rank 1",
       {"----k---", empty_row, empty_row, empty_row, empty_row, empty_row,
        "------p-", "K-------"}, 1, "g2-g1", "g1=Q"},
      {"capture and promotion",
       {"-n----k-", "P-------", empty_row, empty_row, empty_row, empty_row,
        empty_row, "----K---"}, 0, "a7-b8", "axb8=Q"},
      {"king", {"----k---", empty_row, empty_row, empty_row, empty_row,
                empty_row, "p-------", "----K---"}, 0, "e1-d2", "Kd2"},
      {"two rooks: the file", {"-k------", empty_row, empty_row, empty_row,
                               empty_row, empty_row, empty_row, "R------R"},
       0, "a1-d1", "Rad1"},
      {"two rooks on a file: the rank",
       {"-------k", empty_row, empty_row, "R-------", empty_row, empty_row,
        empty_row, "R-------"}, 0, "a1-a3", "R1a3"},
      {"three queens: file and rank",
       {empty_row, "-------k", empty_row, empty_row, empty_row, "Q-------",
        empty_row, "Q-Q-----"}, 0, "a1-b2", "Qa1b2"},
      {"the other rook cannot get there",
       {"-k------", empty_row, empty_row, empty_row, empty_row, empty_row,
        empty_row, "R---P--R"}, 0, "a1-c1", "Rc1"},
      {"two knights take", {"-------k", empty_row, empty_row, empty_row,
                            "----p---", "--N---N-", empty_row, "----K---"},
       0, "c3-e4", "Ncxe4"},
      // A capture is compulsory: the knight on g3 may not go to e4, so the
      // one on c3 needs no file.
      {"only allowed moves count",
       {"-------k", empty_row, empty_row, empty_row, empty_row,
        "--N---N-", "-p------", "----K---"}, 0, "c3-b1", "Nb1"},
  };
  for (const notation_case& c : cases) {
    test_board* b = board_of(c.rows, c.to_move);
    move_path path;
    ASSERT_TRUE(read_move_text(c.move, path)) << c.what;
    // The move is built from the board before it is played, because that is where its capture and
    // promotion are read from.
    chess_capture_move m(path.from, path.to, b);
    array<chess_capture_move*>* allowed = person_moves(*b, c.to_move);
    // The notation depends on which other moves are allowed, so a case whose own move isn't in the
    // list would prove nothing. This catches a mistake in the table itself.
    bool listed = false;
    for (int i = 0; i < allowed->length(); i++)
      listed |= (*allowed)[i]->get_path() == path;
    EXPECT_TRUE(listed) << c.what << ": " << c.move << " is not allowed";
    EXPECT_EQ(move_notation(*b, m, *allowed), c.expected) << c.what;
  }
}

TEST(PositionNotation, ReadsGoodPositionsIntoBoardFiles) {
  const struct {
    const char* notation;
    const char* board_text;
    // This can differ from the input: the board keeps no castling rights, passing square or move
    // counters, so "KQkq e3 12 40" comes back as "- - 0 1".
    const char* written;  // the board written back in the notation
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",
       "W\n0 0\nrnbqkbnr\npppppppp\n--------\n--------\n--------\n--------\n"
       "PPPPPPPP\nRNBQKBNR\n",
       "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1"},
      // Black to move; castling rights and a passing square are ignored.
      {"  4k3/8/8/3p4/4P3/8/8/4K3 b KQkq e3 12 40\n",
       "B\n0 0\n----k---\n--------\n--------\n---p----\n----P---\n--------\n"
       "--------\n----K---\n",
       "4k3/8/8/3p4/4P3/8/8/4K3 b - - 0 1"},
      // The placement alone: white to move.
      {"8/8/8/8/8/8/P7/7k",
       "W\n0 0\n--------\n--------\n--------\n--------\n--------\n--------\n"
       "P-------\n-------k\n", "8/8/8/8/8/8/P7/7k w - - 0 1"},
      // A side without a piece, or both: the game made of it starts
      // decided, like every face's.
      {"8/8/8/8/8/8/8/RNBQKBNR w",
       "W\n0 0\n--------\n--------\n--------\n--------\n--------\n--------\n"
       "--------\nRNBQKBNR\n", "8/8/8/8/8/8/8/RNBQKBNR w - - 0 1"},
      {"8/8/8/8/8/8/8/8 b",
       "B\n0 0\n--------\n--------\n--------\n--------\n--------\n--------\n"
       "--------\n--------\n", "8/8/8/8/8/8/8/8 b - - 0 1"},
  };
  for (const auto& c : cases) {
    std::string text, why;
    ASSERT_TRUE(board_text_of_position(c.notation, text, why))
        << c.notation << ": " << why;
    // Digits are spelled out as dashes, so "4k3" becomes "----k---". The side letter and two zero
    // times come first, and a missing side field gives W.
    EXPECT_EQ(text, c.board_text) << c.notation;
    // The board file reads back into the same placement and side.
    std::istringstream in(text);
    // The side and the times must be read off before the board is built, since its constructor
    // expects the stream to stand at the first square.
    char side;
    long w, bl;
    in >> side >> w >> bl;
    antichess_board* b = new antichess_board(in);
    // A board without any pieces still counts as correctly loaded. Being empty is therefore no
    // sign of a failed load; only this flag is.
    ASSERT_TRUE(b->initialized_correctly()) << c.notation;
    // The constructor leaves white to move, so without this call the positions with black to move
    // would be written back with "w".
    b->set_player_to_move(side == 'B' ? 1 : 0);
    EXPECT_EQ(position_notation(*b), c.written) << c.notation;
  }
}

TEST(PositionNotation, RefusesBadPositionsSayingWhy) {
  const struct {
    const char* notation;
    // Only a fragment of the reason is given, which leaves the wording free to change as long as
    // it still names the fault.
    const char* why_has;
  } cases[] = {
      {"", "empty"},
      {"   \n", "empty"},
      {"rnbqkbnr/pppppppp/8/8/8/PPPPPPPP/RNBQKBNR w", "8 ranks"},
      {"rnbqkbnr/pppppppp/8/8/8/8/8/PPPPPPPP/RNBQKBNR w", "8 ranks"},
      {"rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "8 squares"},
      {"rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "8 squares"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/ w", "8 ranks"},
      {"rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w", "'9'"},
      {"rnbqkbnr/pppxpppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "'x'"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN- w", "'-'"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x", "w or b"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KZ", "castling"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - e9", "passing"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - x 1", "whole"},
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1 more", "six"},
  };
  // The optional fields are checked even though the board doesn't use them: castling "KZ" and
  // passing square "e9" are both refused. A slash after the last rank counts as the start of a
  // ninth, and '-' is refused here although it means an empty square in a board file.
  for (const auto& c : cases) {
    // The output starts with a marker value, so the last check can tell whether a refused position
    // wrote even part of a board into it.
    std::string text = "unchanged", why;
    EXPECT_FALSE(board_text_of_position(c.notation, text, why)) << c.notation;
    EXPECT_NE(why.find(c.why_has), std::string::npos)
        << c.notation << ": " << why;
    EXPECT_EQ(text, "unchanged") << c.notation;
  }
}

}  // namespace
