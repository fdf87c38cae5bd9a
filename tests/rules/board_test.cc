// The chess board model: edits and their checks, the board file reader and
// writer, cloning, class tags.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "debug_setting.h"
#include "rules_support.h"

// The board is set up from rows of text, rank 8 first, changed through single edits or whole
// moves, and read back by square, by piece count or as a whole position. The same 64-square text
// then goes through loading, saving, cloning and the one-line form that a search worker rebuilds
// from. A board loaded from squares has white to move, so whoever holds the side must hand it over
// separately. The last parts check the class tags that casts rely on and a generator that follows
// a growing move list.
typedef chess_display_board cdb;

namespace {

// Eight rows of eight squares with a newline each make 72 characters. The tests below cut and
// extend the text by that count.
const char* kStartFile =
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

}  // namespace

// move_piece carries out a move without asking whether the rules allow it. Here the a1 rook and
// the b7 pawn could both take a8, and captures are compulsory, yet the king's quiet step goes
// through.
TEST(BoardEdits, MovePieceCountsCapturesAndPassesTurn) {
  test_board* b = board_of({"r-------", "-P------", "--------", "--------",
                            "--------", "--------", "-p------", "R---K---"});
  // The version is compared only for being different, so the test doesn't depend on how far one
  // edit advances it.
  unsigned long before = b->position_version();
  // A quiet move changes no count, passes the turn and counts as a change
  // of the position (which ends a square's selection on the board page).
  b->move_piece({sq("e1"), sq("e2")});
  EXPECT_EQ(b->pieces_remaining(0), 3);
  EXPECT_EQ(b->pieces_remaining(1), 2);
  EXPECT_EQ(b->current_player(), 1);
  EXPECT_NE(b->position_version(), before);
  // Onto an enemy piece: only the victim's colour loses one.
  b->move_piece({sq("a1"), sq("a8")});
  EXPECT_EQ(b->pieces_remaining(0), 3);
  EXPECT_EQ(b->pieces_remaining(1), 1);
  EXPECT_EQ(b->current_player(), 0);
  EXPECT_EQ(b->fetch(sq("a8")).piece_type, cdb::rook);
  EXPECT_EQ(b->fetch(sq("a8")).piece_color, cdb::white);
  // Any pawn reaching row 7 or row 0 becomes a queen of its own colour,
  // whichever way it went.
  b->move_piece({sq("b7"), sq("b8")});
  EXPECT_EQ(b->fetch(sq("b8")).piece_type, cdb::queen);
  EXPECT_EQ(b->fetch(sq("b8")).piece_color, cdb::white);
  b->move_piece({sq("b2"), sq("b1")});
  EXPECT_EQ(b->fetch(sq("b1")).piece_type, cdb::queen);
  EXPECT_EQ(b->fetch(sq("b1")).piece_color, cdb::black);
  // The square keeps its shading through the edits.
  EXPECT_EQ(b->fetch(sq("b1")).square_color, cdb::white);
}

TEST(BoardEdits, PlaceAndRemoveKeepCounts) {
  test_board* b = board_of({"--------", "--------", "--------", "--------",
                            "--------", "--------", "--------", "--------"});
  // Placing "none" on an empty square is accepted and must not count as a piece for either side.
  b->place_piece(sq("d4"), cdb::none, cdb::no_color);
  EXPECT_EQ(b->fetch(sq("d4")).piece_type, cdb::none);
  EXPECT_EQ(b->pieces_remaining(0) + b->pieces_remaining(1), 0);
  b->place_piece(sq("d4"), cdb::knight, cdb::black);
  EXPECT_EQ(b->pieces_remaining(1), 1);
  b->remove_piece(sq("d4"));
  EXPECT_EQ(b->pieces_remaining(1), 0);
  EXPECT_EQ(b->fetch(sq("d4")).piece_color, cdb::no_color);
  // A player number other than 0 or 1 is answered with -1, which can't be mistaken for a side that
  // has no pieces left.
  EXPECT_EQ(b->pieces_remaining(2), -1);
  EXPECT_EQ(b->pieces_remaining(-1), -1);
}

