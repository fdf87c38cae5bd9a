// The operator's parts of the web layer, in-process: the access log's
// lines (secrets hidden, client bytes escaped), the bind address, and the
// Redis protocol's replies as the lobby's client reads them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <string>

#include "access_log.h"
#include "client_address.h"
#include "listener.h"
#include "request_head.h"
#include "resp_client.h"
#include "scratch_folder.h"

namespace {

request_head head_of(const std::string& text) {
  return parse_request_head(text, true, false);
}

TEST(AccessLog, RequestLineHidesSecretQueryValues) {
  struct {
    const char* request;
    const char* line;
  } cases[] = {
      {"GET /welcome HTTP/1.1\r\n\r\n", "GET /welcome HTTP/1.1"},
      {"GET /new_game?name=Ann&side=white HTTP/1.0\r\n\r\n",
       "GET /new_game?name=Ann&side=white HTTP/1.0"},
      // Keys, passwords and tokens, whatever the case; seat cookies' names.
      {"GET /x?key=abc&Password=p&api_token=t&seat_12_0=k&n=1 HTTP/1.1\r\n\r\n",
       "GET /x?key=\xe2\x80\xa6&Password=\xe2\x80\xa6&api_token=\xe2\x80\xa6&"
       "seat_12_0=\xe2\x80\xa6&n=1 HTTP/1.1"},
      // A name spelled with escapes might be a secret's: hidden too.
      {"GET /x?%6Bey=abc HTTP/1.1\r\n\r\n", "GET /x?%6Bey=\xe2\x80\xa6 HTTP/1.1"},
      // Fields without a value, empty fields.
      {"GET /x?flag&&a= HTTP/1.1\r\n\r\n", "GET /x?flag&&a= HTTP/1.1"},
      {"POST /play/new HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
       "POST /play/new HTTP/1.1"},
      // The one-line form has no protocol.
      {"GET /welcome\r\n", "GET /welcome"},
      // Quotes and bytes beyond ASCII cannot break the line.
      {"GET /a\"b\xff?q=\"x\" HTTP/1.1\r\n\r\n",
       "GET /a\\x22b\\xFF?q=\\x22x\\x22 HTTP/1.1"},
  };
  for (const auto& c : cases) {
    request_head head = head_of(c.request);
    ASSERT_EQ(head.result, request_head::serve) << c.request;
    EXPECT_EQ(access_log::request_line(head), c.line) << c.request;
  }
  EXPECT_EQ(access_log::request_line(request_head()), "-");
}

TEST(AccessLog, EscapesEveryByteAClientCouldAbuse) {
  EXPECT_EQ(access_log::escaped("Mozilla/5.0 (X11)"), "Mozilla/5.0 (X11)");
  EXPECT_EQ(access_log::escaped(std::string("a\"b\\c\n\r\t\x7f\x01\x80", 11)),
            "a\\x22b\\x5Cc\\x0A\\x0D\\x09\\x7F\\x01\\x80");
}

TEST(AccessLog, AFailingDiskIsCountedAndServingGoesOn) {
  request_head head = head_of("GET /welcome HTTP/1.1\r\n\r\n");
  // Every write fails as on a full disk.
  access_log* full = new access_log("/dev/full", "");
  ASSERT_TRUE(full->open());
  full->answered(head, "127.0.0.1", 200, 10, 0);
  full->answered(head, "127.0.0.1", 404, 10, 0);
  full->turn_done();
  EXPECT_EQ(full->failures(), 1);
  EXPECT_EQ(full->dropped_lines(), 2);
  // Lines that pile up past the limit are written (and here lost) at once,
  // not kept.
  for (size_t n = 0; n < access_log::flush_bytes / 40 + 1; n++)
    full->answered(head, "127.0.0.1", 200, 10, 0);
  EXPECT_GE(full->failures(), 2);
  // A file that cannot be opened: nothing is written, the lines count.
  access_log* none = new access_log("/nonexistent-folder/access.log", "");
  EXPECT_FALSE(none->open());
  none->answered(head, "127.0.0.1", 200, 10, 0);
  none->flush();
  EXPECT_EQ(none->dropped_lines(), 1);
}

// The timed format is the combined one with the answer's duration after
// it, in seconds to the microsecond.
TEST(AccessLog, TheTimedFormatEndsWithTheDuration) {
  std::string folder = testing_support::make_scratch_folder("timed_log");
  request_head head = head_of("GET /welcome HTTP/1.1\r\nUser-Agent: ua\r\n\r\n");
  struct {
    bool timed;
    long long duration_us;
    const char* ending;
  } cases[] = {{true, 1234567, "\"-\" \"ua\" 1.234567\n"},
               {true, 42, "\"-\" \"ua\" 0.000042\n"},
               {false, 1234567, "\"-\" \"ua\"\n"}};
  for (const auto& c : cases) {
    std::string path = folder + "/access.log";
    std::remove(path.c_str());
    access_log* log = new access_log(path, "", c.timed);
    log->answered(head, "127.0.0.1", 200, 10, c.duration_us);
    log->flush();
    std::string line = testing_support::file_text(path);
    std::string ending = c.ending;
    ASSERT_GE(line.size(), ending.size()) << line;
    EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << line;
  }
  testing_support::remove_folder(folder);
}

TEST(ClientAddress, TrustedProxyDecidesWhoTheClientIs) {
  auto headers = new map<string, string>(0);
  headers->store("X-Forwarded-For", "10.0.0.1, 198.51.100.7");
  // From the proxy: the last hop; from anyone else: the peer.
  EXPECT_EQ(client_of("127.0.0.1", headers, "127.0.0.1", true), "198.51.100.7");
  EXPECT_EQ(client_of("192.0.2.1", headers, "127.0.0.1", true), "192.0.2.1");
  EXPECT_EQ(client_of("127.0.0.1", headers, "", true), "127.0.0.1");
  // Whole IPv6 addresses for the log, /64 networks for counting.
  headers->store("X-Forwarded-For", "2001:db8:1:2:3:4:5:6");
  EXPECT_EQ(client_of("::1", headers, "::1", true), "2001:db8:1:2:3:4:5:6");
  EXPECT_EQ(client_of("::1", headers, "::1", false), "2001:db8:1:2::/64");
  // Without the header, a request from the proxy's own address is the
  // proxy's (an operator on the same machine).
  EXPECT_EQ(client_of("127.0.0.1", new map<string, string>(0), "127.0.0.1",
                      true),
            "127.0.0.1");
}

// The last hop of X-Forwarded-For is read strictly: an address in one of
// four forms, else the client is unknown, never the proxy that sent it.
TEST(ClientAddress, ForwardedHopsAreReadStrictly) {
  struct {
    const char* forwarded;
    const char* whole;  // the client for the log and /metrics
    const char* net;    // the client that new games are counted for
  } cases[] = {
      {"203.0.113.9", "203.0.113.9", "203.0.113.9"},
      {"203.0.113.9:5555", "203.0.113.9", "203.0.113.9"},
      {"10.0.0.1, 203.0.113.9:0", "203.0.113.9", "203.0.113.9"},
      {"2001:db8::7", "2001:db8::7", "2001:db8::/64"},
      {"[2001:db8::7]:443", "2001:db8::7", "2001:db8::/64"},
      {"  198.51.100.7  ", "198.51.100.7", "198.51.100.7"},
      {"::ffff:192.0.2.4", "192.0.2.4", "192.0.2.4"},
      {"[::ffff:192.0.2.4]:80", "192.0.2.4", "192.0.2.4"},
      // What cannot be read: an unknown client.
      {"unknown", "unknown", "unknown"},
      {"", "unknown", "unknown"},
      {"203.0.113.9, ", "unknown", "unknown"},
      {"[2001:db8::7]", "unknown", "unknown"},
      {"[2001:db8::7]:", "unknown", "unknown"},
      {"[2001:db8::7]:65536", "unknown", "unknown"},
      {"203.0.113.9:", "unknown", "unknown"},
      {"203.0.113.9:80x", "unknown", "unknown"},
      {"203.0.113.9:123456", "unknown", "unknown"},
      {"2001:db8::7:443x", "unknown", "unknown"},
      {"203.0.113", "unknown", "unknown"},
      {"203.0.113.09", "unknown", "unknown"},
      {"203.0.113.9 extra", "unknown", "unknown"},
      {"client.example.org", "unknown", "unknown"},
      {"_hidden", "unknown", "unknown"},
      {"fe80::1%eth0", "unknown", "unknown"},
      {"127.0.0.1:x", "unknown", "unknown"},
  };
  for (const auto& c : cases) {
    auto headers = new map<string, string>(0);
    headers->store("X-Forwarded-For", c.forwarded);
    EXPECT_EQ(client_of("127.0.0.1", headers, "127.0.0.1", true), c.whole)
        << c.forwarded;
    EXPECT_EQ(client_of("127.0.0.1", headers, "127.0.0.1", false), c.net)
        << c.forwarded;
  }
  EXPECT_EQ(std::string(unknown_client), "unknown");
}

TEST(Listener, BindsTheAddressItIsGiven) {
  struct {
    const char* bind;
    const char* bound;
  } cases[] = {{"", "0.0.0.0"}, {"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}};
  for (const auto& c : cases) {
    server* s = new server(0, c.bind);
    sockaddr_storage a{};
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(s->file_descriptor(),
                            reinterpret_cast<sockaddr*>(&a), &length),
              0);
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr,
                  text, sizeof text);
    else
      ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr,
                  text, sizeof text);
    EXPECT_STREQ(text, c.bound) << c.bind;
    s->close();
  }
  EXPECT_EXIT(server(0, "not-an-address"), ::testing::ExitedWithCode(1),
              "not an IPv4 or IPv6 address");
}

