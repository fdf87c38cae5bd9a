// The archive's record of a game: every field, for each origin and each
// way a game ends; the journal kept without its seat keys, which replayed
// rebuilds the game as it was; a journal cut short or with a bad record
// taken up to its last good record.
#include "game_record.h"

#include <gc.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "archive_fixture.h"
#include "event_loop.h"
#include "game.h"
#include "game/scanned_members.h"
#include "game_notation.h"
#include "journal_reader.h"
#include "journal_replay.h"
#include "machine_player.h"
#include "player.h"

namespace {

using archive_test::site;

// A board on which white must take black's last piece: black, left
// without a move, wins.
const char* const last_piece =
    "W 60000 60000\n"
    "--------\n--------\n--------\n---p----\n----P---\n--------\n"
    "--------\n--------\n";

// The wall-clock time of the journal's first record of keyword (the last
// one when last), or 0.
long long record_time(const std::string& journal, const std::string& keyword,
                      bool last = false) {
  std::istringstream in(journal);
  long long found = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, keyword.size() + 1, keyword + " ") != 0) continue;
    found = std::stoll(line.substr(keyword.size() + 1));
    if (!last) break;
  }
  return found;
}

int lines_of(const std::string& journal, const std::string& keyword) {
  std::istringstream in(journal);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, keyword.size() + 1, keyword + " ") == 0) n++;
  return n;
}

struct GameRecord : public ::testing::Test {
  scanned_members<GameRecord> scanned{this};
  std::string folder = testing_support::make_scratch_folder("record");
  site* games = new site(folder);
  void TearDown() override { testing_support::remove_folder(folder); }

  std::string journal_of(game* g) {
    games->shelf->sync();
    return testing_support::file_text(folder + "/games/" + games->number_of(g) +
                                      ".journal");
  }
};