TEST(BoardEdits, SetSquareChangesTheShadingOnly) {
  test_board* b = start_board();
  unsigned long version = b->position_version();
  // e2 starts light (file 4 + rank 1 is odd), so black is a real change. The position version
  // moves on although no piece did.
  b->set_square(sq("e2"), cdb::black, cdb::plain);
  EXPECT_EQ(b->fetch(sq("e2")).square_color, cdb::black);
  EXPECT_EQ(b->fetch(sq("e2")).piece_type, cdb::pawn);
  EXPECT_EQ(b->fetch(sq("d2")).square_color, cdb::black);  // d2 as it was
  EXPECT_NE(b->position_version(), version);
}

TEST(BoardEdits, FetchAndEditsNameTheSameSquare) {
  test_board* b = start_board();
  b->move_piece({sq("e2"), sq("e4")});
  EXPECT_EQ(b->fetch(sq("e2")).piece_type, cdb::none);
  EXPECT_EQ(b->fetch(sq("e4")).piece_type, cdb::pawn);
  // A board that counted from the opposite corner would show the e4 pawn on d5: file 7-4=3, rank
  // 7-3=4.
  EXPECT_EQ(b->fetch(sq("d5")).piece_type, cdb::none);  // e4 mirrored
  b->place_piece(sq("b5"), cdb::knight, cdb::black);
  // b5 is file 1, rank 4 counting from 0. With the arguments swapped, square_at would name e2
  // instead.
  EXPECT_EQ(b->fetch(square_at(1, 4)).piece_type, cdb::knight);  // file, rank
  EXPECT_EQ(b->fetch(sq("e5")).piece_type, cdb::none);
}

TEST(BoardEdits, CharacterCodes) {
  cdb* b = start_board();
  const std::string codes = "-PRNBQKprnbqk";
  // Every code must survive the trip to a square and back, since loading uses one direction and
  // saving the other.
  for (char c : codes) EXPECT_EQ(b->squaretoc(b->ctosquare(c)), c) << c;
  for (char c : std::string("x0 .")) {
    EXPECT_EQ(b->ctosquare(c).piece_type, cdb::invalid) << c;
  }
  cdb::square_content s;
  s.piece_type = cdb::invalid;
  // An invalid square is written as '-', just like an empty one, so the round trip holds for the
  // thirteen valid codes only: 'x' would come back as '-'.
  EXPECT_EQ(b->squaretoc(s), '-');
  EXPECT_EQ(piecetoc(cdb::queen, cdb::black), 'q');
  EXPECT_EQ(piecetoc(cdb::queen, cdb::white), 'Q');
  EXPECT_EQ(piecetoc(cdb::none, cdb::white), '-');
}

// A death test runs its statement in a child process and matches what that writes to stderr. The
// boards are built inside the statements, so this process never holds a half-edited one.
TEST(BoardFatal, EditsStopOnBrokenContracts) {
  // a1 already holds a white rook. Even the same piece is refused, so a square must be emptied
  // with remove_piece before it is filled again.
  EXPECT_DEATH(start_board()->place_piece(sq("a1"), cdb::rook, cdb::white),
               "CHECK FAILED: place_piece: square isn't empty\n.*failed "
               "assertion `s.piece_type == none'");
  EXPECT_DEATH(start_board()->remove_piece(sq("d4")),
               "remove_piece: square is empty");
  EXPECT_DEATH(start_board()->move_piece({sq("d4"), sq("d5")}),
               "move_piece: source square is empty");
  // A square off the board cannot even be named (see square_test.cc).
}

TEST(BoardFatal, AssociatingTwice) {
  int dummy = 0;
  // The pointer only has to be non-null and recognisable; no game stands behind it, and the test
  // must not use it as one.
  game* gm = reinterpret_cast<game*>(&dummy);
  test_board* b = start_board();
  b->associate(gm);
  EXPECT_TRUE(b->is_associated());
  // The check is on the stored pointer being null, not on which game is passed, so repeating the
  // same game is fatal too.
  EXPECT_DEATH(b->associate(gm),
               "CHECK FAILED: Associating me twice was a fatal mistake.\n"
               ".*failed assertion `g == nullptr'");
}

