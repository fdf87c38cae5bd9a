// Every journal keyword of the format's table, written by a real game and
// read back: each case plays a game that records the keyword, the site is
// rebuilt from the journals as after a restart (through the game layer's
// replay), and the rebuilt game shows the keyword's effect.
#include <gc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cookie_jar.h"
#include "game.h"
#include "game/scanned_members.h"
#include "game_journal.h"
#include "html_escape.h"
#include "human_player.h"
#include "in_process_site.h"
#include "machine_player.h"
#include "pages_support.h"
#include "restart_support.h"
#include "scratch_folder.h"
#include "top_node.h"

namespace {

using reply = pages_test::answer;

struct JournalRoundTrip : public ::testing::Test {
  scanned_members<JournalRoundTrip> scanned{this};
  pages_test::site_folder folder{"round_trip"};
  std::string games = games_folder();
  top_node* root = new top_node("http://h/", "/a/");
  cookie_jar ann, bob, cy;

  static std::string games_folder() {
    char* here = ::get_current_dir_name();
    std::string out = std::string(here) + "/games";
    std::free(here);
    return out;
  }
  void SetUp() override { root->keep_games_in(new journal_shelf(games, true)); }

  reply send(cookie_jar& jar, const std::string& uri,
             const std::string& body = "", const char* type = nullptr,
             top_node* on = nullptr) {
    return pages_test::ask_site(on ? on : root, jar, uri, body, type);
  }
  reply act(cookie_jar& jar, const std::string& g, const std::string& what,
            const std::string& body = "{}", top_node* on = nullptr) {
    return send(jar, "/" + g + "/api/" + what, body, "application/json", on);
  }
  // A classic game of Ann's (white) against opponent; its number.
  std::string classic(const std::string& opponent = "Human",
                      const std::string& extra = "") {
    std::string page =
        send(ann, "/new_game?name=Ann&side=white&opponent=" + opponent + extra)
            .body;
    size_t at = page.find("http://h/") + 9;
    return page.substr(at, page.find('/', at) - at);
  }
  // A lobby game of Ann's (white); its number.
  std::string live(const std::string& fields) {
    reply made = send(ann, "/play/new", "name=Ann&side=white&" + fields,
                      "application/x-www-form-urlencoded");
    std::smatch m;
    std::regex location("Location: /play/([0-9]+)");
    return std::regex_search(made.head, m, location) ? m[1].str() : "";
  }
  // A lobby game between Ann and Bob that Bob resigned after Ann's move,
  // and its rematch, offered by Ann and taken by Bob.
  std::string rematched() {
    std::string g = live("minutes=5&opponent=person");
    act(bob, g, "join", "{\"name\":\"Bob\"}");
    act(ann, g, "move", "{\"move\":\"e2-e3\"}");
    act(bob, g, "resign");
    act(ann, g, "rematch");
    act(bob, g, "rematch");
    return g;
  }
  std::string journal_of(const std::string& g) {
    return testing_support::file_text(games + "/" + g + ".journal");
  }
  void write_journal(const std::string& g, const std::string& text) {
    std::ofstream(games + "/" + g + ".journal", std::ios::trunc) << text;
  }
  // The site rebuilt from the journals, as a restarted server has it.
  top_node* restarted() {
    top_node* second = new top_node("http://h/", "/a/");
    second->keep_games_in(new journal_shelf(games, true));
    second->recover_games();
    return second;
  }
};

// The journal's records of keyword.
int records_of(const std::string& journal, const std::string& keyword) {
  std::istringstream in(journal);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, keyword.size() + 1, keyword + " ") == 0) n++;
  return n;
}

// The journal with one more record, keyword and fields, stamped with the
// time and clocks of its last record.
std::string with_record(const std::string& journal, const char* keyword,
                        const char* fields) {
  size_t last = journal.rfind('\n', journal.size() - 2) + 1;
  std::istringstream line(journal.substr(last));
  std::string was, wall, clock0, clock1;
  line >> was >> wall >> clock0 >> clock1;
  return journal + keyword + " " + wall + " " + clock0 + " " + clock1 + " " +
         fields + "\n";
}

