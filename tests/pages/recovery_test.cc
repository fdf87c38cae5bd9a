// Games survive a restart: every kind of change comes back after a kill,
// rebuilding a journal gives the game that the same requests give on a
// fresh server, journals that cannot be read are set aside while the rest
// are served, a computer that was to think thinks again, and retired games
// leave the games folder.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "archive_store.h"
#include "restart_support.h"

namespace pages_test {
namespace {

// Games of every kind with every kind of change the journal records; the
// numbers of the games made, in order.
struct played {
  std::vector<std::string> games;
};

class RecoveryTest : public RestartTest {
 protected:
// Requests whose outcome does not depend on the computer's search: people
// moving, renaming, setting clocks, leaving and taking seats, messages,
// the computer's name and setting, forfeits, and a referee game.
played play_without_searches() {
  RecoveryTest& t = *this;
  played out;
  // A name the journal escapes (a blank and a '%'; names hold no line
  // breaks).
  std::string h = t.start("name=Ann%20%25&opponent=Human&side=white");
  out.games.push_back(h);
  t.get("/" + h + "/0/board/move?player=0&from=e2&to=e3");
  t.get("/" + h + "/1/board/move?player=0&from=d2&to=d3");  // out of turn
  t.get("/" + h + "/1/board/move?player=1&from=d7&to=d5");
  t.get("/" + h + "/2/board/move?player=0&from=a2&to=a5");  // refused
  t.get("/" + h + "/2/player/0/set_name?name=Ann%20Lee");
  t.get("/" + h + "/2/player/1/set_time?time=100");
  t.get("/" + h + "/2/player/1/detach");
  t.stranger_get("/" + h + "/2/player/1/attach?name=Bob%20%26%20co");
  t.get("/" + h + "/2/board/move?player=0&from=f1&to=b5");

  std::string c =
      t.start("name=Cy&opponent=Computer&side=black&wtime=30&btime=600");
  out.games.push_back(c);
  t.get("/" + c + "/0/player/0/set_name?name=Hal");
  t.get("/" + c + "/0/player/0/set_time?msecs=4500");

  std::string f = t.start("name=Di&opponent=Computer&side=white");
  out.games.push_back(f);
  t.get("/" + f + "/0/board/move?player=0&from=g2&to=g4");
  t.get("/" + f + "/yield");

  std::string o = t.start("name=Ed&opponent=Human&side=black");
  out.games.push_back(o);

  answer r = t.stranger_get("/ref_new_game?name=ref&side=W&wtime=60&btime=60");
  std::string n = r.body.substr(0, r.body.find('\n'));
  out.games.push_back(n);
  t.stranger_get("/" + n + "/ref_move?move=b2-b4");
  return out;
}

// Every page that shows a game's state, made comparable.
std::map<std::string, std::string> pages_of(const played& p) {
  RecoveryTest& t = *this;
  std::map<std::string, std::string> pages;
  for (size_t i = 0; i < p.games.size(); i++) {
    std::string g = "/" + p.games[i] + "/";
    std::string tag = "game " + std::to_string(i) + " ";
    for (const char* word :
         {"display?player=0", "display?player=1", "game.pgn"}) {
      std::string page = t.stranger_get(g + word).body;
      for (size_t at = page.find(p.games[i]); at != std::string::npos;
           at = page.find(p.games[i], at))
        page.replace(at, p.games[i].size(), "GAME");
      pages[tag + word] = comparable(page, t.base());
    }
  }
  std::string open = t.stranger_get("/incomplete_games").body;
  for (size_t i = 0; i < p.games.size(); i++)
    for (size_t at = open.find(p.games[i]); at != std::string::npos;
         at = open.find(p.games[i], at))
      open.replace(at, p.games[i].size(), "GAME" + std::to_string(i));
  pages["open games"] = comparable(open, t.base());
  return pages;
}
};

TEST_F(RecoveryTest, EveryKindOfChangeComesBackAfterAKill) {
  played p = play_without_searches();
  // A computer's move too, made on request.
  get("/" + p.games[1] + "/0/player/0/make_move");
  get("/" + p.games[1] + "/1/player/0/set?can_go=n");
  std::map<std::string, std::string> before = pages_of(p);
  ASSERT_NE(before["game 0 display?player=0"].find("Move Number 3"),
            std::string::npos)
      << before["game 0 display?player=0"];
  ASSERT_NE(before["game 1 display?player=1"].find("Move Number 1"),
            std::string::npos);

  restart();
  std::map<std::string, std::string> after = pages_of(p);
  for (const auto& page : before) EXPECT_EQ(after[page.first], page.second)
      << page.first;
  EXPECT_EQ(files_in(games_folder()).count("damaged"), 0u);

  // The seats' keys still belong to their holders: the creator moves with
  // the key given before the kill, a stranger is refused.
  const std::string h = "/" + p.games[0] + "/";
  EXPECT_EQ(stranger_get(h + "3/board/move?player=1&from=c7&to=c6").status,
            403);
  // Bob holds black's seat now, not this browser.
  EXPECT_EQ(get(h + "3/board/move?player=1&from=c7&to=c6").status, 403);
  EXPECT_EQ(get(h + "3/player/0/set_name?name=Ann").status, 200);
  answer moved = get("/" + p.games[1] + "/1/board/move?player=1&from=e7&to=e6");
  EXPECT_EQ(moved.status, 200);
  EXPECT_EQ(move_number_of(moved.body), 2) << moved.body;
}

TEST_F(RecoveryTest, RebuiltGameEqualsTheSameRequestsOnAFreshServer) {
  played first = play_without_searches();
  restart();
  std::map<std::string, std::string> rebuilt = pages_of(first);

  // The same requests, from a fresh browser, on a fresh server without
  // journals.
  scoped_env off("ANTICHESS_JOURNAL", "0");
  server.reset();
  testing_support::remove_folder(dir_);
  dir_ = testing_support::make_scratch_folder("fresh");
  server.reset(new server_process(dir_));
  server->write_file("initial.brd", initial_brd);
  cookies.clear();
  played second = play_without_searches();
  EXPECT_EQ(files_in(dir_).count("games"), 0u);
  std::map<std::string, std::string> fresh = pages_of(second);
  ASSERT_EQ(fresh.size(), rebuilt.size());
  for (const auto& page : fresh) EXPECT_EQ(rebuilt[page.first], page.second)
      << page.first;
}

TEST_F(RecoveryTest, UnreadableJournalsAreSetAsideAndTheRestServed) {
  std::string n = start("name=Ann&opponent=Human&side=white");
  get("/" + n + "/0/board/move?player=0&from=e2&to=e3");
  server.reset();  // stopped between requests: every record whole
  std::string journal = games_folder() + "/" + n + ".journal";
  std::string whole = testing_support::file_text(journal);
  ASSERT_EQ(whole.back(), '\n');
  // A record cut short by the kill follows the whole ones.
  std::ofstream(journal, std::ios::app) << "move 17000000 1 2 1 d7-";
  struct bad {
    const char* file;
    std::string text;
  };
  const bad damaged[] = {
      {"111.journal", "\x7f" "ELF garbage\n\x01\x02"},
      {"222.journal", ""},
      {"333.journal", "antichess-journal 9\ncreate ...\n"},
      {"444.journal", whole},  // another game's records under this number
      {"not-a-number.journal", whole},
  };
  for (const bad& b : damaged)
    std::ofstream(games_folder() + "/" + b.file) << b.text;

  server.reset(new server_process(dir_));
  answer page = stranger_get("/" + n + "/display?player=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(move_number_of(page.body), 1);
  // The torn tail is gone, so what is written next follows a whole line.
  EXPECT_EQ(testing_support::file_text(journal), whole);
  EXPECT_EQ(get("/" + n + "/1/board/move?player=1&from=d7&to=d5").status, 200);
  std::set<std::string> aside = files_in(games_folder() + "/damaged");
  for (const bad& b : damaged) EXPECT_EQ(aside.count(b.file), 1u) << b.file;
  EXPECT_EQ(files_in(games_folder()),
            (std::set<std::string>{n + ".journal", "damaged"}));
  // One line for each journal set aside and one for the torn one.
  std::string err = error_output();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
  for (const bad& b : damaged)
    EXPECT_NE(err.find(b.file), std::string::npos) << err;
  EXPECT_EQ(stranger_get("/444/display?player=0").status, 404);

  restart();
  page = stranger_get("/" + n + "/display?player=1");
  EXPECT_EQ(move_number_of(page.body), 2) << page.body;
}

// A journal of a game against the computer, which is to move: with the
// given setting, and perhaps a record that it began to think.
std::string computer_to_move(const std::string& number, bool moves_by_itself,
                             bool thinking) {
  std::string text =
      "antichess-journal 1\n"
      "create 1700000000000 5000000 300000000 " + number +
      " b W%0A5000%20300000%0Arnbqkbnr%0Apppppppp%0A--------%0A--------%0A"
      "--------%0A--------%0APPPPPPPP%0ARNBQKBNR%0A computer "
      "Untitled%20Player 1 human Ann 1 " + (moves_by_itself ? "1" : "0") +
      "\n";
  if (thinking) text += "think 1700000001000 4900000 300000000 0\n";
  return text;
}

TEST_F(RecoveryTest, AComputerToMoveThinksAgainAfterTheRestart) {
  const struct {
    const char* number;
    bool moves_by_itself, thinking;
    int moves_after;
  } cases[] = {
      {"1001", false, true, 1},   // asked to move, the server stopped
      {"1002", true, false, 1},   // moves by itself
      {"1003", false, false, 0},  // waits for a request
  };
  stop();
  for (const auto& c : cases)
    std::ofstream(games_folder() + "/" + c.number + ".journal")
        << computer_to_move(c.number, c.moves_by_itself, c.thinking);
  server.reset(new server_process(dir_));
  for (const auto& c : cases) {
    // A page of a game whose computer thinks waits for its move.
    answer page =
        stranger_get(std::string("/") + c.number + "/display?player=1");
    EXPECT_EQ(move_number_of(page.body), c.moves_after) << c.number;
  }
  // The computer's move is in the journal: it survives another restart.
  restart();
  EXPECT_EQ(move_number_of(stranger_get("/1001/display?player=1").body), 1);
}

class RetiringTest : public RecoveryTest {
 protected:
  void SetUp() override {
    // A decided game is let go at the next look (about every second).
    ::setenv("ANTICHESS_RETIRE_DECIDED", "0", 1);
    RecoveryTest::SetUp();
  }
  void TearDown() override {
    RecoveryTest::TearDown();
    ::unsetenv("ANTICHESS_RETIRE_DECIDED");
  }
  // Waits until the journal has left the games folder (the hang limit is
  // far beyond the one-second look).
  bool gone(const std::string& file) {
    for (int i = 0; i < 600; i++) {
      if (files_in(games_folder()).count(file) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// Without an archive, as the setting says.
TEST_F(RetiringTest, RetiredJournalsMoveToFinishedOrAreDeleted) {
  scoped_env no_archive("ANTICHESS_DATABASE", "off");
  for (bool keep : {true, false}) {
    scoped_env setting("ANTICHESS_KEEP_FINISHED", keep ? "1" : "0");
    restart(false);
    std::string n = start("name=Ann&opponent=Computer&side=white");
    std::string live = start("name=Bo&opponent=Human&side=white");
    get("/" + n + "/yield");
    ASSERT_TRUE(gone(n + ".journal")) << keep;
    EXPECT_EQ(files_in(games_folder() + "/finished").count(n + ".journal"),
              keep ? 1u : 0u);
    restart();
    EXPECT_EQ(stranger_get("/" + n + "/display?player=0").status, 404);
    EXPECT_EQ(stranger_get("/" + live + "/display?player=0").status, 200);
  }
}

// With an archive (the default), a retired game's journal waits in
// finished/ until the archive has the game, whatever ANTICHESS_KEEP_FINISHED
// says, and then goes.
TEST_F(RetiringTest, WithAnArchiveAJournalGoesOnceItsGameIsArchived) {
  restart(false);
  std::string n = start("name=Ann&opponent=Computer&side=white");
  get("/" + n + "/yield");
  ASSERT_TRUE(gone(n + ".journal"));
  std::string finished = games_folder() + "/finished";
  bool deleted = false;
  for (int i = 0; i < 600 && !deleted; i++) {
    deleted = files_in(finished).count(n + ".journal") == 0;
    if (!deleted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(deleted);
  auto store = make_archive_store(dir_ + "/archive.sqlite");
  std::string why;
  ASSERT_TRUE(store->open(why)) << why;
  archived_game g;
  ASSERT_EQ(store->find(n, g, why), 1) << why;
  EXPECT_EQ(g.reason, "resignation");
  EXPECT_EQ(g.white, "Ann");
  EXPECT_EQ(g.origin, "classic");
}

// The computer's level comes back: given when a referee starts the game, or
// changed later through the live interface.
TEST_F(RecoveryTest, TheComputersLevelComesBack) {
  answer ref = get("/ref_new_game?name=ref&side=W&wtime=300&btime=300&level=6");
  ASSERT_EQ(ref.status, 200) << ref.body;
  std::string refereed = ref.body.substr(0, ref.body.find('\n'));
  std::string lobby = start("name=Ann&opponent=Computer&side=white&wtime=300&btime=300");
  ASSERT_NE(lobby, "");
  std::string body = "{\"level\":3}";
  answer changed = split(server->raw(
      "POST /" + lobby + "/api/computer HTTP/1.0\r\nHost: localhost\r\n" +
      cookie_line("/" + lobby + "/api/computer") +
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body));
  ASSERT_EQ(changed.status, 200) << changed.body;

  restart();
  EXPECT_TRUE(stranger_get("/" + refereed + "/api/state").has("\"level\":6"));
  EXPECT_TRUE(stranger_get("/" + lobby + "/api/state").has("\"level\":3"));
  EXPECT_EQ(files_in(games_folder()).count("damaged"), 0u);
}

// A lobby game keeps what makes it one: its fair clocks, its increment and
// an abort.
TEST_F(RecoveryTest, ALobbyGamesClocksIncrementAndAbortComeBack) {
  cookie_jar bob;
  auto post = [this](const std::string& target, const std::string& body,
                     const std::string& type, cookie_jar* jar = nullptr) {
    answer a = split(server->raw(
        "POST " + target + " HTTP/1.0\r\nHost: localhost\r\n" +
        (jar ? jar->line_for(target) : cookie_line(target)) +
        "Content-Type: " + type + "\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body));
    if (jar)
      jar->keep(a.head);
    else
      keep_cookies(a.head);
    return a;
  };
  std::string games[2];
  for (std::string& g : games) {
    answer made = post("/play/new",
                       "name=Ann&opponent=person&side=white&minutes=1&increment=3",
                       "application/x-www-form-urlencoded");
    ASSERT_EQ(made.status, 303) << made.head;
    size_t at = made.head.find("Location: /play/");
    ASSERT_NE(at, std::string::npos);
    g = made.head.substr(at + 16, made.head.find_first_of("\r\n", at) - at - 16);
  }
  // The first game is played a move a side, the second aborted.
  const std::string json = "application/json";
  ASSERT_EQ(post("/" + games[0] + "/api/join", "{\"name\":\"Bob\"}", json, &bob).status, 200);
  ASSERT_EQ(post("/" + games[0] + "/api/move", "{\"move\":\"e2-e3\"}", json).status, 200);
  ASSERT_EQ(post("/" + games[0] + "/api/move", "{\"move\":\"e7-e6\"}", json, &bob).status, 200);
  ASSERT_EQ(post("/" + games[1] + "/api/abort", "{}", json).status, 200);

  restart();
  answer played = stranger_get("/" + games[0] + "/api/state");
  EXPECT_TRUE(played.has("\"black\":60000,\"running\":\"white\"")) << played.body;
  EXPECT_TRUE(played.has("\"increment_ms\":3000")) << played.body;
  answer aborted = stranger_get("/" + games[1] + "/api/state");
  EXPECT_TRUE(aborted.has("\"result\":{\"winner\":null,\"reason\":\"aborted\"}"))
      << aborted.body;
  EXPECT_TRUE(aborted.has("\"white\":60000,\"black\":60000,\"running\":null"))
      << aborted.body;
  EXPECT_EQ(files_in(games_folder()).count("damaged"), 0u);
}

// A bad record in the middle of a journal (a record cut short by a failed
// write and then more records, garbage, a move the game does not allow)
// costs only the records from it on: the game comes back up to the record
// before it, still listed, and the rest is kept aside.
TEST_F(RecoveryTest, ABadRecordInTheMiddleKeepsTheGameUpToIt) {
  std::string n = start("name=Ann&opponent=Human&side=white");
  get("/" + n + "/0/board/move?player=0&from=e2&to=e3");
  get("/" + n + "/1/board/move?player=1&from=e7&to=e6");
  server.reset();
  const std::string journal = games_folder() + "/" + n + ".journal";
  const std::string whole = testing_support::file_text(journal);
  const std::string last = "move 1 2 3 0 d2-d3\n";
  const struct {
    const char* what;
    std::string bad;
  } cases[] = {
      {"cut short", last.substr(0, 9)},
      {"garbage", "\x01\x02garbage\n"},
      {"does not fit", "move 1 299000000 300000000 0 e2-e5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string rest = c.bad + last + "name 1 2 3 1 Bea\n";
    std::ofstream(journal, std::ios::trunc) << whole << rest;
    server.reset(new server_process(dir_));
    answer page = stranger_get("/" + n + "/display?player=0");
    EXPECT_EQ(move_number_of(page.body), 2) << page.body;
    EXPECT_EQ(page.body.find("Bea"), std::string::npos);
    EXPECT_NE(stranger_get("/incomplete_games").body.find(n), std::string::npos);
    EXPECT_EQ(testing_support::file_text(journal), whole);
    EXPECT_EQ(testing_support::file_text(games_folder() + "/damaged/" + n +
                                         ".journal.rest"),
              rest);
    std::string err = error_output();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("bad record"), std::string::npos) << err;
    // What is written next follows the good records.
    EXPECT_EQ(get("/" + n + "/2/board/move?player=0&from=d2&to=d3").status,
              200);
    restart();
    EXPECT_EQ(move_number_of(stranger_get("/" + n + "/display?player=0").body),
              3);
    server.reset();
  }
}

// A journal set aside whole leaves nothing behind: no page, and no listing
// on the live lobby nor on the classic open-games page.
TEST_F(RecoveryTest, AJournalSetAsideIsListedNowhere) {
  stop();
  const std::string create =
      "create 1700000000000 300000000 300000000 555 w "
      "W%0A300000%20300000%0Arnbqkbnr%0Apppppppp%0A--------%0A--------%0A"
      "--------%0A--------%0APPPPPPPP%0ARNBQKBNR%0A human Ann 1 human "
      "detached 0 0\n";
  std::ofstream(games_folder() + "/555.journal")
      << "antichess-journal 1\n" << create.substr(0, 60) << "\n" << create;
  std::ofstream(games_folder() + "/556.journal")
      << "antichess-journal 1\n" << create;  // another game's number
  server.reset(new server_process(dir_));
  // Answered once the journals have been looked at.
  EXPECT_EQ(stranger_get("/555/display?player=0").status, 404);
  EXPECT_EQ(files_in(games_folder() + "/damaged"),
            (std::set<std::string>{"555.journal", "556.journal"}));
  EXPECT_NE(stranger_get("/play").body.find("No game is waiting"),
            std::string::npos);
  EXPECT_NE(stranger_get("/incomplete_games").body.find("No Incomplete Games"),
            std::string::npos);
}

}  // namespace
}  // namespace pages_test