TEST(BoardFile, ReadsAnySpreadOfSquares) {
  std::string spread;
  // Each square becomes three characters, so the insertion at 30 falls after the tenth square, in
  // the middle of a row. Row breaks carry no meaning to the reader.
  for (char c : std::string(kStartFile))
    if (c != '\n') spread += std::string(1, c) + " \t";
  spread.insert(30, "\n\n");
  // The third stream holds the complete file, 64 squares and 8 newlines, and then text that begins
  // with a letter that is no square code.
  std::istringstream a(kStartFile), b(spread),
      c(std::string(kStartFile, 64 + 8) + "junk");
  test_board* ba = new test_board(a);
  test_board* bb = new test_board(b);
  EXPECT_TRUE(ba->initialized_correctly());
  EXPECT_TRUE(bb->initialized_correctly());
  EXPECT_EQ(position_of(*ba), position_of(*bb));
  EXPECT_EQ(ba->starting_pieces(), 32);
  EXPECT_EQ(ba->pieces_remaining(0), 16);
  EXPECT_EQ(ba->pieces_remaining(1), 16);
  EXPECT_EQ(ba->current_player(), 0);
  // Characters after the 64th are never read.
  test_board* bc = new test_board(c);
  EXPECT_TRUE(bc->initialized_correctly());
  // The corners: first character a8, last h1.
  EXPECT_EQ(ba->fetch(sq("a8")).piece_type, cdb::rook);
  EXPECT_EQ(ba->fetch(sq("d8")).piece_type, cdb::queen);
  EXPECT_EQ(ba->fetch(sq("e1")).piece_type, cdb::king);
  EXPECT_EQ(ba->fetch(sq("e1")).piece_color, cdb::white);
}

TEST(BoardFile, Shading) {
  std::istringstream in(kStartFile);
  test_board* b = new test_board(in);
  // A square is dark when file plus rank is even: a1 is 0+0, h8 is 7+7, while b1 is 1+0 and light.
  EXPECT_EQ(b->fetch(sq("a1")).square_color, cdb::black);  // a1 dark
  EXPECT_EQ(b->fetch(sq("b1")).square_color, cdb::white);  // b1 light
  EXPECT_EQ(b->fetch(sq("a2")).square_color, cdb::white);  // a2 light
  EXPECT_EQ(b->fetch(sq("h8")).square_color, cdb::black);  // h8 dark
  EXPECT_EQ(b->fetch(sq("h1")).square_color, cdb::white);  // h1 light
  // A new board is shaded as a loaded one, square by square.
  antichess_board* fresh = new antichess_board();
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(fresh->fetch(square_at(x, y)).square_color,
                b->fetch(square_at(x, y)).square_color)
          << square_at(x, y).name();
}

TEST(BoardFile, BadFilesGiveAnEmptyBoard) {
  struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"63 squares", std::string(kStartFile).substr(0, 70)},
      {"an x among the squares",
       "rnbqkbnr\npppxpppp\n--------\n--------\n"
       "--------\n--------\nPPPPPPPP\nRNBQKBNR\n"},
      {"nothing", ""},
  };
  // The complaint is a diagnostic: written only with the debug setting on.
  for (bool debugging : {false, true}) {
    for (auto& c : cases) {
      SCOPED_TRACE(c.what);
      debug_setting setting(debugging);
      std::istringstream in(c.text);
      // The complaint is written while the constructor runs, so both the setting and the capture
      // must be in place before the board is built.
      testing::internal::CaptureStderr();
      test_board* b = new test_board(in);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                debugging ? "Invalid board format\n" : "");
      EXPECT_FALSE(b->initialized_correctly());
      // Nothing of a bad file is kept: the 63 good squares of the first case are dropped too.
      // Callers must ask initialized_correctly, because the constructor still returns a board.
      EXPECT_EQ(position_of(*b), std::string(64, '-'));
      EXPECT_EQ(b->pieces_remaining(0), 0);
      EXPECT_EQ(b->pieces_remaining(1), 0);
      EXPECT_EQ(b->starting_pieces(), 0);
      EXPECT_EQ(b->fetch(sq("a1")).square_color,
                cdb::white);  // reversed shading
    }
  }
}

TEST(BoardFile, StartingPiecesOfTwoKings) {
  test_board* b = board_of({"----k---", "--------", "--------", "--------",
                            "--------", "--------", "--------", "----K---"});
  // The count comes from the pieces actually placed, not from a fixed 32.
  EXPECT_EQ(b->starting_pieces(), 2);
}