TEST_F(JournalRoundTrip, EveryKeywordComesBackThroughARestart) {
  typedef std::string (*play)(JournalRoundTrip&);
  typedef void (*check)(JournalRoundTrip&, top_node* after, game* before,
                        game* rebuilt, const std::string& g);
  const struct {
    const char* keyword;
    play made;
    check shown;
  } cases[] = {
      {"create", [](JournalRoundTrip& t) { return t.classic(); },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_EQ(std_of(r->get_player(0)->get_name()), "Ann");
         EXPECT_TRUE(r->person_seated(0));
         EXPECT_TRUE(r->seat_open(1));
         EXPECT_EQ(r->number_moves(), 0);
       }},
      {"referee",
       [](JournalRoundTrip& t) {
         reply r = t.send(
             t.cy, "/ref_new_game?name=ref&side=W&wtime=60&btime=60&level=3");
         return r.body.substr(0, r.body.find('\n'));
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_TRUE(r->is_refereed());
         // The computer's level is kept too.
         ASSERT_NE(r->computer(), nullptr);
         EXPECT_EQ(r->computer()->get_level(), 3);
       }},
      {"key", [](JournalRoundTrip& t) { return t.classic(); },
       [](JournalRoundTrip& t, top_node* after, game* b, game* r,
          const std::string& g) {
         EXPECT_EQ(std_of(r->key_digest(0)), std_of(b->key_digest(0)));
         EXPECT_NE(r->key_digest(0).length(), 0);
         // The key given before the restart still acts for its seat.
         EXPECT_EQ(t.send(t.ann, "/" + g + "/0/player/0/set_name?name=Al",
                          "", nullptr, after)
                       .status,
                   200);
         EXPECT_EQ(t.send(t.cy, "/" + g + "/0/player/0/set_name?name=Cy", "",
                          nullptr, after)
                       .status,
                   403);
       }},
      {"move",
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         t.send(t.ann, "/" + g + "/move?move=e2-e3");
         t.act(t.bob, g, "move", "{\"move\":\"e7-e5\"}");
         return g;
       },
       [](JournalRoundTrip& t, top_node* after, game* b, game*,
          const std::string& g) {
         EXPECT_EQ(b->number_moves(), 2);
         std::string board = "\"board\":[\"rnbqkbnr\",\"pppp.ppp\","
                             "\"........\",\"....p...\",\"........\","
                             "\"....P...\",\"PPPP.PPP\",\"RNBQKBNR\"]";
         EXPECT_TRUE(t.send(t.cy, "/" + g + "/api/state", "", nullptr, after)
                         .has(board));
       }},
      {"think",
       // A computer thinks in a worker only under a server loop (which the
       // restart tests run); here the journal is the real game's up to the
       // computer's move, with the record a server writes when the search
       // starts, as a server killed during the search leaves it.
       [](JournalRoundTrip& t) {
         std::string page =
             t.send(t.ann, "/new_game?name=Ann&side=black&opponent=Computer"
                           "&wtime=3&btime=600")
                 .body;
         size_t at = page.find("http://h/") + 9;
         std::string g = page.substr(at, page.find('/', at) - at);
         std::string j = t.journal_of(g);
         EXPECT_EQ(j.find("\nmove "), std::string::npos) << j;
         t.write_journal(g, with_record(j, "think", "0"));
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         // Rebuilt, the computer thinks again and makes its move.
         EXPECT_EQ(r->number_moves(), 1);
       }},
      {"forfeit",
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         t.send(t.ann, "/" + g + "/yield");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_EQ(r->winner(), 1);
         EXPECT_EQ(r->end_reason(), game::ending::resignation);
       }},
      {"timeout",
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         t.send(t.ann, "/" + g + "/0/player/0/set_time?msecs=0");
         // The next request settles the clocks: white, to move, is out.
         t.send(t.cy, "/" + g + "/display?player=0");
         EXPECT_EQ(records_of(t.journal_of(g), "forfeit"), 0);
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_EQ(r->winner(), 1);
         EXPECT_EQ(r->end_reason(), game::ending::time);
       }},
      {"decided",
       // Every move made decides the game at once when it leaves a side
       // without a move, so a real game writes the record only when a
       // refused move finds the board decided; the record is added to a
       // real game's journal as that game would write it.
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.write_journal(g, with_record(t.journal_of(g), "decided", "1"));
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_EQ(r->winner(), 1);
         EXPECT_TRUE(r->finished());
         EXPECT_FALSE(r->seat_open(1));
       }},
      {"name",
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.send(t.ann, "/" + g + "/0/player/0/set_name?name=Ann%20Lee");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_EQ(std_of(r->get_player(0)->get_name()), "Ann Lee");
       }},
      {"time",
       [](JournalRoundTrip& t) {
         std::string g = t.classic("Computer");
         t.send(t.ann, "/" + g + "/0/player/1/set_time?msecs=4500");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_EQ(r->get_player(1)->get_time(), 4500);
       }},
      {"attach",
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_TRUE(r->person_seated(1));
         EXPECT_EQ(std_of(r->get_player(1)->get_name()), "Bob");
         EXPECT_FALSE(r->seat_open(1));
       }},
      {"detach",
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.send(t.bob, "/" + g + "/attach?name=Bob");
         t.send(t.ann, "/" + g + "/0/player/0/detach");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_TRUE(r->seat_free(0));
         EXPECT_TRUE(r->seat_open(0));
         EXPECT_TRUE(r->person_seated(1));
       }},
      {"setting",
       [](JournalRoundTrip& t) {
         std::string g = t.classic("Computer");
         t.send(t.ann, "/" + g + "/0/player/1/set?can_go=y");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         ASSERT_NE(r->computer(), nullptr);
         EXPECT_TRUE(r->computer()->get_can_go());
       }},
      {"level",
       [](JournalRoundTrip& t) {
         std::string g = t.live("minutes=5&opponent=computer");
         t.act(t.ann, g, "computer", "{\"level\":3}");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         ASSERT_NE(r->computer(), nullptr);
         EXPECT_EQ(r->computer()->get_level(), 3);
       }},
      {"message",
       [](JournalRoundTrip& t) {
         std::string g = t.classic();
         t.send(t.ann, "/" + g + "/move?move=e2-e5");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game* b, game* r, const std::string&) {
         ASSERT_EQ(r->get_messages().length(), b->get_messages().length());
         ASSERT_GT(r->get_messages().length(), 0);
         // As the journal keeps a message: the name escaped, the words.
         auto kept = [](const game_message* m) {
           return std_of(m->html ? m->words : html_escape(m->name) + m->words);
         };
         for (int i = 0; i < r->get_messages().length(); i++)
           EXPECT_EQ(kept(r->get_messages()[i]), kept(b->get_messages()[i]));
         EXPECT_EQ(kept(r->get_messages()[r->get_messages().length() - 1]),
                   "Invalid move.");
       }},
      {"live",
       [](JournalRoundTrip& t) {
         return t.live("minutes=5&increment=3&opponent=person");
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_TRUE(r->is_live());
         EXPECT_EQ(r->increment_ms(), 3000);
       }},
      {"abort",
       [](JournalRoundTrip& t) {
         std::string g = t.live("minutes=5&opponent=person");
         t.act(t.ann, g, "abort");
         return g;
       },
       [](JournalRoundTrip&, top_node*, game*, game* r, const std::string&) {
         EXPECT_TRUE(r->finished());
         EXPECT_EQ(r->end_reason(), game::ending::aborted);
       }},
      {"versions", [](JournalRoundTrip& t) { return t.classic(); },
       [](JournalRoundTrip&, top_node*, game* b, game* r, const std::string&) {
         // Rebuilt, the game never shows a version it showed before.
         EXPECT_GT(r->version(), b->version());
       }},
      {"rematch", [](JournalRoundTrip& t) { return t.rematched(); },
       [](JournalRoundTrip&, top_node* after, game* b, game* r,
          const std::string&) {
         ASSERT_GT(b->next_game().length(), 0);
         EXPECT_EQ(std_of(r->next_game()), std_of(b->next_game()));
         EXPECT_NE(after->game_numbered(r->next_game()), nullptr);
         EXPECT_EQ(r->may_rematch(0), game::refusal::rematched);
       }},
      {"claimed",
       [](JournalRoundTrip& t) {
         std::string g = t.rematched();
         t.send(t.bob, "/" + g + "/api/state");  // Bob's browser claims
         return g;
       },
       [](JournalRoundTrip& t, top_node* after, game*, game* r,
          const std::string& g) {
         // Bob's key of the rematch was given before the restart: leaving
         // the old game now leaves his seat of the rematch as it is.
         game* next = after->game_numbered(r->next_game());
         ASSERT_NE(next, nullptr);
         EXPECT_EQ(t.act(t.bob, g, "leave", "{}", after).status, 200);
         EXPECT_TRUE(next->person_seated(0));
         EXPECT_TRUE(next->person_seated(1));
       }},
      {"rematch_of",
       [](JournalRoundTrip& t) {
         // The record is the rematch's own.
         std::string g = t.rematched();
         return std_of(t.root->game_numbered(g.c_str())->next_game());
       },
       [](JournalRoundTrip&, top_node* after, game* b, game* r,
          const std::string&) {
         ASSERT_GT(b->rematch_of().length(), 0);
         EXPECT_EQ(std_of(r->rematch_of()), std_of(b->rematch_of()));
         // The game it is the rematch of names it as its rematch.
         game* earlier = after->game_numbered(r->rematch_of());
         ASSERT_NE(earlier, nullptr);
         EXPECT_EQ("http://h/" + std_of(earlier->next_game()) + "/",
                   std_of(r->uri()));
       }},
  };
  // Each keyword of the format has its case, and no case is of another.
  std::set<std::string> covered;
  for (const auto& c : cases) {
    EXPECT_NE(journal_keyword_named(c.keyword), nullptr) << c.keyword;
    covered.insert(c.keyword);
  }
  for (const journal_keyword& k : journal_keywords)
    EXPECT_EQ(covered.count(k.name), 1u) << "no case for " << k.name;
  EXPECT_EQ(covered.size(), std::size(journal_keywords));
  std::vector<std::string> numbers;
  for (const auto& c : cases) {
    std::string g = c.made(*this);
    ASSERT_FALSE(g.empty()) << c.keyword;
    EXPECT_GT(records_of(journal_of(g), c.keyword), 0)
        << c.keyword << ":\n" << journal_of(g);
    numbers.push_back(g);
    GC_gcollect();
  }
  top_node* after = restarted();
  for (size_t i = 0; i < numbers.size(); i++) {
    SCOPED_TRACE(cases[i].keyword);
    game* before = root->game_numbered(numbers[i].c_str());
    game* rebuilt = after->game_numbered(numbers[i].c_str());
    ASSERT_NE(before, nullptr);
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_NE(rebuilt, before);
    cases[i].shown(*this, after, before, rebuilt, numbers[i]);
    GC_gcollect();
  }
  EXPECT_EQ(pages_test::files_in(games).count("damaged"), 0u);
}

}  // namespace
