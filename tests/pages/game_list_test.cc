// The finished games' list and export asked in place (the archive's jobs
// run at once): pages of 50 newest first, going on from the place the last
// page names; the filters; values that do not read answer 400; names are
// escaped; the export writes every game that matches, a batch at a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "archive_support.h"
#include "archive_worker.h"
#include "archived_games.h"
#include "cookie_jar.h"
#include "game/scanned_members.h"
#include "game_list.h"
#include "in_process_site.h"
#include "pages_support.h"
#include "request.h"
#include "top_node.h"

namespace {

using pages_test::listed_record;
using pages_test::query_value;
using reply = pages_test::answer;

// Midnight, 2026-03-01 UTC, and a minute.
const long long march_1 = 1772323200000LL;
const long long minute = 60000;

// get_current_dir_name hands back a malloc'd string that the caller must free, so the path is
// copied into out before the free.
std::string here() {
  char* at = ::get_current_dir_name();
  std::string out = at;
  std::free(at);
  return out;
}

// The games a page lists, in its order.
std::vector<std::string> listed(const std::string& page) {
  // Only the /play/ link is matched. A row also links to /N/show, and counting that too would list
  // each game twice.
  std::vector<std::string> out;
  static const std::regex row("<a href=\"/play/([0-9]+)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), row);
       it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// The target of a page's link named text, its &amp; read back, or "".
std::string link(const std::string& page, const std::string& text) {
  // The text goes into the pattern as it is, so it must hold no characters that mean something in
  // a regular expression. A page without such a link gives "", which walk takes as the end of the
  // list.
  std::smatch m;
  std::regex a("<a href=\"([^\"]*)\">" + text + "</a>");
  if (!std::regex_search(page, m, a)) return "";
  return std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
}

// A site with an archive, and a second handle on the same database for putting games in directly.
// Members are built in the order declared: db is made from the working directory as it stands once
// folder exists, and store opens the path db holds, so these three must keep their order. On the
// way out store is closed before folder goes.
struct GameList : public ::testing::Test {
  scanned_members<GameList> scanned{this};
  pages_test::site_folder folder{"game_list"};
  std::string db = here() + "/archive.db";
  top_node* root = new top_node("http://h/", "/a/");
  std::unique_ptr<archive_store> store = pages_test::open_store(db);
  cookie_jar nobody;
  // The games put, newest first.
  std::vector<archived_game> kept;

  void SetUp() override {
    // The worker gets the same path as store, so what a test puts through store is what the pages
    // read. Without this call the site would answer as one with no archive.
    root->use_archive(new archive_worker(nullptr, db));
  }
  reply get(const std::string& target) {
    return pages_test::ask_site(root, nobody, target);
  }
  // n games, one a minute from March 1st: white among three players, the
  // results and controls in turn.
  void put_games(int n) {
    // The three lists turn at different speeds: the name changes with every game, the result every
    // 3 and the control every 9, so 27 games in a row hold every combination. Game i = 14 has
    // whites[2], results[1] and controls[1]: number 100014, "A<n>&"n"" against Cy, 0-1, 5+0, ended
    // 14 minutes past midnight.
    static const char* const whites[] = {"Ann", "bob", "A<n>&\"n\""};
    static const char* const results[] = {"1-0", "0-1", "*"};
    static const char* const controls[] = {"3+2", "5+0", ""};
    for (int i = 0; i < n; i++) {
      archived_game g = listed_record(
          std::to_string(100000 + i), whites[i % 3], "Cy",
          results[(i / 3) % 3], controls[(i / 9) % 3], march_1 + i * minute);
      pages_test::put(*store, g);
      // Each game ends later than the one before, so putting it in front keeps kept in the order
      // the list should show.
      kept.insert(kept.begin(), g);
    }
  }
  // The numbers of the games kept that pass a test, newest first.
  template <class Test>
  std::vector<std::string> numbers_where(Test t) const {
    // The order of kept is carried over, so comparing the result with walk checks the order of the
    // games as well as which ones match.
    std::vector<std::string> out;
    for (const archived_game& g : kept)
      if (t(g)) out.push_back(g.number);
    return out;
  }
  // Every game the list gives from target on, following its older links.
  std::vector<std::string> walk(std::string target, int* pages = nullptr) {
    std::vector<std::string> all;
    int n = 0;
    while (!target.empty()) {
      // Each turn asks one page, adds its rows and moves to the address of its "Older games" link.
      // A page that is not 200 ends the walk and is not counted in pages.
      reply r = get(target);
      EXPECT_EQ(r.status, 200) << target;
      if (r.status != 200) break;
      std::vector<std::string> some = listed(r.body);
      EXPECT_LE(some.size(), static_cast<size_t>(games_page_size));
      all.insert(all.end(), some.begin(), some.end());
      target = link(r.body, "Older games");
      // A link that led back to an earlier page would loop for ever, so the walk gives up after
      // the 21st page.
      if (++n > 20) break;
    }
    if (pages) *pages = n;
    return all;
  }
};

TEST_F(GameList, PagesGoOnFromTheLastPlaceNewestFirst) {
  put_games(120);
  int pages = 0;
  std::vector<std::string> all = walk("/games", &pages);
  // 120 games make pages of 50, 50 and 20. An older link on the last page would lead to a fourth
  // and fail here.
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(all, numbers_where([](const archived_game&) { return true; }));
  reply first = get("/games");
  EXPECT_EQ(listed(first.body).size(), 50u);
  EXPECT_EQ(link(first.body, "Newest games"), "");
  reply second = get(link(first.body, "Older games"));
  EXPECT_EQ(link(second.body, "Newest games"), "/games");
  // Each row links to the game screen and the classic page.
  EXPECT_TRUE(first.has("<a href=\"/100119/show\""));
  EXPECT_NE(first.head.find("Content-type: text/html; charset=utf-8\r\n"),
            std::string::npos);
}

TEST_F(GameList, FiltersKeepToTheGamesThatMatch) {
  put_games(120);
  const long long day = 24 * 60 * minute;
  // Two more days' games for the dates.
  for (int i = 0; i < 3; i++) {
    // These end exactly at midnight, at the start of March 2, 3 and 4, so they sit on the edges of
    // the date filters, while the 120 others all end within the first two hours of March 1. Ann
    // plays black here, so a player filter has to look at both seats.
    archived_game g = listed_record(std::to_string(200000 + i), "Dee", "Ann",
                                    "0-1", "10+5", march_1 + (i + 1) * day);
    pages_test::put(*store, g);
    kept.insert(kept.begin(), g);
  }
  // Each query is paired with a plain test of the same meaning, run over kept. Names match
  // whatever their case. A bare + in a query reads as a space, so control=10+5 finds none of the
  // three 10+5 games, while 3%2B2 does find 3+2.
  const struct {
    const char* query;
    bool (*match)(const archived_game&);
  } cases[] = {
      {"player=ANN",
       [](const archived_game& g) { return g.white == "Ann" || g.black == "Ann"; }},
      {"player=BoB", [](const archived_game& g) { return g.white == "bob"; }},
      {"result=1-0", [](const archived_game& g) { return g.result == "1-0"; }},
      {"result=%2A", [](const archived_game& g) { return g.result == "*"; }},
      {"control=3%2B2",
       [](const archived_game& g) { return g.control == "3+2"; }},
      {"control=10+5", [](const archived_game&) { return false; }},
      {"since=2026-03-02",
       [](const archived_game& g) { return g.ended_ms >= march_1 + day; }},
      {"until=2026-03-02",
       [](const archived_game& g) { return g.ended_ms < march_1 + 2 * day; }},
      {"since=2026-03-02&until=2026-03-02",
       [](const archived_game& g) {
         // Both ends name the same day and the whole day counts: game 200000, at the first moment
         // of March 2, is in, and 200001, at the first moment of March 3, is out.
         return g.ended_ms >= march_1 + day && g.ended_ms < march_1 + 2 * day;
       }},
      {"player=ann&result=0-1&control=&since=2026-03-01",
       [](const archived_game& g) {
         // The control is named without a value in this query and filters nothing, so the test
         // leaves it out.
         return (g.white == "Ann" || g.black == "Ann") && g.result == "0-1";
       }},
      {"player=Nobody", [](const archived_game&) { return false; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(walk(std::string("/games?") + c.query), numbers_where(c.match));
  }
  // The form comes back filled in; the paging keeps the filters.
  reply r = get("/games?player=Ann&result=0-1");
  EXPECT_TRUE(r.has("id=\"f-player\" name=\"player\" maxlength=\"64\" "
                    "autocomplete=\"off\" value=\"Ann\""));
  EXPECT_TRUE(r.has("<option value=\"0-1\" selected>"));
  // Cy is black in all 120 of the first games, enough for a second page. The 24 characters
  // compared are the filter and the start of the place; the place itself is left open.
  std::string older = link(get("/games?player=Cy").body, "Older games");
  EXPECT_EQ(older.compare(0, 24, "/games?player=Cy&before="), 0) << older;
}

TEST_F(GameList, APlayersPageIsTheirsAndLinksTheirExport) {
  put_games(12);
  reply r = get("/games?player=" + query_value("A<n>&\"n\""));
  EXPECT_EQ(r.status, 200);
  // The name comes back escaped wherever it is shown, never as markup.
  EXPECT_TRUE(r.has("<h1>Games of A&lt;n&gt;&amp;&quot;n&quot;</h1>"));
  EXPECT_TRUE(r.has("<title>Games of A&lt;n&gt;&amp;&quot;n&quot;</title>"));
  EXPECT_TRUE(r.has("value=\"A&lt;n&gt;&amp;&quot;n&quot;\""));
  EXPECT_FALSE(r.has("<n>"));
  // This looks for the rest of the name after <n>, so escaping the angle brackets alone would not
  // pass.
  EXPECT_FALSE(r.has("&\"n\""));
  EXPECT_TRUE(r.has("href=\"/games.pgn?player=A%3Cn%3E%26%22n%22\""));
  // Of 12 games, numbers 2, 5, 8 and 11 counted from 0 have this name.
  EXPECT_EQ(listed(r.body).size(), 4u);
  // Every page names a player's own page by a link the list gives.
  reply all = get("/games");
  // The same name is written two ways: percent-encoded in the address, with HTML entities in the
  // text.
  EXPECT_TRUE(all.has("<a href=\"/games?player=A%3Cn%3E%26%22n%22\">"
                      "A&lt;n&gt;&amp;&quot;n&quot;</a>"));
  EXPECT_FALSE(all.has("<n>"));
}

TEST_F(GameList, ValuesThatDoNotReadAre400) {
  put_games(3);
  // Besides unknown results and days that do not exist, these hold a day before 1970, a range that
  // ends before it starts, a name longer than the form's 64 characters, a filter given twice and a
  // broken percent escape. A place is the end time in milliseconds, a hyphen and the game's
  // number, so before= fails when either half is absent or not a number.
  const char* const bad[] = {
      "result=2-0",
      "result=white",
      "since=2026-13-01",
      "since=2026-02-30",
      "until=26-03-01",
      "since=1969-12-31",
      "since=2026-03-02&until=2026-03-01",
      "before=abc",
      "before=12-x",
      "before=-100000",
      "player=%01Ann",
      "player=" "0123456789012345678901234567890123456789012345678901234567890123456789",
      "control=%3Cscript%3E",
      "player=Ann&player=Bob",
      "player=%zz",
  };
  for (const char* q : bad) {
    SCOPED_TRACE(q);
    for (const char* address : {"/games?", "/games.pgn?"}) {
      reply r = get(address + std::string(q));
      EXPECT_EQ(r.status, 400);
      EXPECT_TRUE(r.has("role=\"alert\""));
      // One of the values decodes to <script>, so an error page that repeated it unescaped would
      // be caught here.
      EXPECT_FALSE(r.has("<script>"));
    }
  }
  EXPECT_TRUE(get("/games?result=2-0")
                  .has("The result is 1-0 (white won), 0-1 (black won) or * "
                       "(no winner)."));
}

TEST_F(GameList, WithoutAnArchiveThereIsNoList) {
  top_node* plain = new top_node("http://h/", "/a/");
  for (const char* target : {"/games", "/games.pgn"}) {
    reply r = pages_test::ask_site(plain, nobody, target);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(r.has("This site keeps no archive of finished games."));
  }
  // Nor a link to it.
  EXPECT_FALSE(pages_test::ask_site(plain, nobody, "/play").has("/games"));
  // The site with an archive does show the link on the same page, so its absence above comes from
  // the archive being absent.
  EXPECT_TRUE(get("/play").has("<a href=\"/games\">Finished games</a>"));
}

// The whole export as a browser would read it: the head, the first part,
// then every later part.
struct exported {
  // The answer pointer is null when the site replied with something other than an export, so a
  // test must check it before use.
  std::string head, text;
  archive_export* answer = nullptr;
};
exported export_of(top_node* root, const std::string& target) {
  http_response* r =
      root->get(target.c_str(), request::get_of(target.c_str()));
  exported e;
  e.answer = dynamic_cast<archive_export*>(r);
  byte_buffer bytes;
  // The parts all gather in one buffer. An answer that does not come in parts is complete after
  // send, and the loop is then skipped.
  r->send(bytes);
  while (r->in_parts() &&
         r->next_part(bytes) == http_response::part::more) {
  }
  std::string raw(bytes.data(), bytes.size());
  size_t end = raw.find("\r\n\r\n");
  // The head keeps the line end of its last header, so a search for a header with its \r\n also
  // finds the last one. The text starts after all four characters of the blank line.
  e.head = raw.substr(0, end + 2);
  e.text = raw.substr(end + 4);
  return e;
}

TEST_F(GameList, TheExportWritesEveryGameThatMatchesABatchAtATime) {
  put_games(450);
  exported all = export_of(root, "/games.pgn");
  ASSERT_NE(all.answer, nullptr);
  std::string expected;
  for (const archived_game& g : kept) expected += g.pgn + "\n";
  EXPECT_EQ(all.text.size(), expected.size());
  // The comparison sits inside EXPECT_TRUE so that a mismatch does not print the text of 450 games
  // twice; the sizes above give a first hint.
  EXPECT_TRUE(all.text == expected);
  EXPECT_EQ(all.answer->batches_read(), 3);
  EXPECT_NE(all.head.find("HTTP/1.0 200 Ok\r\n"), std::string::npos);
  EXPECT_NE(all.head.find("Content-type: text/plain; charset=utf-8\r\n"),
            std::string::npos);
  EXPECT_NE(all.head.find("Content-Disposition: attachment; "
                          "filename=\"antichess-games.pgn\"\r\n"),
            std::string::npos);
  // With no length in the head, an HTTP/1.0 reader takes the text to end where the connection
  // closes.
  EXPECT_EQ(all.head.find("Content-length"), std::string::npos);

  // Bob's 0-1 games are every ninth from i = 4, so 50 of the 450. The filter ignores case, but the
  // file name keeps the spelling asked for.
  exported bobs = export_of(root, "/games.pgn?player=BOB&result=0-1");
  std::string bob_text;
  for (const archived_game& g : kept)
    if (g.white == "bob" && g.result == "0-1") bob_text += g.pgn + "\n";
  EXPECT_EQ(bobs.text, bob_text);
  EXPECT_NE(bobs.head.find("filename=\"antichess-games-BOB.pgn\""),
            std::string::npos);
  // A place of the list does not cut the export short.
  EXPECT_EQ(export_of(root, "/games.pgn?before=" +
                                std::to_string(march_1 + 10 * minute) +
                                "-100010")
                .text,
            expected);
}

TEST(ExportFileName, KeepsAPlayersLettersAndDigits) {
  // The name ends up inside a quoted header value, so quotes, slashes and line ends must not
  // survive. In the fourth case they are dropped along with the dots, semicolon, colon and equals
  // sign, while the space turns into a hyphen. Bytes outside ASCII go too, and a name with nothing
  // left gives the plain file name without a trailing hyphen.
  const char* const cases[][2] = {
      {"", "antichess-games.pgn"},
      {"Ann", "antichess-games-Ann.pgn"},
      {"Ann Lee", "antichess-games-Ann-Lee.pgn"},
      {"../\"x\";\r\nSet-Cookie: a=b", "antichess-games-xSet-Cookie-ab.pgn"},
      {"\xc3\xa9t\xc3\xa9", "antichess-games-t.pgn"},
      {"<>&", "antichess-games.pgn"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_file_name(c[0]), c[1]) << c[0];
}

TEST(DayStart, ReadsDaysThatExist) {
  long long ms = 0;
  // Success is told by the return value, not by ms, since 0 is itself the start of a day.
  EXPECT_TRUE(day_start_ms("1970-01-01", ms));
  EXPECT_EQ(ms, 0);
  EXPECT_TRUE(day_start_ms("2026-03-01", ms));
  // March 1st 2026 is day 20513 after 1970-01-01, and 20513 times 86400000 ms is march_1.
  EXPECT_EQ(ms, march_1);
  EXPECT_TRUE(day_start_ms("2024-02-29", ms));
  // The first three have the right form but name no real day; the others name a real day in the
  // wrong form, the last with one character too many.
  for (const char* bad : {"2025-02-29", "2026-04-31", "2026-00-10", "2026-1-01",
                          "2026/03/01", "20260301", "2026-03-01x"})
    EXPECT_FALSE(day_start_ms(bad, ms)) << bad;
}

}  // namespace
