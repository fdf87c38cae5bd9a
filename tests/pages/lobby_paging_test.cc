// The lobby pages the open games of every shard by the pair (when listed,
// game number), so that no game is skipped or shown twice, even when many
// were listed in the same millisecond (a shard just restarted); a game
// keeps when it was listed over a restart; and what another shard wrote
// to Redis is taken only when it is what a shard writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_board.h"
#include "game.h"
#include "game/scanned_members.h"
#include "http_response.h"
#include "human_player.h"
#include "lobby_share.h"
#include "quiet_loop.h"
#include "request.h"
#include "restart_support.h"
#include "server_process.h"
#include "top_node.h"

namespace pages_test {
namespace {

// The numbers a lobby page offers to join, in order.
std::vector<std::string> joinable(const std::string& page) {
  std::vector<std::string> numbers;
  std::regex link("href=\"/play/([0-9]+)\">Play");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), link);
       it != std::sregex_iterator(); ++it)
    numbers.push_back((*it)[1]);
  return numbers;
}

// The target of a page's "Older games" link, or "".
std::string older(const std::string& page) {
  std::smatch m;
  std::regex link("<a href=\"/(play\\?before=[0-9]+-[0-9]+)\">Older games</a>");
  return std::regex_search(page, m, link) ? m[1].str() : "";
}

resp_value* bulk(const std::string& text) {
  resp_value* v = new resp_value();
  v->kind = resp_value::bulk;
  v->text = str_of(text);
  return v;
}

struct LobbyPaging : public ::testing::Test {
  scanned_members<LobbyPaging> scanned{this};
  quiet_loop loop;
  top_node* root = new top_node("http://h/", "/a/");
  testing_support::reserved_port nobody;  // where no Redis listens

  std::string lobby(const std::string& target) {
    std::ostringstream out;
    root->get(target.c_str(), request::get_of(target.c_str()))->send(out);
    return out.str();
  }
  // Every page from the newest on, following the links.
  std::vector<std::string> walk() {
    std::vector<std::string> all;
    std::string target = "play";
    for (int pages = 0; !target.empty() && pages < 100; pages++) {
      std::string page = lobby(target);
      for (const std::string& n : joinable(page)) all.push_back(n);
      target = older(page);
    }
    return all;
  }
};

TEST_F(LobbyPaging, ShardsGamesListedInTheSameMillisecondAreNeitherSkippedNorRepeated) {
  shard_place place;
  place.index = 0;
  place.count = 2;
  root->serve_as(place);
  // This shard's 30 games, listed now.
  std::set<std::string> expected;
  for (int i = 0; i < 30; i++) {
    std::string number = std::to_string(1000 + 2 * i);
    new game(new token_board({1}), new human_player("Ann", 5000, root, false),
             new human_player("detached", 5000, root, true),
             string("http://h/") + number.c_str() + "/", "", true);
    expected.insert(number);
  }
  top_node::open first;
  ASSERT_TRUE(root->open_table()->find("1000", first));
  // The other shard's 30, just restarted: ten listed in the same
  // millisecond as this shard's first, twenty in one a second earlier.
  lobby_share* share =
      new lobby_share(&loop, root, place, "127.0.0.1:" + std::to_string(nobody.port()));
  resp_value* list = new resp_value();
  list->kind = resp_value::list;
  for (int i = 0; i < 30; i++) {
    std::string number = std::to_string(2001 + 2 * i);
    long long wall = i < 10 ? first.wall_ms : first.wall_ms - 1000;
    list->items.append(bulk(number + " " + std::to_string(wall) + " 1:3+2 Bo"));
    expected.insert(number);
  }
  share->reply(1, list);
  ASSERT_EQ(share->others().length(), 30);
  root->share_lobby_with(share);

  std::vector<std::string> shown = walk();
  EXPECT_EQ(shown.size(), 60u);
  EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), expected);
  // Newest first: by when listed, then by number.
  std::vector<listing_place> places;
  for (const std::string& n : shown) {
    listing_place p;
    top_node::open o;
    p.number = std::stoull(n);
    p.wall_ms = root->open_table()->find(n.c_str(), o)
                    ? o.wall_ms
                    : (n < "2021" ? first.wall_ms : first.wall_ms - 1000);
    places.push_back(p);
  }
  EXPECT_TRUE(std::is_sorted(places.rbegin(), places.rend()));
}

