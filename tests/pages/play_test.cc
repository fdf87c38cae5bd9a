// Whole games over the wire: one played by clicks on the board page against
// the computer, one played by a referee through ref_move; and names with
// HTML in them never reach a page raw.
#include <regex>

#include "pages_support.h"

namespace pages_test {
namespace {

// A fixed sequence of choices, so a failing game can be replayed.
struct chooser {
  unsigned state = 12345;
  size_t pick(size_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % n;
  }
};

TEST_F(PagesTest, GameAgainstTheComputerPlayedByClicksEndsWithAWinner) {
  // Small clocks: whatever happens, someone's time runs out soon.
  answer page;
  std::string n =
      start("name=Ann&opponent=Computer&side=white&wtime=60&btime=5", &page);
  ASSERT_NE(n, "");
  page = get("/" + n + "/0/player/1/set?can_go=y");
  ASSERT_EQ(page.status, 200);
  chooser choose;
  int moves_made = 0;
  for (int turn = 0; turn < 300 && !has_winner(page.body); turn++) {
    std::string b = board_of(page.body);
    ASSERT_EQ(b.size(), 64u) << page.body;
    std::vector<std::string> moves = legal_moves(b, 0);
    ASSERT_FALSE(moves.empty()) << page.body;
    std::string m = moves[choose.pick(moves.size())];
    int before = move_number_of(page.body);

    // Click the source square, then the destination, following the links.
    std::string href = square_link(page.body, m.substr(0, 2));
    ASSERT_NE(href, "") << m << "\n" << page.body;
    ASSERT_NE(href.find("board/select?"), std::string::npos);
    page = get(target_of(href));
    href = square_link(page.body, m.substr(3, 2));
    ASSERT_NE(href.find("board/dest?"), std::string::npos) << m << "\n"
                                                           << page.body;
    page = get(target_of(href));
    ASSERT_EQ(page.status, 200);
    int after = move_number_of(page.body);
    // Our move, and the computer's reply unless the game ended.
    ASSERT_TRUE(after == before + 2 ||
                (after == before + 1 && has_winner(page.body)))
        << m << " " << before << " -> " << after << "\n"
        << page.body;
    moves_made++;
  }
  EXPECT_TRUE(has_winner(page.body)) << page.body;
  EXPECT_GT(moves_made, 0);
  // A finished game still answers its pages.
  EXPECT_TRUE(has_winner(get("/" + n + "/display?player=1").body));
}

TEST_F(PagesTest, RefereeGamePlayedThroughRefMoveToTheEnd) {
  answer a = get("/ref_new_game?name=ref&side=B&wtime=5&btime=60");
  ASSERT_EQ(a.status, 200);
  std::string n = a.body.substr(0, a.body.find('\n'));
  const std::string p = "/" + n;

  // Refusals leave the game as it was: white (the computer) moves first, so
  // even a good black move is refused until then.
  EXPECT_EQ(get(p + "/ref_move?move=e7e5").body, "Bad Ref");
  EXPECT_EQ(get(p + "/ref_move?move=e7-e5").body, "Bad Ref");
  EXPECT_EQ(get(p + "/ref_move?a==b").body, "Bad Ref");
  answer page = get(p + "/display?player=1");
  EXPECT_EQ(move_number_of(page.body), 0);

  // The computer moves by itself from now on.
  page = get(p + "/0/player/0/set?can_go=y");
  ASSERT_EQ(move_number_of(page.body), 1);
  // An illegal move on the referee's turn leaves the board's message.
  EXPECT_EQ(get(p + "/ref_move?move=e7-e4").status, 400);
  page = get(p + "/display?player=1");
  EXPECT_EQ(move_number_of(page.body), 1);
  EXPECT_TRUE(page.has("<li> Invalid move: e7->e4\n</li>"));
  const std::regex answer_form(
      "([0-9]+)\nUntitled Player\n(yield|[a-h][1-8]->[a-h][1-8])\n"
      "([0-9]+) ([0-9]+)\n");
  chooser choose;
  std::smatch m;
  std::string third;
  for (int turn = 0; turn < 300 && !has_winner(page.body); turn++) {
    std::vector<std::string> moves = legal_moves(board_of(page.body), 1);
    ASSERT_FALSE(moves.empty()) << page.body;
    a = get(p + "/ref_move?move=" + moves[choose.pick(moves.size())]);
    ASSERT_EQ(a.status, 200);
    ASSERT_TRUE(std::regex_match(a.body, m, answer_form)) << a.body;
    EXPECT_EQ(m[1].str(), n);
    third = m[2];
    page = get(p + "/display?player=1");
  }
  ASSERT_TRUE(has_winner(page.body)) << page.body;
  // The third line names the computer's last move only when it has won.
  bool computer_won = page.has("<h2> White has won.</h2>");
  EXPECT_EQ(third != "yield", computer_won) << third;
  // A decided game answers any well-formed move with its state.
  a = get(p + "/ref_move?move=a7-a6");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(std::regex_match(a.body, answer_form)) << a.body;
}

TEST_F(PagesTest, NamesWithMarkupNeverAppearRaw) {
  // Every way a name gets into a page: the creator, a joining player, a
  // renamed computer, a renamed human, and the messages that quote names.
  answer a;
  std::vector<std::string> pages;
  std::string n = start("name=%3Cb%3EAnn&opponent=Human&side=white", &a);
  ASSERT_NE(n, "");
  pages.push_back(a.body);
  pages.push_back(get("/incomplete_games").body);
  pages.push_back(get("/" + n + "/0/player/1/attach?name=%3Cb%3EBob").body);
  pages.push_back(
      get("/" + n + "/0/player/1/set_name?name=%22%3E%3Cb%3E").body);
  pages.push_back(get("/" + n + "/0/board/select?player=1&square=e7").body);
  pages.push_back(get("/" + n + "/0/board/move?player=0&from=e2&to=e5").body);
  pages.push_back(get("/" + n + "/0/player/1/detach").body);
  pages.push_back(get("/incomplete_games").body);
  pages.push_back(get("/" + n + "/yield").body);
  pages.push_back(get("/" + n + "/0/player/1/forfeit").body);  // the winner
  pages.push_back(get("/" + n + "/display?player=0").body);

  std::string c = start("name=x&opponent=Computer&side=white");
  ASSERT_NE(c, "");
  pages.push_back(get("/" + c + "/0/player/1/set_name?name=%3Cb%3EHal").body);
  pages.push_back(
      get("/" + c + "/0/player/1/detach").body);  // not attached: 404
  pages.push_back(get("/" + c + "/0/player/0/detach").body);
  pages.push_back(get("/incomplete_games").body);

  for (size_t i = 0; i < pages.size(); i++) {
    EXPECT_EQ(pages[i].find("<b>"), std::string::npos) << i << ": " << pages[i];
  }
  EXPECT_NE(pages[0].find("&lt;b&gt;Ann"), std::string::npos);
  EXPECT_NE(pages[1].find("Opponent's name: &lt;b&gt;Ann<br>"),
            std::string::npos);
  EXPECT_NE(pages[3].find("VALUE=\"&quot;&gt;&lt;b&gt;\""), std::string::npos)
      << pages[3];
  EXPECT_NE(pages.back().find("Opponent's name: &lt;b&gt;Hal<br>"),
            std::string::npos);

  // The referee's plain-text lines carry the name as given.
  a = get("/ref_new_game?name=%3Cb%3Er&side=B&wtime=30&btime=30");
  std::string r = a.body.substr(0, a.body.find('\n'));
  EXPECT_EQ(get("/" + r + "/0/player/0/set_name?name=%3Cb%3EHal").status, 200);
  a = get("/" + r + "/ref_move?move=x");
  EXPECT_EQ(a.status, 400);
  get("/" + r + "/0/player/0/make_move");
  std::vector<std::string> moves =
      legal_moves(board_of(get("/" + r + "/display?player=1").body), 1);
  ASSERT_FALSE(moves.empty());
  a = get("/" + r + "/ref_move?move=" + moves[0]);
  EXPECT_NE(a.body.find("\n<b>Hal\n"), std::string::npos) << a.body;
}

// The referee's answer is plain text, one field a line: a name with line
// breaks is refused, and one with markup cannot be taken for a page.
TEST_F(PagesTest, RefereeAnswerKeepsNamesToTheirLine) {
  answer a = get("/ref_new_game?name=ref&side=B&wtime=30&btime=30");
  ASSERT_EQ(a.status, 200);
  EXPECT_NE(a.head.find("Content-type: text/plain\n"), std::string::npos)
      << a.head;
  std::string r = a.body.substr(0, a.body.find('\n'));
  EXPECT_EQ(get("/" + r + "/0/player/0/set_name?name=ref%0D%0Ayield%0A1%201")
                .status,
            400);
  ASSERT_EQ(get("/" + r + "/0/player/0/set_name?name=%3Cscript%3Ealert(1)"
                "%3C%2Fscript%3Eyield1%201")
                .status,
            200);
  get("/" + r + "/0/player/0/make_move");
  std::vector<std::string> moves =
      legal_moves(board_of(get("/" + r + "/display?player=1").body), 1);
  ASSERT_FALSE(moves.empty());
  a = get("/" + r + "/ref_move?move=" + moves[0]);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_NE(a.head.find("Content-type: text/plain\n"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      a.body, m,
      std::regex(r + "\n<script>alert\\(1\\)</script>yield1 1\n"
                     "([^\n]*)\n([0-9]+) ([0-9]+)\n")))
      << a.body;
}

}  // namespace
}  // namespace pages_test