TEST(Resp, ParsesRepliesWholeOrWaitsForMore) {
  std::string bytes =
      "+OK\r\n-ERR wrong\r\n:42\r\n$5\r\nhe\r\no\r\n$-1\r\n"
      "*2\r\n$1\r\na\r\n*1\r\n:7\r\n";
  size_t at = 0;
  bool broken = false;
  resp_value* v = resp_client::parse(bytes, at, broken);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, resp_value::simple);
  EXPECT_EQ(std_of(v->text), "OK");
  v = resp_client::parse(bytes, at, broken);
  EXPECT_EQ(v->kind, resp_value::error);
  v = resp_client::parse(bytes, at, broken);
  EXPECT_EQ(v->number, 42);
  // A bulk string may hold CR LF.
  v = resp_client::parse(bytes, at, broken);
  EXPECT_EQ(std_of(v->text), "he\r\no");
  v = resp_client::parse(bytes, at, broken);
  EXPECT_EQ(v->kind, resp_value::nil);
  v = resp_client::parse(bytes, at, broken);
  ASSERT_EQ(v->kind, resp_value::list);
  ASSERT_EQ(v->items.length(), 2);
  EXPECT_EQ(v->items[1]->items[0]->number, 7);
  EXPECT_EQ(at, bytes.size());
  EXPECT_FALSE(broken);

  // Every cut of a reply waits for the rest, consuming nothing.
  std::string whole = "*2\r\n$3\r\nabc\r\n:1\r\n";
  for (size_t n = 0; n < whole.size(); n++) {
    size_t k = 0;
    bool b = false;
    EXPECT_EQ(resp_client::parse(whole.substr(0, n), k, b), nullptr) << n;
    EXPECT_EQ(k, 0u);
    EXPECT_FALSE(b);
  }
  for (const char* garbage : {"?x\r\n", ":12a\r\n", "$3\r\nabcd\r\n"}) {
    size_t k = 0;
    bool b = false;
    EXPECT_EQ(resp_client::parse(garbage, k, b), nullptr) << garbage;
    EXPECT_TRUE(b) << garbage;
  }
}

}  // namespace