TEST(BoardFile, SaveWritesTheWholeFileAndReadsBack) {
  test_board* b = start_board();
  b->move_piece({sq("e2"), sq("e4")});  // e2-e4: black to move
  std::ostringstream out;
  b->save(out);
  // An unassociated board has no clocks: both times are written as 0.
  EXPECT_EQ(out.str(),
            "B\n0 0\nrnbqkbnr\npppppppp\n--------\n--------\n"
            "----P---\n--------\nPPPP-PPP\nRNBQKBNR\n");
  std::istringstream in(out.str());
  // The board constructor reads squares only, so the side and both times must be taken off the
  // stream first. Left in place, the leading 'B' would pass for a bishop and the zeros for bad
  // squares.
  char side;
  long wt, bt;
  in >> side >> wt >> bt;
  test_board* back = new test_board(in);
  EXPECT_TRUE(back->initialized_correctly());
  EXPECT_EQ(position_of(*back), position_of(*b));
  EXPECT_EQ(back->current_player(), 0);  // a loaded board: white to move
  EXPECT_EQ(back->starting_pieces(), 32);
}

TEST(BoardClone, IndependentCopyMarkedAsClone) {
  int dummy = 0;
  game* gm = reinterpret_cast<game*>(&dummy);
  test_board* b = start_board();
  b->associate(gm);
  b->move_piece({sq("g1"), sq("f3")});  // g1-f3: black to move
  board* c = b->clone();
  // clone returns the base type, and the tag cast recovers the concrete board or gives null, hence
  // the assertion before it is used.
  antichess_board* ac = tag_cast<antichess_board>(*c);
  ASSERT_NE(ac, nullptr);
  EXPECT_TRUE(ac->is_clone());
  EXPECT_FALSE(b->is_clone());
  EXPECT_TRUE(ac->is_associated());
  EXPECT_EQ(ac->get_game(), gm);
  EXPECT_EQ(snapshot(*ac), snapshot(*b));
  EXPECT_EQ(ac->position_version(), b->position_version());
  EXPECT_EQ(ac->starting_pieces(), 0);  // not copied
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      EXPECT_EQ(ac->fetch(square_at(x, y)).square_color,
                b->fetch(square_at(x, y)).square_color);
  // Changes to either leave the other alone.
  snapshot before(*b);
  ac->move_piece({sq("e7"), sq("e5")});
  EXPECT_EQ(snapshot(*b), before);
  b->move_piece({sq("d7"), sq("d6")});
  EXPECT_EQ(ac->fetch(sq("d6")).piece_type, cdb::none);
  EXPECT_EQ(ac->fetch(sq("d7")).piece_type, cdb::pawn);
}

TEST(ClassTags, ForceAnswersOwnAndBaseTags) {
  // force chooses its answer by comparing tags, so two classes sharing a tag value would let a
  // cast hand back an object of the wrong class.
  EXPECT_NE(antichess_board::typeinfo, chess_display_board::typeinfo);
  EXPECT_NE(antichess_board::typeinfo, chess_capture_move::typeinfo);
  EXPECT_NE(chess_display_board::typeinfo, chess_capture_move::typeinfo);
  test_board* b = start_board();
  board& as_board = *b;
  const board& as_const = *b;
  EXPECT_EQ(as_board.force(antichess_board::typeinfo), b);
  // The expected value is converted to the base class first, because the answer must be the
  // address of that base part of the object, whatever the layout.
  EXPECT_EQ(as_board.force(chess_display_board::typeinfo),
            static_cast<chess_display_board*>(b));
  EXPECT_EQ(as_const.force(chess_display_board::typeinfo),
            static_cast<chess_display_board*>(b));
  EXPECT_EQ(as_board.force(chess_capture_move::typeinfo), nullptr);
  EXPECT_EQ(as_const.force(antichess_board::typeinfo), b);
  EXPECT_EQ(as_const.force(chess_capture_move::typeinfo), nullptr);
  EXPECT_EQ(tag_cast<antichess_board>(as_const), b);
  EXPECT_EQ(tag_cast<chess_capture_move>(as_const), nullptr);
  chess_capture_move m(sq("e2"), sq("e4"), b);
  move& as_move = m;
  EXPECT_EQ(as_move.force(chess_capture_move::typeinfo), &m);
  EXPECT_EQ(as_move.force(antichess_board::typeinfo), nullptr);
  EXPECT_EQ(as_move.force(chess_display_board::typeinfo), nullptr);
}

