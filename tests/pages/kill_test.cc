// The server is killed (SIGKILL) at random moments, 200 times, while games
// of every kind are played: person against person, person against the
// computer (short clock), and a referee game. After each restart every game
// shows exactly what its players were last told (clocks aside), no game is
// missing, and no game is there twice.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "restart_support.h"

namespace pages_test {
namespace {

enum class kind { people, computer, referee };

struct tracked {
  kind k;
  std::string number;
  std::string pages[2];  // the viewers' last pages received, comparable
  bool known[2] = {false, false};
  int moves = 0;         // moves its players were told of
  bool decided = false;
};

class KillTest : public RestartTest {
 protected:
  // A whole game page: its answer arrived complete.
  static bool whole_page(const answer& a) {
    return a.status == 200 && a.body.size() >= 14 &&
           a.body.compare(a.body.size() - 14, 14, "</BODY></HTML>") == 0;
  }

  // Starts a game of kind k; false when the server died before answering.
  bool start_game(kind k, tracked& g) {
    g = tracked();
    g.k = k;
    answer a;
    if (k == kind::people) {
      a = get("/new_game?name=Ann&opponent=Human&side=white");
    } else if (k == kind::computer) {
      // The computer (black) moves by itself with two seconds for the game.
      a = get("/new_game?name=Cy&opponent=Computer&side=white&wtime=3000"
              "&btime=2");
      if (!whole_page(a)) return false;
      g.number = number_in(a.body);
      a = get("/" + g.number + "/0/player/1/set?can_go=y");
    } else {
      a = get("/ref_new_game?name=ref&side=B&wtime=2&btime=3000");
      if (a.status != 200 || a.body.find("\nstarted\n") == std::string::npos)
        return false;
      g.number = a.body.substr(0, a.body.find('\n'));
      return true;
    }
    if (!whole_page(a)) return false;
    if (g.number.empty()) g.number = number_in(a.body);
    note(g, a, 0);
    return true;
  }

  void note(tracked& g, const answer& a, int viewer) {
    g.pages[viewer] = comparable(a.body, base());
    g.known[viewer] = true;
    g.moves = std::max(g.moves, move_number_of(a.body));
    g.decided = has_winner(a.body);
  }

  // One change to g, then both viewers' pages; false when an answer did
  // not arrive whole (the server died).
  bool act(tracked& g, std::mt19937& random) {
    const std::string p = "/" + g.number + "/";
    answer a = stranger_get(p + "display?player=0");
    if (!whole_page(a)) return false;
    note(g, a, 0);
    if (g.decided) return true;
    int to_move = a.body.find("black's turn") != std::string::npos ? 1 : 0;
    std::vector<std::string> moves = legal_moves(board_of(a.body), to_move);
    if (moves.empty()) return true;
    std::string m = moves[random() % moves.size()];
    std::string at = p + std::to_string(move_number_of(a.body)) + "/";
    // Whatever the request changes, the pages seen before are no longer
    // what the players were last told until its answer arrives.
    g.known[0] = g.known[1] = false;
    if (g.k == kind::referee && to_move == 0) {
      a = get(p + "opponent_move");
      if (!whole_page(a)) return false;
    } else if (g.k == kind::referee) {
      a = get(p + "ref_move?move=" + m);
      if (a.status != 200 || a.body.empty() || a.body.back() != '\n')
        return false;
      g.moves++;
    } else {
      a = get(at + "board/move?player=" + std::to_string(to_move) +
              "&from=" + m.substr(0, 2) + "&to=" + m.substr(3, 2));
      if (!whole_page(a)) return false;
      note(g, a, to_move);
    }
    for (int v = 0; v < 2; v++) {
      a = stranger_get(p + "display?player=" + std::to_string(v));
      if (!whole_page(a)) return false;
      note(g, a, v);
    }
    return true;
  }
};

TEST_F(KillTest, TwoHundredKillsLoseNothingAnyoneWasTold) {
  std::mt19937 random(20261215);
  std::vector<tracked> games;
  const kind kinds[] = {kind::people, kind::computer, kind::referee};
  int creations_cut = 0;  // game starts the server may have made unanswered
  int exact = 0;          // pages found equal to the last ones received
  for (int kill = 0; kill < 200; kill++) {
    // Every kind has an undecided game to play.
    for (kind k : kinds) {
      bool playing = false;
      for (const tracked& g : games) playing |= g.k == k && !g.decided;
      if (playing) continue;
      tracked g;
      if (start_game(k, g)) {
        games.push_back(g);
      } else {
        creations_cut++;
        break;
      }
    }
    // The killer strikes within a few milliseconds, wherever the server is.
    pid_t pid = server->pid();
    int delay_us = static_cast<int>(random() % 15000);
    std::thread killer([pid, delay_us] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      ::kill(pid, SIGKILL);
    });
    for (bool alive = true; alive && !games.empty();) {
      tracked& g = games[random() % games.size()];
      alive = act(g, random);
    }
    killer.join();
    restart(false);

    // Every game is back as its players last saw it.
    for (tracked& g : games) {
      for (int v = 0; v < 2; v++) {
        answer a =
            stranger_get("/" + g.number + "/display?player=" + std::to_string(v));
        ASSERT_TRUE(whole_page(a))
            << "kill " << kill << ": game " << g.number << " is missing\n"
            << a.head << a.body;
        std::string now = comparable(a.body, base());
        ASSERT_GE(move_number_of(a.body), g.moves)
            << "kill " << kill << ": game " << g.number << " lost a move";
        if (g.known[v]) {
          ASSERT_EQ(now, g.pages[v])
              << "kill " << kill << ": game " << g.number << " viewer " << v;
          exact++;
        }
        note(g, a, v);
      }
    }
    // One journal a game; an unanswered start may have left one more.
    std::set<std::string> journals = files_in(games_folder());
    journals.erase("damaged");
    journals.erase("finished");
    for (const tracked& g : games)
      ASSERT_EQ(journals.erase(g.number + ".journal"), 1u) << g.number;
    size_t aside = files_in(games_folder() + "/damaged").size();
    ASSERT_LE(journals.size() + aside, static_cast<size_t>(creations_cut))
        << "kill " << kill;
  }
  // The comparisons above were made, not skipped.
  EXPECT_GT(exact, 200);
  int moves = 0;
  for (const tracked& g : games) moves += g.moves;
  EXPECT_GT(moves, 50);
}

}  // namespace
}  // namespace pages_test
