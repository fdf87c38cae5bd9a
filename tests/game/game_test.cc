#include "game.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"
#include "scanned_members.h"
#include "test_players.h"

namespace {

struct GameFixture : public ::testing::Test {
  scanned_members<GameFixture> scanned{this};
  std::string log;
  token_board* b = nullptr;
  recording_player* p0 = nullptr;
  recording_player* p1 = nullptr;
  game* g = nullptr;
  void make(std::initializer_list<long> tokens) {
    b = new token_board(tokens);
    p0 = new recording_player(&log, 'w');
    p1 = new recording_player(&log, 'b');
    g = new game(b, p0, p1, "http://h/42/", "/img/", true);
  }
  std::string text(const string& s) {
    char* c = s.get_chars();
    return std::string(c);
  }
};

TEST_F(GameFixture, ConstructionAssociatesThenTellsBothPlayers) {
  make({1, 2});
  EXPECT_EQ(log, "w:assoc:- b:assoc:- w:state:-1 b:state:-1 ");
  EXPECT_EQ(b->get_game(), g);
  EXPECT_EQ(p0->get_game(), g);
  EXPECT_EQ(g->player_index(p0), 0);
  EXPECT_EQ(g->player_index(p1), 1);
  EXPECT_EQ(g->get_player(1), p1);
  EXPECT_EQ(g->winner(), -1);
  EXPECT_EQ(text(g->uri_with_move()), "http://h/42/0/");
  EXPECT_EQ(text(g->uri()), "http://h/42/");
  EXPECT_EQ(text(g->image_base()), "/img/");
  EXPECT_TRUE(g->get_creator_is_white());
  EXPECT_EQ(g->get_board(), b);
}

// A board that keeps no player to move (the token board) lets the game say
// it is anyone's turn; the real board's answer is tested with that board.
TEST_F(GameFixture, BoardWithoutPlayerToMoveIsAnyonesTurn) {
  make({1, 2});
  EXPECT_TRUE(g->is_to_move(0));
  EXPECT_TRUE(g->is_to_move(1));
}

TEST_F(GameFixture, PlayersAreToldBeforeTheWinnerIsRecorded) {
  make({1, 2});
  log.clear();
  token_move first(0);
  EXPECT_EQ(g->apply(first, 0), move_made);
  token_move last(1);
  EXPECT_EQ(g->apply(last, 1), move_made);
  // The mover is told first, then the opponent, both while undecided.
  EXPECT_EQ(log, "w:you:-1 b:opp0:-1 b:you:-1 w:opp1:-1 ");
  EXPECT_EQ(g->winner(), 1);
  EXPECT_EQ(g->number_moves(), 2);
  EXPECT_EQ(text(g->uri_with_move()), "http://h/42/2/");
}

TEST_F(GameFixture, HistoryKeepsCopiesAndGetMoveChecksBounds) {
  make({1, 2, 3});
  token_move m(2);
  ASSERT_EQ(g->apply(m, 0), move_made);
  m.index = 0;  // the caller's move may change; the game's copy must not
  move* got = nullptr;
  ASSERT_TRUE(g->get_move(0, got));
  EXPECT_NE(got, &m);
  EXPECT_EQ(static_cast<token_move*>(got)->index, 2);
  move* untouched = &m;
  EXPECT_FALSE(g->get_move(-1, untouched));
  EXPECT_FALSE(g->get_move(1, untouched));
  EXPECT_EQ(untouched, &m);
}

TEST_F(GameFixture, MoveHistoryReadsTheMovesLive) {
  make({1, 2, 3});
  generator<move*>* h = g->move_history();
  move* m = nullptr;
  EXPECT_FALSE(h->get(m));
  token_move a(2), b2(0);
  ASSERT_EQ(g->apply(a, 0), move_made);
  ASSERT_EQ(g->apply(b2, 1), move_made);
  ASSERT_TRUE(h->get(m));
  EXPECT_EQ(static_cast<token_move*>(m)->index, 2);
  ASSERT_TRUE(h->get(m));
  EXPECT_EQ(static_cast<token_move*>(m)->index, 0);
  EXPECT_FALSE(h->get(m));
}

TEST_F(GameFixture, MoveAfterTheGameIsDecidedChangesNothing) {
  make({1, 2, 3});
  g->forfeit(0, game::ending::resignation);
  log.clear();
  long before = b->stats->source_applies;
  token_move m(0);
  EXPECT_EQ(g->apply(m, 0), game_decided);
  EXPECT_EQ(b->stats->source_applies, before);
  EXPECT_EQ(g->number_moves(), 0);
  EXPECT_EQ(g->get_messages().length(), 0);
  EXPECT_EQ(log, "");
  EXPECT_EQ(g->winner(), 1);
}

// A refused move changes nothing: the faces say why, each its own way.
TEST_F(GameFixture, RefusedMoveChangesNothingAndTellsNobody) {
  make({1, 2, 3});
  log.clear();
  long before = g->version();
  token_move bad(7);
  EXPECT_EQ(g->person_move(0, bad), game::refusal::illegal);
  EXPECT_EQ(g->get_messages().length(), 0);
  EXPECT_EQ(g->number_moves(), 0);
  EXPECT_EQ(g->version(), before);
  EXPECT_EQ(log, "");
}

// Watchers wait for the version to move on; a game that keeps no journal
// (journals switched off, or a game outside the server) must move it too.
TEST_F(GameFixture, EveryChangeMovesTheVersionWithoutAJournal) {
  make({1, 2, 3});
  ASSERT_EQ(g->journal(), nullptr);
  struct {
    const char* change;
    void (*make_it)(game*);
  } changes[] = {
      {"move made", [](game* x) { token_move m(0); x->apply(m, 0); }},
      {"message", [](game* x) { x->message("hello"); }},
      {"forfeit", [](game* x) { x->forfeit(1, game::ending::resignation); }},
  };
  for (auto& c : changes) {
    long before = g->version();
    c.make_it(g);
    EXPECT_GT(g->version(), before) << c.change;
  }
}

// The log keeps the last 100 messages, oldest first, whoever adds them.
TEST_F(GameFixture, MessageLogKeepsTheLastHundred) {
  make({1, 2, 3});
  for (int i = 0; i < 250; i++) g->message(string_of(i));
  const array<game_message*>& kept = g->get_messages();
  ASSERT_EQ(kept.length(), game::max_messages);
  ASSERT_EQ(game::max_messages, 100);
  for (int i = 0; i < 100; i++) EXPECT_EQ(text(kept[i]->words), std::to_string(150 + i));
  g->message("newest");
  EXPECT_EQ(g->get_messages().length(), 100);
  EXPECT_EQ(text(g->get_messages()[99]->words), "newest");
  EXPECT_EQ(text(g->get_messages()[0]->words), "151");
}

TEST_F(GameFixture, Forfeits) {
  struct {
    int already_won_by;  // -1 for an undecided game
    int forfeiter;
    int winner_after;
  } cases[] = {{-1, 1, 0}, {-1, 0, 1}, {1, 0, 1}};
  for (auto& c : cases) {
    make({1, 2, 3});
    if (c.already_won_by != -1) g->forfeit(1 - c.already_won_by, game::ending::resignation);
    g->forfeit(c.forfeiter, game::ending::resignation);
    EXPECT_EQ(g->winner(), c.winner_after) << c.forfeiter;
  }
}

TEST_F(GameFixture, PlayerOfAnotherGameHasNoIndex) {
  make({1});
  game* first = g;
  make({1});
  EXPECT_EQ(first->player_index(p0), -1);
  EXPECT_EQ(g->player_index(nullptr), -1);
}

TEST_F(GameFixture, DestroyingAGameRunsNoPlayerDestructor) {
  make({1, 2});
  token_move m(0);
  ASSERT_EQ(g->apply(m, 0), move_made);
  log.clear();
  delete g;
  g = nullptr;
  p0 = p1 = nullptr;  // their storage went back with the game
  b = nullptr;
  GC_gcollect();
  EXPECT_EQ(log, "");
}

using GameDeathTest = GameFixture;

TEST_F(GameDeathTest, InternalErrorsStopTheProcess) {
  make({1, 2});
  token_move m(0);
  EXPECT_DEATH(g->apply(m, 2), "player out of range");
  EXPECT_DEATH(g->forfeit(-1, game::ending::resignation), "player forfeits but not actually a player");
  EXPECT_DEATH(g->get_player(2), "out of bounds");
  g->forfeit(1, game::ending::resignation);
  EXPECT_DEATH(g->forfeit(0, game::ending::resignation), "Winner wants to forfeit");
}

}  // namespace

namespace {

// The game keeps why it ended as it happened: a player who resigns with no
// time left has resigned, and one whose time runs out loses on time.
TEST_F(GameFixture, TheEndReasonIsWhatHappened) {
  make({1, 2, 3});
  EXPECT_EQ(g->end_reason(), game::ending::none);
  p0->restore_time_us(0);
  EXPECT_EQ(g->resign(0), game::refusal::none);
  EXPECT_EQ(g->winner(), 1);
  EXPECT_EQ(g->end_reason(), game::ending::resignation);
  EXPECT_EQ(g->resign(1), game::refusal::already_won);
  EXPECT_EQ(g->resign(0), game::refusal::game_over);

  make({1, 2, 3});
  p0->restore_time_us(0);
  g->settle_clocks();
  EXPECT_EQ(g->winner(), 1);
  EXPECT_EQ(g->end_reason(), game::ending::time);
}

}  // namespace
