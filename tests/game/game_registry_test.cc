// The registry makes every game through one path, serves it at the number
// its home gives, counts it against the limits and lets it go when it may.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game.h"
#include "event_loop.h"
#include "game_journal.h"
#include "game_keeper.h"
#include "game_registry.h"
#include "journal_shelf.h"
#include "machine_player.h"
#include "quiet_loop.h"
#include "scanned_members.h"
#include "scratch_folder.h"
#include "test_lobby.h"

namespace {

const char* const start_board =
    "W 60 60\n"
    "rnbqkbnr\npppppppp\n--------\n--------\n"
    "--------\n--------\nPPPPPPPP\nRNBQKBNR\n";

// A home that serves games in the registry and remembers what it did.
struct test_home : public gc_object, public game_home {
  game_registry* registry = nullptr;
  // The first game made in a test is "100" and the next "101"; the tests below rely on these
  // numbers.
  int next = 100;
  std::vector<std::string> let_go_numbers;
  std::string fresh_number() override { return std::to_string(next++); }
  string address_of(const std::string& number) override {
    return string("http://h/") + number.c_str() + "/";
  }
  string image_base() override { return "/img/"; }
  void making(bool) override {}
  void serve_game(const std::string& number, game* g) override {
    registry->add(number, g);
  }
  void let_go(const std::string& number) override {
    let_go_numbers.push_back(number);
    // The registry drops a game only through this call, so without it a retired game would still
    // be found and counted.
    registry->remove(number);
  }
};

struct Registry : public ::testing::Test {
  scanned_members<Registry> scanned{this};
  test_lobby* people = new test_lobby;
  test_home* home = new test_home;
  game_registry* games = new game_registry(people, home);
  void SetUp() override {
    // The registry takes the home in its constructor, so the home can be given its pointer back
    // only afterwards, and before any game is made.
    home->registry = games;
    games->limit(10);
  }
  // Gives an order that is accepted as it stands, so a test changes just the part it is about.
  game_order order(bool person = true) {
    game_order o;
    o.name = "Ann";
    o.person_opponent = person;
    o.board_text_given = true;
    o.board_text = start_board;
    return o;
  }
};

TEST_F(Registry, MakesServesAndFindsGamesByNumber) {
  game* made = nullptr;
  ASSERT_EQ(games->make(order(), made), creation_refusal::none);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(games->numbered("100"), made);
  EXPECT_EQ(std_of(made->uri()), "http://h/100/");
  EXPECT_EQ(games->count(), 1);
  // The computer's level is set as asked.
  game_order o = order(false);
  o.level = 4;
  game* against = nullptr;
  ASSERT_EQ(games->make(o, against), creation_refusal::none);
  ASSERT_NE(against->computer(), nullptr);
  EXPECT_EQ(against->computer()->get_level(), 4);
  EXPECT_EQ(games->count(), 2);
  EXPECT_EQ(games->numbered("999"), nullptr);
}

TEST_F(Registry, RefusedOrdersMakeNothing) {
  // Each case spoils one thing in an otherwise good order, so the refusal can come only from that
  // change. A time of 0 is the edge case: it is refused just as a negative one would be by the
  // rule its refusal names.
  struct {
    void (*change)(game_order&);
    creation_refusal why;
  } cases[] = {
      {[](game_order& o) { o.name = ""; }, creation_refusal::bad_name},
      {[](game_order& o) {
         o.person_opponent = false;
         o.level = 9;
       },
       creation_refusal::bad_level},
      {[](game_order& o) { o.board_text = "X"; },
       creation_refusal::no_side_to_move},
      {[](game_order& o) {
         o.white_time_given = true;
         o.white_ms = 0;
       },
       creation_refusal::times_not_positive},
      {[](game_order& o) { o.board_text = "W 60 60\nnot a board\n"; },
       creation_refusal::bad_board},
  };
  for (const auto& c : cases) {
    game_order o = order();
    c.change(o);
    game* made = nullptr;
    EXPECT_EQ(games->make(o, made), c.why);
  }
  EXPECT_EQ(games->count(), 0);
  // The count alone would miss a number taken and then thrown away; next still at 100 shows that
  // fresh_number was not called.
  EXPECT_EQ(home->next, 100) << "a refused order took a number";
}

TEST_F(Registry, CountsAgainstTheLowerLimit) {
  games->limit(2);
  game* made = nullptr;
  ASSERT_EQ(games->make(order(), made), creation_refusal::none);
  EXPECT_FALSE(games->full());
  // The lower limit holds: with 2 set and 1 by descriptors, 1 is allowed, and the one game made
  // fills it.
  games->limit_by_descriptors(1);
  EXPECT_EQ(games->allowed(), 1);
  EXPECT_TRUE(games->full());
  // A negative value lifts the descriptor limit, so the 2 set above counts again and one game
  // leaves room.
  games->limit_by_descriptors(-1);
  EXPECT_EQ(games->allowed(), 2);
  EXPECT_FALSE(games->full());
}

TEST_F(Registry, LetsGoDecidedGamesAndKeepsThoseInPlay) {
  game* decided = nullptr;
  game* playing = nullptr;
  ASSERT_EQ(games->make(order(), decided), creation_refusal::none);
  ASSERT_EQ(games->make(order(), playing), creation_refusal::none);
  decided->forfeit(0, game::ending::resignation);
  EXPECT_EQ(games->finished(), 1);
  // The first wait is for decided games and the second for those still in play: 0 lets the decided
  // one go at once, while 1LL << 40 milliseconds, some 35 years, keeps the other.
  games->retire_after(0, 1LL << 40);
  games->retire(monotonic_ms());
  ASSERT_EQ(home->let_go_numbers.size(), 1u);
  EXPECT_EQ(home->let_go_numbers[0], "100");
  EXPECT_EQ(games->numbered("100"), nullptr);
  EXPECT_EQ(games->numbered("101"), playing);
  EXPECT_EQ(games->count(), 1);
}


// The keeper of finished games hears of each game that finishes once, in
// the walk, when its journal holds the end; and of each game let go, with
// its journal in finished/.
struct recording_keeper : public gc_object, public game_keeper {
  std::vector<std::string> finished_numbers, let_go_numbers;
  std::vector<std::string> finished_texts, let_go_journals;
  void finished(const std::string& number, game*,
                const std::string& journal) override {
    finished_numbers.push_back(number);
    // The text is read during the call, to catch what the journal held at the moment the keeper
    // was told.
    finished_texts.push_back(testing_support::file_text(journal));
  }
  void let_go(const std::string& number, game*,
              const std::string& journal) override {
    let_go_numbers.push_back(number);
    let_go_journals.push_back(journal);
  }
};

TEST_F(Registry, TellsItsKeeperOfGamesFinishedOnceAndOfGamesLetGo) {
  std::string folder = testing_support::make_scratch_folder("keeper");
  quiet_loop rounds;
  journal_shelf* shelf = new journal_shelf(folder + "/games", true);
  // With the shelf tied to a loop, a game's end stays pending until a sync, which is what lets the
  // test see the keeper not yet told.
  shelf->sync_with(&rounds);
  games->keep_journals_in(shelf);
  recording_keeper* keeper = new recording_keeper;
  games->keep_finished_with(keeper);
  // Both waits are huge, so the walks that follow can tell of a finished game but let none go.
  games->retire_after(1LL << 40, 1LL << 40);
  game* done = nullptr;
  game* playing = nullptr;
  ASSERT_EQ(games->make(order(), done), creation_refusal::none);
  ASSERT_EQ(games->make(order(), playing), creation_refusal::none);
  done->resign(0);
  // Its end waits for its round to the disk: not yet.
  games->retire(monotonic_ms());
  EXPECT_TRUE(keeper->finished_numbers.empty());
  shelf->sync();
  games->retire(monotonic_ms());
  // A second walk over the same finished game must not tell of it again.
  games->retire(monotonic_ms());
  ASSERT_EQ(keeper->finished_numbers, std::vector<std::string>{"100"});
  // A resignation is written as a forfeit record; the leading newline makes the match start at the
  // beginning of a line.
  EXPECT_NE(keeper->finished_texts[0].find("\nforfeit "), std::string::npos);
  EXPECT_TRUE(keeper->let_go_numbers.empty());
  // Both let go: each journal is in finished/ for the keeper.
  games->retire_after(0, 0);
  games->retire(monotonic_ms());
  // The game in play is let go without ever having finished, so this stays at 1 while two are let
  // go.
  EXPECT_EQ(keeper->finished_numbers.size(), 1u);
  ASSERT_EQ(keeper->let_go_numbers.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    // The path is built from the number recorded beside it, so the check does not depend on which
    // game goes first.
    EXPECT_EQ(keeper->let_go_journals[i], folder + "/games/finished/" +
                                              keeper->let_go_numbers[i] +
                                              ".journal");
    EXPECT_FALSE(
        testing_support::file_text(keeper->let_go_journals[i]).empty());
  }
  EXPECT_EQ(games->count(), 0);
  testing_support::remove_folder(folder);
}

// A restart rebuilds many finished games at once: the walk tells a batch of
// them, and the next walks the rest, each once.
TEST_F(Registry, TellsItsKeeperABatchOfFinishedGamesAWalk) {
  std::string folder = testing_support::make_scratch_folder("keeper_batch");
  games->keep_journals_in(new journal_shelf(folder + "/games", true));
  // SetUp allows only 10 games, fewer than this test makes.
  games->limit(1000);
  recording_keeper* keeper = new recording_keeper;
  games->keep_finished_with(keeper);
  games->retire_after(1LL << 40, 1LL << 40);
  const int many = game_registry::finished_per_walk + 10;
  for (int i = 0; i < many; i++) {
    game* g = nullptr;
    ASSERT_EQ(games->make(order(), g), creation_refusal::none);
    g->resign(0);
  }
  // This shelf was not tied to a loop, and the first walk tells of games with no sync before it.
  games->retire(monotonic_ms());
  EXPECT_EQ(keeper->finished_numbers.size(),
            static_cast<size_t>(game_registry::finished_per_walk));
  games->retire(monotonic_ms());
  // The second walk tells of the 10 left over; this third one must add nothing.
  games->retire(monotonic_ms());
  std::set<std::string> told(keeper->finished_numbers.begin(),
                             keeper->finished_numbers.end());
  EXPECT_EQ(keeper->finished_numbers.size(), static_cast<size_t>(many));
  // The list's size shows how often the keeper was told and the set's how many different games;
  // only both equal to many means each game once.
  EXPECT_EQ(told.size(), static_cast<size_t>(many));
  testing_support::remove_folder(folder);
}

}  // namespace