TEST(HistoryGen, ReadsTheHistoryLive) {
  array<move*>* history = new array<move*>();
  history_gen empty(history);
  move* m = nullptr;
  EXPECT_FALSE(empty.get(m));
  // The generator is built while the list is still empty. Had it noted the length or copied the
  // list at this point, the two moves appended below would never appear.
  history_gen g(history);
  test_board* b = start_board();
  move* first = new chess_capture_move(sq("e2"), sq("e4"), b);
  move* second = new chess_capture_move(sq("e7"), sq("e5"), b);
  history->append(first);
  history->append(second);
  ASSERT_TRUE(g.get(m));
  EXPECT_EQ(m, first);
  ASSERT_TRUE(g.get(m));
  EXPECT_EQ(m, second);
  EXPECT_FALSE(g.get(m));
}

// A search worker rebuilds the board from its position line and answers a
// move by its place in the list of moves: the rebuilt board must be the same
// position and list the same moves in the same order.
TEST(PositionLine, RebuildsTheSamePositionAndMoveOrder) {
  test_board* midgame = start_board();
  move_generator* g = midgame->valid_moves(0);
  move* m;
  // The loop steps through the move list, not the game: i = 0, 1, 2 leaves m on white's third
  // listed move. That move and black's first listed reply are then played, so this board is two
  // plies in.
  for (int i = 0; i < 3 && g->get(m); i++) {}  // a few plies in
  midgame->apply(*m, 0);
  g = midgame->valid_moves(1);
  g->get(m);
  midgame->apply(*m, 1);
  // Both sides have a pawn one step from promotion, and black's h2 pawn can take the g1 knight and
  // promote in the same move.
  test_board* promotion = board_of({"--------", "P-------", "--------",
                                    "--------", "--------", "--------",
                                    "-------p", "------N-"}, 1);
  for (test_board* b : {start_board(), start_board(1), midgame, race_board(),
                        promotion}) {
    std::string line = b->position_line();
    // The line is side, space, starting count, space, squares. Searching from index 2 skips the
    // first space: in "W 32 rnb..." it finds index 4, so the squares begin at 5.
    std::istringstream squares(line.substr(line.find(' ', 2) + 1));
    antichess_board copy(squares);
    // Rebuilding takes two steps: the constructor places the squares, then this call supplies the
    // side and the starting count, which the squares alone can't tell once pieces are gone.
    ASSERT_TRUE(copy.finish_from_position_line(line)) << line;
    EXPECT_EQ(copy.position_line(), line);
    EXPECT_EQ(snapshot(copy), snapshot(*b)) << line;
    EXPECT_EQ(copy.starting_pieces(), b->starting_pieces());
    EXPECT_EQ(copy.suggest_time(300000), b->suggest_time(300000));
    // Move lists are compared in order and for both players, not just the one to move.
    for (int p = 0; p < 2; p++) EXPECT_EQ(moves_of(copy, p), moves_of(*b, p));
  }
}

TEST(PositionLine, RefusesWhatIsNotOne) {
  const std::string squares(64, '-');
  // Side, starting pieces (never fewer than on the board), squares.
  for (const char* head : {"", "X 32 ", "W ", "W x ", "W 123 ", "B 1 "}) {
    // The squares are a good board of 64 with eight pieces on it, so "B 1 " claims fewer starting
    // pieces than are standing.
    std::string line = std::string(head) + "rnbqkbnr" + squares.substr(8);
    // With no second space the whole line goes to the board. For "W " that puts a 'W' among the
    // squares, while the other heads leave a board that loads, so the refusal must come from the
    // line itself.
    std::istringstream in(line.substr(line.find(' ', 2) == std::string::npos
                                          ? 0
                                          : line.find(' ', 2) + 1));
    antichess_board b(in);
    EXPECT_FALSE(b.finish_from_position_line(line)) << '"' << head << '"';
  }
}