TEST_F(GameRecord, EveryFieldForEachOriginAndEnding) {
  struct expected {
    const char* white;
    const char* black;
    bool white_computer, black_computer;
    int level;
    const char* result;
    const char* reason;
    const char* origin;
    long long white_ms, black_ms, increment_ms;
    const char* control;
    int plies;
    // The record whose time is the end: its keyword, the last of them
    // when last; none for a game let go undecided (ended when let go).
    const char* end_record;
    bool last;
  };
  const long long let_go_ms = 1700000000123LL;
  const struct {
    const char* what;
    std::function<game*(site&)> play;
    expected e;
  } cases[] = {
      {"a classic game the person resigned against the computer",
       [](site& s) {
         game_order o = site::order(false);
         o.creator_white = false;
         o.level = 3;
         o.white_time_given = o.black_time_given = true;
         o.white_ms = 60000;
         o.black_ms = 90000;
         game* g = s.make(o);
         g->grant_seat(1);
         g->resign(1);
         return g;
       },
       {"Untitled Player", "Ann", true, false, 3, "1-0", "resignation",
        "classic", 60000, 90000, 0, "white 1+0, black 1.5+0", 0, "forfeit",
        false}},
      {"a lobby game lost on time after two moves",
       [](site& s) {
         game_order o = site::order(true);
         o.live = true;
         o.increment_ms = 2000;
         o.white_time_given = o.black_time_given = true;
         o.white_ms = o.black_ms = 180000;
         game* g = s.make(o);
         g->grant_seat(0);
         string key;
         g->take_seat(1, "Bob", key);
         site::move(g, 0, "e2-e3");
         site::move(g, 1, "e7-e5");
         g->forfeit(0, game::ending::time);
         return g;
       },
       {"Ann", "Bob", false, false, 1, "0-1", "time", "lobby", 180000, 180000,
        2000, "3+2", 2, "timeout", false}},
      {"a referee's game won by running out of moves",
       [](site& s) {
         game_order o = site::order(true);
         o.refereed = true;
         o.board_text = last_piece;
         o.white_time_given = o.black_time_given = true;
         o.white_ms = o.black_ms = 15000;
         game* g = s.make(o);
         site::move(g, 0, "e4-d5");
         return g;
       },
       {"Ann", "detached", false, false, 1, "0-1", "no moves", "referee", 15000,
        15000, 0, "1/4+0", 1, "move", true}},
      {"a lobby game aborted",
       [](site& s) {
         game_order o = site::order(true);
         o.live = true;
         o.white_time_given = o.black_time_given = true;
         o.white_ms = o.black_ms = 300000;
         game* g = s.make(o);
         string key;
         g->take_seat(1, "Bob", key);
         site::move(g, 0, "e2-e4");
         g->abort(1);
         return g;
       },
       {"Ann", "Bob", false, false, 1, "*", "aborted", "lobby", 300000, 300000,
        0, "5+0", 1, "abort", false}},
      {"a rematch resigned",
       [](site& s) {
         game_order o = site::order(true);
         o.live = true;
         o.white_time_given = o.black_time_given = true;
         o.white_ms = o.black_ms = 60000;
         game* first = s.make(o);
         string key;
         first->take_seat(1, "Bob", key);
         first->resign(1);
         // As the live face makes it: colours swapped, both seated.
         game_order r = o;
         r.name = "Bob";
         r.creator_white = true;
         game* next = s.make(r);
         next->take_seat(1, "Ann", key);
         const int seats[2] = {1, 0};
         first->rematch_made(str_of(s.number_of(next)), seats);
         next->resign(0);
         return next;
       },
       {"Bob", "Ann", false, false, 1, "0-1", "resignation", "rematch", 60000,
        60000, 0, "1+0", 0, "forfeit", false}},
      {"a game let go undecided",
       [](site& s) {
         game* g = s.make(site::order(true));
         site::move(g, 0, "b2-b3");
         return g;
       },
       {"Ann", "detached", false, false, 1, "*", "abandoned", "classic", 300000,
        300000, 0, "5+0", 1, nullptr, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    game* g = c.play(*games);
    ASSERT_NE(g, nullptr);
    GC_gcollect();
    std::string number = games->number_of(g);
    std::string text = journal_of(g);
    archived_game a = make_archived_game(number, *g, text, let_go_ms);
    const expected& e = c.e;
    EXPECT_EQ(a.number, number);
    EXPECT_EQ(a.white, e.white);
    EXPECT_EQ(a.black, e.black);
    EXPECT_EQ(a.white_computer, e.white_computer);
    EXPECT_EQ(a.black_computer, e.black_computer);
    EXPECT_EQ(a.level, e.level);
    EXPECT_EQ(a.result, e.result);
    EXPECT_EQ(a.reason, e.reason);
    EXPECT_EQ(a.origin, e.origin);
    EXPECT_EQ(a.white_ms, e.white_ms);
    EXPECT_EQ(a.black_ms, e.black_ms);
    EXPECT_EQ(a.increment_ms, e.increment_ms);
    EXPECT_EQ(a.control, e.control);
    EXPECT_EQ(a.plies, e.plies);
    EXPECT_EQ(a.started_ms, g->started_at());
    EXPECT_EQ(a.started_ms, record_time(text, "create"));
    EXPECT_EQ(a.ended_ms, e.end_record ? record_time(text, e.end_record, e.last)
                                       : let_go_ms);
    EXPECT_EQ(a.start_board, std_of(g->starting_board()));
    EXPECT_EQ(a.pgn, portable_notation(*g));
    EXPECT_NE(a.pgn.find(std::string("[Result \"") + e.result + "\"]"),
              std::string::npos)
        << a.pgn;
    EXPECT_NE(a.pgn.find("[Site \"http://h/" + number + "/\"]"),
              std::string::npos)
        << a.pgn;

    // The journal without the seat keys' records, every other kept.
    EXPECT_EQ(lines_of(a.journal, "key"), 0) << a.journal;
    for (const char* k : {"create", "move", "forfeit", "timeout", "abort",
                          "attach", "rematch_of", "live", "referee"})
      EXPECT_EQ(lines_of(a.journal, k), lines_of(text, k)) << k;

    // Replayed, the archived journal rebuilds the game as it ended.
    journal_reading* reading = read_journal(a.journal);
    ASSERT_EQ(reading->result, journal_reading::whole) << reading->why;
    std::string why;
    long long listed_at = 0;
    int misfit = -1;
    game* r = replay_journal(
        number, reading,
        {new unserved_lobby(), str_of("http://h/" + number + "/"), "/img/"},
        why, listed_at, misfit);
    ASSERT_NE(r, nullptr) << why;
    EXPECT_EQ(r->winner(), g->winner());
    EXPECT_EQ(r->end_reason(), g->end_reason());
    EXPECT_EQ(r->number_moves(), g->number_moves());
    EXPECT_EQ(r->is_live(), g->is_live());
    EXPECT_EQ(r->is_refereed(), g->is_refereed());
    EXPECT_EQ(std_of(r->rematch_of()), std_of(g->rematch_of()));
    for (int p = 0; p < 2; p++) {
      EXPECT_EQ(std_of(r->get_player(p)->get_name()),
                std_of(g->get_player(p)->get_name()));
      EXPECT_EQ(r->key_digest(p).length(), 0);
    }
    EXPECT_EQ(portable_notation(*r), a.pgn);
    archived_game again = make_archived_game(number, *r, a.journal, let_go_ms);
    EXPECT_EQ(again.reason, a.reason);
    EXPECT_EQ(again.origin, a.origin);
    EXPECT_EQ(again.ended_ms, a.ended_ms);
    EXPECT_EQ(again.journal, a.journal);
  }
}

// A seat's key digests are in the journal the game keeps, never in the
// archived one.
TEST_F(GameRecord, KeysAreLeftOut) {
  game* g = games->make(site::order(true));
  string key;
  g->grant_seat(0);
  g->take_seat(1, "Bob", key);
  g->grant_seat(1);
  g->revoke_seat(1);
  g->resign(0);
  std::string text = journal_of(g);
  // Ann's, Bob's on taking his seat, his again, and his taken back.
  ASSERT_EQ(lines_of(text, "key"), 4) << text;
  archived_game a = make_archived_game(games->number_of(g), *g, text, 0);
  EXPECT_EQ(lines_of(a.journal, "key"), 0);
  EXPECT_EQ(a.journal.find(std_of(g->key_digest(0))), std::string::npos);
  // The one line less for each, nothing else.
  EXPECT_EQ(journal_without_keys("antichess-journal 1\nkey 1 2 3 0 ab\n"
                                 "move 1 2 3 0 e2-e3\nkey 1 2 3 1 -\n"),
            "antichess-journal 1\nmove 1 2 3 0 e2-e3\n");
  // A name that begins with "key" is a name.
  EXPECT_EQ(journal_without_keys("name 1 2 3 0 key\nkeyword\n"),
            "name 1 2 3 0 key\nkeyword\n");
}

// A finished journal whose end was cut short, or that has a bad record,
// is taken up to its last good record; one that is no journal is refused.
TEST_F(GameRecord, AJournalIsReplayedUpToItsLastGoodRecord) {
  game* g = games->make(site::order(true));
  string key;
  g->take_seat(1, "Bob", key);
  site::move(g, 0, "e2-e3");
  site::move(g, 1, "b7-b5");
  g->resign(1);
  std::string number = games->number_of(g);
  std::string whole = journal_of(g);
  size_t resigned = whole.find("forfeit ");
  ASSERT_NE(resigned, std::string::npos);
  const struct {
    const char* what;
    std::string text;
    bool made;
    bool decided;
  } cases[] = {
      {"whole", whole, true, true},
      {"torn", whole + "move 17", true, true},
      {"cut in its last record", whole.substr(0, resigned + 10), true, false},
      {"a bad record",
       whole.substr(0, resigned) + "move 1 2 3\n" + whole.substr(resigned),
       true, false},
      {"a move that does not fit",
       whole.substr(0, resigned) + "move 1 2 3 1 e7-e1\n" +
           whole.substr(resigned),
       true, false},
      {"no journal", "hello\n", false, false},
      {"another game's", whole, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string kept, why;
    std::string as = std::string(c.what) == "another game's" ? "999" : number;
    game* r = replay_for_record(as, c.text, "http://h/", kept, why);
    if (!c.made) {
      EXPECT_EQ(r, nullptr);
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_NE(r, nullptr) << why;
    EXPECT_EQ(r->finished(), c.decided);
    EXPECT_EQ(r->number_moves(), 2);
    EXPECT_EQ(std_of(r->uri()), "http://h/" + number + "/");
    // What is kept is whole records, those replayed.
    EXPECT_EQ(c.text.compare(0, kept.size(), kept), 0);
    EXPECT_EQ(kept.back(), '\n');
    EXPECT_EQ(read_journal(kept)->result, journal_reading::whole);
    EXPECT_EQ(kept.size(), c.decided ? whole.size() : resigned);
    archived_game a = make_archived_game(number, *r, kept, 0);
    EXPECT_EQ(a.reason, c.decided ? "resignation" : "abandoned");
    // Undecided, it ended with its last record.
    if (!c.decided) {
      EXPECT_EQ(a.ended_ms, record_time(kept, "move", true));
    }
  }
}

}  // namespace
