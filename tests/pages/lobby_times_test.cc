// The lobby's times: 10 seconds to 3 hours for each side, given in minutes
// (whole or with a fraction); anything else is refused with the lobby's
// problem page, which says the range, and starts no game.
#include <gtest/gtest.h>

#include <regex>
#include <string>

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
  } cases[] = {
      {"1", "", 60000},            {"30", "", 1800000},
      {"custom", "0.17", 10000},   {"custom", "0.5", 30000},
      {"custom", "2.25", 135000},  {"custom", "180", 10800000},
      {"custom", "45", 2700000},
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
  }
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
