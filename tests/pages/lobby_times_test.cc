// The lobby's times: 10 seconds to 3 hours for each side, given in minutes
// (whole or with a fraction); anything else is refused with the lobby's
// problem page, which says the range, and starts no game.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "page_parts.h"
#include "pages_support.h"

namespace pages_test {
namespace {

class LobbyTimes : public PagesTest {
 protected:
  // Posts the lobby's new-game form with the given minutes and custom field.
  answer post(const std::string& minutes, const std::string& custom) {
    std::string body = "name=Ann&opponent=person&side=white&minutes=" +
                       minutes + "&custom=" + custom;
    answer a = split(server->raw(
        "POST /play/new HTTP/1.0\r\nHost: localhost\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body));
    keep_cookies(a.head);
    return a;
  }
};

TEST_F(LobbyTimes, TimesInRangeStartGamesWithThoseClocks) {
  const struct {
    const char* minutes;
    const char* custom;
    long ms;
    const char* control;  // as the lobby, the screen and the export write it
  } cases[] = {
      {"1", "", 60000, "1+0"},
      {"30", "", 1800000, "30+0"},
      {"custom", "0.17", 10000, "10 s+0"},
      {"custom", "0.25", 15000, "1/4+0"},
      {"custom", "0.5", 30000, "1/2+0"},
      {"custom", "2.25", 135000, "2.25+0"},
      {"custom", "180", 10800000, "180+0"},
      {"custom", "45", 2700000, "45+0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.minutes) + " " + c.custom);
    answer a = post(c.minutes, c.custom);
    ASSERT_EQ(a.status, 303) << a.body;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a.head, m, std::regex("/play/([0-9]+)")));
    answer state = get("/" + m[1].str() + "/api/state");
    std::string both = "\"start_ms\":" + std::to_string(c.ms);
    size_t first = state.body.find(both);
    EXPECT_NE(first, std::string::npos) << state.body;
    EXPECT_NE(state.body.find(both, first + 1), std::string::npos)
        << state.body;
    EXPECT_NE(state.body.find(std::string("\"control\":\"") + c.control +
                              "\""),
              std::string::npos)
        << state.body;
    EXPECT_NE(get("/play").body.find(std::string("<span class=\"control\">") +
                                     c.control + "</span>"),
              std::string::npos);
    EXPECT_NE(get("/" + m[1].str() + "/game.pgn")
                  .body.find(std::string("[Event \"Antichess game, ") +
                             c.control + "\"]"),
              std::string::npos);
  }
}

// Time controls as players write them: whole minutes, quarters of a
// minute as fractions below one and as decimals above, seconds below a
// minute, a clock's face otherwise; both sides when their times differ.
// Each text is one the lobby takes back from another shard.
TEST(TimeControlWords, ReadNaturallyAndBothSidesWhenTheyDiffer) {
  const struct {
    long white, black, increment;
    const char* text;
  } cases[] = {
      {180000, 180000, 2000, "3+2"},
      {15000, 15000, 0, "1/4+0"},
      {30000, 30000, 0, "1/2+0"},
      {45000, 45000, 1000, "3/4+1"},
      {20000, 20000, 0, "20 s+0"},
      {90000, 90000, 0, "1.5+0"},
      {130000, 130000, 5000, "2:10+5"},
      {10800000, 10800000, 60000, "180+60"},
      {20000, 25000, 0, "white 20 s+0, black 25 s+0"},
      {300000, 60000, 3000, "white 5+3, black 1+3"},
  };
  for (const auto& c : cases) {
    std::string text = time_control_words(c.white, c.black, c.increment);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(time_control_words_valid(text)) << text;
  }
  for (const char* wrong : {"0.25+0", "0.33+0", "3+", "+2", "white 3+2",
                            "3.3+0", "2/3+0", "20s+0", "black 1+0, white 2+0"})
    EXPECT_FALSE(time_control_words_valid(wrong)) << wrong;
}

TEST_F(LobbyTimes, TimesOutOfRangeOrMalformedAreRefusedWithTheRange) {
  for (const char* custom :
       {"0.16", "0.1", "0", "180.01", "181", "35000", "-5", "x", "", "1e3",
        "0.5.5", "1.2345", ".5", "5.", "99999999999"}) {
    SCOPED_TRACE(custom);
    answer a = post("custom", custom);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find("Choose a time of 10 seconds to 3 hours"),
              std::string::npos)
        << a.body;
    EXPECT_NE(a.body.find("Back to the lobby"), std::string::npos);
    EXPECT_EQ(a.head.find("Set-Cookie"), std::string::npos);
  }
  // The lobby's own field offers the same range.
  answer lobby = get("/play");
  EXPECT_NE(lobby.body.find("min=\"0.17\" max=\"180\" step=\"any\""),
            std::string::npos);
}

}  // namespace
}  // namespace pages_test
