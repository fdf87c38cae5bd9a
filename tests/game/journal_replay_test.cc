// The journal in the game layer alone: a game's records written by its
// journal come back through replay as the same game; a record that does
// not fit stops replay and leaves no listing behind; writes and syncs that
// fail leave the file as it was kept and hand the game to be rebuilt.
#include <errno.h>
#include <gc.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "antichess_board.h"
#include "chess_capture_move.h"
#include "failing_journal_files.h"
#include "game.h"
#include "game/scanned_members.h"
#include "game/test_lobby.h"
#include "game_journal.h"
#include "human_player.h"
#include "journal_reader.h"
#include "journal_replay.h"
#include "scratch_folder.h"

namespace {

struct JournalReplay : public ::testing::Test {
  scanned_members<JournalReplay> scanned{this};
  std::string folder = testing_support::make_scratch_folder("replay");
  failing_journal_files files;
  journal_shelf* shelf = new journal_shelf(folder + "/games", true, &files);
  test_lobby* site = new test_lobby();
  game* g = nullptr;

  void TearDown() override { testing_support::remove_folder(folder); }

  // Game number: Ann (white, seated) against a free black seat, journaled.
  void start(const std::string& number = "7") {
    std::istringstream rows(
        "rnbqkbnr\npppppppp\n--------\n--------\n--------\n--------\n"
        "PPPPPPPP\nRNBQKBNR\n");
    antichess_board* b = new antichess_board(rows);
    g = new game(b, new human_player("Ann", 300000, site, false),
                 new human_player("Black", 300000, site, true),
                 str_of("http://h/" + number + "/"), "/img/", true);
    g->keep_journal(game_journal::create(shelf, number, g));
  }
  game::refusal move(int seat, const char* text) {
    chess_capture_move m;
    if (!stomove(text, m, g->get_board())) return game::refusal::illegal;
    return g->person_move(seat, m);
  }
  std::string journal(const std::string& number = "7") {
    return testing_support::file_text(folder + "/games/" + number +
                                      ".journal");
  }
  // The game replayed from the journal's text, in a lobby of its own.
  game* replayed(const std::string& text, test_lobby* in, std::string& why,
                 int& misfit) {
    journal_reading* reading = read_journal(text);
    EXPECT_NE(reading->result, journal_reading::damaged) << reading->why;
    long long listed_at = 0;
    return replay_journal("7", reading, {in, "http://h/7/", "/img/"}, why,
                          listed_at, misfit);
  }
};

TEST_F(JournalReplay, ReplayRebuildsTheGameItsJournalWrote) {
  start();
  string key;
  ASSERT_EQ(g->take_seat(1, "Bob", key), game::refusal::none);
  ASSERT_EQ(move(0, "e2-e3"), game::refusal::none);
  ASSERT_EQ(g->rename(0, "Ann Lee"), game::refusal::none);
  ASSERT_EQ(move(1, "e7-e5"), game::refusal::none);
  g->message("a word");
  std::string text = journal();
  for (const char* k : {"create", "key", "attach", "move", "name", "message"})
    EXPECT_NE(text.find(std::string("\n") + k + " "), std::string::npos) << k;

  test_lobby* elsewhere = new test_lobby();
  std::string why;
  int misfit = 0;
  game* r = replayed(text, elsewhere, why, misfit);
  ASSERT_NE(r, nullptr) << why;
  EXPECT_EQ(misfit, -1);
  EXPECT_EQ(r->number_moves(), 2);
  EXPECT_TRUE(r->is_to_move(0));
  EXPECT_EQ(std_of(r->get_player(0)->get_name()), "Ann Lee");
  EXPECT_EQ(std_of(r->get_player(1)->get_name()), "Bob");
  EXPECT_TRUE(r->person_seated(1));
  EXPECT_FALSE(elsewhere->is_detached(r));
  EXPECT_EQ(std_of(r->key_digest(1)), std_of(g->key_digest(1)));
  ASSERT_EQ(r->get_messages().length(), g->get_messages().length());
  EXPECT_EQ(std_of(r->uri()), "http://h/7/");
  // The clocks as the last record left them (white's runs on since).
  journal_reading* reading = read_journal(text);
  const journal_record* last =
      reading->records[reading->records.length() - 1];
  EXPECT_EQ(r->get_player(1)->micros_left(), last->clocks[1]);
  EXPECT_LE(r->get_player(0)->micros_left(), last->clocks[0]);
  EXPECT_GT(r->get_player(0)->micros_left(), last->clocks[0] - 60000000);
}

TEST_F(JournalReplay, ARecordThatDoesNotFitStopsReplayAndLeavesNoListing) {
  start();
  std::string text = journal();
  // Stamped with the creation record's time and clocks.
  std::istringstream created(text.substr(text.find("\ncreate ") + 8));
  std::string wall, clock0, clock1;
  created >> wall >> clock0 >> clock1;
  const struct {
    const char* keyword;
    const char* fields;
    const char* why;
  } misfits[] = {
      {"move", " 1 e7-e5", "(move) does not fit"},   // black moves first
      {"detach", " 1", "(detach) does not fit"},     // the free seat is left
      {"attach", " 1 %", "(attach) does not fit"},   // a person without a name
      {"think", " 0", "(think) does not fit"},       // a person thinks
      {"claimed", " 0", "(claimed) does not fit"},   // no rematch made
      {"forfeit", " 2", "names no seat"},            // no such seat
  };
  for (const auto& m : misfits) {
    SCOPED_TRACE(m.keyword);
    journal_reading* reading =
        read_journal(text + m.keyword + " " + wall + " " + clock0 + " " +
                     clock1 + m.fields + "\n");
    ASSERT_EQ(reading->result, journal_reading::whole);
    test_lobby* in = new test_lobby();
    std::string why;
    int misfit = 0;
    long long listed_at = 0;
    game* r = replay_journal("7", reading, {in, "http://h/7/", "/img/"}, why,
                             listed_at, misfit);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(misfit, m.keyword == std::string("forfeit") ? -1 : 1);
    EXPECT_NE(why.find(m.why), std::string::npos) << why;
    // The free seat listed the game while it was made; it is taken off.
    EXPECT_EQ(in->listed_count(), 0);
    GC_gcollect();
  }
}

TEST_F(JournalReplay, FailedWritesAndSyncsLeaveWhatWasKept) {
  start();
  g->journal()->sync();
  std::string kept = journal();
  ASSERT_NE(kept, "");

  // A write cut short halfway: cut off again, the game to be rebuilt.
  files.fail(1, 0, ENOSPC);
  EXPECT_EQ(g->rename(0, "Ann Lee"), game::refusal::none);
  EXPECT_EQ(journal(), kept);
  array<game*> failed = shelf->take_failed();
  ASSERT_EQ(failed.length(), 1);
  EXPECT_EQ(failed[0], g);
  EXPECT_EQ(shelf->failures(), 1);

  // A sync that fails takes what was written since the last one with it.
  start("8");
  g->journal()->sync();
  kept = journal("8");
  ASSERT_EQ(move(0, "e2-e3"), game::refusal::none);
  EXPECT_NE(journal("8"), kept);
  files.fail(0, 1, EIO);
  g->journal()->sync();
  EXPECT_EQ(journal("8"), kept);
  failed = shelf->take_failed();
  ASSERT_EQ(failed.length(), 1);
  EXPECT_EQ(failed[0], g);
}

}  // namespace
