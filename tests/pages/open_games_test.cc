#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_board.h"
#include "game.h"
#include "http_response.h"
#include "request.h"
#include "game/scanned_members.h"
#include "human_player.h"
#include "machine_player.h"
#include "open_list.h"
#include "top_node.h"

namespace {

struct OpenGames : public ::testing::Test {
  scanned_members<OpenGames> scanned{this};
  top_node* root = new top_node("http://h/", "/a/");
  // The listed seat for g, or -1 when g is not listed.
  int listed_seat(game* g) {
    top_node::open o;
    if (!root->open_table()->find(g->uri().substring(9, 2), o)) return -1;
    EXPECT_EQ(o.g, g);
    return o.pn;
  }
};

TEST_F(OpenGames, DetachListsAndAttachUnlists) {
  human_player* h = new human_player("Ann", 5000, root, false);
  machine_player* m = new machine_player(5000, false);
  game* g = new game(new token_board({1, 2}), h, m, "http://h/11/", "", true);
  EXPECT_EQ(listed_seat(g), -1);
  EXPECT_FALSE(root->is_detached(g));
  h->detach();
  EXPECT_FALSE(h->is_attached());
  EXPECT_EQ(listed_seat(g), 0);
  EXPECT_TRUE(root->is_detached(g));
  h->attach("Bob");
  EXPECT_TRUE(h->is_attached());
  EXPECT_EQ(h->get_name(), string("Bob"));
  EXPECT_EQ(listed_seat(g), -1);
  h->detach();
  EXPECT_EQ(listed_seat(g), 0);
  EXPECT_EQ(root->open_table()->count(), 1);
}

TEST_F(OpenGames, FreeSeatIsListedWhenTheGameIsMade) {
  human_player* creator = new human_player("Ann", 5000, root, false);
  human_player* seat = new human_player("detached", 5000, root, true);
  game* g = new game(new token_board({1, 2}), creator, seat, "http://h/12/", "",
                     true);
  EXPECT_EQ(listed_seat(g), 1);
  EXPECT_EQ(seat->get_number(), 1);
  EXPECT_FALSE(seat->clock_running());
}

// Both seats left: the game leaves the table but stays playable. Taking
// either seat again lists the game with the other seat, and taking that
// one too unlists it; nothing reaches a fatal check on the way.
TEST_F(OpenGames, GameWhoseBothSeatsAreLeft) {
  human_player* a = new human_player("Ann", 5000, root, false);
  human_player* b = new human_player("detached", 5000, root, true);
  game* g = new game(new token_board({1, 2}), a, b, "http://h/13/", "", true);
  ASSERT_EQ(listed_seat(g), 1);
  a->detach();
  EXPECT_EQ(listed_seat(g), -1);
  EXPECT_FALSE(root->is_detached(g));
  EXPECT_EQ(root->open_table()->count(), 0);

  b->attach("Bea");  // a stale join form for seat 1
  EXPECT_TRUE(b->is_attached());
  EXPECT_EQ(listed_seat(g), 0);
  a->attach("Al");
  EXPECT_EQ(listed_seat(g), -1);
  // The game was kept whole and can still be played.
  token_move m(0);
  EXPECT_EQ(g->apply(m, 0), move_made);
}

TEST_F(OpenGames, SeveralGamesAreKeptApart) {
  human_player* a = new human_player("A", 5000, root, false);
  human_player* b = new human_player("detached", 5000, root, true);
  human_player* c = new human_player("detached", 5000, root, true);
  human_player* d = new human_player("D", 5000, root, false);
  game* g1 = new game(new token_board({1}), a, b, "http://h/21/", "", true);
  game* g2 = new game(new token_board({1}), c, d, "http://h/22/", "", false);
  EXPECT_EQ(listed_seat(g1), 1);
  EXPECT_EQ(listed_seat(g2), 0);
  c->attach("Cy");
  EXPECT_EQ(listed_seat(g1), 1);
  EXPECT_EQ(listed_seat(g2), -1);
}

// The incomplete-games page is one walk of the table: 30,000 entries (all
// for one game here) are each written once. Looking each one up again as it
// came, as before, took minutes at this size.
TEST_F(OpenGames, IncompleteGamesPageListsAHugeTableInOneWalk) {
  human_player* a = new human_player("<Ann>", 5000, root, false);
  human_player* b = new human_player("detached", 5000, root, true);
  game* g = new game(new token_board({1}), a, b, "http://h/41/", "", true);
  map<string, top_node::open>* table = root->open_table();
  const int n = 30000;
  for (int i = 0; i < n; i++) table->add_new(string_of(100000 + i), {g, 1, 0});
  std::ostringstream out;
  root->incomplete_games(nullptr)->body(out);
  std::string page = out.str();
  int sections = 0;
  for (size_t at = 0; (at = page.find("<h2>About this game</h2>", at)) !=
                      std::string::npos;
       at++)
    sections++;
  EXPECT_EQ(sections, n + 1);  // and the game's own entry
  EXPECT_NE(page.find("Opponent's name: &lt;Ann&gt;<br>"), std::string::npos);
}

// However many games are listed, the page shows the newest listing first,
// and a game listed again moves to the front.
TEST_F(OpenGames, PageListsTheNewestListingFirst) {
  const int n = 12;  // enough for the table to have grown several times
  human_player* seats[n];
  for (int i = 0; i < n; i++) {
    seats[i] = new human_player("A", 5000, root, false);
    new game(new token_board({1}), seats[i],
             new human_player("detached", 5000, root, true),
             string("http://h/") + string_of(10 + i) + "/", "", true);
  }
  // Game 13's free seat is taken and then left again: listed anew.
  human_player* joiner = dynamic_cast<human_player*>(
      seats[3]->get_game()->get_player(1));
  ASSERT_NE(joiner, nullptr);
  joiner->attach("Bo");
  joiner->detach();
  std::ostringstream out;
  root->incomplete_games(nullptr)->body(out);
  std::string page = out.str();
  std::vector<int> order;
  for (size_t at = 0; (at = page.find("action=\"http://h/", at)) !=
                      std::string::npos;
       at++)
    order.push_back(std::stoi(page.substr(at + 17)));
  std::vector<int> expected = {13};
  for (int i = n - 1; i >= 0; i--)
    if (i != 3) expected.push_back(10 + i);
  EXPECT_EQ(order, expected);
}

// The ordered listing agrees with a plain ordered model through a long run
// of listings and removals in any order, many of them in the same
// millisecond: a full walk newest first, and where every page starts.
TEST(OpenList, AgreesWithAnOrderedModel) {
  open_list* listing = new open_list;
  std::map<listing_place, int> model;  // place -> pn
  long long wall = 1000;
  unsigned state = 7;
  auto next = [&](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  for (int step = 0; step < 4000; step++) {
    if (model.empty() || next(3) != 0) {
      wall += next(4) == 0 ? 1 : 0;  // times grow, often not at all
      listing_place place;
      place.wall_ms = wall;
      do place.number = next(1u << 20);
      while (model.count(place));
      int pn = static_cast<int>(next(2));
      listing->add(string_of(static_cast<long>(place.number)), nullptr, pn,
                   place);
      model[place] = pn;
    } else {
      auto it = model.begin();
      std::advance(it, next(static_cast<unsigned>(model.size())));
      ASSERT_TRUE(listing->remove(it->first));
      EXPECT_FALSE(listing->remove(it->first));
      model.erase(it);
    }
    if (step % 250 != 0) continue;
    ASSERT_EQ(listing->count(), static_cast<int>(model.size()));
    std::vector<listing_place> walked, expected;
    for (open_list::entry* e = listing->newest_before(listing_place::top()); e;
         e = e->next_older()) {
      walked.push_back(e->place);
      EXPECT_EQ(number_of_key(e->key), e->place.number);
      EXPECT_EQ(e->pn, model[e->place]);
    }
    for (auto it = model.rbegin(); it != model.rend(); ++it)
      expected.push_back(it->first);
    ASSERT_EQ(walked, expected);
    // Below every listed place (the next one is the page after it), and
    // below places between them.
    std::vector<listing_place> befores = {listing_place::top()};
    for (auto it = model.begin(); it != model.end(); ++it) {
      befores.push_back(it->first);
      listing_place between = it->first;
      between.number++;
      befores.push_back(between);
    }
    for (const listing_place& before : befores) {
      auto it = model.lower_bound(before);
      open_list::entry* e = listing->newest_before(before);
      if (it == model.begin())
        EXPECT_EQ(e, nullptr) << before.text();
      else
        EXPECT_EQ(e ? e->place.text() : "none", std::prev(it)->first.text())
            << before.text();
    }
  }
}

TEST(OpenList, PlacesReadOnlyTheirOwnText) {
  listing_place p;
  ASSERT_TRUE(p.read("1712345678901-18446744073709551615"));
  EXPECT_EQ(p.wall_ms, 1712345678901LL);
  EXPECT_EQ(p.number, 18446744073709551615ULL);
  EXPECT_EQ(p.text(), "1712345678901-18446744073709551615");
  for (const char* bad :
       {"", "-", "12", "12-", "-12", "1-2-3", "1-18446744073709551616",
        "9223372036854775808-1", "x-1", "1-1x", " 1-1", "+1-1"}) {
    listing_place q = p;
    EXPECT_FALSE(q.read(bad)) << bad;
    EXPECT_EQ(q.text(), p.text()) << bad;
  }
}

// The lobby shows the open games newest first, twenty a page, each page
// linking to the older ones; a page whose first game left the list in the
// meantime still starts where it should.
TEST_F(OpenGames, LobbyShowsOpenGamesAPageAtATime) {
  const int n = 45;
  std::vector<human_player*> free_seats;
  for (int i = 0; i < n; i++) {
    human_player* seat = new human_player("detached", 5000, root, true);
    free_seats.push_back(seat);
    new game(new token_board({1}),
             new human_player(string(("P" + std::to_string(i)).c_str()), 5000,
                              root, false),
             seat, string("http://h/") + string_of(100 + i) + "/", "", true);
  }
  auto lobby = [&](const std::string& target) {
    std::ostringstream out;
    root->get(string(target.c_str()), request::get_of(target.c_str()))->send(out);
    return out.str();
  };
  auto games_on = [](const std::string& page) {
    std::vector<int> numbers;
    std::regex link(
        "<li><a class=\"button join\" data-api=\"/[0-9]+/api/\" "
        "href=\"/play/([0-9]+)\">Play black against P");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
         it != std::sregex_iterator(); ++it)
      numbers.push_back(std::stoi((*it)[1]));
    return numbers;
  };
  auto older_link = [](const std::string& page) {
    std::smatch m;
    std::regex link(
        "<a href=\"(/play\\?before=[0-9]+-[0-9]+)\">Older games</a>");
    return std::regex_search(page, m, link) ? m[1].str().substr(1) : "";
  };
  std::string page = lobby("play");
  EXPECT_NE(page.find("45 games are waiting for an opponent"), std::string::npos);
  std::vector<int> expected;
  for (int i = n - 1; i >= n - 20; i--) expected.push_back(100 + i);
  EXPECT_EQ(games_on(page), expected);
  std::string second = older_link(page);
  ASSERT_NE(second, "") << page;
  // Meanwhile the last game of the first page (where the second starts)
  // and one of the second are taken.
  free_seats[n - 20]->attach("Cy");
  free_seats[n - 22]->attach("Di");
  std::vector<int> rest;
  for (int i = n - 21; i >= 0; i--)
    if (i != n - 22) rest.push_back(100 + i);
  page = lobby(second);
  EXPECT_EQ(games_on(page),
            std::vector<int>(rest.begin(), rest.begin() + 20));
  EXPECT_NE(page.find("<a href=\"/play\">Newest games</a>"), std::string::npos);
  page = lobby(older_link(page));
  EXPECT_EQ(games_on(page), std::vector<int>(rest.begin() + 20, rest.end()));
  EXPECT_EQ(older_link(page), "");
  // A number that is no listing's shows the newest.
  EXPECT_EQ(games_on(lobby("play?before=x")).front(), 100 + n - 1);
}

using OpenGamesDeathTest = OpenGames;

TEST_F(OpenGamesDeathTest, TableConsistencyChecks) {
  human_player* a = new human_player("A", 5000, root, false);
  machine_player* m = new machine_player(5000, false);
  game* g = new game(new token_board({1}), a, m, "http://h/31/", "", true);
  EXPECT_DEATH(root->remove_from_detached(g),
               "Game is not detached, how can I remove_from_detached\\?");
  root->add_to_detached(g, 0);
  EXPECT_DEATH(root->add_to_detached(g, 0),
               "No, you can't detach yourself twice.");
}

}  // namespace
