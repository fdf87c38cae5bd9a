// A game whose starting position leaves a side without a move starts
// decided, by the rule that decides after a move (that side wins, "no
// moves left"), whichever face made it: the classic new_game with a board
// file, the lobby's pasted position and board file, the referee's
// ref_new_game. No clock runs, no computer is waited on, both faces show
// the result, and so does the game rebuilt from its journal.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "restart_support.h"

namespace pages_test {
namespace {

// The position notation's ranks as a board file's rows.
std::string rows_of(const std::string& placement) {
  std::string rows, row;
  for (char c : placement + "/") {
    if (c == '/') {
      rows += row + "\n";
      row.clear();
    } else if (c >= '1' && c <= '8') {
      row.append(static_cast<size_t>(c - '0'), '-');
    } else {
      row += c;
    }
  }
  return rows;
}

std::string form_escape(const std::string& s) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class NoMoveStart : public RestartTest {
 protected:
  // A lobby game from the form; its number, or "".
  std::string lobby(const std::string& form) {
    answer a = split(server->raw(
        "POST /play/new HTTP/1.0\r\nHost: localhost\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form));
    EXPECT_EQ(a.status, 303) << form << "\n" << a.body;
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    return std::regex_search(a.head, m, location) ? m[1].str() : "";
  }
  // The game as every face shows it: decided for winner before a move.
  void expect_decided(const std::string& g, const char* winner,
                      const std::string& what) {
    SCOPED_TRACE(what + " game " + g);
    std::string state = stranger_get("/" + g + "/api/state").body;
    EXPECT_NE(state.find("\"ply\":0"), std::string::npos) << state;
    EXPECT_NE(state.find(std::string("\"result\":{\"winner\":\"") + winner +
                         "\",\"reason\":\"no moves left\"}"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("\"running\":null"), std::string::npos) << state;
    EXPECT_NE(state.find("\"thinking\":false"), std::string::npos) << state;
    std::string page = stranger_get("/" + g + "/display?player=0").body;
    std::string heading = std::string("<h2> ") +
                          (winner[0] == 'w' ? "White" : "Black") +
                          " has won.</h2>";
    EXPECT_NE(page.find(heading), std::string::npos) << page;
  }
};

TEST_F(NoMoveStart, EveryFaceStartsTheGameDecided) {
  restart_with({{"ANTICHESS_CREATE_RATE", "0"}});
  const struct {
    const char* position;  // placement and side to move
    const char* winner;
  } cases[] = {
      // Each pawn blocks the other: white, to move, has no move.
      {"8/8/8/8/8/p7/P7/8 w", "white"},
      // Pawns on their last rank cannot move.
      {"P7/8/8/8/8/8/8/7p w", "white"},
      // No white piece at all, and an empty board.
      {"k7/8/8/8/8/8/8/8 w", "white"},
      {"8/8/8/8/8/8/8/8 w", "white"},
      // Black, to move, has no move; white would have.
      {"8/8/8/8/8/8/p7/P6K b", "black"},
      // The side not to move has no piece: it wins, as after any move.
      {"8/8/8/8/8/8/8/K7 w", "black"},
  };
  std::vector<std::pair<std::string, const char*>> made;
  for (const auto& c : cases) {
    std::string notation = c.position;
    std::string placement = notation.substr(0, notation.find(' '));
    char side = notation.back() == 'b' ? 'B' : 'W';
    std::string file = std::string(1, side) + "\n60 60\n" + rows_of(placement);
    SCOPED_TRACE(notation);

    // The classic pages, with the computer to move when black is.
    server->write_file("start.brd", file);
    std::string classic =
        start("name=Ann&opponent=Computer&side=" +
              std::string(side == 'B' ? "W" : "B") + "&load=start.brd");
    ASSERT_FALSE(classic.empty());
    made.push_back({classic, c.winner});

    // The lobby: the pasted position against the computer, which is to
    // move, and the board file against a person, which lists nothing.
    std::string fen = lobby(
        "name=Ann&opponent=computer&minutes=3&side=" +
        std::string(side == 'B' ? "white" : "black") +
        "&fen=" + form_escape(notation));
    ASSERT_FALSE(fen.empty());
    made.push_back({fen, c.winner});
    std::string uploaded =
        lobby("name=Ann&opponent=person&side=white&minutes=file&board_text=" +
              form_escape(file));
    ASSERT_FALSE(uploaded.empty());
    made.push_back({uploaded, c.winner});

    // The referee's game starts from initial.brd (white to move there).
    server->write_file("initial.brd", file);
    std::string ref =
        stranger_get("/ref_new_game?name=ref&side=B&wtime=60&btime=60").body;
    std::string number = ref.substr(0, ref.find('\n'));
    EXPECT_NE(ref.find("\nstarted\n"), std::string::npos) << ref;
    made.push_back({number, c.winner});
    server->write_file("initial.brd", initial_brd);
  }
  for (const auto& m : made) expect_decided(m.first, m.second, "new");
  EXPECT_TRUE(stranger_get("/play").has("No game is waiting for an opponent"));
  // Rebuilt from their journals, they are decided the same way.
  restart(false);
  for (const auto& m : made) expect_decided(m.first, m.second, "rebuilt");
  EXPECT_TRUE(stranger_get("/play").has("No game is waiting for an opponent"));
}

}  // namespace
}  // namespace pages_test
