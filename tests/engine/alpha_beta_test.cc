// The alpha-beta search of the computer's levels 2 to 8: its choices on
// positions with known answers (checked against a plain full-width
// solver), the capture-chain extension, the rule that a side without a
// move has won, legal moves whatever the budget, and searches through
// collections. The computer's levels in games are tested in
// tests/game/machine_levels_test.cc.
#include <gc.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "alpha_beta_search.h"
#include "antichess_board.h"
#include "engine/engine_boards.h"
#include "position_hash.h"

namespace {

typedef chess_display_board cdb;

using engine_test::board_of;
using engine_test::middle_rows;

const std::vector<std::string> start_rows = {
    "rnbqkbnr", "pppppppp", "--------", "--------",
    "--------", "--------", "PPPPPPPP", "RNBQKBNR"};

std::string text_of(move_path p) { return p.from.name() + p.to.name(); }
std::string text_of(const listed_move& m) { return text_of(m.path()); }
std::string text_of(move* m) {
  return text_of(tag_cast<chess_capture_move>(*m)->get_path());
}

std::string position_of(const cdb& b) {
  std::string s;
  for (int y = 7; y >= 0; y--)
    for (int x = 0; x < 8; x++) s += b.squaretoc(b.fetch(square_at(x, y)));
  return s + std::to_string(b.current_player());
}

// Whether m is one of the moves the rules give the side to move on b.
bool is_listed(antichess_board* b, const listed_move& m) {
  move_generator* g = b->valid_moves(b->current_player());
  move* each;
  while (g->get(each))
    if (text_of(each) == text_of(m)) return true;
  return false;
}

// A search that stops at `depth` (the budget is never the limit).
listed_move search_to(antichess_board* b, int depth, int* score = nullptr) {
  alpha_beta_search s(search_level{depth, 100, 0, 0}, 1);
  listed_move m{};
  EXPECT_TRUE(s.choose(b, 1000000000L, m));
  EXPECT_LE(s.report().depth, depth);
  if (score) *score = s.report().score;
  return m;
}
bool is_win(int score) { return score > alpha_beta_search::win_score - 1000; }
bool is_loss(int score) {
  return score < -(alpha_beta_search::win_score - 1000);
}

// The plain solver: +1 when the side to move on b wins within depth plies
// whatever the other does, -1 when it loses so, 0 when neither is forced
// that soon. Every move, no pruning, no table.
int solve(antichess_board* b, int depth) {
  int p = b->current_player();
  int w = b->winner();
  if (w != -1) return w == p ? 1 : -1;
  if (depth == 0) return 0;
  int best = -1;
  move_generator* g = b->valid_moves(p);
  move* m;
  while (g->get(m) && best < 1) {
    b->apply_internal(tag_cast<chess_capture_move>(*m), p);
    int v = -solve(b, depth - 1);
    b->unapply(*m, p);
    if (v > best) best = v;
  }
  return best;
}

// Each root move's value by the solver, seen from the side to move.
std::vector<std::pair<std::string, int>> root_values(antichess_board* b,
                                                     int depth) {
  std::vector<std::pair<std::string, int>> out;
  int p = b->current_player();
  move_generator* g = b->valid_moves(p);
  move* m;
  while (g->get(m)) {
    b->apply_internal(tag_cast<chess_capture_move>(*m), p);
    out.push_back({text_of(m), -solve(b, depth - 1)});
    b->unapply(*m, p);
  }
  return out;
}

// Checks the search's choice on b against the solver at the same depth: a
// win when there is one, else no move that loses when one does not.
// Answers what the position had: 1 a win, -1 losses to avoid, 0 neither.
int check_against_solver(antichess_board* b, int depth) {
  auto values = root_values(b, depth);
  int best = -1;
  bool some_loss = false;
  for (auto& v : values) {
    if (v.second > best) best = v.second;
    if (v.second < 0) some_loss = true;
  }
  std::string before = position_of(*b);
  int score;
  listed_move m = search_to(b, depth, &score);
  EXPECT_EQ(position_of(*b), before);
  int chosen = -2;
  for (auto& v : values)
    if (v.first == text_of(m)) chosen = v.second;
  EXPECT_NE(chosen, -2) << text_of(m) << " is not a legal move";
  EXPECT_EQ(chosen, best) << "chose " << text_of(m) << " in " << before;
  // A single legal move is played without a search, and so without a score.
  if (values.size() > 1) {
    if (best == 1) {
      EXPECT_TRUE(is_win(score)) << before;
    }
    if (best == -1) {
      EXPECT_TRUE(is_loss(score)) << before;
    }
  }
  return best == 1 ? 1 : (best == 0 && some_loss) ? -1 : 0;
}

struct known_case {
  const char* what;
  std::vector<std::string> rows;
  int to_move;
  int depth;
  std::vector<std::string> good;  // the moves that may be chosen
};

TEST(AlphaBetaSearch, PositionsWithKnownAnswers) {
  const known_case cases[] = {
      {"gives its last piece away: the pawn must take the rook",
       {"--------", "--------", "--------", "--------", "--------",
        "-p------", "--------", "R-------"},
       0, 2, {"a1a2"}},
      {"puts the rook where black's last pawn must take it, not in front of "
       "it, which would leave black without a move (black's win)",
       {"--------", "--------", "--------", "----p---", "R-------",
        "--------", "--------", "--------"},
       0, 3, {"a4d4", "a4f4"}},
      {"black gives its rook to the pawn, the one square of seven that does",
       {"-------r", "--------", "------P-", "--------", "--------",
        "--------", "--------", "--------"},
       1, 2, {"h8h7"}},
      {"queen and rook against two pawns and a king, captures about",
       {"-------k", "--------", "--------", "--------", "--------",
        "--------", "pp------", "-Q---R--"},
       0, 4, {}},
  };
  for (const known_case& c : cases) {
    SCOPED_TRACE(c.what);
    antichess_board* b = board_of(c.rows, c.to_move);
    int score;
    listed_move m = search_to(b, c.depth, &score);
    if (!c.good.empty()) {
      bool ok = false;
      for (auto& g : c.good) ok = ok || g == text_of(m);
      EXPECT_TRUE(ok) << "chose " << text_of(m);
      EXPECT_TRUE(is_win(score)) << score;
    }
    // Whatever the case, the choice agrees with the plain solver.
    check_against_solver(b, c.depth);
  }
}

// A move after which the opponent has no move is that opponent's win: the
// search never makes it while another move is to be had, at any level.
TEST(AlphaBetaSearch, NeverLeavesTheOpponentWithoutAMove) {
  // e3-e4 would stand in front of black's only piece, a pawn that then
  // could neither advance nor take.
  antichess_board* b = board_of({"--------", "--------", "--------",
                                 "----p---", "--------", "----P---",
                                 "--------", "-------K"});
  antichess_board* blocked = static_cast<antichess_board*>(b->clone());
  chess_capture_move block(square_at(4, 2), square_at(4, 3), blocked);  // e3-e4
  ASSERT_EQ(blocked->apply(block, 0), move_made);
  EXPECT_EQ(blocked->winner(), 1);
  // Black to move and without a move: there is nothing to choose.
  alpha_beta_search none(8, 1);
  listed_move m{};
  EXPECT_FALSE(none.choose(blocked, 1000, m));

  for (int depth = 1; depth <= 5; depth++)
    EXPECT_NE(text_of(search_to(b, depth)), "e3e4") << "depth " << depth;
}

// At depth 1 a win two plies away is seen only by following the forced
// capture that answers the move.
TEST(AlphaBetaSearch, CaptureChainsAreFollowedPastTheDepth) {
  antichess_board* b = board_of({"--------", "--------", "--------",
                                 "--------", "--------", "-p------",
                                 "--------", "R-------"});
  int score;
  listed_move m = search_to(b, 1, &score);
  EXPECT_EQ(text_of(m), "a1a2");
  EXPECT_TRUE(is_win(score)) << score;
}

// A line back to a position the game has already had scores as even: the
// side that stands better plays another move rather than go round again.
TEST(AlphaBetaSearch, AvoidsGoingBackToTheGamesEarlierPositions) {
  // Blocked pawns and nothing to take: white, with light, mobile pieces
  // against black's pawns, stands better by the evaluation, and nothing
  // is forced for a while.
  antichess_board* b = board_of({"----k---", "-p-p-p--", "--------",
                                 "p------p", "P------P", "--------",
                                 "--------", "R-Q-K--R"});
  int score;
  listed_move first = search_to(b, 3, &score);
  ASSERT_GT(score, 0);
  ASSERT_FALSE(is_win(score));
  // The position after that move is one the game had two plies ago.
  antichess_board* after = static_cast<antichess_board*>(b->clone());
  chess_capture_move m(first.from, first.to, after);
  ASSERT_EQ(after->apply(m, 0), move_made);
  std::vector<std::uint64_t> before = {position_hash(*after)};
  alpha_beta_search s(search_level{3, 100, 0, 0}, 1);
  listed_move second{};
  ASSERT_TRUE(s.choose(b, 1000000000L, second, &before));
  EXPECT_NE(text_of(second), text_of(first));
  EXPECT_GT(s.report().score, 0);
}

// Small random positions (two to four pieces) against the plain solver.
TEST(AlphaBetaSearch, AgreesWithAFullWidthSolverOnSmallPositions) {
  std::mt19937 rng(5);
  const char kinds[] = "PNBRQKpnbrqk";
  int wins = 0, escapes = 0;
  for (int tries = 0; tries < 400 && (wins < 15 || escapes < 15); tries++) {
    std::vector<std::string> rows(8, "--------");
    int pieces = 2 + static_cast<int>(rng() % 3);
    bool white = false, black = false;
    for (int i = 0; i < pieces; i++) {
      char k = kinds[rng() % 12];
      int x = static_cast<int>(rng() % 8), y = static_cast<int>(rng() % 8);
      // Pawns never stand on an end rank (row 0 is rank 8).
      if ((k == 'P' || k == 'p') && (y == 0 || y == 7)) continue;
      if (rows[y][x] != '-') continue;
      rows[y][x] = k;
      (k >= 'a' ? black : white) = true;
    }
    if (!white || !black) continue;
    antichess_board* b = board_of(rows, static_cast<int>(rng() % 2));
    if (b->winner() != -1) continue;
    SCOPED_TRACE(position_of(*b));
    int kind = check_against_solver(b, 4);
    if (kind == 1) wins++;
    if (kind == -1) escapes++;
    if (::testing::Test::HasFailure()) break;
  }
  // The sample held both kinds of position.
  EXPECT_GE(wins, 15);
  EXPECT_GE(escapes, 15);
}

// Every level, given no time at all or a little, answers a legal move in
// every position of a game between two such searches.
TEST(AlphaBetaSearch, AlwaysALegalMoveWhateverTheBudget) {
  for (long budget : {0L, 2L}) {
    for (int level = 2; level <= max_level; level++) {
      SCOPED_TRACE("level " + std::to_string(level) + " budget " +
                   std::to_string(budget));
      antichess_board* b = board_of(level % 2 ? start_rows : middle_rows);
      for (int ply = 0; ply < 60 && b->winner() == -1; ply++) {
        alpha_beta_search s(level, 1000 + ply);
        listed_move m{};
        std::string before = position_of(*b);
        ASSERT_TRUE(s.choose(b, budget, m));
        ASSERT_EQ(position_of(*b), before);
        ASSERT_TRUE(is_listed(b, m)) << text_of(m) << " in " << before;
        chess_capture_move cm(m.from, m.to, b);
        ASSERT_EQ(b->apply(cm, b->current_player()), move_made);
      }
    }
  }
}

// Has the collector collect, then fills the heap with fresh objects: any
// object held only where the collector does not look would be reclaimed
// and overwritten.
void collect_and_churn() {
  GC_gcollect();
  for (int i = 0; i < 200; i++) {
    array<cdb::square_content>* junk = new array<cdb::square_content>(64);
    for (int k = 0; k < 64; k++) junk->append(cdb::square_content());
  }
}

// The search copies the position into plain memory of its own and reads
// the board no more: through collections it chooses a move the rules
// allow, on a board left as it was.
TEST(AlphaBetaSearch, SearchesSurviveCollections) {
  for (int round = 0; round < 3; round++) {
    collect_and_churn();
    alpha_beta_search s(search_level{6, 100, 0, 0}, 1);
    listed_move m{};
    antichess_board* b = board_of(start_rows);
    ASSERT_TRUE(s.choose(b, 1000000000L, m));
    EXPECT_EQ(position_of(*b), position_of(*board_of(start_rows)));
    EXPECT_TRUE(is_listed(b, m)) << text_of(m);
  }
}

// The settings that err on purpose: each choice is still one the rules
// allow; the seed decides the errors, so a seed repeats its choice and
// different seeds differ; without errors the seed changes nothing.
TEST(AlphaBetaSearch, DeliberateErrorsFollowTheSeed) {
  struct erring {
    search_level how;
    bool varies;
  } cases[] = {
      {{2, 100, 0, 0}, false},   // no errors
      {{2, 100, 0, 100}, true},  // every move at random
      {{2, 100, 30, 0}, true},   // noise beyond the scores' differences
  };
  for (const erring& c : cases) {
    std::set<std::string> chosen;
    for (std::uint64_t seed = 1; seed <= 20; seed++) {
      std::string first;
      for (int again = 0; again < 2; again++) {
        antichess_board* b = board_of(start_rows);
        alpha_beta_search s(c.how, seed);
        listed_move m{};
        ASSERT_TRUE(s.choose(b, 1000000000L, m));
        EXPECT_TRUE(is_listed(board_of(start_rows), m)) << text_of(m);
        if (again == 0) first = text_of(m);
        EXPECT_EQ(text_of(m), first) << "seed " << seed;
      }
      chosen.insert(first);
    }
    if (c.varies)
      EXPECT_GT(chosen.size(), 2u) << "noise " << c.how.noise;
    else
      EXPECT_EQ(chosen.size(), 1u);
  }
}

}  // namespace

namespace {

// A level as requests write it: one digit from 1 to 8, nothing else.
TEST(Levels, AreReadFromOneDigit) {
  for (const char* good : {"1", "5", "8"}) {
    int level = 0;
    EXPECT_TRUE(read_level(good, level)) << good;
    EXPECT_EQ(level, good[0] - '0');
  }
  for (const char* bad : {"", "0", "9", "12", "a", " 3", "3 ", "-1"}) {
    int level = 4;
    EXPECT_FALSE(read_level(bad, level)) << '"' << bad << '"';
    EXPECT_EQ(level, 4);
  }
}

}  // namespace