TEST_F(LobbyPaging, WhatAnotherShardWroteIsTakenOnlyWhenItIsAnEntry) {
  shard_place writer;
  writer.index = 1;
  writer.count = 3;
  const std::string long_name(65, 'n');
  const struct {
    std::string text;
    bool taken;
  } cases[] = {
      {"4 1712345678901 0 Ann", true},
      {"7 1712345678901 1:3+2 Ann Lee", true},
      {"10 1712345678901 1:1/2+60 \xC3\x89lodie", true},
      {"4 1712345678901 0:20_s+0 Ann", true},
      {"4 1712345678901 0:1.5+2 Ann", true},
      {"4 1712345678901 0:white_20_s+0,_black_25_s+0 Ann", true},
      {"4 1712345678901 0 " + std::string(64, 'n'), true},
      // Not this shard's number (4 % 3 == 1; these are not).
      {"3 1712345678901 0 Ann", false},
      {"5 1712345678901 0 Ann", false},
      // Numbers and times that are not plain decimal.
      {"/evil.example/x 1712345678901 0 Ann", false},
      {"0x4 1712345678901 0 Ann", false},
      {"-2 1712345678901 0 Ann", false},
      {"18446744073709551619 1712345678901 0 Ann", false},
      {"4 -5 0 Ann", false},
      {"4 0 0 Ann", false},
      {"4 17e11 0 Ann", false},
      // Seats and time controls a game does not have.
      {"4 1712345678901 2 Ann", false},
      {"4 1712345678901 0:<b>+1 Ann", false},
      {"4 1712345678901 0:3+ Ann", false},
      {"4 1712345678901 0:3.3+2 Ann", false},
      {"4 1712345678901 0:0.50+2 Ann", false},
      {"4 1712345678901 0:2/3+0 Ann", false},
      {"4 1712345678901 0:white_20_s+0 Ann", false},
      {"4 1712345678901 0:20_s Ann", false},
      // Names a player may not have, and missing fields.
      {"4 1712345678901 0 " + long_name, false},
      {"4 1712345678901 0 A\x01nn", false},
      {"4 1712345678901 0 A\x7Fnn", false},
      {"4 1712345678901 0 \xC2\x85", false},
      {"4 1712345678901 0 ", false},
      {"4 1712345678901 0", false},
      {"", false},
      {"4 1712345678901 0 " + std::string(100000, 'n'), false},
  };
  for (const auto& c : cases) {
    lobby_share::entry* e = lobby_share::entry_of(str_of(c.text), writer);
    EXPECT_EQ(e != nullptr, c.taken) << c.text.substr(0, 80);
  }
  lobby_share::entry* e =
      lobby_share::entry_of(str_of("7 1712345678901 1:3+2 Ann Lee"), writer);
  ASSERT_TRUE(e);
  EXPECT_EQ(std_of(e->key), "7");
  EXPECT_EQ(e->pn, 1);
  EXPECT_EQ(std_of(e->control), "3+2");
  EXPECT_EQ(std_of(e->name), "Ann Lee");
  EXPECT_EQ(e->place.text(), "1712345678901-7");

  // A list read from Redis: what is not an entry, a game listed twice and
  // everything past a shard's share are dropped.
  shard_place place;
  place.index = 0;
  place.count = 3;
  root->serve_as(place);
  lobby_share* share = new lobby_share(
      &loop, root, place, "127.0.0.1:" + std::to_string(nobody.port()));
  resp_value* list = new resp_value();
  list->kind = resp_value::list;
  list->items.append(bulk("4 1712345678999 0 Twice"));
  list->items.append(bulk("4 1712345678902 0 Twice"));
  list->items.append(bulk("/evil.example/x 1712345679000 0 Eve"));
  resp_value* nested = new resp_value();
  nested->kind = resp_value::list;
  nested->items.append(bulk("7 1712345678901 0 Nested"));
  list->items.append(nested);
  for (int i = 0; i < 1500; i++)
    list->items.append(bulk(std::to_string(10 + 3 * i) + " 1712345678901 0 P"));
  share->reply(1, list);
  EXPECT_EQ(share->others().length(), lobby_share::max_published - 3);
  // What is shown is escaped, and joins only this site's own games.
  root->share_lobby_with(share);
  std::string page = lobby("play");
  EXPECT_EQ(page.find("evil"), std::string::npos);
  EXPECT_NE(page.find("data-api=\"/4/api/\" href=\"/play/4\">Play white "
                      "against Twice"),
            std::string::npos)
      << page;
}

// Over the wire with journals: a shard that restarts lists its open
// games where they were, so a page's link to older games still leads to
// the same games.
class LobbyRestart : public RestartTest {};

TEST_F(LobbyRestart, OpenGamesKeepTheirPlaceOverARestart) {
  restart_with({{"ANTICHESS_CREATE_RATE", "0"}});
  for (int i = 0; i < 25; i++) {
    const std::string form =
        "name=P" + std::to_string(i) + "&opponent=person&side=white&minutes=3";
    answer a = split(server->raw(
        "POST /play/new HTTP/1.0\r\nHost: localhost\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(form.size()) + "\r\n\r\n" + form));
    ASSERT_EQ(a.status, 303) << a.body;
  }
  std::string first = stranger_get("/play").body;
  std::string link = older(first);
  ASSERT_NE(link, "");
  std::string second = stranger_get("/" + link).body;
  ASSERT_EQ(joinable(first).size(), 20u);
  ASSERT_EQ(joinable(second).size(), 5u);
  restart();
  std::string first_again = stranger_get("/play").body;
  EXPECT_EQ(joinable(first_again), joinable(first));
  EXPECT_EQ(older(first_again), link);
  EXPECT_EQ(joinable(stranger_get("/" + link).body), joinable(second));
}

}  // namespace
}  // namespace pages_test
